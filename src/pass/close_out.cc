#include "pass/close_out.h"

#include "walk/data_files.h"
#include "screen/error_box.h"
#include "screen/exit_code.h"
#include "screen/messages.h"
#include "screen/recovery_lines.h"
#include "screen/show_line.h"
#include "console/console.h"
#include "lock/lock.h"
#include "memo/memo_file.h"
#include "platform/signals.h"

namespace memopack {

namespace {

// A safe point of the close-out: a SIGINT or SIGTERM has asked the pass to stop.
bool Interrupted() { return platform::InterruptRequested(); }

// Both memo files closed, "Temp.DBT" first; the second close runs only after the first succeeded.
StatusCode CloseMemoFiles(DataFiles& files) {
  LastStatus = CloseMemoFile(files.TempDbt);
  files.TempDbt.reset();
  if (!Failed(LastStatus)) {
    LastStatus = CloseMemoFile(files.MemoDbt);
    files.MemoDbt.reset();
  }
  return LastStatus;
}

// The swap: the older backup aside, then the two renames, each flushed with the directory. Stops
// at the first failure or interrupt; LastStatus holds the failed step's code.
CloseOutResult Swap(DataChanges& changes, UndoJournal& journal,
                    const std::string& backup_name, const std::string& memo_name) {
  const UndoJournal::RenameCall rename = [&](std::string_view from, std::string_view to) {
    return changes.RenameFile(from, to);
  };
  if (Interrupted()) return CloseOutResult::kInterrupted;
  LastStatus = journal.BeginSwap(rename);
  if (Failed(LastStatus)) return CloseOutResult::kStepFailed;
  if (Interrupted()) return CloseOutResult::kInterrupted;
  LastStatus = UndoJournal::RenameDurably(memo_name, backup_name, rename);
  if (Failed(LastStatus)) return CloseOutResult::kStepFailed;
  if (Interrupted()) return CloseOutResult::kInterrupted;
  LastStatus = UndoJournal::RenameDurably(journal.Names().temp, memo_name, rename);
  if (Failed(LastStatus)) return CloseOutResult::kStepFailed;
  return CloseOutResult::kCommitted;  // so far
}

}  // namespace

std::string StemName(std::string_view base, std::string_view extension) {
  std::string name(base.substr(0, base.find('.')));
  name += extension;
  return name;
}

CloseOutResult CloseOut(const ScreenAttributes& screen, DataFiles& files, DataChanges& changes,
                        UndoJournal& journal, const TablesLeft& walk_left,
                        std::vector<std::string>* changed) {
  if (Interrupted()) return CloseOutResult::kInterrupted;
  // Other programs' writes are never lost: under both header locks, held through the swap.
  const undo::UndoNames& names = journal.Names();
  LockWaitEnd end = LockWaitEnd::kTaken;
  std::string_view table;
  LastStatus = FinalCheck(files, walk_left, names.main_table, names.memo_table, names.memo_file,
                          journal.MemoFileSize(), changed, &end, &table);
  if (end == LockWaitEnd::kInterrupted && Interrupted()) {
    return CloseOutResult::kInterrupted;
  }
  if (Failed(LastStatus) && end != LockWaitEnd::kTaken) {
    ShowError(screen, LastStatus, kTroubleCloseOut, table,
              end == LockWaitEnd::kTimedOut ? kHeaderLockHeldTooLong : std::string_view{});
    return CloseOutResult::kStepFailed;
  }
  if (Failed(LastStatus)) {
    ShowError(screen, LastStatus, kTroubleCloseOut);
    return CloseOutResult::kStepFailed;
  }
  if (!changed->empty()) return CloseOutResult::kOthersWrote;
  if (Interrupted()) return CloseOutResult::kInterrupted;
  if (Failed(CloseMemoFiles(files))) {
    ShowError(screen, LastStatus, kTroubleCloseOut);
    return CloseOutResult::kStepFailed;
  }

  // The work memo file takes the old one's owner, group and rights before it takes its name.
  if (Interrupted()) return CloseOutResult::kInterrupted;
  LastStatus = journal.GiveWorkFileTheMemoRights();
  if (Failed(LastStatus)) {
    ShowError(screen, LastStatus, kTroubleCloseOut);
    return CloseOutResult::kStepFailed;
  }

  // The names as the run resolved them: the backup in the old memo file's spelling.
  const std::string backup_name = journal.Names().backup;
  const std::string memo_name = journal.Names().memo_file;
  const CloseOutResult swapped = Swap(changes, journal, backup_name, memo_name);
  if (swapped == CloseOutResult::kStepFailed) ShowError(screen, LastStatus, kTroubleCloseOut);
  if (swapped != CloseOutResult::kCommitted) return swapped;

  if (Interrupted()) return CloseOutResult::kInterrupted;
  LastStatus = OpenOwnMemoFile(memo_name, kOpenPrivate, files.MemoDbt);
  if (Failed(LastStatus)) return CloseOutResult::kNotOpened;

  if (Interrupted()) return CloseOutResult::kInterrupted;
  // Through the locked handles: the tables are not opened again while their locks are held.
  LastStatus = journal.Commit(files.MainTable->DataFile.get(), files.MemoTable->DataFile.get());
  if (Failed(LastStatus)) {
    ShowError(screen, LastStatus, kTroubleCloseOut);
    return CloseOutResult::kStepFailed;
  }

  // Committed: nothing from here on can undo the run.
  platform::SetInterruptExit(kExitCommitted, "");
  ShowStepLine("");
  ShowStepLine(kSuccess);
  CloseDataFiles(files, screen);
  RestoreCursor();
  // The end sequence: clean-up, best effort; the journal retired whatever that did.
  ShowLeftovers(journal.FinishCleanUp());
  return CloseOutResult::kCommitted;
}

}  // namespace memopack
