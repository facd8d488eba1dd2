#include "table/removal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table/table_fixture.h"

namespace memopack {
namespace {

using testing::OneFieldTable;
using testing::Op;
using testing::TableBytes;

constexpr size_t kHeaderLength = 32 + 32 + 1;
constexpr size_t kRecordLength = 4;  // flag and one 3-byte field

const std::vector<std::string> kFive = {" 001", " 002", " 003", " 004", "*005"};

class RemovalTest : public testing::TableFixture {
 protected:
  void OpenWith(const std::vector<std::string>& records) {
    records_ = records;
    original_ = OneFieldTable(records).Build();
    handle_ = Open(OneFieldTable(records));
    ASSERT_NE(handle_, nullptr);
  }

  // The records that stand in the file, as many as fit whole after the header.
  std::vector<std::string> RecordsInFile() const {
    const std::vector<uint8_t> bytes = Contents();
    std::vector<std::string> records;
    for (size_t at = kHeaderLength; at + kRecordLength <= bytes.size(); at += kRecordLength) {
      records.emplace_back(bytes.begin() + at, bytes.begin() + at + kRecordLength);
    }
    return records;
  }

  int32_t CountInFile() const {
    const std::vector<uint8_t> bytes = Contents();
    return LongFromBytes(bytes.data() + 4);
  }

  // The original file with only the header's record count changed.
  std::vector<uint8_t> OriginalWithCount(int32_t count) const {
    std::vector<uint8_t> bytes = original_;
    LongToBytes(count, bytes.data() + 4);
    return bytes;
  }

  void ExpectCounts(int32_t count) {
    EXPECT_EQ(handle_->RecordCount, count);
    EXPECT_EQ(HeaderRecordCount(handle_->Header), count);
    EXPECT_EQ(CountInFile(), count);
  }

  std::vector<std::string> records_;
  std::vector<uint8_t> original_;
  std::unique_ptr<TableHandle> handle_;
};

TEST_F(RemovalTest, RemovingAMiddleRecordMovesTheLaterOnesAndCutsTheFile) {
  OpenWith(kFive);
  EXPECT_EQ(RemoveRecord(*handle_, 3), StatusCode::kOk);
  EXPECT_EQ(LastStatus, StatusCode::kOk);
  ExpectCounts(4);
  const std::vector<uint8_t> bytes = Contents();
  ASSERT_EQ(bytes.size(), kHeaderLength + 4 * kRecordLength + 1);
  EXPECT_EQ(bytes.back(), 0x1A);
  // The marked record 5 moves down with its flag.
  EXPECT_EQ(RecordsInFile(), (std::vector<std::string>{" 001", " 002", " 004", "*005"}));
  // Everything else in the header area is as it was.
  std::vector<uint8_t> header_area(bytes.begin(), bytes.begin() + kHeaderLength);
  std::vector<uint8_t> expected(original_.begin(), original_.begin() + kHeaderLength);
  LongToBytes(4, expected.data() + 4);
  EXPECT_EQ(header_area, expected);
  EXPECT_EQ(handle_->CurrentRecord, 4.0);
  EXPECT_EQ(handle_->HeaderDirty, 1);
}

// The original file with the header's record count changed, cut after `records` records and
// ended with the end-of-file byte.
std::vector<uint8_t> EndedAfter(std::vector<uint8_t> bytes, int32_t records) {
  LongToBytes(records, bytes.data() + 4);
  bytes.resize(kHeaderLength + static_cast<size_t>(records) * kRecordLength);
  bytes.push_back(0x1A);
  return bytes;
}

TEST_F(RemovalTest, RemovingTheLastRecordCutsItOffBehindTheEndOfFileByte) {
  OpenWith(kFive);
  EXPECT_EQ(RemoveRecord(*handle_, 5), StatusCode::kOk);
  ExpectCounts(4);
  // Nothing of the removed record is left for a reader that reads to the end of the file.
  EXPECT_EQ(Contents(), EndedAfter(original_, 4));
  EXPECT_EQ(faults_.Count(Op::kRead), 0);
  EXPECT_EQ(faults_.Count(Op::kWrite), 1 + 1);  // end-of-file byte, header
  EXPECT_EQ(faults_.Count(Op::kTruncate), 1);
  EXPECT_EQ(handle_->CurrentRecord, 0.0);
  EXPECT_EQ(handle_->HeaderDirty, 0);
}

TEST_F(RemovalTest, RemovingTheOnlyRecordLeavesAnEmptyTableEndedAfterItsHeader) {
  OpenWith({" 001"});
  EXPECT_EQ(RemoveRecord(*handle_, 1), StatusCode::kOk);
  ExpectCounts(0);
  EXPECT_EQ(Contents(), EndedAfter(original_, 0));
  EXPECT_EQ(RemoveRecord(*handle_, 1), StatusCode::kRemoveOutOfRange);
}

TEST_F(RemovalTest, BytesBehindTheCountedRecordsGoWithTheRemoval) {
  // A file longer than its count: a stale record and two end-of-file bytes behind record 3.
  TableBytes table = OneFieldTable({" 001", " 002", " 003", "*004"});
  std::vector<uint8_t> bytes = table.Build();
  LongToBytes(3, bytes.data() + 4);
  bytes.push_back(0x1A);
  Put(bytes);
  ASSERT_EQ(OpenPlaced(handle_), StatusCode::kOk);
  ASSERT_EQ(RemoveRecord(*handle_, 3), StatusCode::kOk);
  ExpectCounts(2);
  EXPECT_EQ(Contents().size(), kHeaderLength + 2 * kRecordLength + 1);
  EXPECT_EQ(RecordsInFile(), (std::vector<std::string>{" 001", " 002"}));
  EXPECT_EQ(Contents().back(), 0x1A);
}

TEST_F(RemovalTest, RemovingTheFirstRecordRewritesTheTable) {
  OpenWith(kFive);
  EXPECT_EQ(RemoveRecord(*handle_, 1), StatusCode::kOk);
  EXPECT_EQ(RecordsInFile(), (std::vector<std::string>{" 002", " 003", " 004", "*005"}));
  EXPECT_EQ(faults_.Count(Op::kRead), 4);
  EXPECT_EQ(faults_.Count(Op::kWrite), 4 + 1 + 1);  // moves, end-of-file byte, header
  EXPECT_EQ(faults_.Count(Op::kTruncate), 1);
}

TEST_F(RemovalTest, TwoRemovalsOfOneNumberTakeOutNeighbours) {
  OpenWith(kFive);
  ASSERT_EQ(RemoveRecord(*handle_, 2), StatusCode::kOk);
  ASSERT_EQ(RemoveRecord(*handle_, 2), StatusCode::kOk);
  ExpectCounts(3);
  EXPECT_EQ(RecordsInFile(), (std::vector<std::string>{" 001", " 004", "*005"}));
  EXPECT_EQ(Contents().size(), kHeaderLength + 3 * kRecordLength + 1);
}

TEST_F(RemovalTest, OutOfRangeNumbersChangeNothing) {
  OpenWith(kFive);
  for (double n : {0.0, 0.5, 5.5, 6.0, -1.0}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(RemoveRecord(*handle_, n), StatusCode::kRemoveOutOfRange);
    EXPECT_EQ(LastStatus, StatusCode::kRemoveOutOfRange);
  }
  ExpectCounts(5);
  EXPECT_EQ(Contents(), original_);
  EXPECT_EQ(faults_.TotalCount(), 0);
  EXPECT_EQ(memory_.Count(), 0);
}

TEST_F(RemovalTest, AnEmptyTableRefusesEveryNumber) {
  OpenWith({});
  for (double n : {0.0, 1.0, 2.0}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(RemoveRecord(*handle_, n), StatusCode::kRemoveOutOfRange);
  }
}

TEST_F(RemovalTest, NoWorkBufferChangesNothing) {
  OpenWith(kFive);
  memory_.FailNth(1);
  EXPECT_EQ(RemoveRecord(*handle_, 2), StatusCode::kOutOfMemory);
  EXPECT_EQ(LastStatus, StatusCode::kOutOfMemory);
  ExpectCounts(5);
  EXPECT_EQ(Contents(), original_);
  EXPECT_EQ(faults_.TotalCount(), 0);
}

TEST_F(RemovalTest, AClosedHandleIsRefused) {
  OpenWith(kFive);
  handle_->State = kStateClosed;
  EXPECT_EQ(RemoveRecord(*handle_, 2), StatusCode::kTableNotOpen);
  handle_->State = kStateOpen;
  EXPECT_EQ(Contents(), original_);
}

// Removing record 2 of 5 makes reads 1..3 (records 3, 4, 5) and writes 1..3 (records 2, 3, 4),
// then write 4 (the end-of-file byte), a cut, and write 5 (the header).
TEST_F(RemovalTest, AMoveThatFailsPartWayLeavesTheRecordsMovedSoFar) {
  struct Case {
    Op op;
    int n;
    bool short_write;
  };
  std::vector<Case> cases;
  for (int n = 1; n <= 3; ++n) {
    cases.push_back({Op::kRead, n, false});
    cases.push_back({Op::kWrite, n, false});
    cases.push_back({Op::kWrite, n, true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(testing::OpName(c.op)) + " " + std::to_string(c.n) +
                 (c.short_write ? " short" : ""));
    OpenWith(kFive);
    if (c.short_write) {
      faults_.ShortNth(c.op, c.n, 2);
    } else {
      faults_.FailNth(c.op, c.n, platform::kAccessDenied);
    }
    const StatusCode expected_code =
        c.short_write ? StatusCode::kShortWrite : StatusCode::kAccessDenied;
    EXPECT_EQ(RemoveRecord(*handle_, 2), expected_code);
    EXPECT_EQ(LastStatus, expected_code);
    // Passes before the failing one moved record i+1 to i.
    std::vector<std::string> expected = kFive;
    const int moved = c.n - 1;
    for (int i = 2; i < 2 + moved; ++i) expected[i - 1] = kFive[i];
    if (c.short_write) {
      std::string& partly = expected[2 + moved - 1];
      partly = kFive[2 + moved].substr(0, 2) + partly.substr(2);
    }
    EXPECT_EQ(RecordsInFile(), expected);
    EXPECT_EQ(Contents().size(), original_.size());
    ExpectCounts(5);
  }
}

// Removing record 2 of 5 writes the end-of-file byte as write 4, then cuts; removing record 5
// positions for the byte as seek 1 and writes it as write 1.
TEST_F(RemovalTest, AFailedEndOfFileByteOrCutStopsTheRemovalWithItsCode) {
  struct Case {
    const char* what;
    double n;
    Op op;
    int nth;
    std::vector<std::string> records;  // whole records in the file afterwards
    size_t size;                       // of the file afterwards
  };
  const Case cases[] = {
      {"end-of-file byte after moves", 2, Op::kWrite, 4,
       {" 001", " 003", " 004", "*005", "*005"}, kHeaderLength + 5 * kRecordLength + 1},
      {"cut after moves", 2, Op::kTruncate, 1,
       {" 001", " 003", " 004", "*005", "\x1a" "005"}, kHeaderLength + 5 * kRecordLength + 1},
      {"positioning for the byte after the last record", 5, Op::kSeek, 1,
       {" 001", " 002", " 003", " 004", "*005"}, kHeaderLength + 5 * kRecordLength + 1},
      {"end-of-file byte in place of the last record", 5, Op::kWrite, 1,
       {" 001", " 002", " 003", " 004", "*005"}, kHeaderLength + 5 * kRecordLength + 1},
      {"cut in place of the last record", 5, Op::kTruncate, 1,
       {" 001", " 002", " 003", " 004", "\x1a" "005"}, kHeaderLength + 5 * kRecordLength + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenWith(kFive);
    faults_.FailNth(c.op, c.nth, platform::kAccessDenied);
    EXPECT_EQ(RemoveRecord(*handle_, c.n), StatusCode::kAccessDenied);
    EXPECT_EQ(LastStatus, StatusCode::kAccessDenied);
    ASSERT_TRUE(faults_.Fired());
    // The counts stay, in memory and in the file: the caller undoes what moved.
    ExpectCounts(5);
    EXPECT_EQ(Contents().size(), c.size);
    EXPECT_EQ(RecordsInFile(), c.records);
    if (c.op != Op::kTruncate) {
      EXPECT_EQ(faults_.Count(Op::kTruncate), 0);  // no cut without the byte
    }
  }
}

TEST_F(RemovalTest, AFailedHeaderWriteLowersTheCountsOnlyInMemory) {
  OpenWith(kFive);
  faults_.FailNth(Op::kWrite, 5, platform::kAccessDenied);
  EXPECT_EQ(RemoveRecord(*handle_, 2), StatusCode::kAccessDenied);
  EXPECT_EQ(LastStatus, StatusCode::kAccessDenied);
  EXPECT_EQ(handle_->RecordCount, 4.0);
  EXPECT_EQ(HeaderRecordCount(handle_->Header), 4);
  EXPECT_EQ(CountInFile(), 5);
  EXPECT_EQ(Contents().size(), kHeaderLength + 4 * kRecordLength + 1);
  // CloseTable writes the header again, since the moves set HeaderDirty.
  EXPECT_EQ(CloseTable(handle_), StatusCode::kOk);
  EXPECT_EQ(CountInFile(), 4);
}

}  // namespace
}  // namespace memopack
