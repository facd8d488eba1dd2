// The pass room (src/pass/): the pack's run around its walk: the frame from the names to the undo
// (this file), the close-out with the swap and the commit (pass/close_out.h), and the changes it
// makes outside the walk and the journal: the work memo file's header and the renames
// (pass/data_changes.h). It includes the walk room and everything below it, never the check or
// the command line.
//
// The packing pass: the program's one job.
//
// The pass is one frame around a walk of the memo table:
//
//   ResolveRunNames                 every name of the run, once (journal/run_names.h); a name in
//                                   two spellings: one line, nothing touched
//   OpenDataFiles                   a failure: its box, then the line that nothing was changed
//   the MEMOFLD width               a MEMOFLD narrower than the 10-character block text: the box
//                                   548 " Values Not Put into Buffer! ", nothing was changed
//   PrepareOwnFiles                 what is in the way refused with one line (nothing touched);
//                                   the work memo file made new, no wider than the memo file
//   UndoJournal::Begin              the undo journal (journal/undo_journal.h) before the first
//                                   change; a failure: the box 551, nothing was changed
//   SetUpWorkFile                   "Temp.DBT" given its memo header and opened
//   the tables as they stand        pass.Left: the sizes now, the counts read at the open
//   the walk                        every record removed or carried over (MemoTableWalk); each
//                                   cut and header write under both header locks, the tables
//                                   checked against pass.Left first (walk/final_check.h)
//   CloseOut                        the final check under both header locks, the swap, the check
//                                   that the new memo file opens, the commit, the end sequence
//
// Every step after the journal that ends the pass shows its box as the step always has, then
// every handle on the data files and "Temp.DBT" is released without writing anything more, the
// journal gives back what the run added and puts Q5MAIN.DBF, Q5MEMO.DBF and Q5MEMO.DBT back byte
// for byte, and one line says that nothing was changed; an undo that cannot finish says what to
// run and leaves the files half done (kHalfDone). A SIGINT or SIGTERM during the pass stops it at
// the next safe point (PassInterrupted) and undoes it the same way, with no box. Until the walk
// every interrupt, a second one too, only asks: the pass then stops at its next look (between
// the pieces of the journal's draft, and between the steps above), deletes what it made of its
// own (the draft or the journal, "Temp.DBT", each by its identity) and ends with the one line
// "Stopped: nothing was changed." (kNotPacked). Changes by another program found before a cut
// of the walk or by the final check undo the run keeping theirs (kNotPacked).
//
// The program packs with the linear sweep (walk/linear_pass.h), one pass over each file with
// large transfers. A walk plugs in through PackMemos(pass, changes, walk): the frame, the set-up,
// the close-out and the undo stay the same for every walk.
#ifndef MEMOPACK_PASS_PACK_MEMOS_H_
#define MEMOPACK_PASS_PACK_MEMOS_H_

#include "pass/data_changes.h"
#include "screen/exit_code.h"
#include "walk/pass_state.h"
#include "screen/progress.h"

namespace memopack {

// A walk over the memo table. It runs with the data files and "Temp.DBT" open as the set-up
// leaves them (in pass). Between two records it asks PassInterrupted(pass) and returns false at
// once when that answers true. Answers true when every record was handled and every change is in the files
// (progress.Finish has run) and pass.Left holds the tables as it left them; false when a step
// failed (its box shown, LastStatus holds its code), the walk stopped for an interrupt, or it
// found before a cut that another program had changed a table (pass.ChangedByOthers set).
using MemoTableWalk = bool (*)(PassState& pass, PassProgress& progress);

// The pass with the linear walk and changes made directly. kCommitted only when the run committed:
// the new memo file is in place, opened, and it, both tables and the directory are on disk.
PackOutcome PackMemos(PassState& pass);

// The same, with every change to a data file made through `changes`.
PackOutcome PackMemos(PassState& pass, DataChanges& changes);

// The same, with another walk.
PackOutcome PackMemos(PassState& pass, DataChanges& changes, MemoTableWalk walk);

}  // namespace memopack

#endif  // MEMOPACK_PASS_PACK_MEMOS_H_
