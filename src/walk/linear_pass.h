// The packing pass's walk: one linear sweep over the tables and the memo file.
//
// It composes the libraries' bulk operations: a sequential compaction of each table
// (table/table_sweep.h), a windowed reader of the old memo file (memo/memo_reader.h) and a
// buffered appender to the new one (memo/memo_appender.h). Its outcome is byte for byte that of
// the one-record-at-a-time walk that reads, removes, copies and writes back each record with the
// libraries' single-record operations: the same tables, work memo file, screen lines and boxes,
// and the same failure, with the same box and code, at the same record for every failure that
// depends on the data (526 for a marked record past the end of the main table, 514, 515, 550, 553,
// 100 for a table shorter than its count). Each record is read once and written at most once,
// with large sequential reads and writes, and the work memo file's header is written once it is
// complete.
//
// What differs, and only while a step fails on the file layer (the undo of the run puts the files
// back either way): the intermediate bytes of the files, and the moment a failed transfer is seen.
// A buffered write that fails is reported when it is made, at a later record, with the message of
// the step that writes that file; the pending writes are made before every box that lets the walk
// go on, so no such box follows a write that failed. A large read that fails is retried as the
// exact read of the step, which then reports it as the step does.
#ifndef MEMOPACK_WALK_LINEAR_PASS_H_
#define MEMOPACK_WALK_LINEAR_PASS_H_

#include "walk/pass_state.h"
#include "walk/walk_observer.h"
#include "screen/progress.h"

namespace memopack {

// The walk, a MemoTableWalk (pass/pack_memos.h) with its contract: it asks PassInterrupted(pass)
// before every record, and answers true only once every change is in the files.
bool WalkMemoTableLinear(PassState& pass, PassProgress& progress);

// The same walk, telling `observer` what it decides (walk/walk_observer.h) and handing it every
// box instead of drawing it. With the files of a walk that only looks (check/check_files.h) this
// is memopack --check: the walk's own reads, its writes dropped.
bool WalkMemoTableLooking(PassState& pass, PassProgress& progress, WalkObserver& observer);

}  // namespace memopack

#endif  // MEMOPACK_WALK_LINEAR_PASS_H_
