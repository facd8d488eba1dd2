// The rules by which the pass decides what happens to the memo table and each of its records,
// in one place for the pass (pass/pack_memos.h, walk/linear_pass.h) and for the check that
// foresees it (check/check_walk.h).
#ifndef MEMOPACK_WALK_PASS_RULES_H_
#define MEMOPACK_WALK_PASS_RULES_H_

#include <cstdint>
#include <string_view>

#include "memo/memo_appender.h"
#include "memo/memo_reader.h"
#include "io/status.h"
#include "table/table_handle.h"
#include "table/table_sweep.h"

namespace memopack {

// The buffers of the walk: the two table sweeps, the old memo file's reader and the new one's
// appender. The walk asks for them all before its first record and stops with 514 when they
// cannot be had.
inline constexpr size_t kWalkBufferBytes =
    2 * TableSweep::kBufferBytes + MemoReader::kBufferBytes + MemoAppender::kBufferBytes;

// Whether the memo table's MEMOFLD can hold the block text that the pass puts into it. PutField
// cuts a value to the field, so a narrower MEMOFLD would lose every new memo reference while the
// run commits: the pass refuses such a table before it writes anything. A table without MEMOFLD
// passes here: its first live record fails at the PutField step. `memo_field_name`: the
// name the pass looks MEMOFLD up by.
bool MemoFieldHoldsBlockText(TableHandle& memo_table, std::string_view memo_field_name);

// What the walk does with a memo-table record it has read.
enum class RecordBranch {
  kRemove,  // read whole and marked "*": taken out of both tables
  kCopy,    // read whole and live: its memo carried over, the record kept
  kStop,    // not read whole, or its flag is neither blank nor "*": the pass stops
};

// The branch for a record read with `read` whose deletion result is `deletion_result`. For
// kStop, *stop_code is the code the pass stops with: the read's, or kUnplaceableRecord (550)
// for a flag that is neither blank nor "*". A live record that did not read whole has had the
// box " - Can`t Get the Record! " at its fetch already (StopShownAtFetch).
RecordBranch BranchOf(StatusCode read, int16_t deletion_result, StatusCode* stop_code);
bool StopShownAtFetch(StatusCode read, int16_t deletion_result);

// The memo reference that the staging of a MEMOFLD value gives: its first 10 characters.
std::string_view StagedReference(std::string_view memo_field_value);

}  // namespace memopack

#endif  // MEMOPACK_WALK_PASS_RULES_H_
