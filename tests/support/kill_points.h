// Killing the program with SIGKILL at a chosen moment of a run, always at an event (a file
// appearing or growing, the run's output reaching a line), never after a fixed time.
#ifndef MEMOPACK_TESTS_SUPPORT_KILL_POINTS_H_
#define MEMOPACK_TESTS_SUPPORT_KILL_POINTS_H_

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

namespace memopack::testing {

// Watches for the event until it has happened, then kills the process at once and waits for
// it; true when it was killed, false when it ended first.
bool KillAt(pid_t pid, const std::function<bool()>& event);

// Starts a run with `start` and kills it at `event`. A run that ends before the event was seen
// (on a loaded machine the watcher may not look in time) is a miss, not a failure: `dir` gets
// the files of `original` back and the run starts again, at most 20 times. Answers whether a
// run was killed at the event.
bool KillMidRun(const std::string& original, const std::string& dir,
                const std::function<pid_t()>& start, const std::function<bool()>& event);

// Everything a run started with `start` (given the write end of a pipe for its standard output)
// writes there, once it has ended.
std::string OutputOf(const std::function<pid_t(int output)>& start);

// Starts a run whose standard output is a pipe that holds exactly `written` bytes more, so that
// its write past them blocks, and kills it once the pipe is full: right after its first
// `written` bytes of output, before anything it does after writing them. True when it was
// killed there; false when it ended first or the pipe could not be made that small (*why says
// which).
bool KillAfterOutput(size_t written, const std::function<pid_t(int output)>& start,
                     std::string* why);

}  // namespace memopack::testing

#endif  // MEMOPACK_TESTS_SUPPORT_KILL_POINTS_H_
