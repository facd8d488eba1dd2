#include "app/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/exit_code.h"
#include "app/startup.h"
#include "platform/env.h"
#include "support/memory_file_system.h"
#include "support/test_console.h"

namespace memopack {
namespace {

using testing::MemoryFileSystem;
using testing::ScopedTestConsole;

ParsedArguments Parse(std::vector<std::string_view> arguments) {
  return ParseArguments(arguments);
}

TEST(ArgumentsTest, NoneRunsThePack) {
  const ParsedArguments parsed = Parse({});
  EXPECT_EQ(parsed.action, ArgumentAction::kRun);
  EXPECT_EQ(parsed.text, "");
}

TEST(ArgumentsTest, Version) {
  const ParsedArguments parsed = Parse({"--version"});
  EXPECT_EQ(parsed.action, ArgumentAction::kVersion);
  EXPECT_EQ(parsed.text, "memopack 1.0.0\n");
}

TEST(ArgumentsTest, HelpNamesWhatItDoesAndEveryFile) {
  const ParsedArguments parsed = Parse({"--help"});
  EXPECT_EQ(parsed.action, ArgumentAction::kHelp);
  EXPECT_EQ(parsed.text, HelpText());
  for (const char* name :
       {"Q5MAIN.DBF", "Q5MEMO.DBF", "Q5MEMO.DBT", "Temp.DBT", "Q5MEMO.BAK", "current directory",
        "--version", "0  packed", "1  not packed", "2  usage error"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(parsed.text.find(name), std::string::npos);
  }
}

TEST(ArgumentsTest, HelpSaysWhatIsGuaranteedAfterAFailureAndAfterACrash) {
  const std::string help = HelpText();
  for (const char* text :
       {"Q5PACK.JNL", "Q5PACK.NEW", "Q5MEMO.B00", "551", "552", "After a failure",
        "After a crash", "byte for byte", "Ctrl-C", "SIGTERM", "interrupt"}) {
    SCOPED_TRACE(text);
    EXPECT_NE(help.find(text), std::string::npos);
  }
  // Every line fits the 80 columns of a terminal.
  for (size_t start = 0, end = 0; start < help.size(); start = end + 1) {
    end = help.find('\n', start);
    if (end == std::string::npos) end = help.size();
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
  }
}

TEST(ArgumentsTest, AnythingElseIsAUsageError) {
  const struct {
    std::vector<std::string_view> arguments;
    const char* names;  // what the message says is wrong
  } cases[] = {
      {{"-h"}, "unknown argument '-h'"},
      {{"--HELP"}, "unknown argument '--HELP'"},
      {{"Q5MEMO.DBF"}, "unknown argument 'Q5MEMO.DBF'"},
      {{""}, "unknown argument ''"},
      {{"--help", "x"}, "unknown argument 'x'"},
      {{"--help", "--version"}, "too many arguments"},
      {{"--version", "--version"}, "too many arguments"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names);
    const ParsedArguments parsed = ParseArguments(c.arguments);
    EXPECT_EQ(parsed.action, ArgumentAction::kUsageError);
    EXPECT_EQ(parsed.text,
              "memopack: " + std::string(c.names) + "\nUsage: memopack [--help | --version]\n");
  }
}

// The main block answers without starting the screen or touching a file.
TEST(ArgumentsTest, MainBlockAnswersAndTouchesNothing) {
  const struct {
    std::vector<std::string> arguments;
    int exit_code;
  } cases[] = {
      {{"--version"}, kExitCommitted},
      {{"--help"}, kExitCommitted},
      {{"--bogus"}, kExitUsage},
      {{"--help", "--help"}, kExitUsage},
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
    if (c.exit_code == kExitUsage) {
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
