#include "app/close_out.h"

#include "app/data_files.h"
#include "app/error_box.h"
#include "app/file_exists.h"
#include "app/messages.h"
#include "app/startup.h"
#include "console/console.h"
#include "lock/lock.h"
#include "memo/memo_file.h"

namespace memopack {

namespace {

// Both memo files closed, "Temp.DBT" first; the second close runs only after the first succeeded.
StatusCode CloseMemoFiles() {
  LastStatus = CloseMemoFile(TempDbt);
  TempDbt.reset();
  if (!Failed(LastStatus)) {
    LastStatus = CloseMemoFile(MemoDbt);
    MemoDbt.reset();
  }
  return LastStatus;
}

}  // namespace

std::string StemName(std::string_view base, std::string_view extension) {
  std::string name(base.substr(0, base.find('.')));
  name += extension;
  return name;
}

PackOutcome CloseOut(DataChanges& changes) {
  StepMessage = kTroubleCloseOut;
  if (Failed(CloseMemoFiles())) {
    ShowError(StepMessage);
    return PackOutcome::kNotPacked;
  }

  const std::string backup_name = StemName(kMemoBaseName, ".BAK");
  const std::string memo_name = StemName(kMemoBaseName, ".DBT");
  if (FileExists(backup_name)) (void)changes.DeleteFile(backup_name);

  StatusCode renamed = changes.RenameFile(kMemoFileName, backup_name);
  if (!Failed(renamed)) renamed = changes.RenameFile(kTempFileName, memo_name);
  if (Failed(renamed)) {
    ShowError(StepMessage);
    return PackOutcome::kNotPacked;
  }

  LastStatus = OpenMemoFile(memo_name, kOpenPrivate, MemoDbt);
  const bool opened = !Failed(LastStatus);
  if (opened) {
    ShowLine("");
    ShowLine(kSuccess);
  }
  CloseDataFiles();
  RestoreCursor();
  return opened ? PackOutcome::kCommitted : PackOutcome::kNotPacked;
}

}  // namespace memopack
