// The linear walk on its own, on databases built byte by byte: the tables it leaves, including the
// bytes a removal of the last record leaves behind, the failures that depend on the data, memos
// longer than its buffers, and how few transfers it makes.
#include "pass/pack_memos.h"

#include <gtest/gtest.h>

#include "io/read_window.h"
#include "pass/pack_fixture.h"
#include "walk/working_record.h"
#include "support/fault_file_system.h"

namespace memopack::testing {
namespace {

class LinearWalkTest : public PackFixture {
 protected:
  static Bytes MemoRecord(int call, const std::string& reference, char flag = ' ') {
    TableBytes one(MemoFields());
    one.Record(flag, MemoValues(call, reference));
    return one.RecordBytes(0);
  }
};

TEST_F(LinearWalkTest, RemovedLastRecordLeavesNothingBehindTheCountedRecords) {
  const Database db =
      MakeDatabase({Live("one"), Marked("two"), Live("three"), Marked("four")});
  Install(db);

  EXPECT_EQ(PackMemos(pass_), PackOutcome::kCommitted);

  // Record 2 moved everything down; record 4, then the last one, is cut off with the rest: both
  // tables end right after their two counted records, with one 0x1A.
  TableBytes memo_table(MemoFields());
  memo_table.Record(' ', MemoValues(1, Reference(1))).Record(' ', MemoValues(3, Reference(2)));
  EXPECT_EQ(File("Q5MEMO.DBF"), memo_table.Build());
  TableBytes main_table(MainFields());
  main_table.Record(' ', MainValues(1)).Record(' ', MainValues(3));
  EXPECT_EQ(File("Q5MAIN.DBF"), main_table.Build());
  MemoBytes packed;
  packed.Add("one");
  packed.Add("three");
  EXPECT_EQ(File("Q5MEMO.DBT"), packed.Build());
  EXPECT_EQ(Boxes(), 0u);
}

TEST_F(LinearWalkTest, OnlyTheLastRecordRemovedCutsTheFileAfterTheOthers) {
  Database db = MakeDatabase({Live("one"), Marked("two")});
  Bytes memo_bytes = db.memo.Build();
  Install(db);

  EXPECT_EQ(PackMemos(pass_), PackOutcome::kCommitted);

  TableBytes expected(MemoFields());
  expected.Record(' ', MemoValues(1, Reference(1)));
  EXPECT_EQ(File("Q5MEMO.DBF"), expected.Build());
  EXPECT_EQ(File("Q5MEMO.DBF").size(), memo_bytes.size() - expected.RecordLength());
  TableBytes main_table(MainFields());
  main_table.Record(' ', MainValues(1));
  EXPECT_EQ(File("Q5MAIN.DBF"), main_table.Build());
}

TEST_F(LinearWalkTest, DataFailuresStopAtTheirRecordWithTheirBoxAndCode) {
  struct Case {
    const char* name;
    int code;
    std::string_view message;
  };
  const Case cases[] = {
      {"marked record past the end of the main table", 526, kRecordNotRemoved},
      {"flag neither blank nor star", 550, kCantGetRecord},
      {"memo table shorter than its count", 100, kRecordNotRemoved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseDataFiles(pass_.Files);
    Database db = MakeDatabase({Live("a"), Live("b"), Marked("c"), Live("d")});
    if (c.code == 526) {
      db.main = TableBytes(MainFields());
      db.main.Record(' ', MainValues(1)).Record(' ', MainValues(2));
    }
    if (c.code == 550) {
      db.memo = TableBytes(MemoFields());
      db.memo.Record(' ', MemoValues(1, Reference(2)))
          .Record(' ', MemoValues(2, Reference(4)))
          .Record('#', MemoValues(3, Reference(6)));
    }
    Install(db);
    if (c.code == 100) {
      Bytes cut = db.memo.Build();
      cut.erase(cut.end() - 20, cut.end());  // record 4 lies partly past the end
      files_.SetContents("Q5MEMO.DBF", cut);
    }
    const size_t boxes = Boxes();

    EXPECT_EQ(PackMemos(pass_), PackOutcome::kNotPacked);

    EXPECT_EQ(Boxes(), boxes + 1);
    ExpectBox(c.code, c.message);
    EXPECT_EQ(pass_.Record.RecNo, 3.0);
  }
}

TEST_F(LinearWalkTest, MemosLongerThanTheBuffersAreCarriedWhole) {
  std::string long_memo;
  for (size_t i = 0; long_memo.size() < 2 * kSweepBufferBytes + 777; ++i) {
    long_memo += "line " + std::to_string(i) + " of a very long call\r\n";
  }
  const Database db = MakeDatabase({Live(long_memo), Marked("x"), Live("short")});
  Install(db);

  EXPECT_EQ(PackMemos(pass_), PackOutcome::kCommitted);

  MemoBytes packed;
  const int32_t first = packed.Add(long_memo);
  const int32_t second = packed.Add("short");
  EXPECT_TRUE(File("Q5MEMO.DBT") == packed.Build());
  TableBytes memo_table(MemoFields());
  memo_table.Record(' ', MemoValues(1, Reference(first)))
      .Record(' ', MemoValues(3, Reference(second)));
  EXPECT_EQ(File("Q5MEMO.DBF"), memo_table.Build());
}

TEST_F(LinearWalkTest, TransfersDoNotGrowWithTheRecords) {
  std::vector<Call> calls;
  for (int i = 0; i < 3000; ++i) {
    calls.push_back(i % 10 == 3 ? Marked("gone " + std::to_string(i))
                                : Live("call " + std::to_string(i) + std::string(i % 700, '.')));
  }
  Install(MakeDatabase(calls));
  FaultFileSystem counting(&files_);
  platform::ScopedEnv env(&counting);

  EXPECT_EQ(PackMemos(pass_), PackOutcome::kCommitted);

  // One memo file of several MiB and two tables: a few dozen transfers, not thousands.
  EXPECT_LT(counting.Count(Op::kWrite), 40);
  EXPECT_LT(counting.Count(Op::kRead), 60);
  EXPECT_EQ(Boxes(), 0u);
}

}  // namespace
}  // namespace memopack::testing
