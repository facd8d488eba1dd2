#include "app/arguments.h"

namespace memopack {

namespace {

constexpr std::string_view kUsage = "Usage: memopack [--help | --version]\n";

// Sections of the help text, in the order shown.
constexpr std::string_view kHelpWhat =
    "memopack - packs the memo file of the help-desk call-logging database.\n"
    "\n"
    "Run without arguments in the directory that holds the database. The memo of\n"
    "every live call is copied into a new memo file, and every call marked deleted in\n"
    "the memo table is removed from both tables. The old memo file is kept as\n"
    "Q5MEMO.BAK.\n";

constexpr std::string_view kHelpFiles =
    "\n"
    "Files, all in the current directory:\n"
    "  Q5MAIN.DBF   main table: marked calls are removed\n"
    "  Q5MEMO.DBF   memo table: marked calls are removed, memo references rewritten\n"
    "  Q5MEMO.DBT   memo file: replaced by the packed one\n"
    "  Temp.DBT     the packed memo file while it is built\n"
    "  Q5MEMO.BAK   the memo file as it was before the last successful run\n"
    "  Names are found in any case (q5memo.dbf); a name found in two spellings is\n"
    "  refused. The new memo file and the backup take the old memo file's spelling,\n"
    "  rights, owner and group.\n";

constexpr std::string_view kHelpGuarantees =
    "\n"
    "What it guarantees:\n"
    "  Before it changes anything it writes an undo file, Q5PACK.JNL, in the same\n"
    "  directory (a copy of both tables; the memo file is only read and renamed).\n"
    "  When it cannot write it: error 551 and nothing is changed.\n"
    "  After a failure (error box), Ctrl-C or SIGTERM: Q5MAIN.DBF, Q5MEMO.DBF and\n"
    "  Q5MEMO.DBT are put back byte for byte, Temp.DBT is removed, an older\n"
    "  Q5MEMO.BAK is kept, and one line says that nothing was changed.\n"
    "  After a crash or a power cut: the next run first undoes the interrupted pack,\n"
    "  says so, then packs as usual; when that pack had committed, it only finishes\n"
    "  its clean-up and stops. When another program changed the files since, or the\n"
    "  undo file is damaged, it touches nothing: error 552, exit code 3, and a line\n"
    "  says what to run.\n"
    "  Q5PACK.NEW (the undo file while it is written) and Q5MEMO.B00..B99 (an older\n"
    "  backup moved aside during the swap) exist only while a pack is unfinished.\n"
    "\n"
    "Exit codes:\n"
    "  0  packed: the new files are in place and on disk (a last line names\n"
    "     anything the clean-up left)\n"
    "  1  not packed: the data files are as they were (failed open, failed step\n"
    "     undone, not enough memory, interrupt, something in the way refused)\n"
    "  2  usage error: nothing was touched\n"
    "  3  not packed, and the files are not yet as they were (a second Ctrl-C, an\n"
    "     undo that could not finish, a refused recovery): Q5PACK.JNL holds what\n"
    "     is needed; the last line says what to run\n";

constexpr std::string_view kHelpOptions =
    "\n"
    "Options:\n"
    "  --help      show this text and touch nothing\n"
    "  --version   show the version and touch nothing\n"
    "  --restore   put the files back as they were before an interrupted pack,\n"
    "              whatever changed since; each table it overwrites is first kept\n"
    "              under the first free .C00 to .C99 name (Q5MAIN.C00)\n";

}  // namespace

std::string HelpText() {
  std::string text;
  for (std::string_view section : {kHelpWhat, kHelpFiles, kHelpGuarantees, kHelpOptions}) {
    text += section;
  }
  return text;
}

ParsedArguments ParseArguments(std::span<const std::string_view> arguments) {
  if (arguments.empty()) return {ArgumentAction::kRun, ""};
  if (arguments.size() == 1 && arguments[0] == "--help") {
    return {ArgumentAction::kHelp, HelpText()};
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    return {ArgumentAction::kVersion, std::string(kVersionText)};
  }
  // Either an argument the program does not know, or more than one it knows.
  std::string problem = "too many arguments";
  for (std::string_view argument : arguments) {
    if (argument != "--help" && argument != "--version") {
      problem = "unknown argument '" + std::string(argument) + "'";
      break;
    }
  }
  const std::string message = "memopack: " + problem + "\n";
  return {ArgumentAction::kUsageError, message + std::string(kUsage)};
}

}  // namespace memopack
