// The read window of a table sweep: few, large transfers, small steps back kept inside, the
// exact read retried after a failed large one.
#include "io/read_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/window_fixture.h"

namespace memopack::testing {
namespace {

using ReadWindowTest = WindowFixture;

TEST_F(ReadWindowTest, SequentialRecordsAreReadOneWindowAtATime) {
  const std::vector<uint8_t> bytes = Pattern(3 * kSweepBufferBytes + 1000);
  auto file = OpenFile(bytes);
  ReadWindow window(*file, static_cast<int64_t>(bytes.size()), buffer_, false);
  for (int64_t offset = 100; offset + 49 <= static_cast<int64_t>(bytes.size()); offset += 49) {
    ASSERT_EQ(window.Ensure(offset, 49), StatusCode::kOk);
    ASSERT_GE(window.Available(offset), 49u);
    ASSERT_TRUE(std::equal(window.Data(offset), window.Data(offset) + 49, bytes.begin() + offset))
        << offset;
  }
  EXPECT_LE(faults_.Count(Op::kRead), 5);
}

TEST_F(ReadWindowTest, BytesAtOrPastTheEndAreNotAvailable) {
  const std::vector<uint8_t> bytes = Pattern(5000);
  auto file = OpenFile(bytes);
  ReadWindow window(*file, 5000, buffer_, true);
  EXPECT_EQ(window.Ensure(4990, 4096), StatusCode::kOk);
  EXPECT_EQ(window.Available(4990), 10u);
  EXPECT_EQ(window.Ensure(5000, 4096), StatusCode::kOk);
  EXPECT_EQ(window.Available(5000), 0u);
  EXPECT_EQ(window.Ensure(int64_t{1} << 40, 4096), StatusCode::kOk);
  EXPECT_EQ(window.Available(int64_t{1} << 40), 0u);
}

TEST_F(ReadWindowTest, SmallStepsBackStayInsideAWindowThatStepsBack) {
  const std::vector<uint8_t> bytes = Pattern(4 * kSweepBufferBytes);
  auto file = OpenFile(bytes);
  ReadWindow window(*file, static_cast<int64_t>(bytes.size()), buffer_, true);
  // A rising order with steps back of up to 20000 bytes, as interleaved memo versions give.
  int64_t offset = 0;
  for (int step = 0; offset + 4096 < static_cast<int64_t>(bytes.size()); ++step) {
    const int64_t at = step % 3 == 2 ? std::max<int64_t>(0, offset - 20000) : offset;
    ASSERT_EQ(window.Ensure(at, 4096), StatusCode::kOk);
    ASSERT_TRUE(std::equal(window.Data(at), window.Data(at) + 4096, bytes.begin() + at));
    offset += 3000;
  }
  EXPECT_LE(faults_.Count(Op::kRead), 8);
}

TEST_F(ReadWindowTest, ARisingOrderWithLongStepsBackReadsEachByteAboutOnce) {
  const std::vector<uint8_t> bytes = Pattern(8 * kSweepBufferBytes);
  auto file = OpenFile(bytes);
  CountingFile counting(*file);
  ReadWindow window(counting, static_cast<int64_t>(bytes.size()), buffer_, true);
  // Live memos interleaved with later versions of their neighbours: now and then the next one
  // lies up to 200000 bytes before the last.
  int64_t offset = 0;
  for (int step = 0; offset + 4096 < static_cast<int64_t>(bytes.size()); ++step) {
    const int64_t at = step % 5 == 4 ? std::max<int64_t>(0, offset - 200000) : offset;
    ASSERT_EQ(window.Ensure(at, 4096), StatusCode::kOk);
    ASSERT_TRUE(std::equal(window.Data(at), window.Data(at) + 4096, bytes.begin() + at));
    offset += 2500;
  }
  EXPECT_LE(counting.bytes_read, bytes.size() + bytes.size() / 4);
}

TEST_F(ReadWindowTest, AFailedLargeReadIsRetriedAsTheExactRead) {
  const std::vector<uint8_t> bytes = Pattern(100000);
  auto file = OpenFile(bytes);
  faults_.FailNth(Op::kRead, 1, platform::kGeneralFailure);
  ReadWindow window(*file, 100000, buffer_, false);
  ASSERT_EQ(window.Ensure(7000, 49), StatusCode::kOk);
  EXPECT_EQ(window.Available(7000), 49u);  // only the exact bytes came
  EXPECT_TRUE(std::equal(window.Data(7000), window.Data(7000) + 49, bytes.begin() + 7000));
  EXPECT_EQ(faults_.Count(Op::kRead), 2);
}

TEST_F(ReadWindowTest, AReadThatKeepsFailingAnswersItsCode) {
  auto file = OpenFile(Pattern(100000));
  faults_.FailNth(Op::kRead, 1, platform::kGeneralFailure, /*keep_failing=*/true);
  ReadWindow window(*file, 100000, buffer_, false);
  EXPECT_EQ(window.Ensure(7000, 49), platform::kGeneralFailure);
  EXPECT_EQ(window.Available(7000), 0u);
}

}  // namespace
}  // namespace memopack::testing
