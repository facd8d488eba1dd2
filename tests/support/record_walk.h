// The one-record-at-a-time walk over the memo table, built only on the libraries' single-record
// operations as the pass is written: record n is read afresh at every step with ReadRecord, a
// marked one is removed from both tables with RemoveRecord (n stays), a live one gets its memo
// carried to "Temp.DBT" with CopyMemo, its new reference put in with PutField, and is written
// back with WriteRecord. Every change goes to the files as its step runs.
//
// It is the reference that the program's linear walk is checked against: plugged into
// PackMemos(changes, walk), it gives byte for byte the outcome the linear walk must give.
#ifndef MEMOPACK_TESTS_SUPPORT_RECORD_WALK_H_
#define MEMOPACK_TESTS_SUPPORT_RECORD_WALK_H_

#include "app/pack_memos.h"
#include "app/progress.h"

namespace memopack::testing {

// A MemoTableWalk (app/pack_memos.h).
bool WalkMemoTable(PassProgress& progress);

}  // namespace memopack::testing

#endif  // MEMOPACK_TESTS_SUPPORT_RECORD_WALK_H_
