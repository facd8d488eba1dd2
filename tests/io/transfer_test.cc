// The positioned transfers that the table and memo rooms make through the io room: each positions
// the file first, whatever its position was, and a refused positioning transfers nothing.
#include "io/transfer.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "support/fault_file_system.h"
#include "support/memory_file_system.h"

namespace memopack::testing {
namespace {

class TransferAtTest : public ::testing::Test {
 protected:
  void SetUp() override { memory_.SetContents("a.dbf", {'a', 'b', 'c', 'd', 'e', 'f'}); }
  std::unique_ptr<platform::File> Open() {
    std::unique_ptr<platform::File> file;
    EXPECT_EQ(faults_.Open("a.dbf", &file), platform::kOk);
    return file;
  }

  MemoryFileSystem memory_;
  FaultFileSystem faults_{&memory_};
};

TEST_F(TransferAtTest, ReadsAndWritesAtTheOffsetWhateverThePositionWas) {
  auto file = Open();
  std::array<uint8_t, 2> two{};
  size_t done = 9;
  EXPECT_EQ(io::ReadAt(*file, 3, two.data(), two.size(), &done), platform::kOk);
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(two, (std::array<uint8_t, 2>{'d', 'e'}));
  EXPECT_EQ(io::WriteAt(*file, 1, "XY", 2), platform::kOk);
  EXPECT_EQ(memory_.Contents("a.dbf"), (std::vector<uint8_t>{'a', 'X', 'Y', 'd', 'e', 'f'}));
}

TEST_F(TransferAtTest, TheEndOfTheFileIsAShortReadWithTheBytesBeforeIt) {
  auto file = Open();
  std::array<uint8_t, 4> four{};
  size_t done = 0;
  EXPECT_EQ(io::ReadAt(*file, 4, four.data(), four.size(), &done), platform::kShortRead);
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(four[1], 'f');
}

TEST_F(TransferAtTest, ARefusedPositioningTransfersNothing) {
  auto file = Open();
  faults_.FailNth(Op::kSeek, 1, platform::kAccessDenied);
  std::array<uint8_t, 2> two{};
  size_t done = 9;
  EXPECT_EQ(io::ReadAt(*file, 0, two.data(), two.size(), &done), platform::kAccessDenied);
  EXPECT_EQ(done, 0u);
  faults_.FailNth(Op::kSeek, 2, platform::kGeneralFailure);  // the calls are counted from the start
  EXPECT_EQ(io::WriteAt(*file, 0, "XY", 2), platform::kGeneralFailure);
  EXPECT_EQ(memory_.Contents("a.dbf"), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f'}));
}

}  // namespace
}  // namespace memopack::testing
