// The undo that can always finish, the exit code of half-done states, and the commit that is
// final: through the doubles (a small disk, a failing undo, a committed journal left behind).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "screen/exit_code.h"
#include "pass/pack_fixture.h"
#include "screen/recovery_lines.h"
#include "journal/recovery.h"
#include "journal/undo_fixture.h"
#include "support/fault_file_system.h"

namespace memopack::testing {
namespace {

class UndoOrderTest : public PackFixture {
 protected:
  int RunProgram() {
    char name[] = "memopack";
    char* argv[] = {name, nullptr};
    return RunMain(1, argv);
  }
};

// A disk with little more room than the journal needs: the pass runs out of it somewhere, and
// the undo must still put everything back, since it first deletes what the run added.
TEST_F(UndoOrderTest, OnAFullDiskTheUndoGivesBackWhatTheRunAddedFirstAndFinishes) {
  std::vector<Call> calls;
  for (int i = 0; i < 40; ++i) {
    calls.push_back(i % 3 == 0 ? Live(std::string(900 + 10 * i, 'a' + i % 26))
                               : Marked("marked call " + std::to_string(i)));
  }
  const Database db = MakeDatabase(calls);
  int full = 0;
  int packed = 0;
  int64_t needed = 0;
  {
    Install(db);
    const int64_t start = files_.UsedBytes();
    // The most the directory holds during a clean run: the journal and the new memo file.
    FaultFileSystem watch(&files_);
    platform::ScopedEnv env(&watch);
    int64_t peak_bytes = 0;
    watch.OnChange([&](Op, std::string_view) {
      peak_bytes = std::max(peak_bytes, files_.UsedBytes());
      return platform::kOk;
    });
    DataChanges changes;
    ASSERT_EQ(PackMemos(pass_, changes), PackOutcome::kCommitted);
    needed = peak_bytes - start;
    for (const std::string& name : files_.Names()) ASSERT_EQ(files_.Remove(name), platform::kOk);
  }
  // Up to twice the peak seen between two changes (the journal is written between them).
  for (int64_t room = 0; room <= 2 * needed; room += 211) {
    SCOPED_TRACE("room " + std::to_string(room) + " of " + std::to_string(needed));
    for (const std::string& name : files_.Names()) ASSERT_EQ(files_.Remove(name), platform::kOk);
    files_.SetCapacity(-1);
    Install(db);
    const auto original = AllButTheRunLock();
    files_.SetCapacity(files_.UsedBytes() + room);

    const PackOutcome outcome = PackMemos(pass_);

    ASSERT_NE(outcome, PackOutcome::kHalfDone) << Screen();
    if (outcome == PackOutcome::kCommitted) {
      ++packed;
    } else {
      ++full;
      EXPECT_EQ(AllButTheRunLock(), original);
    }
  }
  files_.SetCapacity(-1);
  EXPECT_GT(full, 5);
  EXPECT_GT(packed, 0);
}

// An undo that cannot finish: exit code 3, a line saying what to run, the journal kept; the
// next run finishes the undo and packs.
TEST_F(UndoOrderTest, AnUndoThatCannotFinishEndsWithExitCode3AndTheNextRunFinishesIt) {
  const Database db = MakeDatabase({Live("one"), Marked("two"), Live("three")});
  Install(db);
  FaultFileSystem faults(&files_);
  platform::ScopedEnv env(&faults);
  // Every cut of a file fails from the first on: the walk's cut of the memo table's end stops
  // the pass, and the undo cannot cut the tables back to their sizes either. Were the walk to
  // pass over its cut, the swap's first rename is refused too, so the pass stops all the same.
  bool refused = false;
  faults.OnChange([&](Op op, std::string_view file) {
    if (refused || op != Op::kRename || file == "Q5PACK.NEW" || file == "Q5PACK.JNL") {
      return platform::kOk;
    }
    refused = true;
    return platform::kAccessDenied;
  });
  DataChanges changes;
  faults.FailNth(Op::kTruncate, 1, platform::kGeneralFailure, /*keep_failing=*/true);

  const PackOutcome outcome = PackMemos(pass_, changes);

  EXPECT_EQ(outcome, PackOutcome::kHalfDone);
  EXPECT_EQ(ExitCodeFor(outcome), 3);
  EXPECT_TRUE(files_.Exists("Q5PACK.JNL"));
  EXPECT_NE(Screen().find("): run memopack again to finish it."), std::string::npos) << Screen();

  faults.Reset();
  faults.OnChange({});
  EXPECT_EQ(RunProgram(), kExitCommitted) << Screen();
  EXPECT_FALSE(files_.Exists("Q5PACK.JNL"));
  EXPECT_EQ(File("Q5MEMO.BAK"), db.memo_file.Build());
}

// A run killed after its commit, its journal still there: the next run does only the end
// sequence and stops with exit code 0; the backup stays the original memo file.
TEST_F(UndoOrderTest, ARunThatFindsACommittedJournalOnlyFinishesItAndStops) {
  for (bool older : {false, true}) {
    SCOPED_TRACE(older ? "older backup" : "no older backup");
    for (const std::string& name : files_.Names()) ASSERT_EQ(files_.Remove(name), platform::kOk);
    journal_fixture::Database db;
    db.older_backup = older;
    journal_fixture::WriteAll(db.Original());
    {
      journal_fixture::SimulatedRun run;
      ASSERT_EQ(run.RunUntil(journal_fixture::Stop::kAfterCommit), StatusCode::kOk);
    }
    ClearScreen();

    EXPECT_EQ(RunProgram(), kExitCommitted);

    auto after = AllButTheRunLock();
    std::map<std::string, Bytes> committed;
    for (const auto& [name, bytes] : db.Committed()) committed[name] = bytes;
    EXPECT_EQ(after, committed) << "packed once: the backup is the original memo file";
    EXPECT_NE(Screen().find("The last pack had finished"), std::string::npos) << Screen();
    EXPECT_EQ(Screen().find(std::string(kOpeningFiles)), std::string::npos) << "nothing opened";
  }
}

// After the commit a moved-aside backup that is no longer the file moved (another identity) is
// kept and named; the journal is retired all the same, so nothing blocks a later run.
TEST_F(UndoOrderTest, AfterTheCommitAnotherFileUnderTheAsideNameIsKeptAndNamed) {
  journal_fixture::Database db;
  db.older_backup = true;
  journal_fixture::WriteAll(db.Original());
  {
    journal_fixture::SimulatedRun run;
    ASSERT_EQ(run.RunUntil(journal_fixture::Stop::kAfterCommit), StatusCode::kOk);
  }
  files_.GiveNewIdentity("Q5MEMO.B00");

  const RecoveryReport report = RecoverInterruptedRun();

  EXPECT_EQ(report.outcome, RecoveryOutcome::kCleanedUp);
  EXPECT_EQ(LeftoverLine(report),
            "Left behind: Q5MEMO.B00 (not the backup moved aside: kept).");
  EXPECT_TRUE(files_.Exists("Q5MEMO.B00"));
  EXPECT_FALSE(files_.Exists("Q5PACK.JNL"));
  EXPECT_EQ(RecoverInterruptedRun().outcome, RecoveryOutcome::kNoJournal);
}

}  // namespace
}  // namespace memopack::testing
