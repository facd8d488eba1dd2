// Opening and closing the three data files, with a box for every failure.
#include "walk/data_files.h"

#include <gtest/gtest.h>

#include "pass/pack_fixture.h"
#include "support/fault_file_system.h"

namespace memopack::testing {
namespace {

class DataFilesTest : public PackFixture {};

TEST_F(DataFilesTest, OpensAllThreeAfterTheOpeningLine) {
  Install(MakeDatabase({Live("one")}));
  EXPECT_EQ(OpenDataFiles(pass_.Files, pass_.Screen), StatusCode::kOk);
  EXPECT_NE(pass_.Files.MainTable, nullptr);
  EXPECT_NE(pass_.Files.MemoTable, nullptr);
  EXPECT_NE(pass_.Files.MemoDbt, nullptr);
  EXPECT_EQ(console_.Row(2), Padded(""));
  EXPECT_EQ(console_.Row(3), Padded(kOpeningFiles));
  EXPECT_EQ(console_.Attribute(3, 2), kStartAttr);
  EXPECT_EQ(Boxes(), 0u);
}

TEST_F(DataFilesTest, FirstFailedOpenShowsTheBoxAndStops) {
  struct Case {
    const char* name;
    const char* missing;  // file left out, or nullptr
    const char* short_memo_file;
    uint8_t version;
    StatusCode code;
    bool main_open;
    bool memo_open;
  };
  const Case cases[] = {
      {"main table missing", "Q5MAIN.DBF", nullptr, 0x03, StatusCode::kFileNotFound, false, false},
      {"memo table missing", "Q5MEMO.DBF", nullptr, 0x03, StatusCode::kFileNotFound, true, false},
      {"memo file missing", "Q5MEMO.DBT", nullptr, 0x03, StatusCode::kFileNotFound, true, true},
      {"memo file shorter than a block", nullptr, "short", 0x03, StatusCode::kShortRead, true,
       true},
      {"main table not dBASE III", nullptr, nullptr, 0x04, StatusCode::kNotDbase3, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Database db = MakeDatabase({Live("one")});
    Install(db);
    if (c.missing != nullptr) {
      ASSERT_EQ(files_.Remove(c.missing), platform::kOk);
    }
    if (c.short_memo_file != nullptr) files_.SetContents("Q5MEMO.DBT", Bytes(100, 0));
    Bytes main = db.main.Build();
    main[0] = c.version;
    if (files_.Exists("Q5MAIN.DBF")) files_.SetContents("Q5MAIN.DBF", main);
    const size_t boxes_before = Boxes();

    EXPECT_EQ(OpenDataFiles(pass_.Files, pass_.Screen), c.code);

    EXPECT_EQ(LastStatus, c.code);
    EXPECT_EQ(Boxes() - boxes_before, 1u);
    ExpectBox(CodeNumber(c.code), kProblemOpening, kStartAttr);
    EXPECT_EQ(pass_.Files.MainTable != nullptr, c.main_open);
    EXPECT_EQ(pass_.Files.MemoTable != nullptr, c.memo_open);
    EXPECT_EQ(pass_.Files.MemoDbt, nullptr);
    ReleaseDataFiles(pass_.Files);
    EXPECT_EQ(pass_.Files.MainTable, nullptr);
    EXPECT_EQ(pass_.Files.MemoTable, nullptr);
  }
}

TEST_F(DataFilesTest, EveryFailedCloseShowsItsOwnBoxAndTheNextCloseRuns) {
  FaultFileSystem faults(&files_);
  platform::ScopedEnv env(&faults);
  Install(MakeDatabase({Live("one")}));
  ASSERT_EQ(OpenDataFiles(pass_.Files, pass_.Screen), StatusCode::kOk);
  faults.Reset();
  // The memo file closes; both tables fail to.
  faults.FailNth(Op::kClose, 2, platform::kGeneralFailure, /*keep_failing=*/true);

  CloseDataFiles(pass_.Files, pass_.Screen);

  EXPECT_EQ(faults.Count(Op::kClose), 3);
  EXPECT_EQ(clock_.Sleeps(), (std::vector<uint32_t>{3500, 3500}));
  ExpectBox(31, kProblemClosing, kStartAttr);
  EXPECT_EQ(LastStatus, StatusCode::kGeneralFailure);
  EXPECT_EQ(pass_.Files.MainTable, nullptr);
  EXPECT_EQ(pass_.Files.MemoTable, nullptr);
  EXPECT_EQ(pass_.Files.MemoDbt, nullptr);
  EXPECT_EQ(console_.Row(4), Padded(""));
  EXPECT_EQ(console_.Row(5), Padded(kClosingFiles));
}

TEST_F(DataFilesTest, CloseWithoutAMemoFileClosesOnlyTheTables) {
  FaultFileSystem faults(&files_);
  platform::ScopedEnv env(&faults);
  Install(MakeDatabase({Live("one")}));
  ASSERT_EQ(OpenDataFiles(pass_.Files, pass_.Screen), StatusCode::kOk);
  pass_.Files.MemoDbt.reset();
  faults.Reset();

  CloseDataFiles(pass_.Files, pass_.Screen);

  EXPECT_EQ(faults.Count(Op::kClose), 2);
  EXPECT_EQ(LastStatus, StatusCode::kOk);
  EXPECT_EQ(Boxes(), 0u);
}

}  // namespace
}  // namespace memopack::testing
