// memopack --check after a pack whose power went at any one of its calls: the check, run on the
// files the disk kept, must say what the next run then does. When that run first undoes the
// interrupted pack, the figures are those of the database before it (the files as the undo
// leaves them), and the pack that follows keeps, removes and writes exactly what they say; when
// the pack had committed, the next run only does its clean-up and the figures are those of the
// run after it. The check changes no file.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "check/check_command.h"
#include "cli/startup.h"
#include "pass/pack_fixture.h"
#include "screen/exit_code.h"
#include "screen/recovery_lines.h"
#include "platform/dos_names.h"
#include "platform/env.h"
#include "support/budget_memory.h"
#include "support/manual_clock.h"
#include "support/power_cut_file_system.h"
#include "support/test_console.h"

namespace memopack::testing {
namespace {

using Snapshot = std::map<std::string, Bytes>;

int32_t CountOf(const Bytes& table) { return table.size() < 8 ? -1 : GetLong(table, 4); }

void ResetProgramState() {
  LastStatus = StatusCode::kOk;
  MaxMemoBytes = 0;
  SystemOpenMode = 2;
}

// A whole run of the program, with these arguments, on the files in use.
int RunProgram(std::vector<std::string> arguments = {}) {
  ResetProgramState();
  const ScopedTestConsole console(/*terminal=*/false);
  std::vector<char*> argv;
  std::string name = "memopack";
  argv.push_back(name.data());
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int code = RunMain(static_cast<int>(argv.size() - 1), argv.data());
  ResetProgramState();
  return code;
}

// The check as the command line runs it (with the walk's memory set as at start-up).
CheckReport Check() {
  ResetProgramState();
  MaxMemoBytes = kMemoBufferBytes;
  const ScopedTestConsole console(/*terminal=*/false);
  CheckReport report = CheckDataDirectory();
  ResetProgramState();
  return report;
}

Snapshot Contents(const PowerCutFileSystem& files) {
  Snapshot snapshot;
  for (const std::string& name : files.Names()) snapshot[name] = files.Contents(name);
  return snapshot;
}

struct Shape {
  const char* name;
  bool older_backup;
  std::vector<Call> calls;
  bool small_letters = false;  // the files spelled q5main.dbf, ...
};

// The first record live, so that the main table's image leaves its first records out (the
// undo takes them from the table itself); memos across blocks; an older backup or none.
const std::vector<Call> kCalls = {Live("first"),          Live(std::string(700, 'a')),
                                  Marked("gone"),         Live(std::string(1500, 'b')),
                                  Marked(std::string(600, 'm')), Live("last")};
const Shape kShapes[] = {
    {"NoOlderBackup", false, kCalls},
    {"OlderBackup", true, kCalls},
    {"FirstRecordMarked", true, {Marked("gone"), Live("kept"), Live(std::string(520, 'c'))}},
    {"SmallLetters", true, kCalls, true},
};

class CheckAfterCrash : public ::testing::TestWithParam<Shape> {
 protected:
  // The name as the shape spells its files.
  static std::string Spelled(std::string name) {
    if (GetParam().small_letters) {
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name;
  }

  void Install(PowerCutFileSystem& files) const {
    const Database db = MakeDatabase(GetParam().calls);
    files.SetContents(Spelled("Q5MAIN.DBF"), db.main.Build());
    files.SetContents(Spelled("Q5MEMO.DBF"), db.memo.Build());
    files.SetContents(Spelled("Q5MEMO.DBT"), db.memo_file.Build());
    if (GetParam().older_backup) files.SetContents(Spelled("Q5MEMO.BAK"), Bytes(1100, 0x42));
  }

  BudgetMemory memory_;
  ManualClock clock_;
};

void ExpectSameFigures(const CheckFigures& seen, const CheckFigures& expected) {
  EXPECT_EQ(seen.main_count, expected.main_count);
  EXPECT_EQ(seen.memo_count, expected.memo_count);
  EXPECT_EQ(seen.memo_marked, expected.memo_marked);
  EXPECT_EQ(seen.removed, expected.removed);
  EXPECT_EQ(seen.kept, expected.kept);
  EXPECT_EQ(seen.kept_without_memo, expected.kept_without_memo);
  EXPECT_EQ(seen.memo_size, expected.memo_size);
  EXPECT_EQ(seen.new_memo_size, expected.new_memo_size);
}

TEST_P(CheckAfterCrash, TheFiguresAreWhatTheNextRunDoes) {
  // The figures of the database before any run, and the calls of one whole run.
  CheckFigures before_any_run;
  int calls = 0;
  {
    PowerCutFileSystem files(1);
    platform::DosNameFileSystem names(&files);
    const platform::ScopedEnv env(&names, &memory_, &clock_);
    Install(files);
    const CheckReport report = Check();
    ASSERT_FALSE(report.stop);
    before_any_run = report.figures;
    const int start = files.CallCount();
    ASSERT_EQ(RunProgram(), 0);
    calls = files.CallCount() - start;
  }
  ASSERT_GT(before_any_run.removed, 0);
  ASSERT_GT(calls, 30);

  std::map<RecoveryOutcome, int> seen;
  int memo_away = 0;    // undone with the old memo file under the backup's name
  int older_aside = 0;  // undone with the older backup moved aside
  for (int cut = 1; cut <= calls; ++cut) {
    for (uint64_t seed : {uint64_t{0}, uint64_t{0x5eed}}) {
      SCOPED_TRACE("power cut at call " + std::to_string(cut) + " of " + std::to_string(calls) +
                   ", seed " + std::to_string(seed));
      PowerCutFileSystem files(seed + static_cast<uint64_t>(cut));
      platform::DosNameFileSystem names(&files);  // as the program's own file layer
      const platform::ScopedEnv env(&names, &memory_, &clock_);
      Install(files);
      files.CutAtCall(cut);
      static_cast<void>(RunProgram());
      files.Restart();

      const Snapshot crashed = Contents(files);
      const CheckReport report = Check();
      ASSERT_TRUE(Contents(files) == crashed) << "the check changed or made a file";
      ++seen[report.journal.outcome];
      if (report.journal.outcome == RecoveryOutcome::kRestored) {
        if (crashed.count(Spelled("Q5MEMO.DBT")) == 0) ++memo_away;
        if (crashed.count(Spelled("Q5MEMO.B00")) != 0) ++older_aside;
      }
      ASSERT_FALSE(report.stop) << CheckLines(report).back();
      if (report.journal.outcome == RecoveryOutcome::kRestored) {
        // The undo gives back the database before the run: its figures, whatever the run did.
        ExpectSameFigures(report.figures, before_any_run);
        EXPECT_FALSE(report.stale_temp) << "the undo deletes the run's work memo file";
        // The backup the pack replaces is the older one, back under its name, or none.
        EXPECT_EQ(report.older_backup,
                  GetParam().older_backup ? Spelled("Q5MEMO.BAK") : std::string());
      }

      ASSERT_EQ(RunProgram(), 0);
      if (report.journal.outcome == RecoveryOutcome::kCleanedUp) {
        // That run only finished the committed one; the figures are for the one after it.
        ASSERT_TRUE(files.Exists(Spelled("Q5MEMO.DBT")));
        EXPECT_FALSE(files.Exists("Q5PACK.JNL"));
        ASSERT_EQ(RunProgram(), 0);
      }
      const CheckFigures& f = report.figures;
      EXPECT_EQ(CountOf(files.Contents(Spelled("Q5MEMO.DBF"))), f.kept);
      EXPECT_EQ(CountOf(files.Contents(Spelled("Q5MAIN.DBF"))), f.kept + f.main_beyond_memo);
      EXPECT_EQ(static_cast<int64_t>(files.Contents(Spelled("Q5MEMO.DBT")).size()),
                f.new_memo_size);
      EXPECT_EQ(static_cast<int64_t>(files.Contents(Spelled("Q5MEMO.BAK")).size()), f.memo_size);
    }
  }
  // A power cut comes before the journal, during the walk and the swap, and after the commit.
  EXPECT_GT(seen[RecoveryOutcome::kNoJournal], 0);
  EXPECT_GT(seen[RecoveryOutcome::kRestored], 0);
  EXPECT_GT(seen[RecoveryOutcome::kCleanedUp], 0);
  EXPECT_GT(memo_away, 0);
  if (GetParam().older_backup) {
    EXPECT_GT(older_aside, 0);
  }
}

// An undo that would be refused (a table changed since the crash): the check names the box 552 and
// the line the next run then shows, and that run leaves the files half done, as the check says.
TEST_P(CheckAfterCrash, ARefusedUndoIsTheStopWithTheRunsOwnLine) {
  int undone = 0;
  for (int cut = 60; cut < 400 && undone < 3; cut += 7) {
    SCOPED_TRACE("power cut at call " + std::to_string(cut));
    PowerCutFileSystem files(static_cast<uint64_t>(cut));
    platform::DosNameFileSystem names(&files);
    const platform::ScopedEnv env(&names, &memory_, &clock_);
    Install(files);
    files.CutAtCall(cut);
    static_cast<void>(RunProgram());
    files.Restart();
    if (Check().journal.outcome != RecoveryOutcome::kRestored) continue;
    ++undone;
    // Another program appends to the memo table: longer than before the run.
    Bytes memo_table = files.Contents(Spelled("Q5MEMO.DBF"));
    memo_table.insert(memo_table.end(), 300, 0x20);
    files.SetContents(Spelled("Q5MEMO.DBF"), memo_table);
    const Snapshot crashed = Contents(files);

    const CheckReport report = Check();
    EXPECT_TRUE(Contents(files) == crashed);
    ASSERT_EQ(report.journal.outcome, RecoveryOutcome::kRefused);
    ASSERT_TRUE(report.stop);
    EXPECT_EQ(report.stop->code, StatusCode::kRecoveryRefused);
    EXPECT_EQ(report.stop->line, RecoveryLine(report.journal));
    EXPECT_EQ(CheckExitCode(report), kExitNotPacked);
    const std::vector<std::string> lines = CheckLines(report);
    EXPECT_NE(lines[lines.size() - 3].find("552"), std::string::npos) << lines[lines.size() - 3];
    EXPECT_EQ(lines.back(), report.stop->line);
    // The figures are of the files as they stand: the appended bytes are seen.
    EXPECT_GT(report.figures.memo_held, report.figures.memo_count);

    EXPECT_EQ(RunProgram(), kExitHalfDone);
    EXPECT_TRUE(Contents(files) == crashed) << "the refused undo touched a file";
  }
  EXPECT_EQ(undone, 3) << "no power cut left an undo to refuse";
}

INSTANTIATE_TEST_SUITE_P(Shapes, CheckAfterCrash, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace memopack::testing
