// The command line:
//
//   memopack [DIR]              pack the database in DIR (default: the current directory)
//   memopack --restore [DIR]    put back the state from before an interrupted run
//   memopack --check [DIR]      what a pack would do, without doing it: nothing is written
//   memopack -h | --help        a short help on standard output
//   memopack -V | --version     the version on standard output
//
// With a pack, --restore or --check, in any order: -q or --quiet (nothing on standard output;
// only what went wrong, on standard error) and --json (one JSON object on standard output at the
// end; the lines on standard error); the two may be given together. "--" ends the options, so
// that a DIR may start with "-". Anything else (an unknown option, a second DIR, an option
// together with another, -q or --json with --help or --version, an option given twice, an empty
// DIR) is a usage error, refused before any file is touched.
#ifndef MEMOPACK_CLI_ARGUMENTS_H_
#define MEMOPACK_CLI_ARGUMENTS_H_

#include <span>
#include <string>
#include <string_view>

namespace memopack {

inline constexpr std::string_view kVersionText = "memopack 1.0.0\n";

enum class ArgumentAction {
  kRun,         // pack the database in `directory`
  kRestore,     // --restore: put back the state from before an interrupted run in `directory`
  kCheck,       // --check: report what a pack of `directory` would do, writing nothing
  kHelp,        // -h, --help: print HelpText() on standard output, exit code 0
  kVersion,     // -V, --version: print kVersionText on standard output, exit code 0
  kUsageError,  // anything else: print the message on standard error, exit code 2
};

struct ParsedArguments {
  ArgumentAction action = ArgumentAction::kRun;
  std::string directory;  // the DIR given; empty for the current directory
  std::string text;       // what to print for kHelp, kVersion and kUsageError
  bool quiet = false;     // -q, --quiet
  bool json = false;      // --json
};

// The arguments after the program name.
ParsedArguments ParseArguments(std::span<const std::string_view> arguments);

// What the program does, in brief, ending with a pointer to the manual page.
std::string HelpText();

// The usage lines, as a usage error ends with them.
std::string UsageText();

}  // namespace memopack

#endif  // MEMOPACK_CLI_ARGUMENTS_H_
