// The undo journal of one pack run, from before its first change to a data file until it has
// committed (the on-disk layout is in app/undo_format.h).
//
// The run's order of work:
//   Begin                     before the first change to Q5MAIN.DBF, Q5MEMO.DBF or the memo files
//   ... the walk ...
//   BeginSwap                 instead of deleting an older backup
//   RenameDurably x 2         the old memo file to the backup name, the work file to the memo name
//   ... the new memo file opens ...
//   Commit                    the run has committed when it answers 0
//   FinishCleanUp             the older backup and the journal go
// After any failure before Commit answered 0: release every handle on the data files and the
// work memo file without writing anything more, then Undo. A failure before any data file was
// changed may Discard instead.
//
// None of these calls shows anything or touches LastStatus.
#ifndef MEMOPACK_APP_UNDO_JOURNAL_H_
#define MEMOPACK_APP_UNDO_JOURNAL_H_

#include <functional>
#include <memory>
#include <string_view>

#include "app/recovery.h"
#include "app/undo_format.h"
#include "table/status.h"

namespace memopack {

class UndoJournal {
 public:
  // Renames a closed file: the caller's own way of making a change (DirectRename by default).
  using RenameCall = std::function<StatusCode(std::string_view from, std::string_view to)>;

  // The file layer's rename, its number as a code.
  static StatusCode DirectRename(std::string_view from, std::string_view to);

  // Fingerprints the memo file, copies both tables into a draft journal, flushes it, gives it its
  // name (undo::kJournalName) and flushes the directory. When a file stands under the backup name
  // it is the older backup, and an unused aside name is chosen for it. On success *journal is
  // set. Otherwise kUndoNotWritten: no data file was touched, no journal is left behind (the
  // draft, and the journal when only the directory flush failed, are deleted again), *journal is
  // null. A journal that already exists (an interrupted run not yet recovered) gives
  // kUndoNotWritten and is left as it is.
  [[nodiscard]] static StatusCode Begin(const undo::UndoNames& names,
                                        std::unique_ptr<UndoJournal>* journal);

  // The names of the run, the aside name included.
  const undo::UndoNames& Names() const { return header_.names; }
  bool HadOlderBackup() const { return header_.had_older_backup; }

  // Records the swap phase, flushed, then moves an older backup to the aside name with `rename`
  // and flushes the directory. 0, or the code of the step that failed.
  [[nodiscard]] StatusCode BeginSwap(const RenameCall& rename = DirectRename);

  // Renames a closed file with `rename` and flushes the directory: 0, or the code of the rename
  // or of the flush. A rename whose flush failed has happened all the same.
  [[nodiscard]] static StatusCode RenameDurably(std::string_view from, std::string_view to,
                                                const RenameCall& rename = DirectRename);

  // Flushes both tables, the memo file now under the memo name and the directory, then records
  // the commit, flushed. 0 means the run has committed.
  [[nodiscard]] StatusCode Commit();

  // After the commit: deletes the moved-aside older backup, then the journal. A failure leaves
  // the rest to the next start-up's recovery (RecoverInterruptedRun), which finishes it.
  [[nodiscard]] StatusCode FinishCleanUp();

  // After a failure in this run: UndoThisRun. The journal object is spent afterwards.
  [[nodiscard]] RecoveryReport Undo();

  // Only while no data file has been changed: deletes the journal and flushes the directory.
  // A journal that stays would only restore the same bytes at the next start-up.
  [[nodiscard]] StatusCode Discard();

 private:
  explicit UndoJournal(const undo::JournalHeader& header) : header_(header) {}

  [[nodiscard]] platform::Error RecordPhase(undo::JournalPhase phase);

  undo::JournalHeader header_;  // as written; the phase is the last one recorded
};

}  // namespace memopack

#endif  // MEMOPACK_APP_UNDO_JOURNAL_H_
