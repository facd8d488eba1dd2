// The command a line tells the user to run next, written as they would type it where they
// started this run: "memopack" or "memopack --restore", followed by the DIR the run was given, if
// any, so that it works from the directory they typed it in.
#ifndef MEMOPACK_SCREEN_NEXT_COMMAND_H_
#define MEMOPACK_SCREEN_NEXT_COMMAND_H_

#include <string>
#include <string_view>

namespace memopack {

// Remembers the DIR of the command line (empty: the current directory). RunMain sets it before
// anything shows a line.
void SetCommandDirectory(std::string_view directory);

// "memopack", "memopack --restore", "memopack /srv/q5", "memopack --restore '/srv/call data'":
// the option (empty for none), then the DIR, quoted for the shell when it holds anything but
// letters, digits and / . _ , : @ % + = -, and after "--" when it starts with "-".
std::string NextCommand(std::string_view option = {});

// The lines a second interrupt writes on its way out, for the pass and for --restore: stable
// storage, as the signal handler writes them; rebuilt by SetCommandDirectory.
std::string_view StoppedAtOncePackLine();
std::string_view StoppedAtOnceRestoreLine();

}  // namespace memopack

#endif  // MEMOPACK_SCREEN_NEXT_COMMAND_H_
