// The packing pass as one linear sweep over the tables and the memo file.
//
// Its outcome is byte for byte that of the one-record-at-a-time pass (app/pack_memos.h): the same
// tables, work memo file, screen lines and boxes, and the same failure, with the same box and
// code, at the same record for every failure that depends on the data (526 for a marked record
// past the end of the main table, 514, 515, 550, 553, 100 for a table shorter than its count). It
// gets there with a read position and a write position per table (the live records move down by
// the removals so far, each record read once and written at most once), large sequential reads and
// writes, and the work memo file written through a buffer with its header written once it is
// complete. Every change to a data file is made through DataChanges.
//
// What differs, and only while a step fails on the file layer (the undo of the run puts the files
// back either way): the intermediate bytes of the files, and the moment a failed transfer is seen.
// A buffered write that fails is reported when it is made, at a later record, with the message of
// the step that writes that file; the pending writes are made before every box that lets the walk
// go on, so no such box follows a write that failed. A large read that fails is retried as the
// exact read of the step, which then reports it as the step does.
#ifndef MEMOPACK_APP_LINEAR_PASS_H_
#define MEMOPACK_APP_LINEAR_PASS_H_

#include "app/data_changes.h"
#include "app/pack_memos.h"
#include "app/progress.h"

namespace memopack {

// The linear walk, a MemoTableWalk (app/pack_memos.h) with its contract: it asks PassInterrupted()
// before every record, and answers true only once every change is in the files.
bool WalkMemoTableLinear(DataChanges& changes, PassProgress& progress);

// PackMemos with the linear walk: the same frame, set-up, close-out and undo.
PackOutcome PackMemosLinear(DataChanges& changes);
PackOutcome PackMemosLinear();

}  // namespace memopack

#endif  // MEMOPACK_APP_LINEAR_PASS_H_
