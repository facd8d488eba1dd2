// The sequential writer: appends gathered into transfers of a whole buffer, zero padding, and a
// failed write that stops the writer.
#include "io/sequential_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/window_fixture.h"

namespace memopack::testing {
namespace {

using SequentialWriterTest = WindowFixture;

TEST_F(SequentialWriterTest, WritesAreGatheredIntoTransfersOfAWholeBuffer) {
  auto file = OpenFile({});
  CountingFile logging(*file);
  SequentialWriter writer(logging, buffer_);
  writer.StartAt(512);
  const std::vector<uint8_t> bytes = Pattern(2 * kSweepBufferBytes + 300);
  for (size_t at = 0; at < bytes.size(); at += 49) {
    ASSERT_EQ(writer.Append(bytes.data() + at, std::min<size_t>(49, bytes.size() - at)),
              StatusCode::kOk);
  }
  ASSERT_EQ(writer.PadTo(writer.position() + 10), StatusCode::kOk);
  ASSERT_EQ(writer.Flush(), StatusCode::kOk);

  ASSERT_EQ(logging.writes.size(), 3u);
  EXPECT_EQ(logging.writes[0].offset, 512);
  EXPECT_EQ(logging.writes[0].length, kSweepBufferBytes);
  EXPECT_EQ(logging.writes[1].offset, 512 + static_cast<int64_t>(kSweepBufferBytes));
  EXPECT_EQ(logging.writes[2].offset, 512 + 2 * static_cast<int64_t>(kSweepBufferBytes));
  EXPECT_EQ(logging.writes[2].length, 310u);
  EXPECT_EQ(faults_.Count(Op::kWrite), 3);
  std::vector<uint8_t> expected(512, 0);
  expected.insert(expected.end(), bytes.begin(), bytes.end());
  expected.resize(expected.size() + 10, 0);
  EXPECT_TRUE(files_.Contents("DATA.BIN") == expected);
}

TEST_F(SequentialWriterTest, PaddingFillsTheGapWithZerosAndNeverStepsBack) {
  auto file = OpenFile(std::vector<uint8_t>(20, 0xEE));
  SequentialWriter writer(*file, buffer_);
  writer.StartAt(4);
  const std::vector<uint8_t> bytes = {1, 2, 3};
  ASSERT_EQ(writer.Append(bytes.data(), bytes.size()), StatusCode::kOk);
  ASSERT_EQ(writer.PadTo(12), StatusCode::kOk);
  ASSERT_EQ(writer.PadTo(5), StatusCode::kOk);  // already past it: nothing
  EXPECT_EQ(writer.position(), 12);
  ASSERT_EQ(writer.Flush(), StatusCode::kOk);
  std::vector<uint8_t> expected(20, 0xEE);
  std::fill(expected.begin() + 4, expected.begin() + 12, uint8_t{0});
  std::copy(bytes.begin(), bytes.end(), expected.begin() + 4);
  EXPECT_TRUE(files_.Contents("DATA.BIN") == expected);
}

TEST_F(SequentialWriterTest, NothingGatheredWritesNothing) {
  auto file = OpenFile(Pattern(10));
  SequentialWriter writer(*file, buffer_);
  writer.StartAt(3);
  EXPECT_EQ(writer.Flush(), StatusCode::kOk);
  EXPECT_EQ(faults_.Count(Op::kWrite) + faults_.Count(Op::kSeek), 0);
}

TEST_F(SequentialWriterTest, AFailedWriteStopsTheWriter) {
  struct Case {
    const char* name;
    Op op;
    StatusCode code;
    int writes;  // transfers that reached the file
  };
  for (const Case& c : {Case{"short write", Op::kWrite, StatusCode::kShortWrite, 1},
                        Case{"refused positioning", Op::kSeek,
                             platform::kGeneralFailure, 0}}) {
    SCOPED_TRACE(c.name);
    auto file = OpenFile({});
    SequentialWriter writer(*file, buffer_);
    writer.StartAt(0);
    if (c.op == Op::kWrite) {
      faults_.ShortNth(Op::kWrite, 1, 10);
    } else {
      faults_.FailNth(Op::kSeek, 1, platform::kGeneralFailure);
    }
    const std::vector<uint8_t> bytes = Pattern(100);
    ASSERT_EQ(writer.Append(bytes.data(), bytes.size()), StatusCode::kOk);  // only gathered
    LastStatus = StatusCode::kOk;
    EXPECT_EQ(writer.Flush(), c.code);
    EXPECT_EQ(LastStatus, c.code);
    EXPECT_EQ(writer.Append(bytes.data(), 1), c.code);
    EXPECT_EQ(writer.Flush(), c.code);
    EXPECT_EQ(faults_.Count(Op::kWrite), c.writes);
  }
}

}  // namespace
}  // namespace memopack::testing
