// The real binary's command line, run as a user runs it (standard output and error to files):
// DIR, --restore DIR, -h, -V, a bad DIR, extra arguments, DIR given twice. What does not pack
// touches nothing, in DIR or in the directory it is run from.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "sample_db.h"
#include "support/end_to_end.h"
#include "support/temp_dir.h"

namespace memopack {
namespace {

using testing::TempDir;
using testing::Files;
using testing::Quote;
using testing::ReadAll;
using testing::ReadFile;
using testing::WriteFile;

struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs the binary with the arguments (already quoted for sh) from the working directory.
Outcome RunIn(const std::string& working_directory, const std::string& arguments) {
  TempDir logs;
  const std::string command = "cd " + Quote(working_directory) + " && " +
                              Quote(MEMOPACK_BINARY) + " " + arguments + " > " +
                              Quote(logs.Path("out")) + " 2> " + Quote(logs.Path("err")) +
                              " < /dev/null";
  const int raw = std::system(command.c_str());
  Outcome outcome;
  outcome.exit_code = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
  outcome.out = ReadFile(logs.Path("out"));
  outcome.err = ReadFile(logs.Path("err"));
  return outcome;
}

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sample::SampleOptions options;
    options.records = 80;
    options.marked_percent = 25;
    sample::SampleSummary summary;
    std::string error;
    ASSERT_TRUE(sample::GenerateSampleDatabase(options, data_.path(), summary, false, error))
        << error;
    ASSERT_TRUE(WriteFile(here_.Path("note.txt"), "the directory it is run from"));
  }

  TempDir data_;  // the database
  TempDir here_;  // where the command is run
};

TEST_F(CommandLineTest, WhatDoesNotPackTouchesNothing) {
  struct Case {
    std::string arguments;
    int exit_code;
    std::string out;  // the start of standard output
    std::string err;  // the start of standard error
  };
  const std::string dir = Quote(data_.path());
  const Case cases[] = {
      {"-V", 0, "memopack 1.0.0\n", ""},
      {"--version", 0, "memopack 1.0.0\n", ""},
      {"-h", 0, "memopack - packs the memo file", ""},
      {"--help", 0, "memopack - packs the memo file", ""},
      {"--restore " + dir + " " + dir, 2, "", "memopack: more than one directory: "},
      {"--check " + dir, 0, "Q5MAIN.DBF: 80 records, 20 marked.\n", ""},
      {"--check " + dir + " " + dir, 2, "", "memopack: more than one directory: "},
      {dir + " " + dir, 2, "", "memopack: more than one directory: "},
      {"-h " + dir, 2, "", "memopack: '-h' takes no directory, not "},
      {"--pack " + dir, 2, "", "memopack: unknown option '--pack'\nUsage: memopack [DIR]\n"},
      {"''", 2, "", "memopack: an empty directory name\n"},
      {Quote(here_.Path("missing")), 1, "", "memopack: " + here_.Path("missing") +
                                                ": no such directory\n"},
      {"note.txt", 1, "", "memopack: note.txt: not a directory\n"},
      {Quote(here_.Path("note.txt") + "/x"), 1, "",
       "memopack: " + here_.Path("note.txt") + "/x: not a directory\n"},
  };
  const Files data_before = ReadAll(data_.path());
  const Files here_before = ReadAll(here_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome outcome = RunIn(here_.path(), c.arguments);
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    EXPECT_EQ(outcome.out.substr(0, c.out.size()), c.out) << outcome.out;
    if (c.out.empty()) {
      EXPECT_EQ(outcome.out, "");
    }
    EXPECT_EQ(outcome.err.substr(0, c.err.size()), c.err) << outcome.err;
    if (c.err.empty()) {
      EXPECT_EQ(outcome.err, "");
    }
    // One line for a DIR that cannot be entered.
    if (c.exit_code == 1) {
      EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1);
    }
    EXPECT_TRUE(ReadAll(data_.path()) == data_before);
    EXPECT_TRUE(ReadAll(here_.path()) == here_before);
  }
}

TEST_F(CommandLineTest, ADirectoryArgumentPacksThereAndNowhereElse) {
  const Files data_before = ReadAll(data_.path());
  const Files here_before = ReadAll(here_.path());
  const Outcome outcome = RunIn(here_.path(), Quote(data_.path() + "/"));
  EXPECT_EQ(outcome.exit_code, 0) << outcome.out << outcome.err;
  EXPECT_EQ(ReadFile(data_.Path("Q5MEMO.BAK")), data_before.at("Q5MEMO.DBT"));
  EXPECT_LT(ReadFile(data_.Path("Q5MEMO.DBT")).size(), data_before.at("Q5MEMO.DBT").size());
  EXPECT_FALSE(std::filesystem::exists(data_.Path("Temp.DBT")));
  EXPECT_FALSE(std::filesystem::exists(data_.Path("Q5PACK.JNL")));
  EXPECT_TRUE(ReadAll(here_.path()) == here_before);
  EXPECT_EQ(outcome.err, "");
}

// The cause line under the box goes to standard error too when that is a log of its own, and
// once only when both outputs go to the same file.
TEST_F(CommandLineTest, TheCauseLineReachesALogOfItsOwnOnce) {
  TempDir empty;
  const Outcome separate = RunIn(here_.path(), Quote(empty.path()));
  EXPECT_EQ(separate.exit_code, 1);
  EXPECT_EQ(separate.err, "memopack: Q5MAIN.DBF: no such file\n");
  EXPECT_NE(separate.out.find("\nQ5MAIN.DBF: no such file\n"), std::string::npos) << separate.out;

  TempDir logs;
  const std::string log = logs.Path("log");
  const std::string command = "cd " + Quote(here_.path()) + " && " + Quote(MEMOPACK_BINARY) +
                              " " + Quote(empty.path()) + " > " + Quote(log) + " 2>&1 < /dev/null";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  const std::string text = ReadFile(log);
  const size_t first = text.find("Q5MAIN.DBF: no such file");
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find("Q5MAIN.DBF: no such file", first + 1), std::string::npos) << text;
  for (const auto& entry : std::filesystem::directory_iterator(empty.path())) {
    EXPECT_EQ(entry.path().filename(), "Q5PACK.LCK");  // the run lock is all a run may leave
  }
}

TEST_F(CommandLineTest, ARelativeDirectoryThatStartsWithADashAfterTheEndOfOptions) {
  const Files data_before = ReadAll(data_.path());
  const std::string odd = "-odd data";
  std::filesystem::create_directory(here_.Path(odd));
  for (const auto& [name, bytes] : data_before) {
    ASSERT_TRUE(WriteFile(here_.Path(odd) + "/" + name, bytes)) << name;
  }
  const Outcome outcome = RunIn(here_.path(), "-- " + Quote(odd));
  EXPECT_EQ(outcome.exit_code, 0) << outcome.out << outcome.err;
  EXPECT_EQ(ReadFile(here_.Path(odd) + "/Q5MEMO.BAK"), data_before.at("Q5MEMO.DBT"));
  EXPECT_FALSE(std::filesystem::exists(here_.Path("Q5MEMO.BAK")));
  EXPECT_TRUE(ReadAll(data_.path()) == data_before);  // the other copy is left alone
}

}  // namespace
}  // namespace memopack
