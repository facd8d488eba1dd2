// What a walk that only looks is told (memopack --check, check/check_figures.h): the walk is the
// pack's own (walk/linear_pass.h), and at the points where it decides something that the check
// reports, it tells an observer. The pack walks without one.
//
// With an observer the walk draws nothing: every box it would show is handed to the observer
// instead (Box), and the walk goes on or ends exactly as after the box. Records are named by
// their number when the walk started; 0 names no record (before the first, after the last).
#ifndef MEMOPACK_WALK_WALK_OBSERVER_H_
#define MEMOPACK_WALK_WALK_OBSERVER_H_

#include <cstdint>
#include <string_view>

#include "io/status.h"

namespace memopack {

// What became of the memo of a live memo-table record.
enum class MemoSeen {
  kBlank,       // MEMOFLD blank: a call without a memo
  kNotABlock,   // MEMOFLD not a block number: its box, and the record keeps no memo
  kUnreadable,  // the memo's read failed: its box, and the record keeps no memo
  kPastEnd,     // MEMOFLD names a block at or past the end of the memo file: no memo
  kCarried,     // carried into the new memo file
};

class WalkObserver {
 public:
  virtual ~WalkObserver() = default;

  // The box the walk would show at `record`, with its code, message and the file it names.
  virtual void Box(int64_t record, StatusCode code, std::string_view message,
                   std::string_view file) = 0;

  // Main-table record i's flag (its deletion result, as a read of it gives it, or kRecordUnknown
  // when it cannot be read), before the walk drops or keeps it. `memo_live`: memo-table record i
  // is live, so the walk keeps both. `beyond_memo_table`: the memo table has no record i.
  virtual void MainRecord(int64_t i, int16_t deletion, bool memo_live, bool beyond_memo_table) = 0;

  // Memo-table record i is marked: the walk takes it out of both tables (Removed once it has).
  virtual void Marked(int64_t i) = 0;
  virtual void Removed(int64_t i) = 0;

  // Memo-table record i is live and its MEMOFLD was taken: the walk keeps it.
  virtual void Live(int64_t i) = 0;

  // The memo of live record i. `reference`: its MEMOFLD as staged; `source_block` and
  // `text_end` (kCarried, and kPastEnd when the copy's measuring found it so): the block, and the
  // offset right after the text measured there; a negative text_end when nothing was measured
  // (kPastEnd found by the memo's read); `code`: the failed read's (kUnreadable).
  virtual void Memo(int64_t i, MemoSeen seen, std::string_view reference, StatusCode code,
                    int32_t source_block, int64_t text_end) = 0;
};

}  // namespace memopack

#endif  // MEMOPACK_WALK_WALK_OBSERVER_H_
