#include "app/data_files.h"

#include "app/error_box.h"
#include "app/messages.h"
#include "app/show_line.h"
#include "lock/lock.h"
#include "table/table_file.h"

namespace memopack {

StatusCode OpenDataFiles() {
  ShowLine("");
  ShowLine(kOpeningFiles);
  std::string_view file = kMainTableName;
  LastStatus = OpenTable(kMainTableName, kOpenShared, MainTable);
  if (!Failed(LastStatus)) {
    file = kMemoTableName;
    LastStatus = OpenTable(kMemoTableName, kOpenShared, MemoTable);
  }
  if (!Failed(LastStatus)) {
    file = kMemoFileName;
    LastStatus = OpenMemoFile(kMemoFileName, kOpenShared, MemoDbt);
  }
  if (Failed(LastStatus)) ShowError(LastStatus, kProblemOpening, file);
  return LastStatus;
}

void CloseDataFiles() {
  ShowLine("");
  ShowLine(kClosingFiles);
  if (MemoDbt != nullptr) {
    LastStatus = CloseMemoFile(MemoDbt);
    if (Failed(LastStatus)) ShowError(LastStatus, kProblemClosing, kMemoFileName);
  }
  LastStatus = CloseTable(MainTable);
  if (Failed(LastStatus)) ShowError(LastStatus, kProblemClosing, kMainTableName);
  LastStatus = CloseTable(MemoTable);
  if (Failed(LastStatus)) ShowError(LastStatus, kProblemClosing, kMemoTableName);
  ReleaseDataFiles();
}

void ReleaseDataFiles() {
  TempDbt.reset();
  MemoDbt.reset();
  MainTable.reset();
  MemoTable.reset();
}

}  // namespace memopack
