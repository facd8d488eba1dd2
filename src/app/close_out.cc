#include "app/close_out.h"

#include "app/data_files.h"
#include "app/error_box.h"
#include "app/exit_code.h"
#include "app/messages.h"
#include "app/pack_memos.h"
#include "app/startup.h"
#include "console/console.h"
#include "lock/lock.h"
#include "memo/memo_file.h"
#include "platform/signals.h"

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

// The swap: the older backup aside, then the two renames, each flushed with the directory. Stops
// at the first failure or interrupt; LastStatus holds the failed step's code.
CloseOutResult Swap(DataChanges& changes, UndoJournal& journal, const std::string& backup_name,
                    const std::string& memo_name) {
  const UndoJournal::RenameCall rename = [&](std::string_view from, std::string_view to) {
    return changes.RenameFile(from, to);
  };
  if (PassInterrupted()) return CloseOutResult::kInterrupted;
  LastStatus = journal.BeginSwap(rename);
  if (Failed(LastStatus)) return CloseOutResult::kStepFailed;
  if (PassInterrupted()) return CloseOutResult::kInterrupted;
  LastStatus = UndoJournal::RenameDurably(kMemoFileName, backup_name, rename);
  if (Failed(LastStatus)) return CloseOutResult::kStepFailed;
  if (PassInterrupted()) return CloseOutResult::kInterrupted;
  LastStatus = UndoJournal::RenameDurably(kTempFileName, memo_name, rename);
  if (Failed(LastStatus)) return CloseOutResult::kStepFailed;
  return CloseOutResult::kCommitted;  // so far
}

}  // namespace

std::string StemName(std::string_view base, std::string_view extension) {
  std::string name(base.substr(0, base.find('.')));
  name += extension;
  return name;
}

CloseOutResult CloseOut(DataChanges& changes, UndoJournal& journal) {
  StepMessage = kTroubleCloseOut;
  if (PassInterrupted()) return CloseOutResult::kInterrupted;
  if (Failed(CloseMemoFiles())) {
    ShowError(StepMessage);
    return CloseOutResult::kStepFailed;
  }

  const std::string backup_name = StemName(kMemoBaseName, ".BAK");
  const std::string memo_name = StemName(kMemoBaseName, ".DBT");
  const CloseOutResult swapped = Swap(changes, journal, backup_name, memo_name);
  if (swapped == CloseOutResult::kStepFailed) ShowError(StepMessage);
  if (swapped != CloseOutResult::kCommitted) return swapped;

  if (PassInterrupted()) return CloseOutResult::kInterrupted;
  LastStatus = OpenMemoFile(memo_name, kOpenPrivate, MemoDbt);
  if (Failed(LastStatus)) return CloseOutResult::kNotOpened;

  if (PassInterrupted()) return CloseOutResult::kInterrupted;
  LastStatus = journal.Commit();
  if (Failed(LastStatus)) {
    ShowError(StepMessage);
    return CloseOutResult::kStepFailed;
  }

  // Committed: nothing from here on can undo the run.
  platform::SetInterruptExitCode(kExitCommitted);
  ShowLine("");
  ShowLine(kSuccess);
  CloseDataFiles();
  RestoreCursor();
  (void)journal.FinishCleanUp();  // what fails is finished by the next start-up's recovery
  return CloseOutResult::kCommitted;
}

}  // namespace memopack
