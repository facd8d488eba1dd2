// The undo and the recovery on real files in a fresh directory, through the POSIX file layer.
#include <gtest/gtest.h>

#include <string>

#include "journal/recovery.h"
#include "journal/undo_fixture.h"
#include "support/dbase_bytes.h"
#include "support/end_to_end.h"
#include "support/temp_dir.h"

namespace memopack::testing {
namespace {

using namespace journal_fixture;

// The qualified name is needed: inside this function a plain ReadFile would find only this
// two-argument overload, which hides the helper of the enclosing namespace. BytesOf makes the
// result comparable with a Snapshot's values.
Bytes ReadFile(const TempDir& dir, const std::string& name) {
  return BytesOf(testing::ReadFile(dir.Path(name)));
}

TEST(RecoveryRealFilesTest, CrashAfterTheSwapIsRecoveredOnDisk) {
  for (Stop crash : {Stop::kAfterWalk, Stop::kAfterSecondRename, Stop::kAfterCommit}) {
    SCOPED_TRACE(StopName(crash));
    TempDir dir;
    // Declared after the TempDir and so destroyed before it: the test has left the directory by
    // the time the TempDir goes.
    ScopedCurrentDirectory cwd(dir.path());
    Database db;
    db.older_backup = true;
    WriteAll(db.Original());
    {
      SimulatedRun run;
      ASSERT_EQ(run.RunUntil(crash), StatusCode::kOk);
    }
    const RecoveryReport report = RecoverInterruptedRun();
    EXPECT_EQ(report.code, StatusCode::kOk) << report.file << " " << StatusName(report.error);
    // The commit decides the direction: a run stopped after it keeps the pack, one stopped earlier
    // goes back to the originals.
    const Snapshot expected = crash == Stop::kAfterCommit ? db.Committed() : db.Original();
    EXPECT_EQ(ReadAll(), expected) << Describe(ReadAll());
    for (const auto& [name, bytes] : expected) EXPECT_EQ(ReadFile(dir, name), bytes) << name;
  }
}

TEST(RecoveryRealFilesTest, UndoInTheRunRestoresTheFilesOnDisk) {
  TempDir dir;
  ScopedCurrentDirectory cwd(dir.path());
  Database db;
  WriteAll(db.Original());
  SimulatedRun run;
  ASSERT_EQ(run.RunUntil(Stop::kAfterFirstRename), StatusCode::kOk);
  EXPECT_EQ(run.journal->Undo().outcome, RecoveryOutcome::kRestored);
  for (const auto& [name, bytes] : db.Original()) EXPECT_EQ(ReadFile(dir, name), bytes) << name;
  // The loop above looks only at the original names, so a leftover work file or journal would
  // escape it; the number of files catches that.
  EXPECT_EQ(ReadAll().size(), db.Original().size()) << Describe(ReadAll());
}

}  // namespace
}  // namespace memopack::testing
