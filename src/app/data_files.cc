/*
 * Opens, closes and releases the handles that the run keeps in PassState. OpenDataFiles wraps the
 * silent OpenDataFilesInto with the screen lines and the error box. CloseDataFiles closes each
 * file, reports each failure and ends in ReleaseDataFiles, which drops what is still held.
 */
#include "app/data_files.h"

#include "app/error_box.h"
#include "app/messages.h"
#include "app/show_line.h"
#include "lock/lock.h"
#include "table/status.h"
#include "table/table_file.h"

namespace memopack {

StatusCode OpenDataFilesInto(std::unique_ptr<TableHandle>& main_table,
                             std::unique_ptr<TableHandle>& memo_table,
                             std::unique_ptr<MemoHandle>& memo_file, std::string_view* file) {
  *file = kMainTableName;
  StatusCode code = OpenTable(kMainTableName, kOpenShared, main_table);
  // Each later open depends on the code so far, so `code` and *file stay with the first failure:
  // if the memo table fails, *file remains kMemoTableName and the memo file is not tried.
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

StatusCode OpenDataFiles(PassState& pass) {
  ShowLine("");
  ShowLine(kOpeningFiles);
  std::string_view file;
  LastStatus = OpenDataFilesInto(pass.MainTable, pass.MemoTable, pass.MemoDbt, &file);
  if (Failed(LastStatus)) ShowError(pass, LastStatus, kProblemOpening, file);
  // ShowError leaves LastStatus alone, so this is still the open's code.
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
  // Also drops a handle that a failed close left behind.
  ReleaseDataFiles(pass);
}

void ReleaseDataFiles(PassState& pass) {
  pass.TempDbt.reset();
  pass.MemoDbt.reset();
  pass.MainTable.reset();
  pass.MemoTable.reset();
}

}  // namespace memopack
