// The memo window: the old memo file read about once, in large pieces, whatever the order of the
// memos asked for; memos far from the sweep read exactly into the side buffer; announcements of
// the memos away from the sweep only.
#include "memo/memo_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/window_fixture.h"

namespace memopack::testing {
namespace {

// The memo window, with buffers of the sizes a pass gives it; the file is read through a file
// that sums and logs what it is asked for.
class MemoWindowTest : public WindowFixture {
 protected:
  struct Hinted {
    int64_t offset;
    int64_t length;
  };
  class LoggingFile : public CountingFile {
   public:
    explicit LoggingFile(platform::File& base) : CountingFile(base) {}
    platform::Error Read(void* buffer, size_t n, size_t* done) override {
      read_sizes.push_back(n);
      return CountingFile::Read(buffer, n, done);
    }
    void WillNeed(int64_t offset, int64_t length) override { hints.push_back({offset, length}); }
    std::vector<size_t> read_sizes;
    std::vector<Hinted> hints;
  };

  // Asks for n bytes at the offset and checks that they are the file's.
  void ExpectServed(MemoWindow& reader, int64_t offset, size_t n) {
    ASSERT_EQ(reader.Ensure(offset, n), StatusCode::kOk) << offset;
    const size_t expected = std::min<size_t>(n, bytes_.size() - static_cast<size_t>(offset));
    ASSERT_GE(reader.Available(offset), std::min(expected, kMemoSideBytes)) << offset;
    const size_t k = std::min(expected, reader.Available(offset));
    ASSERT_TRUE(std::equal(reader.Data(offset), reader.Data(offset) + k, bytes_.begin() + offset))
        << offset;
  }

  std::vector<uint8_t> bytes_ = Pattern(16 * kMemoWindowBytes);
  std::vector<uint8_t> window_ = std::vector<uint8_t>(kMemoWindowBytes);
  std::vector<uint8_t> side_ = std::vector<uint8_t>(kMemoSideBytes);
};

TEST_F(MemoWindowTest, ARisingOrderWithStepsBackIsReadOnceInLargePieces) {
  auto file = OpenFile(bytes_);
  LoggingFile logging(*file);
  MemoWindow reader(logging, static_cast<int64_t>(bytes_.size()), window_, side_);
  // Live memos interleaved with later versions of their neighbours: now and then the next one
  // lies up to 200000 bytes before the last.
  int64_t offset = 600;
  for (int step = 0; offset + 4096 < static_cast<int64_t>(bytes_.size()); ++step) {
    ExpectServed(reader, step % 5 == 4 ? std::max<int64_t>(0, offset - 200000) : offset, 4096);
    offset += 2500;
  }
  EXPECT_LE(logging.bytes_read, bytes_.size() + bytes_.size() / 50);
  EXPECT_LE(logging.read_sizes.size(), 2 * bytes_.size() / kMemoWindowBytes + 4);
}

TEST_F(MemoWindowTest, MemosFarFromTheSweepAreReadExactlyAndLeaveTheWindowWhereItIs) {
  for (const int far_every : {2, 5, 50}) {
    SCOPED_TRACE("one memo in " + std::to_string(far_every) + " far");
    auto file = OpenFile(bytes_);
    LoggingFile logging(*file);
    MemoWindow reader(logging, static_cast<int64_t>(bytes_.size()), window_, side_);
    // The sweep runs over the first half; the memos of reopened calls lie anywhere after it,
    // and some of them behind it.
    std::mt19937_64 rng(far_every);
    const auto half = static_cast<int64_t>(bytes_.size() / 2);
    int far = 0;
    int64_t offset = 0;
    for (int step = 1; offset + 4096 < half; ++step) {
      if (step % far_every == 0) {
        const auto window = static_cast<int64_t>(kMemoWindowBytes);
        const bool behind = step % (3 * far_every) == 0 && offset > 2 * window;
        const int64_t at = behind ? static_cast<int64_t>(rng() % static_cast<uint64_t>(offset - window))
                                  : half + static_cast<int64_t>(rng() % static_cast<uint64_t>(half - 4096));
        ExpectServed(reader, at & ~int64_t{511}, 4096);
        ++far;
      } else {
        ExpectServed(reader, offset, 4096);
        offset += 3000;
      }
    }
    // The window read the first half once, and at most a window more; each far memo cost one
    // read of its bytes.
    EXPECT_LE(logging.bytes_read, static_cast<size_t>(half) + kMemoWindowBytes + far * size_t{4096});
    const auto exact = static_cast<int>(
        std::count(logging.read_sizes.begin(), logging.read_sizes.end(), size_t{4096}));
    EXPECT_GE(exact, far - 2);
    EXPECT_LE(exact, far + 4);
  }
}

TEST_F(MemoWindowTest, AlternatingBetweenTwoRegionsDoesNotRefillTheWindow) {
  auto file = OpenFile(bytes_);
  LoggingFile logging(*file);
  MemoWindow reader(logging, static_cast<int64_t>(bytes_.size()), window_, side_);
  const auto here = static_cast<int64_t>(3 * kMemoWindowBytes);
  ExpectServed(reader, here, 4096);
  const size_t after_first = logging.bytes_read;
  // Just behind the window and far ahead of it, in turn, many times over.
  for (int k = 0; k < 400; ++k) {
    ExpectServed(reader, here - 600000 - 512 * (k % 7), 4096);
    ExpectServed(reader, here + 8 * static_cast<int64_t>(kMemoWindowBytes) + 512 * (k % 5), 4096);
    ExpectServed(reader, here + 1000 * (k % 50), 4096);
  }
  EXPECT_LE(logging.bytes_read, after_first + 800 * size_t{4096});
}

TEST_F(MemoWindowTest, ASweepThatMovesOnPastAGapTakesTheWindowAlong) {
  auto file = OpenFile(bytes_);
  LoggingFile logging(*file);
  MemoWindow reader(logging, static_cast<int64_t>(bytes_.size()), window_, side_);
  for (int64_t at = 0; at < 300000; at += 3000) ExpectServed(reader, at, 4096);
  // No record names the bytes up to here: the next memos all lie past a gap.
  const auto resume = static_cast<int64_t>(6 * kMemoWindowBytes);
  const size_t reads_before = logging.read_sizes.size();
  for (int64_t at = resume; at < resume + 2 * static_cast<int64_t>(kMemoWindowBytes); at += 3000) {
    ExpectServed(reader, at, 4096);
  }
  // A few exact reads until the run of misses moves the window, then large pieces.
  EXPECT_LE(logging.read_sizes.size() - reads_before, size_t{MemoWindow::kJumpRun} + 6);
}

TEST_F(MemoWindowTest, AFarMemoReadInPiecesIsReadOnce) {
  auto file = OpenFile(bytes_);
  LoggingFile logging(*file);
  MemoWindow reader(logging, static_cast<int64_t>(bytes_.size()), window_, side_);
  ExpectServed(reader, 1000, 4096);
  const size_t before = logging.bytes_read;
  const auto far = static_cast<int64_t>(10 * kMemoWindowBytes);
  for (int piece = 0; piece < 3; ++piece) ExpectServed(reader, far + 4096 * piece, 4096);
  ExpectServed(reader, far, 3 * 4096);  // the copy of the whole memo
  ExpectServed(reader, 1000, 4096);     // the window is still there
  EXPECT_EQ(logging.bytes_read - before, 3 * size_t{4096});
}

TEST_F(MemoWindowTest, BytesAtOrPastTheEndAreNotAvailable) {
  auto file = OpenFile(Pattern(5000));
  MemoWindow reader(*file, 5000, window_, side_);
  EXPECT_EQ(reader.Ensure(4990, 4096), StatusCode::kOk);
  EXPECT_EQ(reader.Available(4990), 10u);
  EXPECT_EQ(reader.Ensure(5000, 4096), StatusCode::kOk);
  EXPECT_EQ(reader.Available(5000), 0u);
  EXPECT_EQ(reader.Ensure(int64_t{1} << 40, 4096), StatusCode::kOk);
  EXPECT_EQ(reader.Available(int64_t{1} << 40), 0u);
}

TEST_F(MemoWindowTest, FailedReadsAnswerTheCodeOfTheExactRead) {
  {
    SCOPED_TRACE("a failed window read, retried as the exact read, which succeeds");
    auto file = OpenFile(bytes_);
    faults_.FailNth(Op::kRead, 1, platform::kGeneralFailure);
    MemoWindow reader(*file, static_cast<int64_t>(bytes_.size()), window_, side_);
    ExpectServed(reader, 7000, 4096);
    EXPECT_EQ(faults_.Count(Op::kRead), 2);
  }
  {
    SCOPED_TRACE("a far memo whose exact read fails");
    auto file = OpenFile(bytes_);
    MemoWindow reader(*file, static_cast<int64_t>(bytes_.size()), window_, side_);
    ExpectServed(reader, 7000, 4096);
    faults_.FailNth(Op::kRead, faults_.Count(Op::kRead) + 1, platform::kGeneralFailure);
    EXPECT_EQ(reader.Ensure(9 * static_cast<int64_t>(kMemoWindowBytes), 4096),
              platform::kGeneralFailure);
    ExpectServed(reader, 8000, 4096);  // the window is still there
  }
}

TEST_F(MemoWindowTest, OnlyMemosAwayFromTheSweepAreAnnounced) {
  auto file = OpenFile(bytes_);
  LoggingFile logging(*file);
  MemoWindow reader(logging, static_cast<int64_t>(bytes_.size()), window_, side_);
  const auto window = static_cast<int64_t>(kMemoWindowBytes);
  const auto far = 9 * window;
  std::vector<int64_t> expected;
  // A rising sweep with small steps back, and now and then a memo far ahead or behind it.
  for (int k = 0; k < 3000; ++k) {
    const int64_t sweep = 2 * window + 3000 * k - (k % 4 == 3 ? 100000 : 0);
    reader.Announce(sweep, 4096);
    if (k % 10 == 5) {
      const int64_t odd = k % 20 == 5 ? far + 2000 * k : 1000 + 512 * k;
      reader.Announce(odd, 4096);
      if (k > 0) expected.push_back(odd);
    }
  }
  reader.Announce(static_cast<int64_t>(bytes_.size()) - 100, 4096);  // cut at the end
  reader.Announce(static_cast<int64_t>(bytes_.size()), 4096);        // past the end
  ASSERT_EQ(logging.hints.size(), expected.size() + 1);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(logging.hints[i].offset, expected[i]) << i;
    EXPECT_EQ(logging.hints[i].length, 4096) << i;
  }
  EXPECT_EQ(logging.hints.back().length, 100);
  EXPECT_TRUE(logging.read_sizes.empty());  // announcing reads nothing
}

TEST_F(MemoWindowTest, AnnouncementsFollowTheSweepPastAGap) {
  auto file = OpenFile(bytes_);
  LoggingFile logging(*file);
  MemoWindow reader(logging, static_cast<int64_t>(bytes_.size()), window_, side_);
  for (int64_t at = 0; at < 300000; at += 3000) reader.Announce(at, 4096);
  const auto resume = static_cast<int64_t>(6 * kMemoWindowBytes);
  for (int64_t at = resume; at < resume + 1000000; at += 3000) reader.Announce(at, 4096);
  EXPECT_LE(logging.hints.size(), size_t{MemoWindow::kJumpRun});
}

}  // namespace
}  // namespace memopack::testing
