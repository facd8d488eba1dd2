// The packing pass end to end, through the table and memo libraries, on databases built byte by
// byte and checked byte for byte afterwards.
#include "pass/pack_memos.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "walk/linear_pass.h"
#include "pass/pack_fixture.h"
#include "screen/recovery_lines.h"
#include "support/fault_file_system.h"
#include "support/record_walk.h"
#include "journal/recovery.h"
#include "walk/working_record.h"
#include "platform/dos_names.h"

namespace memopack::testing {
namespace {

class PackMemosTest : public PackFixture {
 protected:
  // The memo table of the given calls (numbers 1-based as built) with their new references.
  static TableBytes MemoTableOf(const std::vector<std::pair<int, std::string>>& calls) {
    TableBytes table(MemoFields());
    for (const auto& [number, reference] : calls) table.Record(' ', MemoValues(number, reference));
    return table;
  }
  static TableBytes MainTableOf(const std::vector<int>& numbers) {
    TableBytes table(MainFields());
    for (int number : numbers) table.Record(' ', MainValues(number));
    return table;
  }

  // The database "one", (a call whose memo is not carried), "three" packed: the second call
  // kept with a blank MEMOFLD, the two memos one after the other.
  void ExpectSecondKeptWithoutAMemo(const Database& db) const {
    EXPECT_EQ(File("Q5MEMO.DBF"),
              MemoTableOf({{1, Reference(1)}, {2, kBlankReference}, {3, Reference(2)}}).Build());
    MemoBytes packed;
    packed.Add("one");
    packed.Add("three");
    ExpectSwapped(db.memo_file.Build(), packed.Build());
  }

  void ExpectSwapped(const Bytes& old_memo_file, const Bytes& new_memo_file) const {
    EXPECT_EQ(File("Q5MEMO.BAK"), old_memo_file);
    EXPECT_EQ(File("Q5MEMO.DBT"), new_memo_file);
    EXPECT_FALSE(files_.Exists("Temp.DBT"));
  }
};

TEST_F(PackMemosTest, LiveRecordsCarryTheirMemosInTableOrder) {
  const std::string long_memo(600, 'L');
  const Database db = MakeDatabase({Live("Printer on fire"), Live(long_memo), Live("Fixed")});
  Install(db);

  EXPECT_EQ(PackMemos(pass_), PackOutcome::kCommitted);

  MemoBytes packed;
  EXPECT_EQ(Reference(packed.Add("Printer on fire")), "         1");
  EXPECT_EQ(packed.Add(long_memo), 2);
  EXPECT_EQ(packed.Add("Fixed"), 4);  // 600 bytes and the terminator take two blocks
  ExpectSwapped(db.memo_file.Build(), packed.Build());
  EXPECT_EQ(File("Q5MEMO.DBF"),
            MemoTableOf({{1, "         1"}, {2, "         2"}, {3, "         4"}}).Build());
  EXPECT_EQ(File("Q5MAIN.DBF"), db.main.Build());
  EXPECT_EQ(Boxes(), 0u);
}

TEST_F(PackMemosTest, SuccessfulRunShowsItsLinesInOrderAndTheCursorAgain) {
  Install(MakeDatabase({Live("one"), Marked("two")}));

  EXPECT_EQ(PackMemos(pass_), PackOutcome::kCommitted);

  ExpectSuccessLines();
  EXPECT_EQ(console_.Row(9).substr(0, 27), "Records kept 1, removed 1. ");
  EXPECT_EQ(console_.Row(10), Padded(""));
  EXPECT_EQ(console_.Attribute(1, 2), kStartAttr | 0x08);
  EXPECT_EQ(console_.Attribute(3, 2), kStartAttr);
  for (int row : {4, 6, 8}) EXPECT_EQ(console_.Attribute(row, 2), kPassAttr) << row;
  EXPECT_EQ(console_.CursorRow(), 10);
  EXPECT_EQ(console_.CursorColumn(), 1);
  EXPECT_TRUE(console_.CursorVisible());
}

TEST_F(PackMemosTest, EmptyMemoTableGivesANewEmptyMemoFile) {
  Database db = MakeDatabase({});
  db.memo_file.Add("a memo no record names any more");
  Install(db);

  EXPECT_EQ(PackMemos(pass_), PackOutcome::kCommitted);

  const Bytes packed = MemoBytes().Build();
  ASSERT_EQ(packed.size(), 513u);
  ExpectSwapped(db.memo_file.Build(), packed);
  EXPECT_EQ(File("Q5MEMO.DBF"), db.memo.Build());
  EXPECT_EQ(File("Q5MAIN.DBF"), db.main.Build());
}

TEST_F(PackMemosTest, MarkedRecordsTwoAndThreeLeaveBothTables) {
  const Database db = MakeDatabase(
      {Live("one"), Marked("two"), Marked("three"), Live("four"), Live("five")});
  Install(db);

  EXPECT_EQ(PackMemos(pass_), PackOutcome::kCommitted);

  MemoBytes packed;
  packed.Add("one");
  packed.Add("four");
  packed.Add("five");
  ExpectSwapped(db.memo_file.Build(), packed.Build());
  EXPECT_EQ(File("Q5MEMO.DBF"),
            MemoTableOf({{1, Reference(1)}, {4, Reference(2)}, {5, Reference(3)}}).Build());
  EXPECT_EQ(File("Q5MAIN.DBF"), MainTableOf({1, 4, 5}).Build());
}

TEST_F(PackMemosTest, MarkedLastRecordIsCutOffBehindTheEndOfFileByte) {
  const Database db = MakeDatabase({Live("one"), Live("two"), Marked("three")});
  Install(db);

  EXPECT_EQ(PackMemos(pass_), PackOutcome::kCommitted);

  // Each table ends right after its counted records, with one 0x1A: a reader that reads to the
  // end of the file finds no trace of the removed call.
  EXPECT_EQ(File("Q5MEMO.DBF"), MemoTableOf({{1, Reference(1)}, {2, Reference(2)}}).Build());
  EXPECT_EQ(File("Q5MAIN.DBF"), MainTableOf({1, 2}).Build());
}

TEST_F(PackMemosTest, EveryRecordMarkedLeavesEmptyTables) {
  const Database db = MakeDatabase({Marked("one"), Marked("two")});
  Install(db);

  EXPECT_EQ(PackMemos(pass_), PackOutcome::kCommitted);

  // The first removal moves record 2 down and cuts the file; the second cuts it off too.
  EXPECT_EQ(File("Q5MEMO.DBF"), TableBytes(MemoFields()).Build());
  EXPECT_EQ(File("Q5MAIN.DBF"), TableBytes(MainFields()).Build());
  ExpectSwapped(db.memo_file.Build(), MemoBytes().Build());
}

TEST_F(PackMemosTest, StaleWorkFileAndOldBackupAreReplaced) {
  const Database db = MakeDatabase({Live("one"), Live("two")});
  Install(db);
  files_.SetContents("Temp.DBT", Bytes(3000, 0x41));
  files_.SetContents("Q5MEMO.BAK", Bytes(700, 0x42));

  EXPECT_EQ(PackMemos(pass_), PackOutcome::kCommitted);

  MemoBytes packed;
  packed.Add("one");
  packed.Add("two");
  ExpectSwapped(db.memo_file.Build(), packed.Build());
}

TEST_F(PackMemosTest, PackingThePackedDatabaseAgainChangesNothing) {
  Install(MakeDatabase({Live("one"), Marked("two"), Live(std::string(1500, 'x')), Live("four")}));
  ASSERT_EQ(PackMemos(pass_), PackOutcome::kCommitted);
  const Bytes main = File("Q5MAIN.DBF");
  const Bytes memo = File("Q5MEMO.DBF");
  const Bytes memo_file = File("Q5MEMO.DBT");

  EXPECT_EQ(PackMemos(pass_), PackOutcome::kCommitted);

  EXPECT_EQ(File("Q5MAIN.DBF"), main);
  EXPECT_EQ(File("Q5MEMO.DBF"), memo);
  ExpectSwapped(memo_file, memo_file);
}

TEST_F(PackMemosTest, WiderMemoTableLayoutStillPacks) {
  std::vector<FieldSpec> fields = MemoFields();
  fields.insert(fields.begin() + 3, {"NOTES", 'C', 30});
  auto values = [](int number, const std::string& reference) {
    std::vector<std::string> v = MemoValues(number, reference);
    v.insert(v.begin() + 3, "note " + std::to_string(number));
    return v;
  };
  Database db;
  db.memo = TableBytes(fields);
  db.memo_file.Add("stale");
  db.memo.Record(' ', values(1, Reference(db.memo_file.Add("first"))));
  db.memo.Record(' ', values(2, Reference(db.memo_file.Add("second"))));
  db.main.Record(' ', MainValues(1)).Record(' ', MainValues(2));
  ASSERT_EQ(db.memo.RecordLength(), 79);
  Install(db);

  EXPECT_EQ(PackMemos(pass_), PackOutcome::kCommitted);

  TableBytes expected(fields);
  expected.Record(' ', values(1, Reference(1))).Record(' ', values(2, Reference(2)));
  EXPECT_EQ(File("Q5MEMO.DBF"), expected.Build());
}

TEST_F(PackMemosTest, DatabaseNamedInLowerCaseIsPackedUnderItsOwnNames) {
  platform::DosNameFileSystem dos_names(&files_);
  platform::ScopedEnv env(&dos_names);
  const Database db = MakeDatabase({Live("one"), Marked("two"), Live("three")});
  files_.SetContents("q5main.dbf", db.main.Build());
  files_.SetContents("q5memo.dbf", db.memo.Build());
  files_.SetContents("q5memo.dbt", db.memo_file.Build());
  files_.SetContents("temp.dbt", Bytes(40, 0x41));
  files_.SetContents("q5memo.bak", Bytes(40, 0x42));

  EXPECT_EQ(PackMemos(pass_), PackOutcome::kCommitted);

  // The new memo file and the backup take the old memo file's spelling.
  EXPECT_EQ(files_.Names(),
            (std::vector<std::string>{"q5main.dbf", "q5memo.bak", "q5memo.dbf", "q5memo.dbt"}));
  MemoBytes packed;
  packed.Add("one");
  packed.Add("three");
  EXPECT_EQ(File("q5memo.bak"), db.memo_file.Build());
  EXPECT_EQ(File("q5memo.dbt"), packed.Build());
  EXPECT_EQ(File("q5memo.dbf"), MemoTableOf({{1, Reference(1)}, {3, Reference(2)}}).Build());
  EXPECT_EQ(File("q5main.dbf"), MainTableOf({1, 3}).Build());
}

// Failures that end the pass: one box with the code and the step's message.

TEST_F(PackMemosTest, MarkedRecordBeyondTheMainTableStopsThePassAndIsUndone) {
  Database db = MakeDatabase({Live("one"), Live("two"), Marked("three")});
  db.main = MainTableOf({1, 2});
  Install(db);

  EXPECT_EQ(PackMemos(pass_), PackOutcome::kNotPacked);

  ExpectBox(526, kRecordNotRemoved);
  EXPECT_EQ(Boxes(), 1u);
  EXPECT_EQ(LastStatus, StatusCode::kRemoveOutOfRange);
  // Records 1 and 2 had been written back with new memo references: all put back.
  EXPECT_EQ(File("Q5MEMO.DBF"), db.memo.Build());
  EXPECT_EQ(File("Q5MAIN.DBF"), db.main.Build());
  EXPECT_EQ(File("Q5MEMO.DBT"), db.memo_file.Build());
  EXPECT_EQ(files_.Names(), (std::vector<std::string>{"Q5MAIN.DBF", "Q5MEMO.DBF", "Q5MEMO.DBT"}));
  EXPECT_EQ(console_.Row(18),
            Padded("                    Q5MAIN.DBF: a marked record lies past the end of the table"));
  EXPECT_EQ(console_.Row(19), Padded(UndoLine(RecoveryReport{})));
  EXPECT_EQ(console_.Attribute(19, 1), kPassAttr);
  EXPECT_FALSE(console_.CursorVisible());
}

TEST_F(PackMemosTest, MissingMemoTableStopsAtTheOpen) {
  const Database db = MakeDatabase({Live("one")});
  files_.SetContents("Q5MAIN.DBF", db.main.Build());
  files_.SetContents("Q5MEMO.DBT", db.memo_file.Build());

  EXPECT_EQ(PackMemos(pass_), PackOutcome::kNotPacked);

  ExpectBox(2, kProblemOpening, kStartAttr);
  EXPECT_EQ(Boxes(), 1u);
  EXPECT_EQ(LastStatus, StatusCode::kFileNotFound);
  EXPECT_EQ(console_.Row(3), Padded(kOpeningFiles));
  EXPECT_EQ(console_.Row(4), Padded(""));
  EXPECT_EQ(files_.Names(), (std::vector<std::string>{"Q5MAIN.DBF", "Q5MEMO.DBT"}));
  EXPECT_EQ(File("Q5MAIN.DBF"), db.main.Build());
  EXPECT_EQ(pass_.Files.MainTable, nullptr);
  EXPECT_EQ(pass_.Files.MemoTable, nullptr);
}

TEST_F(PackMemosTest, WorkFileThatCannotBeCreatedStopsBeforeAnyRecord) {
  const Database db = MakeDatabase({Marked("one"), Live("two")});
  Install(db);
  FaultFileSystem faults(&files_);
  platform::ScopedEnv env(&faults);
  faults.FailNth(Op::kCreate, 1, platform::kAccessDenied);

  EXPECT_EQ(PackMemos(pass_), PackOutcome::kNotPacked);

  ExpectBox(5, kTroubleTemp);
  EXPECT_EQ(Boxes(), 1u);
  EXPECT_EQ(console_.Row(4), Padded(""));  // no in-progress line
  EXPECT_EQ(File("Q5MAIN.DBF"), db.main.Build());
  EXPECT_EQ(File("Q5MEMO.DBF"), db.memo.Build());
  EXPECT_EQ(File("Q5MEMO.DBT"), db.memo_file.Build());
  EXPECT_EQ(files_.Names(), (std::vector<std::string>{"Q5MAIN.DBF", "Q5MEMO.DBF", "Q5MEMO.DBT"}));
  EXPECT_EQ(console_.Row(19), Padded(UndoLine(RecoveryReport{})));
}

// In the way before the journal is written: refused with one line, nothing touched, no box.
TEST_F(PackMemosTest, StaleWorkFileThatCannotBeRemovedIsRefusedBeforeAnyChange) {
  const Database db = MakeDatabase({Marked("one"), Live("two")});
  Install(db);
  files_.SetContents("Temp.DBT", Bytes(10, 0x41));
  files_.SetReadOnly("Temp.DBT", true);
  console_.ClearOutput();

  EXPECT_EQ(PackMemos(pass_), PackOutcome::kNotPacked);

  EXPECT_EQ(Boxes(), 0u);
  EXPECT_EQ(console_.Row(4),
            Padded("Temp.DBT of an earlier run cannot be removed (error 5): nothing changed."));
  EXPECT_EQ(File("Q5MAIN.DBF"), db.main.Build());
  EXPECT_EQ(File("Q5MEMO.DBF"), db.memo.Build());
  EXPECT_EQ(File("Q5MEMO.DBT"), db.memo_file.Build());
  EXPECT_EQ(File("Temp.DBT"), Bytes(10, 0x41));
  EXPECT_EQ(files_.Names(),
            (std::vector<std::string>{"Q5MAIN.DBF", "Q5MEMO.DBF", "Q5MEMO.DBT", "Temp.DBT"}));
}

// Mends: a record whose memo cannot be carried over gets no memo reference, and nothing of it is
// appended; the records around it keep their own memos.

TEST_F(PackMemosTest, BlankMemoFieldIsACallWithoutAMemo) {
  // Both walks: the linear one the program packs with, and the reference.
  for (const MemoTableWalk walk : {WalkMemoTableLinear, WalkMemoTable}) {
    SCOPED_TRACE(walk == WalkMemoTable ? "one record at a time" : "linear");
    const Database db =
        MakeDatabase({Live("one"), LiveWithReference(kBlankReference), Live("three")});
    Install(db);
    static_cast<void>(files_.Remove("Q5MEMO.BAK"));
    const size_t boxes_before = Boxes();

    DataChanges changes;
    EXPECT_EQ(PackMemos(pass_, changes, walk), PackOutcome::kCommitted);

    EXPECT_EQ(Boxes(), boxes_before);  // no box, no pause
    EXPECT_EQ(console_.Bells(), 0);
    ExpectSecondKeptWithoutAMemo(db);
  }
}

TEST_F(PackMemosTest, UnreadableMemoGivesABlankReference) {
  struct Case {
    const char* name;
    std::string memofld;
    size_t boxes;
  };
  const Case cases[] = {
      {"not a number", "       12x", 1},
      {"a blank in the middle", "    1  2  ", 1},
      {"past the end of the memo file", Reference(900), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Database db = MakeDatabase({Live("one"), LiveWithReference(c.memofld), Live("three")});
    Install(db);
    const size_t boxes_before = Boxes();

    EXPECT_EQ(PackMemos(pass_), PackOutcome::kCommitted);

    EXPECT_EQ(Boxes() - boxes_before, c.boxes);
    if (c.boxes == 1) ExpectBox(515, kCantGetMemo);
    ExpectSecondKeptWithoutAMemo(db);
  }
}

TEST_F(PackMemosTest, MemoLongerThanTheBufferIsCarriedWhole) {
  std::string long_memo;
  for (int i = 0; long_memo.size() < 9000; ++i) long_memo += "line " + std::to_string(i) + "\r\n";
  const Database db = MakeDatabase({Live(long_memo), Live("after")});
  Install(db);

  EXPECT_EQ(PackMemos(pass_), PackOutcome::kCommitted);

  MemoBytes packed;
  packed.Add(long_memo);
  const int32_t after = packed.Add("after");
  EXPECT_EQ(after, 1 + static_cast<int32_t>((long_memo.size() + 1) / 512) + 1);
  ExpectSwapped(db.memo_file.Build(), packed.Build());
  EXPECT_EQ(File("Q5MEMO.DBF"), MemoTableOf({{1, Reference(1)}, {2, Reference(after)}}).Build());
}

// Mend: a record the walk cannot place stops the pass before anything more is written, with one
// box " - Can`t Get the Record! ".

TEST_F(PackMemosTest, RecordWithAnUnknownFlagStopsThePassWith550) {
  const Database db = MakeDatabase({Live("one"), Call{'X', "two"}, Live("three")});
  Install(db);

  EXPECT_EQ(PackMemos(pass_), PackOutcome::kNotPacked);

  ExpectBox(550, kCantGetRecord);
  EXPECT_EQ(Boxes(), 1u);
  // Record 1 had been written back: the undo puts it back as it was.
  EXPECT_EQ(File("Q5MEMO.DBF"), db.memo.Build());
  EXPECT_EQ(File("Q5MAIN.DBF"), db.main.Build());
  EXPECT_EQ(File("Q5MEMO.DBT"), db.memo_file.Build());
  EXPECT_FALSE(files_.Exists("Temp.DBT"));
}

TEST_F(PackMemosTest, RecordThatDoesNotReadStopsThePassWithOneBox) {
  struct Case {
    const char* name;
    size_t cut;  // bytes of the third record left in the file
  };
  // Only the end-of-file byte where the record should be (flag 0x1A), and a partly written
  // record whose flag is a blank, for which the fetch itself shows the box.
  const Case cases[] = {{"record missing", 0}, {"record cut short", 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Database db = MakeDatabase({Live("one"), Live("two"), Live("three")});
    Bytes memo = db.memo.WithoutEnd();
    memo.resize(db.memo.HeaderLength() + 2u * db.memo.RecordLength() + c.cut);
    memo.push_back(0x1A);
    Install(db);
    files_.SetContents("Q5MEMO.DBF", memo);
    const size_t boxes_before = Boxes();

    EXPECT_EQ(PackMemos(pass_), PackOutcome::kNotPacked);

    EXPECT_EQ(Boxes() - boxes_before, 1u);
    ExpectBox(100, kCantGetRecord);
    EXPECT_EQ(File("Q5MEMO.DBT"), db.memo_file.Build());
    EXPECT_EQ(File("Q5MEMO.DBF"), memo);
    EXPECT_FALSE(files_.Exists("Temp.DBT"));
  }
}

// Both walks, by name, for the tests that must hold for either.
struct NamedWalk {
  const char* name;
  MemoTableWalk walk;
};
constexpr NamedWalk kWalks[] = {{"linear", WalkMemoTableLinear}, {"one at a time", WalkMemoTable}};

// Mend: a MEMOFLD narrower than the 10-character block text would lose every new memo reference
// to PutField's cut while the run commits. Such a memo table is refused before anything is
// written, with the box of the step that would cut the text.

TEST_F(PackMemosTest, MemoFieldNarrowerThanTheBlockTextIsRefusedBeforeAnyChange) {
  for (const NamedWalk& walk : kWalks) {
    for (uint8_t width : {1, 5, 9}) {
      SCOPED_TRACE(std::string(walk.name) + ", MEMOFLD of " + std::to_string(width));
      std::vector<FieldSpec> fields = MemoFields();
      fields.back().length = width;
      const Database db = MakeDatabase({Live("one"), Marked("two"), Live("three")}, fields);
      Install(db);
      files_.SetContents("Temp.DBT", Bytes(10, 0x41));
      const size_t boxes_before = Boxes();

      DataChanges changes;
      EXPECT_EQ(PackMemos(pass_, changes, walk.walk), PackOutcome::kNotPacked);

      EXPECT_EQ(Boxes() - boxes_before, 1u);
      ExpectBox(548, kNotPutBuffer);
      EXPECT_EQ(LastStatus, StatusCode::kMalformedTable);
      EXPECT_EQ(File("Q5MAIN.DBF"), db.main.Build());
      EXPECT_EQ(File("Q5MEMO.DBF"), db.memo.Build());
      EXPECT_EQ(File("Q5MEMO.DBT"), db.memo_file.Build());
      EXPECT_EQ(File("Temp.DBT"), Bytes(10, 0x41));  // the set-up never reached it
      EXPECT_EQ(files_.Names(),
                (std::vector<std::string>{"Q5MAIN.DBF", "Q5MEMO.DBF", "Q5MEMO.DBT", "Temp.DBT"}));
      EXPECT_EQ(console_.Row(4), Padded(""));  // no in-progress line
      EXPECT_EQ(console_.Row(19), Padded(UndoLine(RecoveryReport{})));
      EXPECT_EQ(pass_.Files.MemoTable, nullptr);
    }
  }
}

TEST_F(PackMemosTest, MemoFieldOfTenOrMoreStillPacks) {
  for (uint8_t width : {10, 12}) {
    SCOPED_TRACE(width);
    std::vector<FieldSpec> fields = MemoFields();
    fields.back().length = width;
    const Database db = MakeDatabase({Live("one"), Marked("two"), Live("three")}, fields);
    Install(db);

    EXPECT_EQ(PackMemos(pass_), PackOutcome::kCommitted);

    TableBytes expected(fields);
    expected.Record(' ', MemoValues(1, Reference(1))).Record(' ', MemoValues(3, Reference(2)));
    EXPECT_EQ(File("Q5MEMO.DBF"), expected.Build());
  }
}

// Mend: a header whose record count reads as negative (above two billion records) is refused
// when the files are opened. Walked as written, a memo table with such a count has no record to
// carry over, so the pack would "succeed" with an empty memo file under records that still name
// their old blocks; a main table with one stops the first removal part-way.
TEST_F(PackMemosTest, NegativeCountInEitherTableIsRefusedBeforeAnyChange) {
  for (const NamedWalk& walk : kWalks) {
    for (const bool in_main : {true, false}) {
      for (int32_t count : {-1, -7, INT32_MIN}) {
        SCOPED_TRACE(std::string(walk.name) + (in_main ? ", main" : ", memo table") +
                     " count " + std::to_string(count));
        Database db = MakeDatabase({Live("one"), Live("two"), Marked("three"), Live("four")});
        (in_main ? db.main : db.memo).Count(count);
        Install(db);
        const size_t boxes_before = Boxes();

        DataChanges changes;
        EXPECT_EQ(PackMemos(pass_, changes, walk.walk), PackOutcome::kNotPacked);

        EXPECT_EQ(Boxes() - boxes_before, 1u);
        ExpectBox(548, kProblemOpening, kStartAttr);
        EXPECT_EQ(File("Q5MAIN.DBF"), db.main.Build());
        EXPECT_EQ(File("Q5MEMO.DBF"), db.memo.Build());
        EXPECT_EQ(File("Q5MEMO.DBT"), db.memo_file.Build());
        EXPECT_EQ(files_.Names(),
                  (std::vector<std::string>{"Q5MAIN.DBF", "Q5MEMO.DBF", "Q5MEMO.DBT"}));
        EXPECT_EQ(console_.Row(19), Padded(UndoLine(RecoveryReport{})));
      }
    }
  }
}

}  // namespace
}  // namespace memopack::testing
