// The close-out: closing the memo files, keeping the old one as the backup, putting the work file
// in its place, and the check that it opens.
#include "app/close_out.h"

#include <gtest/gtest.h>

#include "app/pack_fixture.h"
#include "support/fault_file_system.h"

namespace memopack::testing {
namespace {

TEST(StemNameTest, StemIsTheBaseBeforeItsFirstDot) {
  struct Case {
    const char* base;
    const char* extension;
    const char* name;
  };
  const Case cases[] = {
      {"Q5MEMO", ".BAK", "Q5MEMO.BAK"},
      {"Q5MEMO", ".DBT", "Q5MEMO.DBT"},
      {"Q5MEMO.OLD", ".BAK", "Q5MEMO.BAK"},
      {"A.B.C", ".DBT", "A.DBT"},
      {".HIDDEN", ".BAK", ".BAK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    EXPECT_EQ(StemName(c.base, c.extension), c.name);
  }
}

class CloseOutTest : public PackFixture {
 protected:
  CloseOutTest() : faults_(&files_), faulty_env_(&faults_) {}
  ~CloseOutTest() override { ReleaseDataFiles(); }

  // Runs the pack once on a scratch copy of the database to count the calls of a clean run.
  int CleanCount(const Database& db, Op op) {
    MemoryFileSystem scratch;
    FaultFileSystem counter(&scratch);
    platform::ScopedEnv env(&counter);
    scratch.SetContents("Q5MAIN.DBF", db.main.Build());
    scratch.SetContents("Q5MEMO.DBF", db.memo.Build());
    scratch.SetContents("Q5MEMO.DBT", db.memo_file.Build());
    EXPECT_EQ(PackMemos(), PackOutcome::kCommitted);
    return counter.Count(op);
  }

  FaultFileSystem faults_;
  platform::ScopedEnv faulty_env_;
};

TEST_F(CloseOutTest, BackupThatCannotBeDeletedStopsTheFirstRename) {
  const Database db = MakeDatabase({Live("one")});
  Install(db);
  files_.SetContents("Q5MEMO.BAK", Bytes(20, 0x42));
  files_.SetReadOnly("Q5MEMO.BAK", true);

  EXPECT_EQ(PackMemos(), PackOutcome::kNotPacked);

  ExpectBox(5, kTroubleCloseOut);
  EXPECT_EQ(Boxes(), 1u);
  EXPECT_EQ(File("Q5MEMO.BAK"), Bytes(20, 0x42));
  EXPECT_EQ(File("Q5MEMO.DBT"), db.memo_file.Build());
  EXPECT_TRUE(files_.Exists("Temp.DBT"));
  EXPECT_FALSE(console_.CursorVisible());
}

TEST_F(CloseOutTest, SecondRenameFailing) {
  const Database db = MakeDatabase({Live("one")});
  Install(db);
  faults_.FailNth(Op::kRename, 2, platform::kAccessDenied);

  EXPECT_EQ(PackMemos(), PackOutcome::kNotPacked);

  ExpectBox(5, kTroubleCloseOut);
  EXPECT_EQ(File("Q5MEMO.BAK"), db.memo_file.Build());
  EXPECT_FALSE(files_.Exists("Q5MEMO.DBT"));
  MemoFileBuilder packed;
  packed.Add("one");
  EXPECT_EQ(File("Temp.DBT"), packed.Build());
}

TEST_F(CloseOutTest, FailedCloseOfAMemoFileStopsBeforeAnyRename) {
  const Database db = MakeDatabase({Live("one")});
  // A clean run's closes end with: Temp.DBT, Q5MEMO.DBT, the new memo file, the two tables.
  const int closes = CleanCount(db, Op::kClose);
  for (int back : {4, 3}) {
    SCOPED_TRACE(back == 4 ? "Temp.DBT" : "Q5MEMO.DBT");
    Install(db);
    faults_.Reset();
    faults_.FailNth(Op::kClose, closes - back, platform::kGeneralFailure);
    const size_t boxes_before = Boxes();

    EXPECT_EQ(PackMemos(), PackOutcome::kNotPacked);

    EXPECT_TRUE(faults_.Fired());
    EXPECT_EQ(Boxes() - boxes_before, 1u);
    ExpectBox(31, kTroubleCloseOut);
    EXPECT_EQ(faults_.Count(Op::kRename), 0);
    EXPECT_EQ(File("Q5MEMO.DBT"), db.memo_file.Build());
    EXPECT_TRUE(files_.Exists("Temp.DBT"));
    EXPECT_FALSE(files_.Exists("Q5MEMO.BAK"));
  }
}

TEST_F(CloseOutTest, NewMemoFileThatDoesNotOpenShowsNoSuccess) {
  const Database db = MakeDatabase({Live("one")});
  const int opens = CleanCount(db, Op::kOpen);  // the check is the last open
  Install(db);
  faults_.Reset();
  faults_.FailNth(Op::kOpen, opens, platform::kAccessDenied);
  console_.ClearOutput();
  ClearScreen();

  EXPECT_EQ(PackMemos(), PackOutcome::kNotPacked);

  EXPECT_TRUE(faults_.Fired());
  EXPECT_EQ(Boxes(), 0u);
  EXPECT_EQ(LastStatus, StatusCode::kOk);  // of the last table close
  EXPECT_EQ(console_.Row(3), Padded(kInProgress));
  EXPECT_EQ(console_.Row(4), Padded(""));
  EXPECT_EQ(console_.Row(5), Padded(kClosingFiles));
  EXPECT_EQ(MainTable, nullptr);
  EXPECT_EQ(MemoTable, nullptr);
  EXPECT_TRUE(console_.CursorVisible());
  EXPECT_EQ(File("Q5MEMO.BAK"), db.memo_file.Build());
}

}  // namespace
}  // namespace memopack::testing
