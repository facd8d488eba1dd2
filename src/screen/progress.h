// The figure of the walk and of the journal's copy, and the totals of a committed run.
//
//   while the tables are saved for the undo:
//                     " Saving the tables for the undo: 45%  0:03 gone, about 0:04 left "
//   during the walk:  " 24%  0:12 gone, about 0:38 left  Records 1 234 of 5 000 seen, 123 removed "
//   after a commit:   "Records kept 4 877, removed 123, 6 without a memo. Memo file 1.2 -> 0.3 MiB"
//
// On a drawn screen the figure stands on the progress row (the screen's last row: 25, or 24 on a
// 24-row terminal), drawn with WriteAt across all 80 columns in PassAttr, so neither the cursor
// nor any line written to standard output moves. It is redrawn at most once per
// kProgressIntervalMs of the platform clock; the first and the final figure are always drawn.
// When the progress ends, whatever the outcome, the row is cleared to blanks in the terminal's
// own colours (unless a line has been written over it since). With plain lines nothing is drawn
// during the walk.
//
// The totals are one line of standard output after the last line written, in the terminal's own
// colours, on a drawn screen and in plain lines alike: the shell's prompt follows them.
#ifndef MEMOPACK_SCREEN_PROGRESS_H_
#define MEMOPACK_SCREEN_PROGRESS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "memo/memo_file.h"
#include "screen/screen_attributes.h"

namespace memopack {

inline constexpr uint64_t kProgressIntervalMs = 100;

// The row the figure is drawn on: the screen's last row.
int ProgressRow();

// "12 345 678": decimal digits in groups of three, separated by blanks.
std::string GroupedNumber(uint64_t value);

// A pair of sizes in one unit: grouped bytes when both are below 1 MiB ("149 151 -> 98 304
// bytes"), otherwise both in the largest binary unit that the larger one reaches, with one
// decimal cut off, not rounded ("1019.8 MiB -> 0.4 MiB").
std::string SizePair(uint64_t before, uint64_t after);

// The walk's records, at most 80 characters. A total below the records seen is shown as the
// records seen.
std::string ProgressText(uint64_t seen, uint64_t total, uint64_t removed);

// A time as the figure shows it: "0:07", "12:34", "1:02:03".
std::string ClockText(uint64_t ms);

// The share done and the time, " 24%  0:12 gone, about 0:38 left ": the share cut down to a whole
// percent (100% only when all is done), the time since the figure started, and the time left as
// the rate so far gives it (left out while nothing is done).
std::string ShareAndTime(uint64_t done, uint64_t total, uint64_t elapsed_ms);

// The walk's row, at most 80 characters: the share and the time first, then as much of the
// records as fits (without "seen" and then without the removed ones, rather than cut).
std::string WalkRowText(uint64_t seen, uint64_t total, uint64_t removed, uint64_t elapsed_ms);

// The row while the journal copies the tables: " Saving the tables for the undo:" and the share
// of the bytes and the time.
std::string SavingRowText(uint64_t copied, uint64_t total, uint64_t elapsed_ms);

// The totals of a committed run, whole (80 characters or fewer for up to 99 999 records), with
// no blank at either end. `without_memo`
// counts the kept records that have no memo ("6 without a memo", left out when 0); without both
// sizes only the records are shown.
std::string TotalsText(uint64_t kept, uint64_t removed, uint64_t without_memo,
                       std::optional<uint64_t> old_memo_bytes,
                       std::optional<uint64_t> new_memo_bytes);

class PassProgress {
 public:
  // The figure is drawn in `attribute`: the run's PassAttr. With `drawn` false nothing is ever
  // drawn or cleared (a walk that only looks: memopack --check); the counts are kept all the same.
  explicit PassProgress(uint8_t attribute = kPassAttribute, bool drawn = true)
      : attribute_(attribute), drawn_at_all_(drawn) {}
  // Clears the figure (see the top of this file).
  ~PassProgress();
  PassProgress(const PassProgress&) = delete;
  PassProgress& operator=(const PassProgress&) = delete;

  // Starts the figure for a walk over `total` records (a negative count counts as 0) and draws
  // it; its time counts from here.
  void Start(int32_t total);

  // The journal's copy before the walk: `copied` of `total` bytes. Its time counts from the
  // first call; drawn on the first call and the last, otherwise as the walk's figure is.
  void ShowSaving(int64_t copied, int64_t total);

  // One record handled: kept with its memo carried over, kept without a memo (its MEMOFLD blank),
  // or removed from both tables. Redraws the figure when kProgressIntervalMs have passed since it
  // was last drawn.
  void RecordKept();
  void RecordKeptWithoutMemo();
  void RecordRemoved();

  // The walk has seen every record: draws the figure as it stands and notes the sizes of the old
  // and the new memo file (a size that cannot be had is left out of the totals).
  void Finish(MemoHandle& old_memo, MemoHandle& new_memo);

  // The run committed: the figure cleared, and the totals as the last line (a step line,
  // screen/show_line.h), also noted in the run's outcome. Only a run whose walk finished may
  // show them.
  void ShowTotals();

  // The figure's row back to blanks, when the figure still stands there.
  void ClearFigure();

  uint64_t kept() const { return kept_; }
  uint64_t removed() const { return removed_; }
  uint64_t without_memo() const { return without_memo_; }

 private:
  void Redraw(bool always);
  void Draw(const std::string& text);
  bool DrawnNow(bool always);

  uint8_t attribute_;
  bool drawn_at_all_;
  uint64_t total_ = 0;
  uint64_t kept_ = 0;
  uint64_t removed_ = 0;
  uint64_t without_memo_ = 0;  // among kept_
  std::optional<uint64_t> last_drawn_ms_;  // empty until the first figure is drawn
  uint64_t started_ms_ = 0;                // the walk's start
  std::optional<uint64_t> saving_started_ms_;  // the journal copy's first figure
  std::optional<uint64_t> old_memo_bytes_;
  std::optional<uint64_t> new_memo_bytes_;
  std::string drawn_;  // the row as last drawn; empty when no figure stands
  int drawn_row_ = 0;
  bool finished_ = false;
};

}  // namespace memopack

#endif  // MEMOPACK_SCREEN_PROGRESS_H_
