#include "app/data_files.h"

#include "app/error_box.h"
#include "app/messages.h"
#include "app/show_line.h"
#include "lock/lock.h"
#include "table/status.h"
#include "table/table_file.h"

namespace memopack {

StatusCode OpenDataFiles(PassState& pass) {
  ShowLine("");
  ShowLine(kOpeningFiles);
  std::string_view file = kMainTableName;
  LastStatus = OpenTable(kMainTableName, kOpenShared, pass.MainTable);
  if (!Failed(LastStatus)) {
    file = kMemoTableName;
    LastStatus = OpenTable(kMemoTableName, kOpenShared, pass.MemoTable);
  }
  if (!Failed(LastStatus)) {
    file = kMemoFileName;
    LastStatus = OpenMemoFile(kMemoFileName, kOpenShared, pass.MemoDbt);
  }
  if (Failed(LastStatus)) ShowError(pass, LastStatus, kProblemOpening, file);
  return LastStatus;
}

void CloseDataFiles(PassState& pass) {
  ShowLine("");
  ShowLine(kClosingFiles);
  if (pass.MemoDbt != nullptr) {
    LastStatus = CloseMemoFile(pass.MemoDbt);
    if (Failed(LastStatus)) ShowError(pass, LastStatus, kProblemClosing, kMemoFileName);
  }
  LastStatus = CloseTable(pass.MainTable);
  if (Failed(LastStatus)) ShowError(pass, LastStatus, kProblemClosing, kMainTableName);
  LastStatus = CloseTable(pass.MemoTable);
  if (Failed(LastStatus)) ShowError(pass, LastStatus, kProblemClosing, kMemoTableName);
  ReleaseDataFiles(pass);
}

void ReleaseDataFiles(PassState& pass) {
  pass.TempDbt.reset();
  pass.MemoDbt.reset();
  pass.MainTable.reset();
  pass.MemoTable.reset();
}

}  // namespace memopack
