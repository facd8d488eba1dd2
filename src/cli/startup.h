// The cli room (src/cli/): the command line and run control: the program's entry (cli/main.cc),
// its start and end (this file), the arguments (cli/arguments.h) and `--restore`
// (cli/restore_command.h). It is the top room: it may include every other, and no room
// includes it.
//
// The program's start and end: the memory check, the memo buffer, the first screen line, the
// settings, the pass, and the exit code.
#ifndef MEMOPACK_CLI_STARTUP_H_
#define MEMOPACK_CLI_STARTUP_H_

#include "walk/pass_state.h"

namespace memopack {

// System-wide open mode := 66 (read and write, deny none); the run's PassAttr := 0x71 and
// ErrorAttr := 0x6F.
void InitSettings(PassState& pass);

// The main block. First each closed standard descriptor is opened on /dev/null (when that fails
// the program ends with 1 before anything else). Arguments next (cli/arguments.h): --help and
// --version print and end with 0, a usage error ends with 2, and none of them touches a file or
// the screen. A DIR given is entered before anything else: one that is missing or not a
// directory gets one line on standard error and the end with 1. --check then runs
// (check/check_command.h: plain lines on standard output, no screen, nothing written) and ends
// with its exit code. Otherwise, in order: the kit starts; MaxMemoBytes := 4096; the memory check (below 4096 obtainable bytes: bell line, "Not enough
// memory to run program.", bell line, "Press any key.", a wait for a keystroke that is left
// unread, and the end); MemoBuffer; ClearScreen, the banner in the bright form of the start-up
// attribute on row 1, DimText; InitSettings; the run lock (lock/run_lock.h: held by another run,
// the line kAnotherRunPacking and the end with 1, nothing touched; unavailable, a line saying
// why, naming Q5PACK.LCK, and the end with 1, nothing touched); for `--restore`, the restore and the end (cli/restore_command.h);
// otherwise the recovery of an interrupted run (RecoverInterruptedRun: a line when it undid one,
// then the pack; a line and the end, exit code 0, when that run had committed and only its end
// sequence was left; when it refuses, the box 552, a line saying what to run, and the end with
// exit code 3); PackMemos. SIGINT and SIGTERM are handled from the start
// (platform/signals.h). The terminal is put back before it returns. Returns the exit code
// (screen/exit_code.h).
int RunMain(int argc, char** argv);

// The same, with the run's state in `pass` (a fresh one), handed to every step.
int RunMain(int argc, char** argv, PassState& pass);

}  // namespace memopack

#endif  // MEMOPACK_CLI_STARTUP_H_
