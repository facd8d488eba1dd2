// The program's exit code, decided here and nowhere else.
//
//   0  the run committed: the packed files are in place
//   1  not packed: the data files are as they were (a failed open, a failed step that was
//      undone, not enough memory, an interrupt)
//   2  usage error: an argument the program does not take; nothing was touched
//   3  not packed, and the files are not yet as they were (a second interrupt, an undo that could
//      not finish, a refused recovery): the journal holds what is needed, and the last line
//      says what to run
#ifndef MEMOPACK_SCREEN_EXIT_CODE_H_
#define MEMOPACK_SCREEN_EXIT_CODE_H_

#include "platform/signals.h"

namespace memopack {

// How a pass ended (pass/pack_memos.h).
enum class PackOutcome {
  kCommitted,  // the packed files are in place
  kNotPacked,  // the pack did not happen; the files are as they were
  kHalfDone,   // not packed, and the files are not yet as they were: the undo could not finish
               // (the journal holds what is needed; the line said what to run)
};

inline constexpr int kExitCommitted = 0;
inline constexpr int kExitNotPacked = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitHalfDone = 3;

static_assert(platform::kInterruptExitCode == kExitNotPacked,
              "an interrupted run is a run that did not pack");

// The exit code of a run whose pass ended with this outcome.
constexpr int ExitCodeFor(PackOutcome outcome) {
  switch (outcome) {
    case PackOutcome::kCommitted: return kExitCommitted;
    case PackOutcome::kNotPacked: return kExitNotPacked;
    case PackOutcome::kHalfDone: return kExitHalfDone;
  }
  return kExitNotPacked;
}

// The exit code when the memory check failed and the pass never ran.
constexpr int ExitCodeForNotEnoughMemory() { return kExitNotPacked; }

}  // namespace memopack

#endif  // MEMOPACK_SCREEN_EXIT_CODE_H_
