// The lines that say what the undo or the recovery did, or why it did not and what to run.
#ifndef MEMOPACK_SCREEN_RECOVERY_LINES_H_
#define MEMOPACK_SCREEN_RECOVERY_LINES_H_

#include <string>

#include "journal/recovery.h"

namespace memopack {

// The line for a file under the journal's name that is not a journal of this program: nothing
// changed, and it is to be moved out of the way (never deleted: it may be someone's file).
std::string ForeignJournalLine(const RecoveryReport& report);

// The line after that undo: the first file changed, that the run was undone, and where their
// table is kept; or, when the undo did not finish, UndoLine's.
std::string OtherWritersLine(const std::string& file, const RecoveryReport& report);

// The line of --restore: what was put back and kept where, or why nothing was and what to run.
std::string RestoreLine(const RecoveryReport& report);

// The start-up line: what was done, or why nothing was and what to run. Empty for kNoJournal.
std::string RecoveryLine(const RecoveryReport& report);

// The line after the undo of a failed run: that nothing was changed, or what to run.
std::string UndoLine(const RecoveryReport& report);

// The line after a committed run's end sequence naming what it left; empty when nothing.
std::string LeftoverLine(const RecoveryReport& report);

// Shows LeftoverLine when it is not empty, and notes what was left in the run's outcome.
void ShowLeftovers(const RecoveryReport& report);

}  // namespace memopack

#endif  // MEMOPACK_SCREEN_RECOVERY_LINES_H_
