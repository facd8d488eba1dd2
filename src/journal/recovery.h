// Putting the data files back as they were before a pack run, from its undo journal
// (journal/undo_format.h): after a failure in the run itself, and at start-up after a run that was
// killed or lost its power part-way. And the end sequence of a run that committed, the same in
// the run and in a recovery.
//
// Nothing is written before every check has passed: the journal must be intact, and the data
// files must be in a state that the journaled run could have left. The undo first gives back
// what the run added (the new memo file, the work memo file: the room they take may be what the
// tables need to grow back), then writes the tables' images back, then reverses the renames. A
// restore that stops part-way (a failed call, a crash) leaves the journal in place and can
// simply be run again. Files are deleted only when they are the ones the run made (their
// identity recorded in the journal); another file found under such a name is kept, and the undo
// stops there.
//
// These calls show nothing and do not touch LastStatus; RecoveryLine, UndoLine and LeftoverLine
// (screen/recovery_lines.h) give the line the caller shows.
#ifndef MEMOPACK_JOURNAL_RECOVERY_H_
#define MEMOPACK_JOURNAL_RECOVERY_H_

#include <memory>
#include <string>
#include <vector>

#include "journal/recovery_check.h"
#include "journal/undo_format.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/file_info.h"
#include "platform/status.h"

namespace memopack {

enum class RecoveryOutcome {
  kNoJournal,  // no run to undo; a journal draft left by an unfinished write is deleted
  kRestored,   // the tables and memo files are as they were before the run; journal deleted
  kCleanedUp,  // the run had committed: the end sequence ran (see leftovers)
  kRefused,    // see RefusalReason; the journal is kept
  kForeignJournal,  // under the journal's name stands something that is not a journal of this
                    // program (not a regular file, or not beginning as its journals begin), and
                    // nothing else says a run was interrupted: nothing touched, the thing kept
};

enum class RefusalReason {
  kNone,
  kJournalUnreadable,  // the journal is damaged or not one of ours; nothing was touched
  kFilesChanged,       // a data file is in a state the run could not have left (another program
                       // changed it since); nothing was touched
  kRestoreFailed,      // a file operation failed; whatever was restored can be restored again
  kOutOfMemory,        // no memory for the work buffer; nothing was touched
  kNotOurs,            // a file the undo would delete is not the one the run made: kept, and
                       // the undo stopped before it
  kTwoSpellings,       // the journal's name stands under two spellings; nothing was touched
  kNoKeepName,         // --restore: .C00 to .C99 all taken for a table; nothing was touched
};

struct RecoveryReport {
  StatusCode code = StatusCode::kOk;  // kOk, or kRecoveryRefused with kRefused
  RecoveryOutcome outcome = RecoveryOutcome::kNoJournal;
  RefusalReason reason = RefusalReason::kNone;
  std::string file;                       // for a refusal: the journal, the changed file, or
                                          // the file whose operation failed
  platform::Error error = platform::kOk;  // kRestoreFailed: the file layer's number
  std::vector<std::string> leftovers;     // kCleanedUp: what the end sequence left, with why
  std::vector<std::string> kept;          // RestoreInterruptedRun: the copies of the tables
                                          // made before they were overwritten
};

// At start-up, before the data files are opened: undoes an interrupted run when a journal is
// found, or runs the end sequence of one that had committed.
[[nodiscard]] RecoveryReport RecoverInterruptedRun();

// What RecoverInterruptedRun would do now, decided by the same reads and checks, with nothing
// written or deleted: kNoJournal (with `file` naming a journal draft that it would delete, if
// one stands), kRestored when it would undo the run, kCleanedUp when it would only finish a
// committed run's end sequence, kRefused with the refusal it would give.
[[nodiscard]] RecoveryReport ForeseeRecovery();

// What the look ahead read when it foresaw an undo (kRestored): the journal's header, its names
// as the directory spells them, how far the swap got, and the journal itself, still open (the
// file whose images were checked, not whatever its name holds later). From these the files as
// the undo will leave them can be read without it.
struct ForeseenJournal {
  undo::JournalHeader header;
  undo::SwapState state = undo::SwapState::kBeforeSwap;
  std::unique_ptr<platform::File> journal;
};

// ForeseeRecovery, which also fills *journal when it answers kRestored.
[[nodiscard]] RecoveryReport ForeseeRecovery(ForeseenJournal* journal);

// After a failure in this run, with every handle on the data files and the work memo file
// released: puts everything back as before the run, whatever phase the journal records (a
// commit marker whose flush failed is first set back). kNoJournal when there is none.
[[nodiscard]] RecoveryReport UndoThisRun();

// The end sequence of a committed run: the older backup it moved aside is deleted when it is
// still the file moved (best effort: what fails or is another file is listed as left); then the
// journal, the file of that identity, is retired whatever happened before. Never refuses.
[[nodiscard]] RecoveryReport FinishCommittedRun(const undo::JournalHeader& header,
                                                const platform::FileIdentity& journal);

// memopack --restore: the state from before an interrupted run, put back whatever changed since.
// Nothing is written before the checks: the journal must be intact, the old memo file must
// match its fingerprint where the swap left it, and no file the restore would delete may be
// another than the one the run made. Then each table is first copied, as it is now, to the
// first free .C00 .. .C99 name in its own spelling (q5main.dbf: q5main.c00), made new with no
// wider bits; then the journal's images are written back in place (no table is renamed: other
// programs may hold it open); the memo files go back by name as the swap state says; the
// journal is retired. kRestored with the copies in `kept`; kNoJournal when there is none
// (nothing touched); kCleanedUp when the run had committed (its end sequence, nothing restored);
// kRefused otherwise (the journal kept).
[[nodiscard]] RecoveryReport RestoreInterruptedRun();

// After the final check found that another program changed data files during this run, with
// every handle released, before the swap: the tables named (those another program changed) are
// first kept as --restore keeps them, then the run is undone as UndoThisRun does, without the
// checks that the other program's changes would fail. The memo file, which the run never
// writes and had not yet renamed, keeps whatever they appended to it.
[[nodiscard]] RecoveryReport UndoAfterOtherWriters(const std::vector<std::string>& changed_tables);

// Whether the data files are not yet as they were: a refused recovery or an undo that did not
// finish (exit code 3).
bool LeavesFilesHalfDone(const RecoveryReport& report);

}  // namespace memopack

#endif  // MEMOPACK_JOURNAL_RECOVERY_H_
