// The close-out: closing the memo files, keeping the old one as the backup, putting the work file
// in its place, and the check that it opens.
#include "pass/close_out.h"

#include <gtest/gtest.h>

#include "pass/pack_fixture.h"
#include "screen/recovery_lines.h"
#include "journal/recovery.h"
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
  ~CloseOutTest() override { ReleaseDataFiles(pass_.Files); }

  // Runs the pack once on a scratch copy of the database to count the calls of a clean run.
  int CleanCount(const Database& db, Op op) {
    MemoryFileSystem scratch;
    FaultFileSystem counter(&scratch);
    platform::ScopedEnv env(&counter);
    scratch.SetContents("Q5MAIN.DBF", db.main.Build());
    scratch.SetContents("Q5MEMO.DBF", db.memo.Build());
    scratch.SetContents("Q5MEMO.DBT", db.memo_file.Build());
    EXPECT_EQ(PackMemos(pass_), PackOutcome::kCommitted);
    return counter.Count(op);
  }

  // A failed step of the close-out is undone: the three data files as they were.
  void ExpectUndone(const Database& db) const {
    EXPECT_EQ(File("Q5MAIN.DBF"), db.main.Build());
    EXPECT_EQ(File("Q5MEMO.DBF"), db.memo.Build());
    EXPECT_EQ(File("Q5MEMO.DBT"), db.memo_file.Build());
  }

  FaultFileSystem faults_;
  platform::ScopedEnv faulty_env_;
};

TEST_F(CloseOutTest, OlderBackupThatCannotBeMovedAsideStopsTheSwap) {
  const Database db = MakeDatabase({Live("one"), Marked("two")});
  Install(db);
  files_.SetContents("Q5MEMO.BAK", Bytes(20, 0x42));
  files_.SetReadOnly("Q5MEMO.BAK", true);

  EXPECT_EQ(PackMemos(pass_), PackOutcome::kNotPacked);

  ExpectBox(5, kTroubleCloseOut);
  EXPECT_EQ(Boxes(), 1u);
  ExpectUndone(db);
  EXPECT_EQ(File("Q5MEMO.BAK"), Bytes(20, 0x42));
  EXPECT_EQ(files_.Names(),
            (std::vector<std::string>{"Q5MAIN.DBF", "Q5MEMO.BAK", "Q5MEMO.DBF", "Q5MEMO.DBT"}));
  EXPECT_EQ(console_.Row(19), Padded(UndoLine(RecoveryReport{})));
  EXPECT_FALSE(console_.CursorVisible());
}

TEST_F(CloseOutTest, FailedRenameOfTheSwapIsUndoneWithTheOlderBackupBack) {
  Database db = MakeDatabase({Live("one"), Marked("two"), Live("three")});
  // Without an older backup: the journal's own and the swap's two. With one, moving it aside is
  // the second.
  ASSERT_EQ(CleanCount(db, Op::kRename), 3);
  for (int nth : {2, 3, 4}) {
    SCOPED_TRACE(nth);
    Install(db);
    files_.SetContents("Q5MEMO.BAK", Bytes(20, 0x42));
    faults_.Reset();
    faults_.FailNth(Op::kRename, nth, platform::kAccessDenied);
    const size_t boxes_before = Boxes();

    EXPECT_EQ(PackMemos(pass_), PackOutcome::kNotPacked);

    EXPECT_TRUE(faults_.Fired());
    EXPECT_EQ(Boxes() - boxes_before, 1u);
    ExpectBox(5, kTroubleCloseOut);
    EXPECT_EQ(LastStatus, StatusCode::kAccessDenied);
    ExpectUndone(db);
    EXPECT_EQ(File("Q5MEMO.BAK"), Bytes(20, 0x42));
    EXPECT_EQ(files_.Names(), (std::vector<std::string>{"Q5MAIN.DBF", "Q5MEMO.BAK", "Q5MEMO.DBF",
                                                        "Q5MEMO.DBT"}));
  }
}

TEST_F(CloseOutTest, FailedCloseOfAMemoFileStopsBeforeAnyRenameAndIsUndone) {
  const Database db = MakeDatabase({Live("one"), Marked("two")});
  // A clean run's closes end with: Temp.DBT, Q5MEMO.DBT, the journal (swap phase), the new memo
  // file flushed by the commit (the tables are flushed through their open handles) and the
  // journal (commit), then the three data files.
  const int closes = CleanCount(db, Op::kClose);
  for (int back : {7, 6}) {
    SCOPED_TRACE(back == 7 ? "Temp.DBT" : "Q5MEMO.DBT");
    Install(db);
    faults_.Reset();
    faults_.FailNth(Op::kClose, closes - back, platform::kGeneralFailure);
    const size_t boxes_before = Boxes();

    EXPECT_EQ(PackMemos(pass_), PackOutcome::kNotPacked);

    EXPECT_TRUE(faults_.Fired());
    EXPECT_EQ(Boxes() - boxes_before, 1u);
    ExpectBox(31, kTroubleCloseOut);
    EXPECT_EQ(faults_.Count(Op::kRename), 1);  // only the journal's own
    ExpectUndone(db);
    EXPECT_EQ(files_.Names(),
              (std::vector<std::string>{"Q5MAIN.DBF", "Q5MEMO.DBF", "Q5MEMO.DBT"}));
  }
}

TEST_F(CloseOutTest, NewMemoFileThatDoesNotOpenIsUndoneWithoutABox) {
  const Database db = MakeDatabase({Live("one"), Marked("two")});
  // The check comes before the commit's opens of the new memo file (the tables, whose header
  // locks the run holds, are not opened again) and of the journal.
  const int opens = CleanCount(db, Op::kOpen);
  Install(db);
  faults_.Reset();
  faults_.FailNth(Op::kOpen, opens - 2, platform::kAccessDenied);
  console_.ClearOutput();
  ClearScreen();

  EXPECT_EQ(PackMemos(pass_), PackOutcome::kNotPacked);

  EXPECT_TRUE(faults_.Fired());
  EXPECT_EQ(Boxes(), 0u);
  EXPECT_EQ(LastStatus, StatusCode::kAccessDenied);
  EXPECT_EQ(console_.Row(3), Padded(kInProgress));
  EXPECT_EQ(console_.Row(4), Padded(UndoLine(RecoveryReport{})));
  EXPECT_EQ(console_.Row(5), Padded(""));
  EXPECT_EQ(pass_.Files.MainTable, nullptr);
  EXPECT_EQ(pass_.Files.MemoTable, nullptr);
  EXPECT_EQ(pass_.Files.MemoDbt, nullptr);
  ExpectUndone(db);
  EXPECT_EQ(files_.Names(), (std::vector<std::string>{"Q5MAIN.DBF", "Q5MEMO.DBF", "Q5MEMO.DBT"}));
}

TEST_F(CloseOutTest, CommitThatCannotFlushIsUndone) {
  const Database db = MakeDatabase({Live("one"), Marked("two")});
  // Syncs of a clean run: the journal draft, the walk phase is in it, then the swap phase, the
  // three files of the commit and the commit marker.
  const int syncs = CleanCount(db, Op::kSync);
  for (int back : {4, 3, 2, 1}) {
    SCOPED_TRACE(back);
    Install(db);
    faults_.Reset();
    faults_.FailNth(Op::kSync, syncs - back + 1, platform::kGeneralFailure);
    const size_t boxes_before = Boxes();

    EXPECT_EQ(PackMemos(pass_), PackOutcome::kNotPacked);

    EXPECT_TRUE(faults_.Fired());
    EXPECT_EQ(Boxes() - boxes_before, 1u);
    ExpectBox(31, kTroubleCloseOut);
    ExpectUndone(db);
    EXPECT_EQ(files_.Names(),
              (std::vector<std::string>{"Q5MAIN.DBF", "Q5MEMO.DBF", "Q5MEMO.DBT"}));
  }
}

}  // namespace
}  // namespace memopack::testing
