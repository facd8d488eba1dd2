// The working record: its fields and staged values, and the record fetch of the
// one-record-at-a-time walk (the reference the program's walk is checked against): fetching a
// memo-table record, its fields and its memo.
#include "walk/working_record.h"

#include <gtest/gtest.h>

#include "pass/pack_fixture.h"
#include "support/record_walk.h"

namespace memopack::testing {
namespace {

class WorkingRecordTest : public PackFixture {
 protected:
  // Installs the tables and memo file and opens them as the pass does.
  void Open(const Database& db) {
    Install(db);
    ASSERT_EQ(OpenDataFiles(pass_.Files, pass_.Screen), StatusCode::kOk);
    SetFieldNames(pass_.Record);
    ClearFieldValues(pass_.Record);
  }
  Bytes Work() const { return pass_.Record.WorkRecord; }
};

TEST_F(WorkingRecordTest, FieldNamesAreTheTwentyOneNames) {
  SetFieldNames(pass_.Record);
  EXPECT_EQ(pass_.Record.FieldNames[0], "VENDOR");
  EXPECT_EQ(pass_.Record.FieldNames[13], "CLOSED");
  EXPECT_EQ(pass_.Record.FieldNames[14], "ORIGIN");
  EXPECT_EQ(pass_.Record.FieldNames[19], "ELAPSETIME");
  EXPECT_EQ(pass_.Record.FieldNames[20], "MEMOFLD");
}

TEST_F(WorkingRecordTest, ClearFieldValuesEmptiesOnlyOriginAndMemoReference) {
  for (std::string& value : pass_.Record.FieldValues) value = "held";
  ClearFieldValues(pass_.Record);
  EXPECT_EQ(pass_.Record.FieldValues[0], "");
  EXPECT_EQ(pass_.Record.FieldValues[6], "");
  for (int i = 1; i < 6; ++i) EXPECT_EQ(pass_.Record.FieldValues[i], "held") << i;
}

TEST_F(WorkingRecordTest, LiveRecordIsCopiedAndItsFieldsTakenOut) {
  const Database db = MakeDatabase({Live("one")});
  Open(db);
  pass_.Record.RecNo = 1;
  FetchMemoRecord(pass_);
  EXPECT_EQ(LastStatus, StatusCode::kOk);
  EXPECT_EQ(pass_.Record.DeletionResult, 0);
  EXPECT_EQ(Work(), db.memo.RecordBytes(0));
  const std::vector<std::string> values = MemoValues(1, Reference(2));
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    std::string expected = values[i];
    expected.resize(MemoFields()[i].length, ' ');
    EXPECT_EQ(pass_.Record.FieldValues[i], expected);
  }
  StageFieldValues(pass_.Record);
  EXPECT_EQ(StagedMemoReference(pass_.Record), "         2");
  EXPECT_EQ(Boxes(), 0u);
}

TEST_F(WorkingRecordTest, MarkedRecordLeavesTheWorkingRecordAlone) {
  const Database db = MakeDatabase({Live("one"), Marked("two")});
  Open(db);
  pass_.Record.RecNo = 1;
  FetchMemoRecord(pass_);
  const std::array<std::string, 7> first = pass_.Record.FieldValues;
  pass_.Record.RecNo = 2;
  FetchMemoRecord(pass_);
  EXPECT_EQ(pass_.Record.DeletionResult, 1);
  EXPECT_EQ(LastStatus, StatusCode::kOk);
  EXPECT_EQ(Work(), db.memo.RecordBytes(0));
  EXPECT_EQ(pass_.Record.FieldValues, first);
  EXPECT_EQ(Bytes(pass_.Record.ReadBuffer), db.memo.RecordBytes(1));
  EXPECT_EQ(Boxes(), 0u);
}

TEST_F(WorkingRecordTest, ReferenceReadsItsBlockOfTheOldMemoFile) {
  Database db;
  for (int i = 1; i < 7; ++i) db.memo_file.Add("filler");
  ASSERT_EQ(db.memo_file.Add("seventh"), 7);
  db.main.Record(' ', MainValues(1));
  db.memo.Record(' ', MemoValues(1, "         7"));
  Open(db);
  pass_.Record.RecNo = 1;
  FetchMemoRecord(pass_);
  StageFieldValues(pass_.Record);
  EXPECT_EQ(StagedMemoReference(pass_.Record), "         7");
  pass_.MemoBuffer.assign(kMemoBufferBytes, 0xEE);
  EXPECT_TRUE(FetchMemoText(pass_));
  const std::string text(pass_.MemoBuffer.begin(), pass_.MemoBuffer.begin() + 8);
  EXPECT_EQ(text, "seventh\x1a");
  EXPECT_EQ(pass_.MemoBuffer[8], 0xEE);  // past the end of the file: not read
}

TEST_F(WorkingRecordTest, WiderReferenceIsStagedAsItsFirstTenCharacters) {
  std::vector<FieldSpec> fields = MemoFields();
  fields[6].length = 12;
  Database db;
  db.memo = TableBytes(fields);
  db.main.Record(' ', MainValues(1));
  db.memo.Record(' ', MemoValues(1, "         123"));
  Open(db);
  pass_.Record.RecNo = 1;
  FetchMemoRecord(pass_);
  EXPECT_EQ(pass_.Record.FieldValues[6], "         123");
  StageFieldValues(pass_.Record);
  EXPECT_EQ(StagedMemoReference(pass_.Record), "         1");
}

TEST_F(WorkingRecordTest, MissingOriginKeepsItsValueWithoutABox) {
  std::vector<FieldSpec> fields = MemoFields();
  fields.erase(fields.begin());
  std::vector<std::string> values = MemoValues(1, Reference(1));
  values.erase(values.begin());
  Database db;
  db.memo = TableBytes(fields);
  db.main.Record(' ', MainValues(1));
  db.memo.Record(' ', values);
  Open(db);
  pass_.Record.FieldValues[0] = "earlier";
  pass_.Record.RecNo = 1;
  FetchMemoRecord(pass_);
  EXPECT_EQ(pass_.Record.FieldValues[0], "earlier");
  EXPECT_EQ(LastStatus, StatusCode::kOk);
  EXPECT_EQ(Boxes(), 0u);
}

TEST_F(WorkingRecordTest, MissingMemoReferenceShowsValuesNotGotten) {
  std::vector<FieldSpec> fields = MemoFields();
  fields.pop_back();
  Database db;
  db.memo = TableBytes(fields);
  db.main.Record(' ', MainValues(1));
  db.memo.Record(' ', MemoValues(1, ""));
  Open(db);
  pass_.Record.RecNo = 1;
  FetchMemoRecord(pass_);
  EXPECT_EQ(LastStatus, StatusCode::kNotFound);
  EXPECT_EQ(Boxes(), 1u);
  ExpectBox(515, kValuesNotGotten, kStartAttr);
}

TEST_F(WorkingRecordTest, BlankReferenceIsACallWithoutAMemo) {
  Open(MakeDatabase({LiveWithReference(kBlankReference)}));
  pass_.Record.RecNo = 1;
  FetchMemoRecord(pass_);
  StageFieldValues(pass_.Record);
  LastStatus = StatusCode::kShortRead;
  EXPECT_FALSE(FetchMemoText(pass_));
  EXPECT_EQ(LastStatus, StatusCode::kOk);
  EXPECT_EQ(Boxes(), 0u);
  EXPECT_EQ(console_.Bells(), 0);
}

TEST_F(WorkingRecordTest, ReferenceThatIsNotABlockNumberShowsTheMemoBoxNamingTheTable) {
  Open(MakeDatabase({LiveWithReference("  12 x    ")}));
  pass_.Record.RecNo = 1;
  FetchMemoRecord(pass_);
  StageFieldValues(pass_.Record);
  EXPECT_FALSE(FetchMemoText(pass_));
  EXPECT_EQ(LastStatus, StatusCode::kNotFound);
  EXPECT_EQ(Boxes(), 1u);
  ExpectBox(515, kCantGetMemo, kStartAttr);
  EXPECT_NE(console_.Row(18).find("Q5MEMO.DBF: a MEMOFLD holds \"  12 x    \", not a block number"),
            std::string::npos);
}

TEST(BlankReferenceTest, BlanksOnly) {
  EXPECT_TRUE(IsBlankReference(""));
  EXPECT_TRUE(IsBlankReference("          "));
  EXPECT_FALSE(IsBlankReference("         1"));
  EXPECT_FALSE(IsBlankReference(std::string(10, '\0')));
  EXPECT_FALSE(IsBlankReference("    \t     "));
}

TEST_F(WorkingRecordTest, RecordCutShortShowsTheRecordBoxAndIsStillCopied) {
  Database db = MakeDatabase({Live("one")});
  Install(db);
  Bytes memo = db.memo.WithoutEnd();
  memo.resize(memo.size() - 20);
  files_.SetContents("Q5MEMO.DBF", memo);
  ASSERT_EQ(OpenDataFiles(pass_.Files, pass_.Screen), StatusCode::kOk);
  SetFieldNames(pass_.Record);
  pass_.Record.RecNo = 1;
  FetchMemoRecord(pass_);
  EXPECT_EQ(pass_.Record.ReadStatus, StatusCode::kShortRead);
  EXPECT_EQ(pass_.Record.DeletionResult, 0);
  EXPECT_EQ(Boxes(), 1u);
  ExpectBox(100, kCantGetRecord, kStartAttr);
  Bytes expected = db.memo.RecordBytes(0);
  std::fill(expected.end() - 20, expected.end(), 0);
  EXPECT_EQ(Work(), expected);
}

}  // namespace
}  // namespace memopack::testing
