/*
 * Checks reading and writing of whole records by number, and of single fields inside a record
 * buffer, against a small table of five records. Record tests go through an open handle to the
 * file and then compare the status, LastStatus, the buffer, CurrentRecord, HeaderDirty and the
 * file's bytes. Field tests work on a buffer in memory and take just the field layout from the
 * handle. Injected seek, read and write faults show which of these values have already changed
 * when an operation stops part way.
 */
#include "table/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table/table_fixture.h"

namespace memopack {
namespace {

using testing::Op;
using testing::RecordBuffer;
using testing::TableBytes;

constexpr size_t kRecordLength = 16;  // flag, NAME 10, CODE 4, FLAG 1
// Comes to 129, so record n starts at 129 + (n - 1) * 16; record 3, for example, starts at byte
// 161.
constexpr size_t kHeaderLength = 32 + 3 * 32 + 1;

// The first character is the deletion flag: a blank is live, '*' is marked, and the 'X' of record
// 4 stands for a flag that is neither. Record n is kRecords[n - 1].
const std::vector<std::string> kRecords = {" ALPHA     0001T", "*BETA      0002F",
                                           " GAMMA     0003T", "XDELTA     0004F",
                                           " EPSILON   0005T"};

TableBytes FiveRecords() {
  TableBytes table;
  table.Field("NAME", 'C', 10).Field("CODE", 'N', 4).Field("FLAG", 'L', 1);
  for (const std::string& r : kRecords) table.Record(r);
  return table;
}

class RecordsTest : public testing::TableFixture {
 protected:
  // A failed assertion here keeps the test body from running, so the tests can use handle_ without
  // checking it. bytes_ keeps the file as built, for comparison after an operation.
  void SetUp() override {
    bytes_ = FiveRecords().Build();
    handle_ = Open(FiveRecords());
    ASSERT_NE(handle_, nullptr);
    ASSERT_EQ(handle_->RecordCount, 5.0);
  }

  // Reads into a buffer pre-filled with 0xEE and a deletion result preset to 99.
  StatusCode Read(double n) {
    // 0xEE occurs neither in the records nor in a zeroed buffer, so an untouched buffer, a cleared
    // one and a partly filled one can be told apart.
    buffer_.assign(kRecordLength, 0xEE);
    deletion_ = 99;
    return ReadRecord(*handle_, n, buffer_, deletion_);
  }

  std::string BufferText() const { return std::string(buffer_.begin(), buffer_.end()); }
  // Gives an empty string when the file ends before record n is complete, so a comparison fails
  // instead of reading past the vector.
  std::string RecordInFile(int n) const {
    const std::vector<uint8_t> bytes = Contents();
    const size_t at = kHeaderLength + (n - 1) * kRecordLength;
    if (bytes.size() < at + kRecordLength) return "";
    return std::string(bytes.begin() + at, bytes.begin() + at + kRecordLength);
  }

  std::vector<uint8_t> bytes_;
  std::unique_ptr<TableHandle> handle_;
  std::vector<uint8_t> buffer_;
  int16_t deletion_ = 0;
};

TEST_F(RecordsTest, ReadsEveryRecordWithItsDeletionResult) {
  // An unknown flag is no error: record 4 is read with kOk and its bytes arrive unchanged.
  const int16_t kDeletion[] = {kRecordLive, kRecordMarked, kRecordLive, kRecordUnknown,
                               kRecordLive};
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(Read(n), StatusCode::kOk);
    EXPECT_EQ(LastStatus, StatusCode::kOk);
    EXPECT_EQ(BufferText(), kRecords[n - 1]);
    EXPECT_EQ(deletion_, kDeletion[n - 1]);
    EXPECT_EQ(handle_->CurrentRecord, n);
  }
  // Reading must leave the file alone and must not mark the header for rewriting.
  EXPECT_EQ(Contents(), bytes_);
  EXPECT_EQ(handle_->HeaderDirty, 0);
}

TEST_F(RecordsTest, ReadOutsideTheRangeGivesAZeroBufferAndLeavesCurrentRecord) {
  ASSERT_EQ(Read(2), StatusCode::kOk);
  // Record numbers are doubles and are checked before any rounding: 0.999 does not become 1, and
  // 5.5 is refused although its whole part, 5, exists.
  for (double n : {0.0, 0.999, 5.5, 6.0, -1.0, 1e12}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Read(n), StatusCode::kRecordOutOfRange);
    EXPECT_EQ(LastStatus, StatusCode::kRecordOutOfRange);
    EXPECT_EQ(buffer_, std::vector<uint8_t>(kRecordLength, 0));
    EXPECT_EQ(deletion_, kRecordUnknown);
    // Still 2 from the successful read above, since the range check comes before CurrentRecord is
    // set.
    EXPECT_EQ(handle_->CurrentRecord, 2.0);
  }
}

TEST_F(RecordsTest, ReadFailuresLeaveTheDocumentedBuffer) {
  struct Case {
    const char* what;
    Op op;
    bool short_transfer;
    platform::Error error;
    StatusCode status;
    std::string buffer;  // expected contents
    int16_t deletion;
  };
  const std::string zeros(kRecordLength, '\0');
  // In the short read five bytes arrive. The rest of the buffer is zero, not 0xEE, and the
  // deletion result is still taken from the '*' that did arrive.
  const Case kCases[] = {
      {"seek refused", Op::kSeek, false, platform::kGeneralFailure, StatusCode::kGeneralFailure,
       zeros, kRecordUnknown},
      {"read refused", Op::kRead, false, platform::kAccessDenied, StatusCode::kAccessDenied, zeros,
       kRecordUnknown},
      {"short read", Op::kRead, true, platform::kOk, StatusCode::kShortRead,
       std::string("*BETA") + std::string(kRecordLength - 5, '\0'), kRecordMarked},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Puts CurrentRecord at 1, so that its change to 2 in the failing read can be seen.
    ASSERT_EQ(Read(1), StatusCode::kOk);
    // Comes after the read of record 1, so that the fault hits the operations made for record 2.
    faults_.Reset();
    if (c.short_transfer) {
      faults_.ShortNth(c.op, 1, 5);
    } else {
      faults_.FailNth(c.op, 1, c.error);
    }
    EXPECT_EQ(Read(2), c.status);
    EXPECT_EQ(LastStatus, c.status);
    EXPECT_EQ(BufferText(), c.buffer);
    EXPECT_EQ(deletion_, c.deletion);
    EXPECT_EQ(handle_->CurrentRecord, 2.0);  // set before the seek
  }
}

TEST_F(RecordsTest, ARecordPartlyPastTheEndOfTheFileReadsShort) {
  std::vector<uint8_t> cut = bytes_;
  // The file now ends at byte 129 + 64 + 7 = 200. The handle still counts five records, so number
  // 5 passes the range check and the shortage shows in the read itself.
  cut.resize(kHeaderLength + 4 * kRecordLength + 7);  // record 5 has only 7 bytes
  Put(cut);
  EXPECT_EQ(Read(5), StatusCode::kShortRead);
  EXPECT_EQ(BufferText(), std::string(" EPSILO") + std::string(kRecordLength - 7, '\0'));
  EXPECT_EQ(deletion_, kRecordLive);
}

TEST_F(RecordsTest, ClosedHandleOrShortBufferTouchesNothing) {
  // One byte too short for a record. Both calls refuse it before they reach the file, and the read
  // does not even clear it.
  std::vector<uint8_t> small(kRecordLength - 1, 0xEE);
  int16_t deletion = 99;
  EXPECT_EQ(ReadRecord(*handle_, 1, small, deletion), StatusCode::kMalformedTable);
  EXPECT_EQ(LastStatus, StatusCode::kMalformedTable);
  EXPECT_EQ(small, std::vector<uint8_t>(kRecordLength - 1, 0xEE));
  EXPECT_EQ(WriteRecord(*handle_, 1, small), StatusCode::kMalformedTable);

  handle_->State = kStateClosed;
  EXPECT_EQ(Read(1), StatusCode::kTableNotOpen);
  EXPECT_EQ(LastStatus, StatusCode::kTableNotOpen);
  EXPECT_EQ(buffer_, std::vector<uint8_t>(kRecordLength, 0xEE));
  EXPECT_EQ(deletion_, 99);
  EXPECT_EQ(WriteRecord(*handle_, 1, buffer_), StatusCode::kTableNotOpen);
  EXPECT_EQ(handle_->CurrentRecord, 0.0);
  EXPECT_EQ(handle_->HeaderDirty, 0);
  // Covers the calls with the short buffer as well as those on the closed handle: none of them got
  // as far as a file operation.
  EXPECT_EQ(faults_.TotalCount(), 0);
  handle_->State = kStateOpen;
  EXPECT_EQ(Contents(), bytes_);
}

TEST_F(RecordsTest, WriteReplacesExactlyOneRecordAndRaisesNoCount) {
  const std::vector<uint8_t> record = RecordBuffer("*CHANGED   9999F", kRecordLength);
  EXPECT_EQ(WriteRecord(*handle_, 3, record), StatusCode::kOk);
  EXPECT_EQ(LastStatus, StatusCode::kOk);
  std::vector<uint8_t> expected = bytes_;
  // Record 3 takes up bytes 161 to 176; everything around it must stay as built.
  std::copy(record.begin(), record.end(), expected.begin() + kHeaderLength + 2 * kRecordLength);
  EXPECT_EQ(Contents(), expected);
  EXPECT_EQ(handle_->CurrentRecord, 3.0);
  // Set although the record count has not changed: replacing a record is enough to mark the header
  // for rewriting.
  EXPECT_EQ(handle_->HeaderDirty, 1);
  EXPECT_EQ(handle_->RecordCount, 5.0);
  EXPECT_EQ(HeaderRecordCount(handle_->Header), 5);
}

// Record 6 starts at 129 + 5 * 16 = 209, exactly where the end-of-file byte stood. WriteRecord
// neither puts a new one behind the record nor raises the count, so both are left to the caller.
TEST_F(RecordsTest, WriteOfRecordCountPlusOneGoesOverTheEndOfFileByte) {
  const std::vector<uint8_t> record = RecordBuffer(" ZETA      0006T", kRecordLength);
  EXPECT_EQ(WriteRecord(*handle_, 6, record), StatusCode::kOk);
  std::vector<uint8_t> expected = bytes_;
  expected.pop_back();  // the 0x1A
  expected.insert(expected.end(), record.begin(), record.end());
  EXPECT_EQ(Contents(), expected);
  EXPECT_EQ(handle_->RecordCount, 5.0);
  EXPECT_EQ(HeaderRecordCount(handle_->Header), 5);
  EXPECT_EQ(handle_->CurrentRecord, 6.0);
}

TEST_F(RecordsTest, WriteOutsideTheRangeChangesNothing) {
  const std::vector<uint8_t> record = RecordBuffer(" X", kRecordLength);
  // The range for writing reaches one further than for reading, up to 6, but 6.2 is already
  // outside it.
  for (double n : {0.0, 0.99, 6.2, 7.0, -3.0}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(WriteRecord(*handle_, n, record), StatusCode::kRecordOutOfRange);
    EXPECT_EQ(LastStatus, StatusCode::kRecordOutOfRange);
  }
  EXPECT_EQ(Contents(), bytes_);
  EXPECT_EQ(handle_->CurrentRecord, 0.0);
  EXPECT_EQ(handle_->HeaderDirty, 0);
  EXPECT_EQ(faults_.TotalCount(), 0);
}

// A refused seek leaves the handle as it was. Once the seek has succeeded, CurrentRecord and
// HeaderDirty are set even if the write then fails, because part of the record may have reached
// the file.
TEST_F(RecordsTest, WriteFailuresSetCurrentRecordAndHeaderDirtyOnlyPastTheSeek) {
  struct Case {
    const char* what;
    Op op;
    bool short_transfer;
    platform::Error error;
    StatusCode status;
    bool moved;    // CurrentRecord and HeaderDirty set
    size_t bytes;  // bytes of the new record that reach the file
  };
  const Case kCases[] = {
      {"seek refused", Op::kSeek, false, platform::kGeneralFailure, StatusCode::kGeneralFailure,
       false, 0},
      {"write refused", Op::kWrite, false, platform::kAccessDenied, StatusCode::kAccessDenied, true,
       0},
      {"short write", Op::kWrite, true, platform::kOk, StatusCode::kShortWrite, true, 6},
  };
  const std::vector<uint8_t> record = RecordBuffer("*REPLACED  7777T", kRecordLength);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // The short write damages record 4 and changes the handle, so each case starts with a restored
    // file and a new handle.
    Put(bytes_);
    handle_ = Open(FiveRecords());
    ASSERT_EQ(Read(1), StatusCode::kOk);
    faults_.Reset();
    if (c.short_transfer) {
      faults_.ShortNth(c.op, 1, c.bytes);
    } else {
      faults_.FailNth(c.op, 1, c.error);
    }
    EXPECT_EQ(WriteRecord(*handle_, 4, record), c.status);
    EXPECT_EQ(LastStatus, c.status);
    EXPECT_EQ(handle_->CurrentRecord, c.moved ? 4.0 : 1.0);
    EXPECT_EQ(handle_->HeaderDirty, c.moved ? 1 : 0);
    // The new bytes that arrived, followed by the rest of the old record. With six bytes written
    // this is "*REPLA" and then "     0004F"; with none it is the old record.
    const std::string expected =
        std::string(record.begin(), record.begin() + c.bytes) + kRecords[3].substr(c.bytes);
    EXPECT_EQ(RecordInFile(4), expected);
  }
}

class FieldsTest : public RecordsTest {
 protected:
  // NAME takes bytes 1 to 10, CODE bytes 11 to 14 and FLAG byte 15, behind the deletion flag at
  // byte 0.
  std::vector<uint8_t> record_ = RecordBuffer(" AB        0042T", kRecordLength);
};

TEST_F(FieldsTest, GetFieldGivesTheWholeFieldUnchanged) {
  struct Case {
    const char* name;
    StatusCode code;
    char type;
    std::string value;
  };
  // Lookup ignores case and cuts the name to ten characters, but a mere beginning such as NAM does
  // not match NAME. Trailing blanks stay in the value, and an unknown name leaves both type and
  // value as they were.
  const Case kCases[] = {
      {"NAME", StatusCode::kOk, 'C', "AB        "},
      {"name", StatusCode::kOk, 'C', "AB        "},
      {"CODE", StatusCode::kOk, 'N', "0042"},
      {"FLAG", StatusCode::kOk, 'L', "T"},
      {"FLAGXXXXXXFLAG", StatusCode::kNotFound, '?', "untouched"},  // looked up as FLAGXXXXXX
      {"NAM", StatusCode::kNotFound, '?', "untouched"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    char type = '?';
    std::string value = "untouched";
    EXPECT_EQ(GetField(*handle_, c.name, record_, type, value), c.code);
    EXPECT_EQ(LastStatus, c.code);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(value, c.value);
  }
}

// The deletion flag lies outside the fields, and GetField does not refuse a record because of it.
TEST_F(FieldsTest, GetFieldOfAMarkedRecordWorksLikeAnyOther) {
  ASSERT_EQ(Read(2), StatusCode::kOk);
  ASSERT_EQ(deletion_, kRecordMarked);
  char type = 0;
  std::string value;
  EXPECT_EQ(GetField(*handle_, "NAME", buffer_, type, value), StatusCode::kOk);
  EXPECT_EQ(value, "BETA      ");
}

TEST_F(FieldsTest, PutFieldFillsCutsAndPadsInsideTheField) {
  struct Case {
    const char* name;
    std::string value;
    std::string record;
  };
  // Values start at the left of the field whatever its type, so "7" in the numeric CODE becomes "7
  // ". Sixteen letters for NAME are cut to ten and do not run into CODE.
  const Case kCases[] = {
      {"NAME", "", "           0042T"},
      {"NAME", "XYZ", " XYZ       0042T"},
      {"NAME", "ABCDEFGHIJKLMNOP", " ABCDEFGHIJ0042T"},
      {"code", "7", " AB        7   T"},
      {"FLAG", "FALSE", " AB        0042F"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    // A new copy for each case, so that one replacement does not show up in the next.
    std::vector<uint8_t> record = record_;
    char type = '?';
    EXPECT_EQ(PutField(*handle_, c.name, record, c.value, type), StatusCode::kOk);
    EXPECT_EQ(LastStatus, StatusCode::kOk);
    EXPECT_EQ(std::string(record.begin(), record.end()), c.record);
  }
  EXPECT_EQ(Contents(), bytes_);  // only the buffer changes
}

TEST_F(FieldsTest, PutFieldOfAnUnknownNameChangesNothing) {
  std::vector<uint8_t> record = record_;
  char type = '?';
  // Preset so that the kNotFound seen below must come from this call.
  LastStatus = StatusCode::kOk;
  EXPECT_EQ(PutField(*handle_, "NAMEX", record, "value", type), StatusCode::kNotFound);
  EXPECT_EQ(LastStatus, StatusCode::kNotFound);
  EXPECT_EQ(record, record_);
  EXPECT_EQ(type, '?');
}

TEST_F(FieldsTest, AFieldOutsideTheBufferIsRefused) {
  // The flag and NAME fill exactly 1 + 10 = 11 bytes; CODE would need bytes 11 to 14.
  std::vector<uint8_t> small(11, ' ');  // NAME fits, CODE does not
  char type = '?';
  std::string value = "untouched";
  EXPECT_EQ(GetField(*handle_, "NAME", small, type, value), StatusCode::kOk);
  // The successful lookup of NAME changed both results, so they are preset again before the
  // refused calls.
  type = '?';
  value = "untouched";
  EXPECT_EQ(GetField(*handle_, "CODE", small, type, value), StatusCode::kMalformedTable);
  EXPECT_EQ(value, "untouched");
  EXPECT_EQ(PutField(*handle_, "CODE", small, "1", type), StatusCode::kMalformedTable);
  EXPECT_EQ(small, std::vector<uint8_t>(11, ' '));
  EXPECT_EQ(type, '?');
}

// Built on TableFixture directly, because the SetUp of RecordsTest would open the table of five
// records.
class EmptyFieldTest : public testing::TableFixture {};

// A field of length zero takes no room, so ONE starts right behind the flag. "abc" is cut to
// nothing and must not overwrite the "1" of ONE.
TEST_F(EmptyFieldTest, AFieldOfLengthZeroGivesTheEmptyString) {
  auto handle = Open(TableBytes().Field("NOTHING", 'C', 0).Field("ONE", 'C', 1).Record(" 1"));
  ASSERT_NE(handle, nullptr);
  std::vector<uint8_t> record = RecordBuffer(" 1", 2);
  char type = 0;
  std::string value = "x";
  EXPECT_EQ(GetField(*handle, "NOTHING", record, type, value), StatusCode::kOk);
  EXPECT_EQ(value, "");
  EXPECT_EQ(PutField(*handle, "NOTHING", record, "abc", type), StatusCode::kOk);
  EXPECT_EQ(record, RecordBuffer(" 1", 2));
}

}  // namespace
}  // namespace memopack
