#include "app/data_files.h"

#include "app/error_box.h"
#include "app/messages.h"
#include "app/startup.h"
#include "lock/lock.h"
#include "table/table_file.h"

namespace memopack {

StatusCode OpenDataFilesInto(std::unique_ptr<TableHandle>& main_table,
                             std::unique_ptr<TableHandle>& memo_table,
                             std::unique_ptr<MemoHandle>& memo_file, std::string_view* file) {
  *file = kMainTableName;
  StatusCode code = OpenTable(kMainTableName, kOpenShared, main_table);
  if (!Failed(code)) {
    *file = kMemoTableName;
    code = OpenTable(kMemoTableName, kOpenShared, memo_table);
  }
  if (!Failed(code)) {
    *file = kMemoFileName;
    code = OpenMemoFile(kMemoFileName, kOpenShared, memo_file);
  }
  return code;
}

StatusCode OpenDataFiles() {
  ShowLine("");
  ShowLine(kOpeningFiles);
  std::string_view file;
  LastStatus = OpenDataFilesInto(MainTable, MemoTable, MemoDbt, &file);
  if (Failed(LastStatus)) ShowError(kProblemOpening, file);
  return LastStatus;
}

void CloseDataFiles() {
  ShowLine("");
  ShowLine(kClosingFiles);
  if (MemoDbt != nullptr) {
    LastStatus = CloseMemoFile(MemoDbt);
    if (Failed(LastStatus)) ShowError(kProblemClosing, kMemoFileName);
  }
  LastStatus = CloseTable(MainTable);
  if (Failed(LastStatus)) ShowError(kProblemClosing, kMainTableName);
  LastStatus = CloseTable(MemoTable);
  if (Failed(LastStatus)) ShowError(kProblemClosing, kMemoTableName);
  ReleaseDataFiles();
}

void ReleaseDataFiles() {
  TempDbt.reset();
  MemoDbt.reset();
  MainTable.reset();
  MemoTable.reset();
}

}  // namespace memopack
