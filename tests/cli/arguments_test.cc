#include "cli/arguments.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "screen/exit_code.h"
#include "cli/startup.h"
#include "platform/env.h"
#include "support/memory_file_system.h"
#include "support/test_console.h"

namespace memopack {
namespace {

using testing::MemoryFileSystem;
using testing::ScopedTestConsole;

// The argument table: what each command line asks for, and the DIR it names.
TEST(ArgumentsTest, EachCommandLineAsksForItsAction) {
  struct Case {
    std::vector<std::string_view> arguments;
    ArgumentAction action;
    const char* directory;
  };
  const Case cases[] = {
      {{}, ArgumentAction::kRun, ""},
      {{"/srv/data"}, ArgumentAction::kRun, "/srv/data"},
      {{"data dir"}, ArgumentAction::kRun, "data dir"},
      {{"-"}, ArgumentAction::kRun, "-"},
      {{"--", "-odd"}, ArgumentAction::kRun, "-odd"},
      {{"--", "--help"}, ArgumentAction::kRun, "--help"},
      {{"--restore"}, ArgumentAction::kRestore, ""},
      {{"--restore", "/srv/data"}, ArgumentAction::kRestore, "/srv/data"},
      {{"/srv/data", "--restore"}, ArgumentAction::kRestore, "/srv/data"},
      {{"--check"}, ArgumentAction::kCheck, ""},
      {{"--check", "d"}, ArgumentAction::kCheck, "d"},
      {{"-h"}, ArgumentAction::kHelp, ""},
      {{"--help"}, ArgumentAction::kHelp, ""},
      {{"-V"}, ArgumentAction::kVersion, ""},
      {{"--version"}, ArgumentAction::kVersion, ""},
  };
  for (const Case& c : cases) {
    std::string line;
    for (std::string_view argument : c.arguments) line += " " + std::string(argument);
    SCOPED_TRACE("memopack" + line);
    const ParsedArguments parsed = ParseArguments(c.arguments);
    EXPECT_EQ(parsed.action, c.action);
    EXPECT_EQ(parsed.directory, c.directory);
    const std::string text = c.action == ArgumentAction::kVersion ? "memopack 1.0.0\n"
                             : c.action == ArgumentAction::kHelp  ? HelpText()
                                                                  : "";
    EXPECT_EQ(parsed.text, text);
  }
}

TEST(ArgumentsTest, HelpIsShortAndPointsToTheManual) {
  const std::string help = HelpText();
  for (const char* text :
       {"Q5MAIN.DBF", "Q5MEMO.DBF", "Q5MEMO.DBT", "Temp.DBT", "Q5MEMO.BAK", "Q5PACK.JNL",
        "current directory", "--restore", "--check", "-h, --help", "-V, --version", "0 packed",
        "1 not packed", "2 usage error", "3 not packed", "byte for byte", "Ctrl-C"}) {
    SCOPED_TRACE(text);
    EXPECT_NE(help.find(text), std::string::npos);
  }
  const std::string last_line = "man memopack\n";
  ASSERT_GE(help.size(), last_line.size());
  EXPECT_EQ(help.substr(help.size() - last_line.size()), last_line);
  size_t lines = 0;
  // Every line fits the 80 columns of a terminal, and all of them one screen.
  for (size_t start = 0, end = 0; start < help.size(); start = end + 1, ++lines) {
    end = help.find('\n', start);
    if (end == std::string::npos) end = help.size();
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
  }
  EXPECT_LE(lines, 24u);
}

// Every place that lists --check (the help, README's synopsis, the manual page) says once what
// it does: it reads, it writes nothing, and it answers whether a pack would succeed.
TEST(ArgumentsTest, WhereverCheckIsListedItSaysThatItWritesNothing) {
  const auto read = [](const std::string& name) {
    std::ifstream in(std::string(MEMOPACK_SOURCE_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(in.good() || in.eof()) << name;
    return text.str();
  };
  const struct {
    std::string source;
    std::string text;
    std::string entry;  // how the entry that describes --check starts
  } places[] = {
      {"--help", HelpText(), "  memopack --check [DIR]"},
      {"README.md", read("README.md"), "    memopack --check [DIR]"},
      {"doc/memopack.1.in", read("doc/memopack.1.in"), ".BR \\-\\-check"},
  };
  for (const auto& place : places) {
    SCOPED_TRACE(place.source);
    const size_t at = place.text.find("\n" + place.entry);
    ASSERT_NE(at, std::string::npos);
    // The entry's line and the one after it (a manual page's .TP entry spans two).
    const size_t end = place.text.find('\n', place.text.find('\n', at + 1) + 1);
    const std::string entry = place.text.substr(at + 1, end - at - 1);
    EXPECT_EQ(entry.find("not yet available"), std::string::npos) << entry;
    EXPECT_NE(entry.find("writes nothing"), std::string::npos) << entry;
    EXPECT_EQ(place.text.find(place.entry, at + 1 + place.entry.size()), std::string::npos)
        << "described once";
  }
}

// -q/--quiet and --json go with a pack, --restore and --check, anywhere among the arguments and
// together; before "--" only.
TEST(ArgumentsTest, TheOutputOptionsGoWithThePackTheRestoreAndTheCheck) {
  struct Case {
    std::vector<std::string_view> arguments;
    ArgumentAction action;
    const char* directory;
    bool quiet;
    bool json;
  };
  const Case cases[] = {
      {{"d"}, ArgumentAction::kRun, "d", false, false},
      {{"-q"}, ArgumentAction::kRun, "", true, false},
      {{"--quiet", "d"}, ArgumentAction::kRun, "d", true, false},
      {{"d", "--json"}, ArgumentAction::kRun, "d", false, true},
      {{"--json", "-q", "d"}, ArgumentAction::kRun, "d", true, true},
      {{"--restore", "--quiet", "d"}, ArgumentAction::kRestore, "d", true, false},
      {{"--json", "--restore"}, ArgumentAction::kRestore, "", false, true},
      {{"--check", "--json", "--quiet"}, ArgumentAction::kCheck, "", true, true},
      {{"d", "-q", "--check"}, ArgumentAction::kCheck, "d", true, false},
      {{"--", "--json"}, ArgumentAction::kRun, "--json", false, false},
      {{"-q", "--", "-q"}, ArgumentAction::kRun, "-q", true, false},
  };
  for (const Case& c : cases) {
    std::string line;
    for (std::string_view argument : c.arguments) line += " " + std::string(argument);
    SCOPED_TRACE("memopack" + line);
    const ParsedArguments parsed = ParseArguments(c.arguments);
    EXPECT_EQ(parsed.action, c.action);
    EXPECT_EQ(parsed.directory, c.directory);
    EXPECT_EQ(parsed.quiet, c.quiet);
    EXPECT_EQ(parsed.json, c.json);
    EXPECT_EQ(parsed.text, "");
  }
}

TEST(ArgumentsTest, TheOutputOptionsWithHelpOrVersionOrTwiceAreUsageErrors) {
  const struct {
    std::vector<std::string_view> arguments;
    const char* names;
  } cases[] = {
      {{"-q", "-q"}, "'-q' given twice"},
      {{"--quiet", "-q"}, "'-q' given twice"},
      {{"--json", "d", "--json"}, "'--json' given twice"},
      {{"--help", "-q"}, "'--help' and '-q' cannot be given together"},
      {{"--json", "-V"}, "'-V' and '--json' cannot be given together"},
      {{"-q", "--json", "--version"}, "'--version' and '-q' cannot be given together"},
      {{"-Q"}, "unknown option '-Q'"},
      {{"--JSON"}, "unknown option '--JSON'"},
      {{"--json=1"}, "unknown option '--json=1'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names);
    const ParsedArguments parsed = ParseArguments(c.arguments);
    EXPECT_EQ(parsed.action, ArgumentAction::kUsageError);
    EXPECT_EQ(parsed.text, "memopack: " + std::string(c.names) + "\n" + UsageText());
  }
  EXPECT_NE(UsageText().find("-q (--quiet) and --json"), std::string::npos);
  for (const char* text : {"-q, --quiet", "--json", "JSON object"}) {
    SCOPED_TRACE(text);
    EXPECT_NE(HelpText().find(text), std::string::npos);
  }
}

TEST(ArgumentsTest, AnythingElseIsAUsageError) {
  const struct {
    std::vector<std::string_view> arguments;
    const char* names;  // what the message says is wrong
  } cases[] = {
      {{"-x"}, "unknown option '-x'"},
      {{"--HELP"}, "unknown option '--HELP'"},
      {{"--restore=dir"}, "unknown option '--restore=dir'"},
      {{""}, "an empty directory name"},
      {{"a", "b"}, "more than one directory: 'a' and 'b'"},
      {{"--restore", "a", "b"}, "more than one directory: 'a' and 'b'"},
      {{"a", "--", "b"}, "more than one directory: 'a' and 'b'"},
      {{"--help", "x"}, "'--help' takes no directory, not 'x'"},
      {{"-V", "x"}, "'-V' takes no directory, not 'x'"},
      {{"--help", "--version"}, "'--help' and '--version' cannot be given together"},
      {{"--version", "--version"}, "'--version' and '--version' cannot be given together"},
      {{"--restore", "--check"}, "'--restore' and '--check' cannot be given together"},
      {{"-h", "--restore"}, "'-h' and '--restore' cannot be given together"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names);
    const ParsedArguments parsed = ParseArguments(c.arguments);
    EXPECT_EQ(parsed.action, ArgumentAction::kUsageError);
    EXPECT_EQ(parsed.text, "memopack: " + std::string(c.names) + "\n" + UsageText());
  }
  EXPECT_EQ(UsageText().rfind("Usage: memopack [DIR]\n", 0), 0u);
}

// The main block answers without starting the screen or touching a file.
TEST(ArgumentsTest, MainBlockAnswersAndTouchesNothing) {
  const struct {
    std::vector<std::string> arguments;
    int exit_code;
  } cases[] = {
      {{"--version"}, kExitCommitted},
      {{"-V"}, kExitCommitted},
      {{"--help"}, kExitCommitted},
      {{"-h"}, kExitCommitted},
      {{"--bogus"}, kExitUsage},
      {{"--help", "--help"}, kExitUsage},
      {{"a", "b"}, kExitUsage},
      {{"--restore", "a", "b"}, kExitUsage},
      {{"--check", "a", "b"}, kExitUsage},
      {{"--check", "/no/such/directory/here"}, kExitNotPacked},
      {{"/no/such/directory/here"}, kExitNotPacked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    MemoryFileSystem files;
    platform::ScopedEnv env(&files);
    ScopedTestConsole console;
    std::vector<std::string> storage = c.arguments;
    storage.insert(storage.begin(), "memopack");
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int exit_code = RunMain(static_cast<int>(storage.size()), argv.data());
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(exit_code, c.exit_code);
    EXPECT_EQ(console.Output(), "");
    EXPECT_TRUE(files.Names().empty());
    if (c.exit_code == kExitNotPacked) {
      EXPECT_EQ(out, "");
      EXPECT_EQ(err, "memopack: /no/such/directory/here: no such directory\n");
    } else if (c.exit_code == kExitUsage) {
      EXPECT_EQ(out, "");
      EXPECT_NE(err.find("Usage: memopack"), std::string::npos);
    } else {
      EXPECT_EQ(err, "");
      EXPECT_FALSE(out.empty());
    }
  }
}

}  // namespace
}  // namespace memopack
