// Power cuts: the power goes at the N-th call of a run (or of a recovery), the disk comes back
// with what was flushed and, by the seed, some of what was not. The next start-up's recovery
// must leave exactly the files as before the run, or exactly the committed pack.
#include <gtest/gtest.h>

#include <string>

#include "journal/recovery.h"
#include "journal/undo_fixture.h"
#include "platform/env.h"
#include "support/power_cut_file_system.h"

namespace memopack::testing {
namespace {

using namespace journal_fixture;

constexpr uint64_t kSeedsPerCut = 4;

void Install(PowerCutFileSystem& files, const Snapshot& snapshot) {
  for (const auto& [name, bytes] : snapshot) files.SetContents(name, bytes);
}

Snapshot Contents(const PowerCutFileSystem& files) {
  Snapshot snapshot;
  for (const std::string& name : files.Names()) snapshot[name] = files.Contents(name);
  return snapshot;
}

// The calls of a whole run when the power stays on.
int CallsOfACleanRun(const Database& db) {
  PowerCutFileSystem files(1);
  platform::ScopedEnv env(&files);
  Install(files, db.Original());
  const int before = files.CallCount();
  SimulatedRun run;
  run.removed = db.first_marked;
  EXPECT_EQ(run.RunUntil(Stop::kDone), StatusCode::kOk);
  EXPECT_EQ(Contents(files), db.Committed());
  return files.CallCount() - before;
}

TEST(RecoveryPowerCutTest, CutAnywhereInARunRecoversToBeforeOrToTheCommit) {
  for (bool older : {false, true}) {
   for (const Database& db : DatabaseShapes(older)) {
    const int calls = CallsOfACleanRun(db);
    ASSERT_GT(calls, 20);
    int restored = 0;
    int finished = 0;
    for (int n = 1; n <= calls; ++n) {
      for (uint64_t k = 0; k < kSeedsPerCut; ++k) {
        const uint64_t seed = static_cast<uint64_t>(n) * 7919 + k;
        SCOPED_TRACE("cut at call " + std::to_string(n) + " of " + std::to_string(calls) +
                     ", seed " + std::to_string(seed) + ", " + ShapeName(db));
        PowerCutFileSystem files(seed);
        platform::ScopedEnv env(&files);
        Install(files, db.Original());
        files.CutAtCall(n);
        SimulatedRun run;
        run.removed = db.first_marked;
        EXPECT_NE(run.RunUntil(Stop::kDone), StatusCode::kOk);
        EXPECT_TRUE(files.PowerIsOut());
        files.Restart();

        const RecoveryReport report = RecoverInterruptedRun();
        EXPECT_EQ(report.code, StatusCode::kOk) << report.file;
        const Snapshot left = Contents(files);
        Snapshot after = left;
        // A cut before the journal was on disk leaves the new, empty work memo file: the next
        // pass removes it as a stale one before it writes its own journal.
        if (!files.Exists(kJournal) && after.count(kTemp) != 0 && after.at(kTemp).empty() &&
            !run.commit_attempted) {
          after.erase(kTemp);
        }
        if (!run.commit_attempted) {
          EXPECT_EQ(after, db.Original()) << Describe(after);
        } else if (run.committed) {
          EXPECT_EQ(after, db.Committed()) << Describe(after);
        } else {
          // Cut between the commit marker's write and the end of its flush: either is whole.
          EXPECT_TRUE(after == db.Original() || after == db.Committed()) << Describe(after);
        }
        (after == db.Original() ? restored : finished) += 1;
        EXPECT_EQ(RecoverInterruptedRun().outcome, RecoveryOutcome::kNoJournal);
        EXPECT_EQ(Contents(files), left);
      }
    }
    EXPECT_GT(restored, 0);
    EXPECT_GT(finished, 0);
   }
  }
}

// The retired journal's removal is not flushed: a cut after a clean run may bring the committed
// journal back, and the next start-up then only retires it, the committed pack left as it is.
TEST(RecoveryPowerCutTest, CutAfterACleanRunLeavesTheCommittedPack) {
  for (bool older : {false, true}) {
    for (const Database& db : DatabaseShapes(older)) {
      int came_back = 0;
      for (uint64_t seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + ShapeName(db));
        PowerCutFileSystem files(seed);
        platform::ScopedEnv env(&files);
        Install(files, db.Original());
        {
          SimulatedRun run;
          run.removed = db.first_marked;
          ASSERT_EQ(run.RunUntil(Stop::kDone), StatusCode::kOk);
        }
        files.Restart();
        if (files.Exists(kJournal)) ++came_back;

        const RecoveryReport report = RecoverInterruptedRun();
        EXPECT_EQ(report.code, StatusCode::kOk) << report.file;
        EXPECT_TRUE(report.outcome == RecoveryOutcome::kCleanedUp ||
                    report.outcome == RecoveryOutcome::kNoJournal);
        EXPECT_EQ(Contents(files), db.Committed()) << Describe(Contents(files));
      }
      EXPECT_GT(came_back, 0) << "some seed brings the unflushed removal back";
    }
  }
}

TEST(RecoveryPowerCutTest, CutDuringTheRecoveryIsTakenUpByTheNextOne) {
  for (Stop crash : {Stop::kAfterWalk, Stop::kAfterSecondRename, Stop::kAfterCommit}) {
   for (const Database& db : DatabaseShapes(true)) {
    const Snapshot expected = crash == Stop::kAfterCommit ? db.Committed() : db.Original();
    for (int n = 1;; ++n) {
      const uint64_t seed = static_cast<uint64_t>(n) * 104729;
      SCOPED_TRACE(std::string(StopName(crash)) + ", cut at recovery call " + std::to_string(n) +
                   ", seed " + std::to_string(seed) + ", " + ShapeName(db));
      PowerCutFileSystem files(seed);
      platform::ScopedEnv env(&files);
      Install(files, db.Original());
      {
        SimulatedRun run;
        run.removed = db.first_marked;
        ASSERT_EQ(run.RunUntil(crash), StatusCode::kOk);
      }
      files.CutAtCall(n);
      const RecoveryReport interrupted = RecoverInterruptedRun();
      if (!files.PowerIsOut()) {
        EXPECT_EQ(interrupted.code, StatusCode::kOk);
        EXPECT_EQ(Contents(files), expected);
        break;
      }
      files.Restart();
      const RecoveryReport report = RecoverInterruptedRun();
      EXPECT_EQ(report.code, StatusCode::kOk) << report.file;
      EXPECT_EQ(Contents(files), expected) << Describe(Contents(files));
    }
   }
  }
}

}  // namespace
}  // namespace memopack::testing
