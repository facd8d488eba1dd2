#include "app/data_files.h"

#include "app/error_box.h"
#include "app/messages.h"
#include "app/startup.h"
#include "lock/lock.h"
#include "table/table_file.h"

namespace memopack {

StatusCode OpenDataFiles() {
  ShowLine("");
  ShowLine(kOpeningFiles);
  LastStatus = OpenTable(kMainTableName, kOpenShared, MainTable);
  if (!Failed(LastStatus)) LastStatus = OpenTable(kMemoTableName, kOpenShared, MemoTable);
  if (!Failed(LastStatus)) LastStatus = OpenMemoFile(kMemoFileName, kOpenShared, MemoDbt);
  if (Failed(LastStatus)) ShowError(kProblemOpening);
  return LastStatus;
}

void CloseDataFiles() {
  ShowLine("");
  ShowLine(kClosingFiles);
  if (MemoDbt != nullptr) {
    LastStatus = CloseMemoFile(MemoDbt);
    if (Failed(LastStatus)) ShowError(kProblemClosing);
  }
  LastStatus = CloseTable(MainTable);
  if (Failed(LastStatus)) ShowError(kProblemClosing);
  LastStatus = CloseTable(MemoTable);
  if (Failed(LastStatus)) ShowError(kProblemClosing);
  ReleaseDataFiles();
}

void ReleaseDataFiles() {
  TempDbt.reset();
  MemoDbt.reset();
  MainTable.reset();
  MemoTable.reset();
}

}  // namespace memopack
