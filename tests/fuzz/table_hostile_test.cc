// Tables whose headers claim far more than their files hold: the library never allocates what
// a header claims, and its work stays bounded by the file's real size.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/allocation_watch.h"
#include "fuzz/synthetic_files.h"
#include "platform/env.h"
#include "support/budget_memory.h"
#include "support/dbase_bytes.h"
#include "support/fault_file_system.h"
#include "support/memory_file_system.h"
#include "table/table.h"

namespace memopack::testing {
namespace {

constexpr size_t kSmallAllocation = 64 * 1024;  // far above any buffer a table operation needs
constexpr int32_t kTwoBillion = 2000000000;

// Header with the given count and lengths, then one "C" field A of `field_length` bytes (none
// when 0), the 0x0D, and the records.
Bytes Table(int32_t count, uint16_t record_length, uint8_t field_length,
            const std::vector<std::string>& records) {
  const uint16_t header_length = field_length > 0 ? 65 : 33;
  Bytes bytes(32, 0);
  bytes[0] = 0x03;
  PutLong(bytes, 4, count);
  PutShort(bytes, 8, header_length);
  PutShort(bytes, 10, record_length);
  if (field_length > 0) {
    Bytes entry(32, 0);
    entry[0] = 'A';
    entry[11] = 'C';
    entry[16] = field_length;
    bytes.insert(bytes.end(), entry.begin(), entry.end());
  }
  bytes.push_back(0x0D);
  for (const std::string& record : records) bytes.insert(bytes.end(), record.begin(), record.end());
  return bytes;
}

class TableHostileTest : public ::testing::Test {
 protected:
  TableHostileTest() : faults_(&files_), env_(&faults_, &memory_) {}

  std::unique_ptr<TableHandle> Open(const Bytes& bytes) {
    files_.SetContents("T.DBF", bytes);
    std::unique_ptr<TableHandle> handle;
    EXPECT_EQ(OpenTable("T.DBF", 0, handle), StatusCode::kOk);
    faults_.Reset();
    return handle;
  }

  MemoryFileSystem files_;
  FaultFileSystem faults_;
  BudgetMemory memory_;
  platform::ScopedEnv env_;
};

TEST_F(TableHostileTest, ARecordCountOfTwoBillionOverTwoRecords) {
  AllocationWatch watch;
  std::unique_ptr<TableHandle> table = Open(Table(kTwoBillion, 3, 2, {" ab", " cd"}));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->RecordCount, kTwoBillion);

  std::vector<uint8_t> buffer(3);
  int16_t deletion = 0;
  // Record two billion lies past 2^31 bytes: refused like a seek, nothing read.
  EXPECT_EQ(ReadRecord(*table, kTwoBillion, buffer, deletion), StatusCode::kGeneralFailure);
  EXPECT_EQ(ReadRecord(*table, 3, buffer, deletion), StatusCode::kShortRead);

  // The removal moves record 2 down and stops at the end of the file: counts unchanged.
  EXPECT_EQ(RemoveRecord(*table, 1), StatusCode::kShortRead);
  EXPECT_EQ(table->RecordCount, kTwoBillion);
  EXPECT_EQ(faults_.Count(Op::kRead), 3);  // record 3 alone, then records 2 and 3
  EXPECT_EQ(CloseTable(table), StatusCode::kOk);
  EXPECT_LT(watch.Largest(), kSmallAllocation);
  const Bytes expected = Table(kTwoBillion, 3, 2, {" cd", " cd"});
  EXPECT_EQ(files_.Contents("T.DBF"), expected);
}

TEST_F(TableHostileTest, RemovingFromTwoBillionEmptyRecordsMakesOneMove) {
  // Records of length 0 all stand at the header length; every read of one succeeds.
  std::unique_ptr<TableHandle> table = Open(Table(kTwoBillion, 0, 0, {}));
  ASSERT_NE(table, nullptr);
  faults_.FailNth(Op::kRead, 100, platform::kGeneralFailure);  // a loop over the count fails here
  AllocationWatch watch;
  EXPECT_EQ(RemoveRecord(*table, 1), StatusCode::kOk);
  EXPECT_LE(faults_.Count(Op::kRead), 1);
  EXPECT_EQ(table->RecordCount, kTwoBillion - 1);
  EXPECT_EQ(table->CurrentRecord, kTwoBillion - 1);
  EXPECT_EQ(table->HeaderDirty, 1);
  EXPECT_EQ(CloseTable(table), StatusCode::kOk);
  EXPECT_LT(watch.Largest(), kSmallAllocation);

  Bytes expected = Table(kTwoBillion - 1, 0, 0, {});
  expected.push_back(0x1A);  // the end-of-file byte after the (empty) new last record
  EXPECT_EQ(files_.Contents("T.DBF"), expected);
}

TEST_F(TableHostileTest, RecordsInsideTheHeaderAreRefused) {
  struct Case {
    const char* what;
    uint16_t header_length;
    uint16_t record_length;
    int32_t count;
    StatusCode code;
  };
  const Case kCases[] = {
      {"header length 0, records of 10", 0, 10, 3, StatusCode::kMalformedTable},
      {"header length 31, records of 1", 31, 1, 1, StatusCode::kMalformedTable},
      {"header length 32", 32, 10, 3, StatusCode::kOk},
      {"no records counted", 0, 10, 0, StatusCode::kOk},
      {"a negative count", 0, 10, -5, StatusCode::kMalformedTable},
      {"a negative count over a whole header", 32, 10, -5, StatusCode::kMalformedTable},
      {"records of length 0", 0, 0, 3, StatusCode::kOk},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Bytes bytes(32, 0);
    bytes[0] = 0x03;
    PutLong(bytes, 4, c.count);
    PutShort(bytes, 8, c.header_length);
    PutShort(bytes, 10, c.record_length);
    bytes.push_back(0x0D);
    bytes.insert(bytes.end(), 30, 'A');
    files_.SetContents("T.DBF", bytes);
    std::unique_ptr<TableHandle> table;
    EXPECT_EQ(OpenTable("T.DBF", 0, table), c.code);
    EXPECT_EQ(table != nullptr, c.code == StatusCode::kOk);
    EXPECT_EQ(files_.Contents("T.DBF"), bytes);
  }
}

TEST(TableHostileDescriptorsTest, ADescriptorAreaWithoutItsEndMarkIsReadNoFurtherThanTheLimit) {
  // 64 MiB of well-formed descriptor entries and never a 0x0D.
  constexpr int64_t kSize = int64_t{64} << 20;
  SyntheticFileSystem files;
  files.Add("T.DBF", kSize, [](int64_t at) -> uint8_t {
    if (at < 32) {
      const uint8_t header[12] = {0x03, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x7F, 0xC8, 0};
      return at < 12 ? header[at] : 0;
    }
    const int64_t entry = (at - 32) / 32;
    switch ((at - 32) % 32) {
      case 0:
        return 'F';
      case 1:
        return static_cast<uint8_t>('0' + entry / 1000 % 10);
      case 2:
        return static_cast<uint8_t>('0' + entry / 100 % 10);
      case 3:
        return static_cast<uint8_t>('0' + entry / 10 % 10);
      case 4:
        return static_cast<uint8_t>('0' + entry % 10);
      case 11:
        return 'C';
      case 16:
        return 1;
      default:
        return 0;
    }
  });
  BudgetMemory memory;
  platform::ScopedEnv env(&files, &memory);
  AllocationWatch watch;
  std::unique_ptr<TableHandle> table;
  EXPECT_EQ(OpenTable("T.DBF", 0, table), StatusCode::kBeyondDirectory);
  EXPECT_EQ(table, nullptr);
  // The header, then at most one entry past the 127 that the directory holds.
  EXPECT_LE(files.State("T.DBF").bytes_read, 32 + 32 * 128);
  EXPECT_LT(watch.Largest(), kSmallAllocation);
}

}  // namespace
}  // namespace memopack::testing
