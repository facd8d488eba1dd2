// The one-record-at-a-time walk over the memo table, built only on the libraries' single-record
// operations as the pass is written: record n is read afresh at every step with ReadRecord, a
// marked one is removed from both tables with RemoveRecord (n stays), a live one gets its memo
// carried to "Temp.DBT" with CopyMemo, its new reference put in with PutField, and is written
// back with WriteRecord. Every change goes to the files as its step runs.
//
// It is the reference that the program's linear walk is checked against: plugged into
// PackMemos(pass, changes, walk), it gives byte for byte the outcome the linear walk must give.
#ifndef MEMOPACK_TESTS_SUPPORT_RECORD_WALK_H_
#define MEMOPACK_TESTS_SUPPORT_RECORD_WALK_H_

#include "pass/pack_memos.h"
#include "screen/progress.h"

namespace memopack::testing {

// A MemoTableWalk (pass/pack_memos.h).
bool WalkMemoTable(PassState& pass, PassProgress& progress);

// The record fetch of the walk, on the working record (walk/working_record.h).

// Takes the seven memo-table fields out of WorkRecord by name with GetField; only the MEMOFLD read
// decides LastStatus, and when it failed the box " Values Not Gotten from Buffer!" is shown.
void GetFieldValues(PassState& pass);

// Reads memo-table record RecNo into ReadBuffer with ReadRecord, setting DeletionResult and
// ReadStatus. For a record that is not a blank-flagged one it returns at once, leaving WorkRecord
// and FieldValues as they were. Otherwise, after the box " - Can`t Get the Record! " when the read
// failed, it copies the record into WorkRecord and takes its fields out. LastStatus ends as the
// read's code in the first case and as the MEMOFLD read's code in the second.
void FetchMemoRecord(PassState& pass);

// Reads the memo that the staged reference names from the old memo file into the memo buffer
// with ReadMemo; when the read fails the box " - Can`t Get the Memo Field! " is shown
// (ShowMemoFieldBox). True when the read succeeded and brought at least one byte, that is when
// there is a memo to carry over. A blank reference is a call without a memo: false at once, no
// read, no box, LastStatus 0.
bool FetchMemoText(PassState& pass);

}  // namespace memopack::testing

#endif  // MEMOPACK_TESTS_SUPPORT_RECORD_WALK_H_
