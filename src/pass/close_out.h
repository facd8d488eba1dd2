// The end of the pass: the old memo file is kept under the backup name, the work file takes its
// place, the new memo file must open, and the run commits.
#ifndef MEMOPACK_PASS_CLOSE_OUT_H_
#define MEMOPACK_PASS_CLOSE_OUT_H_

#include <string>
#include <string_view>
#include <vector>

#include "pass/data_changes.h"
#include "walk/final_check.h"
#include "journal/undo_journal.h"
#include "screen/screen_attributes.h"
#include "walk/data_files.h"

namespace memopack {

// The base's characters before its first "." (the whole base when it has none), followed by
// the extension: StemName("Q5MEMO", ".BAK") is "Q5MEMO.BAK".
std::string StemName(std::string_view base, std::string_view extension);

enum class CloseOutResult {
  kCommitted,    // the success line is shown, the data files closed, the cursor shown again
  kStepFailed,   // a step failed: its box " Trouble on the Close Out! " is shown
  kNotOpened,    // the new memo file did not open; nothing is shown
  kInterrupted,  // stopped at a safe point before the commit (an interrupt); nothing is shown
  kOthersWrote,  // the final check found a data file changed by another program; nothing shown
};

// Closes both memo files; gives "Temp.DBT" the old memo file's owner, group and rights; moves an
// older backup aside (BeginSwap) instead of deleting it; renames the old memo file to the backup
// name and "Temp.DBT" to the memo file's name (the names of the journal, exactly as the run
// resolved them), each rename flushed with the directory; opens the new file; commits (both
// tables, the new memo file and the directory flushed, then the commit recorded). Every rename
// goes through `changes`. Only after the commit: the success line, CloseDataFiles, RestoreCursor
// and the end sequence (the clean-up, best effort, then the journal retired), with a line naming
// whatever it left. Any other result has committed nothing: the caller releases the handles and
// undoes the run.
// First of all, the final check (walk/final_check.h) against `walk_left`, with both tables' header
// locks held from then through the swap and the commit (which flushes the tables through their
// handles: they are never opened again while locked): kOthersWrote, with the files in *changed,
// when another program changed one; a lock not had within the patience shows the box 540 naming
// the table (kStepFailed), and an interrupt that ended the wait gives kInterrupted.
// It takes of the run's state only the screen's attributes (its boxes, in ErrorAttr, all with
// the message " Trouble on the Close Out! ") and the data files' handles.
CloseOutResult CloseOut(const ScreenAttributes& screen, DataFiles& files, DataChanges& changes,
                        UndoJournal& journal, const TablesLeft& walk_left,
                        std::vector<std::string>* changed);

}  // namespace memopack

#endif  // MEMOPACK_PASS_CLOSE_OUT_H_
