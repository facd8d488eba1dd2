#include "outcome/run_outcome.h"

#include <utility>

namespace memopack {

namespace {

RunOutcome& Outcome() {
  static RunOutcome outcome;
  return outcome;
}

}  // namespace

const RunOutcome& CurrentRunOutcome() { return Outcome(); }

void ResetRunOutcome() { Outcome() = RunOutcome{}; }

void NoteBoxShown(BoxShown box) { Outcome().boxes.push_back(std::move(box)); }

void NoteOutcomeLine(std::string line) { Outcome().lines.push_back(std::move(line)); }

void NotePassTotals(const PassTotals& totals) { Outcome().totals = totals; }

void NoteLeftBehind(const std::vector<std::string>& left) {
  RunOutcome& outcome = Outcome();
  outcome.left_behind.insert(outcome.left_behind.end(), left.begin(), left.end());
}

}  // namespace memopack
