// The figure of the walk and the totals of a committed run, on the bottom row of the screen.
//
//   during the walk:  " Records 1 234 of 5 000 seen, 123 removed "
//   after a commit:   " Records kept 4 877, removed 123. Memo file 12 345 678 -> 3 456 789 bytes "
//
// The row is drawn with WriteAt across all 80 columns in PassAttr, so neither the cursor nor any
// line written to standard output moves, and the rows the pass writes stay as written. The figure
// is redrawn at most once per kProgressIntervalMs of the platform clock; the first and the final
// figure are always drawn. When standard output is not a terminal nothing is drawn during the
// walk and the totals are one line of standard output after the last line written.
#ifndef MEMOPACK_APP_PROGRESS_H_
#define MEMOPACK_APP_PROGRESS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "memo/memo_file.h"

namespace memopack {

inline constexpr int kProgressRow = 25;
inline constexpr uint64_t kProgressIntervalMs = 100;

// "12 345 678": decimal digits in groups of three, separated by blanks.
std::string GroupedNumber(uint64_t value);

// The walk's figure, at most 80 characters. A total below the records seen is shown as the
// records seen.
std::string ProgressText(uint64_t seen, uint64_t total, uint64_t removed);

// The totals of a committed run, at most 80 characters. Sizes are shown in bytes, or in KiB, MiB,
// GiB or TiB when the bytes do not fit; without sizes only the records are shown.
std::string TotalsText(uint64_t kept, uint64_t removed, std::optional<uint64_t> old_memo_bytes,
                       std::optional<uint64_t> new_memo_bytes);

class PassProgress {
 public:
  // Starts the figure for a walk over `total` records (a negative count counts as 0) and draws
  // it.
  void Start(int32_t total);

  // One record handled: kept with its memo carried over, or removed from both tables. Redraws the
  // figure when kProgressIntervalMs have passed since it was last drawn.
  void RecordKept();
  void RecordRemoved();

  // The walk has seen every record: draws the figure as it stands and notes the sizes of the old
  // and the new memo file (a size that cannot be had is left out of the totals).
  void Finish(MemoHandle& old_memo, MemoHandle& new_memo);

  // The run committed: the totals on the bottom row, or as one line of standard output when it
  // is not a terminal. Only a run whose walk finished may show them.
  void ShowTotals() const;

  uint64_t kept() const { return kept_; }
  uint64_t removed() const { return removed_; }

 private:
  void Redraw(bool always);

  uint64_t total_ = 0;
  uint64_t kept_ = 0;
  uint64_t removed_ = 0;
  std::optional<uint64_t> last_drawn_ms_;  // empty until the first figure is drawn
  std::optional<uint64_t> old_memo_bytes_;
  std::optional<uint64_t> new_memo_bytes_;
  bool finished_ = false;
};

}  // namespace memopack

#endif  // MEMOPACK_APP_PROGRESS_H_
