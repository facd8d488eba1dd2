// The outcome room (src/outcome/): what a run came to, noted as it happens, for the report that
// a script reads at the end (`memopack --json`, built by the command line): every error box
// shown, the lines that say what became of the files, the totals of a committed pass and what
// its end sequence left behind. The screen room notes each of them as it shows it; nothing here
// shows or writes anything. It includes nothing.
//
// One outcome per process, as the screen's TextAttribute is one: the run starts it afresh
// (ResetRunOutcome) before its first step.
#ifndef MEMOPACK_OUTCOME_RUN_OUTCOME_H_
#define MEMOPACK_OUTCOME_RUN_OUTCOME_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace memopack {

// One error box as it was shown: its code, its message (blanks at either end included), the
// file it named (empty: none) and its cause line in full.
struct BoxShown {
  int code = 0;
  std::string message;
  std::string file;
  std::string cause;
};

// The totals of a committed pass; a size that could not be had is empty.
struct PassTotals {
  uint64_t kept = 0;
  uint64_t removed = 0;
  uint64_t without_memo = 0;  // among kept
  std::optional<uint64_t> memo_bytes_before;
  std::optional<uint64_t> memo_bytes_after;
};

struct RunOutcome {
  std::vector<BoxShown> boxes;          // in the order shown
  std::vector<std::string> lines;       // what became of the files, in order (not the steps)
  std::optional<PassTotals> totals;     // only a committed pass has them
  std::vector<std::string> left_behind; // what the end sequence left, each with why
};

// The run's outcome so far.
const RunOutcome& CurrentRunOutcome();

// Starts an empty outcome.
void ResetRunOutcome();

void NoteBoxShown(BoxShown box);
void NoteOutcomeLine(std::string line);
void NotePassTotals(const PassTotals& totals);
void NoteLeftBehind(const std::vector<std::string>& left);

}  // namespace memopack

#endif  // MEMOPACK_OUTCOME_RUN_OUTCOME_H_
