#include "cli/arguments.h"

#include <optional>

namespace memopack {

namespace {

constexpr std::string_view kUsage =
    "Usage: memopack [DIR]\n"
    "       memopack --restore [DIR]\n"
    "       memopack --check [DIR]\n"
    "       memopack -h | --help | -V | --version\n"
    "The first three also take -q (--quiet) and --json, before or after DIR.\n";

constexpr std::string_view kHelp =
    "memopack - packs the memo file of the help-desk call-logging database.\n"
    "\n"
    "  memopack [DIR]           pack the database in DIR (default: current directory)\n"
    "  memopack --restore [DIR] put back the state from before an interrupted run\n"
    "  memopack --check [DIR]   what a pack would do, without doing it: reads the\n"
    "                           files, writes nothing; exit 0 when a pack would\n"
    "                           succeed, 1 when it would stop (run it first)\n"
    "  -q, --quiet              with those three: no screen, nothing on standard\n"
    "                           output, only what went wrong on standard error\n"
    "  --json                   with those three: no screen, the lines on standard\n"
    "                           error, one JSON object on standard output at the end\n"
    "  -h, --help               show this text and touch nothing\n"
    "  -V, --version            show the version and touch nothing\n"
    "\n"
    "In DIR, Q5MAIN.DBF and Q5MEMO.DBF lose every call marked deleted, the memo of\n"
    "every live call is copied into a new memo file (built as Temp.DBT), and the\n"
    "old memo file Q5MEMO.DBT is kept as Q5MEMO.BAK. Before the first change an\n"
    "undo file, Q5PACK.JNL, is written: a failed step, Ctrl-C or a crash is undone\n"
    "byte for byte.\n"
    "\n"
    "Exit codes: 0 packed; 1 not packed, the files as they were; 2 usage error;\n"
    "3 not packed and the files not yet as they were (run what the message says).\n"
    "\n"
    "Every file, message and code is described in the manual: man memopack\n";

ParsedArguments UsageError(const std::string& problem) {
  ParsedArguments parsed;
  parsed.action = ArgumentAction::kUsageError;
  parsed.text = "memopack: " + problem + "\n" + std::string(kUsage);
  return parsed;
}

// The action an option names, if it is one.
std::optional<ArgumentAction> OptionAction(std::string_view argument) {
  if (argument == "-h" || argument == "--help") return ArgumentAction::kHelp;
  if (argument == "-V" || argument == "--version") return ArgumentAction::kVersion;
  if (argument == "--restore") return ArgumentAction::kRestore;
  if (argument == "--check") return ArgumentAction::kCheck;
  return std::nullopt;
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// The output options, which go with a pack, --restore or --check; true when it is one.
bool OutputOption(std::string_view argument, bool* quiet, bool* json, bool** named) {
  if (argument == "-q" || argument == "--quiet") {
    *named = quiet;
    return true;
  }
  if (argument == "--json") {
    *named = json;
    return true;
  }
  return false;
}

}  // namespace

std::string HelpText() { return std::string(kHelp); }

std::string UsageText() { return std::string(kUsage); }

ParsedArguments ParseArguments(std::span<const std::string_view> arguments) {
  std::optional<ArgumentAction> option;
  std::string_view option_text;
  std::optional<std::string_view> directory;
  bool quiet = false;
  bool json = false;
  std::string_view output_option;  // the first output option given, for a usage error
  bool options_ended = false;
  for (const std::string_view argument : arguments) {
    if (!options_ended && argument == "--") {
      options_ended = true;
      continue;
    }
    if (!options_ended && argument.size() > 1 && argument[0] == '-') {
      if (bool* flag = nullptr; OutputOption(argument, &quiet, &json, &flag)) {
        if (*flag) return UsageError(Quoted(argument) + " given twice");
        *flag = true;
        if (output_option.empty()) output_option = argument;
        continue;
      }
      const std::optional<ArgumentAction> named = OptionAction(argument);
      if (!named) return UsageError("unknown option " + Quoted(argument));
      if (option) {
        return UsageError(Quoted(option_text) + " and " + Quoted(argument) +
                          " cannot be given together");
      }
      option = named;
      option_text = argument;
      continue;
    }
    if (argument.empty()) return UsageError("an empty directory name");
    if (directory) {
      return UsageError("more than one directory: " + Quoted(*directory) + " and " +
                        Quoted(argument));
    }
    directory = argument;
  }

  ParsedArguments parsed;
  parsed.action = option.value_or(ArgumentAction::kRun);
  if (directory) parsed.directory = std::string(*directory);
  parsed.quiet = quiet;
  parsed.json = json;
  switch (parsed.action) {
    case ArgumentAction::kHelp:
    case ArgumentAction::kVersion:
      if (!output_option.empty()) {
        return UsageError(Quoted(option_text) + " and " + Quoted(output_option) +
                          " cannot be given together");
      }
      if (directory) {
        return UsageError(Quoted(option_text) + " takes no directory, not " + Quoted(*directory));
      }
      parsed.text = parsed.action == ArgumentAction::kHelp ? HelpText()
                                                            : std::string(kVersionText);
      break;
    default:
      break;
  }
  return parsed;
}

}  // namespace memopack
