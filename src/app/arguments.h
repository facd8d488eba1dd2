// The command line. The program takes no arguments; the two a user types to learn about a
// command are answered, and anything else is refused before any file is touched.
#ifndef MEMOPACK_APP_ARGUMENTS_H_
#define MEMOPACK_APP_ARGUMENTS_H_

#include <span>
#include <string>
#include <string_view>

namespace memopack {

inline constexpr std::string_view kVersionText = "memopack 1.0.0\n";

enum class ArgumentAction {
  kRun,         // no arguments: pack the current directory
  kHelp,        // --help: print HelpText() on standard output, exit code 0
  kVersion,     // --version: print kVersionText on standard output, exit code 0
  kUsageError,  // anything else: print the message on standard error, exit code 2
};

struct ParsedArguments {
  ArgumentAction action = ArgumentAction::kRun;
  std::string text;  // what to print; empty for kRun
};

// The arguments after the program name.
ParsedArguments ParseArguments(std::span<const std::string_view> arguments);

// What the program does, the files it touches and what it guarantees.
std::string HelpText();

}  // namespace memopack

#endif  // MEMOPACK_APP_ARGUMENTS_H_
