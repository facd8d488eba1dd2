#include "app/data_files.h"

#include "app/error_box.h"
#include "app/messages.h"
#include "app/startup.h"
#include "lock/lock.h"
#include "table/table_file.h"
#include "table/table_format.h"

namespace memopack {

StatusCode OpenDataFiles() {
  ShowLine("");
  ShowLine(kOpeningFiles);
  LastStatus = OpenTable(kMainTableName, kOpenShared, MainTable);
  if (!Failed(LastStatus)) LastStatus = OpenTable(kMemoTableName, kOpenShared, MemoTable);
  if (!Failed(LastStatus)) LastStatus = OpenMemoFile(kMemoFileName, kOpenShared, MemoDbt);
  // A count read as negative is more than two billion records, far more than any of these files
  // can hold: the walk would see none and carry no memo over, so such a table is refused.
  if (!Failed(LastStatus) && (HeaderRecordCount(MainTable->Header) < 0 ||
                              HeaderRecordCount(MemoTable->Header) < 0)) {
    LastStatus = StatusCode::kMalformedTable;
  }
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
