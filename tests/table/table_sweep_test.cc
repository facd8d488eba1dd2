// The table sweep against the single-record operations it stands for: the same file, counts and
// header as RemoveRecord and WriteRecord give for the same script, the same refusals, and the
// exact end of the file once a record is removed.
#include "table/table_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "table/table_fixture.h"

namespace memopack::testing {
namespace {

constexpr size_t kRecordLength = 4;  // flag and one 3-byte field

// Record i holds the text of 100 + i, and every fourth is flagged as deleted: record 3 is " 103"
// and record 4 is "*104". Distinct contents make a record that lands in the wrong slot show up in
// the file comparison.
std::vector<std::string> Records(int count) {
  std::vector<std::string> records;
  for (int i = 1; i <= count; ++i) {
    std::string r = std::to_string(100 + i);
    records.push_back((i % 4 == 0 ? "*" : " ") + r);
  }
  return records;
}

// What the walk does with record i: 'D' drop, 'W' rewrite with a changed field, 'K' keep.
std::vector<uint8_t> Changed(int i) {
  // The original number is part of the new text, so record 3 becomes " W3x" and stays recognisable
  // after it has moved. The blank flag also makes a rewritten record live, even one that was
  // marked.
  return RecordBuffer(" W" + std::to_string(i % 10) + "x", kRecordLength);
}

// Runs the same script by two routes, single-record calls and a sweep. Both leave their final
// counts in counts_ and return the closed file, so a test must copy counts_ before it runs the
// second route.
class TableSweepTest : public TableFixture {
 protected:
  // The script run with RemoveRecord and WriteRecord, one record at a time; the file after the
  // close.
  std::vector<uint8_t> ByRecord(const std::vector<std::string>& records, const std::string& script) {
    auto handle = Open(OneFieldTable(records));
    // n is the record's present number, while i below is its original one. A removal moves the
    // later records down by one, so n stays put: in "KDKDK", original record 3 is handled at n = 2
    // and original record 4 is removed at n = 3.
    double n = 1.0;
    for (size_t k = 0; k < script.size(); ++k) {
      const int i = static_cast<int>(k) + 1;
      if (script[k] == 'D') {
        EXPECT_EQ(RemoveRecord(*handle, n), StatusCode::kOk) << i;
        continue;
      }
      if (script[k] == 'W') {
        EXPECT_EQ(WriteRecord(*handle, n, Changed(i)), StatusCode::kOk) << i;
      }
      n += 1.0;
    }
    // The counts have to be taken before the close, which releases the handle.
    counts_ = {handle->RecordCount, HeaderRecordCount(handle->Header)};
    EXPECT_EQ(CloseTable(handle), StatusCode::kOk);
    return Contents();
  }

  // The same script through a sweep.
  std::vector<uint8_t> BySweep(const std::vector<std::string>& records, const std::string& script) {
    auto handle = Open(OneFieldTable(records));
    // The sweep refers to the handle, so the handle has to stay open until End has run. The calls
    // go in a fixed order: Start, Reserve, the walk in ascending record order, Flush, End.
    TableSweep sweep(*handle);
    EXPECT_EQ(sweep.Start(), StatusCode::kOk);
    sweep.Reserve();
    for (size_t k = 0; k < script.size(); ++k) {
      const int i = static_cast<int>(k) + 1;
      std::vector<uint8_t> record(kRecordLength);
      int16_t deletion = 0;
      // Records are addressed by their original numbers throughout, even after drops, so the
      // expected text is simply records[k].
      EXPECT_EQ(sweep.Read(i, record, deletion), StatusCode::kOk) << i;
      EXPECT_EQ(std::string(record.begin(), record.end()), records[k]) << i;
      EXPECT_EQ(deletion, records[k][0] == '*' ? kRecordMarked : kRecordLive) << i;
      // The handle reports the number the record has once earlier drops are counted: after one
      // drop, reading record 3 gives 2.
      EXPECT_EQ(handle->CurrentRecord, static_cast<double>(i - sweep.dropped())) << i;
      const StatusCode code = script[k] == 'D'   ? sweep.Drop(i)
                              : script[k] == 'W' ? sweep.Rewrite(i, Changed(i))
                                                 : sweep.Keep(i);
      EXPECT_EQ(code, StatusCode::kOk) << i;
    }
    // Records beyond the script are kept in one call. For "KKD" on 6 records this starts at 4 and
    // has to carry records 4 to 6 down by one.
    EXPECT_EQ(sweep.KeepFrom(static_cast<int64_t>(script.size()) + 1), StatusCode::kOk);
    EXPECT_EQ(sweep.Flush(), StatusCode::kOk);
    EXPECT_EQ(sweep.End(), StatusCode::kOk);
    counts_ = {handle->RecordCount, HeaderRecordCount(handle->Header)};
    EXPECT_EQ(CloseTable(handle), StatusCode::kOk);
    return Contents();
  }

  std::pair<double, int32_t> counts_;
};

TEST_F(TableSweepTest, GivesTheFileThatRemovalsAndWriteBacksGive) {
  struct Case {
    int records;
    const char* script;  // one letter per record from the first; the rest are kept
  };
  // The scripts remove the first, a middle, the last and every record, mix removals with rewrites
  // on both sides of them, stop before the end of the table, and include an empty table.
  const Case cases[] = {
      {5, "KKKKK"}, {5, "KKDKK"}, {5, "DKKKK"}, {5, "KKKKD"}, {5, "DDDDD"}, {5, "KDKDK"},
      {5, "WWWWW"}, {5, "WDWWD"}, {5, "DWWWW"}, {5, "WWDWW"}, {1, "D"},     {1, "W"},
      {6, "KKD"},   {6, "WD"},    {6, "WKWDK"}, {0, ""},      {9, "DKWDKWDKW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + " records, " + c.script);
    const std::vector<std::string> records = Records(c.records);
    const std::vector<uint8_t> expected = ByRecord(records, c.script);
    const auto expected_counts = counts_;
    EXPECT_EQ(BySweep(records, c.script), expected);
    EXPECT_EQ(counts_, expected_counts);
  }
}

TEST_F(TableSweepTest, ATableWithARemovalEndsRightAfterItsCountedRecords) {
  auto handle = Open(OneFieldTable(Records(3)));
  TableSweep sweep(*handle);
  ASSERT_EQ(sweep.Start(), StatusCode::kOk);
  sweep.Reserve();
  ASSERT_EQ(sweep.Keep(1), StatusCode::kOk);
  ASSERT_EQ(sweep.Keep(2), StatusCode::kOk);
  ASSERT_EQ(sweep.Drop(3), StatusCode::kOk);  // the last: nothing moves
  ASSERT_EQ(sweep.Flush(), StatusCode::kOk);
  // Resetting after Flush makes the truncate counted below belong to End alone.
  faults_.Reset();
  ASSERT_EQ(sweep.End(), StatusCode::kOk);
  const std::vector<uint8_t> bytes = Contents();
  const size_t header_length = HeaderLength(handle->Header);
  // The header takes 32 + 32 + 1 = 65 bytes, so the file ends at 65 + 2 x 4 + 1 = 74, with no
  // remains of the third record.
  ASSERT_EQ(bytes.size(), header_length + 2 * kRecordLength + 1);
  EXPECT_EQ(bytes.back(), 0x1A);
  // The new count is already in the file before the table is closed.
  EXPECT_EQ(LongFromBytes(bytes.data() + 4), 2);
  EXPECT_EQ(faults_.Count(Op::kTruncate), 1);
}

TEST_F(TableSweepTest, NothingRemovedWritesNoEnd) {
  auto handle = Open(OneFieldTable(Records(3)));
  const std::vector<uint8_t> before = Contents();
  TableSweep sweep(*handle);
  ASSERT_EQ(sweep.Start(), StatusCode::kOk);
  sweep.Reserve();
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(sweep.Keep(i), StatusCode::kOk);
  ASSERT_EQ(sweep.Flush(), StatusCode::kOk);
  ASSERT_EQ(sweep.End(), StatusCode::kOk);
  // Neither the records nor the end mark is rewritten when nothing was dropped, and the clean
  // HeaderDirty below means that a close has no header to write either.
  EXPECT_EQ(faults_.Count(Op::kWrite) + faults_.Count(Op::kTruncate), 0);
  EXPECT_EQ(Contents(), before);
  EXPECT_EQ(handle->HeaderDirty, 0);
}

TEST_F(TableSweepTest, RefusesWhatRemoveRecordRefuses) {
  {
    SCOPED_TRACE("a record past the end of the table: 526, nothing changed");
    auto handle = Open(OneFieldTable(Records(2)));
    TableSweep sweep(*handle);
    ASSERT_EQ(sweep.Start(), StatusCode::kOk);
    sweep.Reserve();
    EXPECT_EQ(sweep.Drop(3), StatusCode::kRemoveOutOfRange);
    EXPECT_EQ(LastStatus, StatusCode::kRemoveOutOfRange);
    EXPECT_EQ(handle->RecordCount, 2.0);
    EXPECT_EQ(sweep.dropped(), 0);
  }
  {
    SCOPED_TRACE("no memory for the work buffer: 514, asked as RemoveRecord asks");
    auto handle = Open(OneFieldTable(Records(3)));
    TableSweep sweep(*handle);
    ASSERT_EQ(sweep.Start(), StatusCode::kOk);
    sweep.Reserve();
    // The plan is set after Start and Reserve, so the request that fails is the one Drop makes for
    // its work buffer. The table must keep its count, since no record was moved.
    memory_.FailNth(1);
    EXPECT_EQ(sweep.Drop(1), StatusCode::kOutOfMemory);
    EXPECT_EQ(memory_.Count(), 1);
    EXPECT_EQ(handle->RecordCount, 3.0);
  }
  {
    SCOPED_TRACE("a table shorter than its count: the first moving removal reads short, 100");
    TableBytes table = OneFieldTable(Records(4));
    std::vector<uint8_t> bytes = table.Build();
    // The table is opened whole and its file is shortened afterwards, so the handle still counts 4
    // records while the file ends inside the last one.
    auto handle = Open(table);
    bytes.resize(bytes.size() - 1 - kRecordLength / 2);  // record 4 partly past the end
    Put(bytes);
    TableSweep sweep(*handle);
    ASSERT_EQ(sweep.Start(), StatusCode::kOk);
    sweep.Reserve();
    // Dropping record 2 means moving records 3 and 4 down, and record 4 has just two of its four
    // bytes left. The count is lowered only by a drop that succeeds, so it stays at 4.
    EXPECT_EQ(sweep.Drop(2), StatusCode::kShortRead);
    EXPECT_EQ(handle->RecordCount, 4.0);
  }
}

TEST_F(TableSweepTest, ARecordPartlyPastTheEndReadsShortWithZerosAfterIt) {
  TableBytes table = OneFieldTable(Records(2));
  std::vector<uint8_t> bytes = table.Build();
  auto handle = Open(table);
  bytes.resize(bytes.size() - 1 - 2);  // the last two bytes of record 2 and the 0x1A gone
  Put(bytes);
  TableSweep sweep(*handle);
  ASSERT_EQ(sweep.Start(), StatusCode::kOk);
  sweep.Reserve();
  // The 0xEE filler tells bytes that were set to zero from bytes that were never written.
  std::vector<uint8_t> record(kRecordLength, 0xEE);
  int16_t deletion = 0;
  EXPECT_EQ(sweep.Read(1, record, deletion), StatusCode::kOk);
  // The window holds record 1 whole, record 2 only in part.
  ASSERT_NE(sweep.Peek(1), nullptr);
  EXPECT_EQ(std::string(sweep.Peek(1), sweep.Peek(1) + kRecordLength), " 101");
  // Peek gives null for a record that is not wholly in the window, so a caller has to fall back on
  // Read, which reports the short read.
  EXPECT_EQ(sweep.Peek(2), nullptr);
  std::fill(record.begin(), record.end(), uint8_t{0xEE});
  EXPECT_EQ(sweep.Read(2, record, deletion), StatusCode::kShortRead);
  // Of " 102" the first two bytes are still in the file; the missing two are cleared, not left at
  // 0xEE. The flag byte did arrive, so the deletion state is still set from it.
  EXPECT_EQ(record, (std::vector<uint8_t>{' ', '1', 0, 0}));
  EXPECT_EQ(deletion, kRecordLive);
}

TEST_F(TableSweepTest, AFailedEndAnswersItsCode) {
  for (const Op op : {Op::kWrite, Op::kTruncate}) {
    SCOPED_TRACE(OpName(op));
    auto handle = Open(OneFieldTable(Records(3)));
    TableSweep sweep(*handle);
    ASSERT_EQ(sweep.Start(), StatusCode::kOk);
    sweep.Reserve();
    // A removal is needed here, because End neither writes nor truncates when nothing was dropped
    // and the planned fault would never be reached.
    ASSERT_EQ(sweep.Drop(1), StatusCode::kOk);
    ASSERT_EQ(sweep.Keep(2), StatusCode::kOk);
    ASSERT_EQ(sweep.Keep(3), StatusCode::kOk);
    ASSERT_EQ(sweep.Flush(), StatusCode::kOk);
    // Earlier writes from moving records 2 and 3 must not use up the fault, so the counters
    // restart after Flush and the first operation of this kind is the one in End.
    faults_.Reset();
    faults_.FailNth(op, 1, platform::kAccessDenied);
    EXPECT_EQ(sweep.End(), platform::kAccessDenied);
    EXPECT_EQ(LastStatus, platform::kAccessDenied);
  }
}

}  // namespace
}  // namespace memopack::testing
