// Putting the data files back as they were before a pack run, from its undo journal
// (app/undo_format.h): after a failure in the run itself, and at start-up after a run that was
// killed or lost its power part-way.
//
// Nothing is written before every check has passed: the journal must be intact, and the data
// files must be in a state that the journaled run could have left. A restore that stops part-way
// (a failed call, a crash) leaves the journal in place and can simply be run again.
//
// These calls show nothing and do not touch LastStatus; RecoveryLine and UndoLine give the line
// the caller shows.
#ifndef MEMOPACK_APP_RECOVERY_H_
#define MEMOPACK_APP_RECOVERY_H_

#include <string>

#include "platform/error.h"
#include "table/status.h"

namespace memopack {

enum class RecoveryOutcome {
  kNoJournal,  // no run to undo; a journal draft left by an unfinished write is deleted
  kRestored,   // the tables and memo files are as they were before the run; journal deleted
  kCleanedUp,  // the run had committed: its moved-aside older backup and the journal deleted
  kRefused,    // see RefusalReason; the journal is kept
};

enum class RefusalReason {
  kNone,
  kJournalUnreadable,  // the journal is damaged or not one of ours; nothing was touched
  kFilesChanged,       // a data file is in a state the run could not have left (another program
                       // changed it since); nothing was touched
  kRestoreFailed,      // a file operation failed; whatever was restored can be restored again
  kOutOfMemory,        // no memory for the work buffer; nothing was touched
};

struct RecoveryReport {
  StatusCode code = StatusCode::kOk;  // kOk, or kRecoveryRefused with kRefused
  RecoveryOutcome outcome = RecoveryOutcome::kNoJournal;
  RefusalReason reason = RefusalReason::kNone;
  std::string file;                       // for a refusal: the journal, the changed file, or
                                          // the file whose operation failed
  platform::Error error = platform::kOk;  // kRestoreFailed: the file layer's number
};

// At start-up, before the data files are opened: undoes an interrupted run when a journal is
// found, or finishes its clean-up when it had committed.
[[nodiscard]] RecoveryReport RecoverInterruptedRun();

// After a failure in this run, with every handle on the data files and the work memo file
// released: puts everything back as before the run, whatever phase the journal records (a
// commit marker whose flush failed is first set back). kNoJournal when there is none.
[[nodiscard]] RecoveryReport UndoThisRun();

// The start-up line: what was done, or why nothing was and what to do. Empty for kNoJournal.
std::string RecoveryLine(const RecoveryReport& report);

// The line after the undo of a failed run: that nothing was changed, or what to do.
std::string UndoLine(const RecoveryReport& report);

}  // namespace memopack

#endif  // MEMOPACK_APP_RECOVERY_H_
