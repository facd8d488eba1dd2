/*
 * Maps the way a pass ended to the number the process exits with.
 */
#include "app/exit_code.h"

#include "platform/signals.h"

namespace memopack {

static_assert(platform::kInterruptExitCode == kExitNotPacked,
              "an interrupted run is a run that did not pack");

int ExitCodeFor(PackOutcome outcome) {
  switch (outcome) {
    case PackOutcome::kCommitted: return kExitCommitted;
    case PackOutcome::kNotPacked: return kExitNotPacked;
    case PackOutcome::kHalfDone: return kExitHalfDone;
  }
  // Reached only by a value outside the enum, which counts as not packed.
  return kExitNotPacked;
}

int ExitCodeForNotEnoughMemory() { return kExitNotPacked; }

}  // namespace memopack
