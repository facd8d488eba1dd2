// Crashes: the power goes at the N-th call of a run, the disk comes back with what was flushed
// and, by a logged seed, some of what was not; the next run of the program recovers and packs,
// and must leave exactly what one clean run leaves. Files changed by another program since the
// crash: the recovery refuses with 552 and touches nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "screen/exit_code.h"
#include "pass/nothing_lost_fixture.h"
#include "pass/pack_memos.h"
#include "screen/recovery_lines.h"
#include "journal/recovery.h"
#include "support/power_cut_file_system.h"

namespace memopack::testing {
namespace {

constexpr uint64_t kSeedBase = 20240613;
constexpr uint64_t kSeedsPerCut = 2;

// The start-up line of a recovery that ended so.
std::string LineOf(RecoveryOutcome outcome) {
  RecoveryReport report;
  report.outcome = outcome;
  return RecoveryLine(report);
}

class NothingLostRecoveryTest : public PackFixture {
 protected:
  int RunProgram() {
    console_.ClearOutput();
    char name[] = "memopack";
    char* argv[] = {name, nullptr};
    return RunMain(1, argv);
  }

  // The calls of a clean pass, and what it leaves.
  int CleanCalls(const Snapshot& original, Snapshot* result) {
    PowerCutFileSystem files(1);
    platform::ScopedEnv env(&files);
    InstallSnapshot(files, original);
    const int before = files.CallCount();
    EXPECT_EQ(PackMemos(pass_), PackOutcome::kCommitted);
    *result = TakeSnapshot(files);
    return files.CallCount() - before;
  }
};

TEST_F(NothingLostRecoveryTest, PowerCutAtAnyCallThenTheNextRunGivesTheCleanResult) {
  std::printf("power-cut seeds: %llu + 31 * call + k\n", static_cast<unsigned long long>(kSeedBase));
  RecordProperty("power_cut_seed_base", std::to_string(kSeedBase));
  for (bool older_backup : {false, true}) {
   for (const std::vector<Call>& call_set : CallSets()) {
    const Database db = MakeDatabase(call_set);
    const Snapshot original = Original(db, older_backup);
    Snapshot clean;
    const int calls = CleanCalls(original, &clean);
    ASSERT_GT(calls, 50);
    Snapshot clean_again = clean;  // a committed run that the recovery finished, packed again
    clean_again["Q5MEMO.BAK"] = clean.at("Q5MEMO.DBT");
    int undone = 0;
    int finished = 0;
    for (int n = 1; n <= calls; ++n) {
      for (uint64_t k = 0; k < kSeedsPerCut; ++k) {
        const uint64_t seed = kSeedBase + 31 * static_cast<uint64_t>(n) + k;
        SCOPED_TRACE("cut at call " + std::to_string(n) + " of " + std::to_string(calls) +
                     ", seed " + std::to_string(seed) + (older_backup ? ", older backup" : "") +
                     (call_set[1].flag == ' ' ? ", first removal in the middle" : ""));
        PowerCutFileSystem files(seed);
        platform::ScopedEnv env(&files);
        InstallSnapshot(files, original);
        files.CutAtCall(n);
        // A cut after the commit leaves a committed run.
        const bool committed = PackMemos(pass_) == PackOutcome::kCommitted;
        ASSERT_TRUE(files.PowerIsOut());
        ReleaseDataFiles(pass_.Files);
        files.Restart();

        ASSERT_EQ(RunProgram(), kExitCommitted);

        // The recovery undid the run and the pack followed; or it finished a committed one and
        // did nothing else, leaving what one clean run leaves; or it found nothing to do (the
        // cut came before the journal was on disk, or after it was retired), and the pack
        // followed: a second pack after a committed run.
        const Snapshot after = LessTheRunLock(TakeSnapshot(files));
        const std::string row2 = console_.Row(2);
        if (row2 == Padded(LineOf(RecoveryOutcome::kCleanedUp))) {
          ++finished;
          EXPECT_EQ(after, clean) << Names(after);
        } else if (committed) {
          EXPECT_EQ(after, clean_again) << Names(after);
        } else {
          if (row2 == Padded(LineOf(RecoveryOutcome::kRestored))) ++undone;
          EXPECT_EQ(after, clean) << Names(after);
        }
      }
    }
    EXPECT_GT(undone, 0);
    EXPECT_GT(finished, 0);
   }
  }
}

TEST_F(NothingLostRecoveryTest, FilesChangedSinceTheCrashAreRefusedWith552AndNothingIsTouched) {
  const Database db = MakeDatabase(SmallCalls());
  const Snapshot original = Original(db, /*older_backup=*/true);
  Snapshot clean;
  const int calls = CleanCalls(original, &clean);

  struct Case {
    const char* name;
    const char* file;
    void (*change)(Bytes&);
  };
  const Case cases[] = {
      {"a call appended to the main table", "Q5MAIN.DBF",
       [](Bytes& b) {
         b[4] = static_cast<uint8_t>(b[4] + 1);
         const size_t record = GetShort(b, 10);
         b.insert(b.end() - 1, record, ' ');  // one more record, before the 0x1A
       }},
      {"the memo table's header rewritten", "Q5MEMO.DBF", [](Bytes& b) { b[1] = 99; }},
      {"the old memo file edited", "Q5MEMO.DBT", [](Bytes& b) { b[b.size() - 2] ^= 0x20; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PowerCutFileSystem files(kSeedBase);
    platform::ScopedEnv env(&files);
    // The first cut from half-way on that leaves the journal on disk and a table changed.
    for (int n = calls / 2; n < calls; ++n) {
      for (const std::string& name : files.Names()) files.SetContents(name, {});
      for (const std::string& name : files.Names()) static_cast<void>(files.Remove(name));
      InstallSnapshot(files, original);
      files.CutAtCall(n);
      // The power goes in the pass: before the journal nothing was changed; after it the undo
      // cannot finish either.
      EXPECT_NE(PackMemos(pass_), PackOutcome::kCommitted);
      ReleaseDataFiles(pass_.Files);
      files.Restart();
      if (files.Exists("Q5PACK.JNL") && files.Contents("Q5MEMO.DBF") != original.at("Q5MEMO.DBF")) {
        break;
      }
    }
    ASSERT_TRUE(files.Exists("Q5PACK.JNL"));
    ASSERT_TRUE(files.Exists(c.file));
    Bytes changed = files.Contents(c.file);
    c.change(changed);
    files.SetContents(c.file, changed);
    const Snapshot before = TakeSnapshot(files);
    const size_t boxes_before = Boxes();

    EXPECT_EQ(RunProgram(), kExitHalfDone);

    EXPECT_EQ(LessTheRunLock(TakeSnapshot(files)), before);
    EXPECT_EQ(Boxes() - boxes_before, 1u);
    ExpectBox(552, kRecoveryRefusedBox, kStartAttr);  // before pass_.Screen.PassAttr takes effect
    EXPECT_EQ(LastStatus, StatusCode::kRecoveryRefused);
    EXPECT_EQ(console_.Row(19).substr(0, std::string(c.file).size()), c.file);
    EXPECT_EQ(console_.Row(3), Padded(""));  // the data files were never opened
  }
}

}  // namespace
}  // namespace memopack::testing
