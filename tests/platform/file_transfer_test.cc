// The helpers every room shares below its formats: the little-endian coder, the name matcher and
// the positioned transfers.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/coding.h"
#include "platform/dos_names.h"
#include "platform/file.h"
#include "support/fault_file_system.h"
#include "support/memory_file_system.h"

namespace memopack::testing {
namespace {

// Every byte differs, so a swapped pair shows up. The top bytes 0xF4 and 0xF8 have their high bit
// set, which would expose sign extension while decoding.
TEST(CodingTest, EachWidthIsLittleEndianAndComesBackAsItWent) {
  std::array<uint8_t, 8> bytes{};
  EncodeFixed16(bytes.data(), 0x0201);
  EXPECT_EQ(bytes[0], 0x01);
  EXPECT_EQ(bytes[1], 0x02);
  EXPECT_EQ(DecodeFixed16(bytes.data()), 0x0201);
  EncodeFixed32(bytes.data(), 0xF4030201u);
  EXPECT_EQ((std::array<uint8_t, 4>{bytes[0], bytes[1], bytes[2], bytes[3]}),
            (std::array<uint8_t, 4>{0x01, 0x02, 0x03, 0xF4}));
  EXPECT_EQ(DecodeFixed32(bytes.data()), 0xF4030201u);
  EncodeFixed64(bytes.data(), 0xF807060504030201ull);
  EXPECT_EQ(bytes[7], 0xF8);
  EXPECT_EQ(DecodeFixed64(bytes.data()), 0xF807060504030201ull);
}

// A trailing space counts as a difference. The bytes 0xC4 and 0xE4 are 0x20 apart, just like 'A'
// and 'a', but are not ASCII letters and must not be folded together.
TEST(SameNameIgnoringCaseTest, OnlyTheCaseOfLettersMayDiffer) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {{"Q5MEMO.DBT", "q5memo.dbt", true}, {"Temp.DBT", "TEMP.dbt", true},
               {"Q5MEMO.DBT", "Q5MEMO.DBT ", false}, {"Q5MEMO.DBT", "Q5MEMO.BAK", false},
               {"", "", true}, {"\xC4.DBF", "\xE4.DBF", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(platform::SameNameIgnoringCase(c.a, c.b), c.same);
  }
}

class TransferAtTest : public ::testing::Test {
 protected:
  void SetUp() override { memory_.SetContents("a.dbf", {'a', 'b', 'c', 'd', 'e', 'f'}); }
  // Opened through the fault double so that a test can refuse the seek inside a transfer; contents
  // are checked in memory_ directly.
  std::unique_ptr<platform::File> Open() {
    std::unique_ptr<platform::File> file;
    EXPECT_EQ(faults_.Open("a.dbf", &file), platform::kOk);
    return file;
  }

  // Declared first because faults_ is built on its address.
  MemoryFileSystem memory_;
  FaultFileSystem faults_{&memory_};
};

// The read at 3 leaves the position at 5, yet the write lands at 1, so each helper must do its own
// positioning.
TEST_F(TransferAtTest, ReadsAndWritesAtTheOffsetWhateverThePositionWas) {
  auto file = Open();
  std::array<uint8_t, 2> two{};
  size_t done = 9;
  EXPECT_EQ(platform::ReadAt(*file, 3, two.data(), two.size(), &done), platform::kOk);
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(two, (std::array<uint8_t, 2>{'d', 'e'}));
  EXPECT_EQ(platform::WriteAt(*file, 1, "XY", 2), platform::kOk);
  EXPECT_EQ(memory_.Contents("a.dbf"), (std::vector<uint8_t>{'a', 'X', 'Y', 'd', 'e', 'f'}));
}

// Four bytes from offset 4 of six leave two to deliver, 'e' and 'f', and the error is returned
// along with them.
TEST_F(TransferAtTest, TheEndOfTheFileIsAShortReadWithTheBytesBeforeIt) {
  auto file = Open();
  std::array<uint8_t, 4> four{};
  size_t done = 0;
  EXPECT_EQ(platform::ReadAt(*file, 4, four.data(), four.size(), &done), platform::kShortRead);
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(four[1], 'f');
}

// If the seek error were ignored, the transfer would go on at the old position, so both helpers
// must stop and hand that error back.
TEST_F(TransferAtTest, ARefusedPositioningTransfersNothing) {
  auto file = Open();
  faults_.FailNth(Op::kSeek, 1, platform::kAccessDenied);
  std::array<uint8_t, 2> two{};
  size_t done = 9;
  EXPECT_EQ(platform::ReadAt(*file, 0, two.data(), two.size(), &done), platform::kAccessDenied);
  // The earlier 9 has to be cleared, or a caller would count bytes that were never read.
  EXPECT_EQ(done, 0u);
  // ReadAt used up seek 1, so the one made by WriteAt is number 2.
  faults_.FailNth(Op::kSeek, 2, platform::kGeneralFailure);  // the calls are counted from the start
  EXPECT_EQ(platform::WriteAt(*file, 0, "XY", 2), platform::kGeneralFailure);
  EXPECT_EQ(memory_.Contents("a.dbf"), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f'}));
}

}  // namespace
}  // namespace memopack::testing
