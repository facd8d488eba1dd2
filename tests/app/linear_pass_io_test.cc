// The read window and the sequential writer of the linear walk: few, large transfers, the exact
// read retried after a failed large one, and a failed write that stops the writer.
#include "app/linear_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "platform/env.h"
#include "support/fault_file_system.h"
#include "support/memory_file_system.h"

namespace memopack::testing {
namespace {

// Gives each position a value that depends on where it lies, so a read served from the wrong
// offset shows. The i / 251 term keeps the values from repeating every 256 bytes: byte 0 is 0,
// while byte 256 is 1792 + 1, stored as 1.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

class LinearIoTest : public ::testing::Test {
 protected:
  // Calls pass through faults_ on their way to files_, so a test can count and fail them there
  // while it sets and compares contents directly in files_.
  LinearIoTest() : faults_(&files_), env_(&faults_) {}

  // Tests plan their faults after this call, because it ends with a Reset. The open is checked
  // with EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
  std::unique_ptr<platform::File> OpenFile(const std::vector<uint8_t>& bytes) {
    files_.SetContents("DATA.BIN", bytes);
    std::unique_ptr<platform::File> file;
    EXPECT_EQ(faults_.Open("DATA.BIN", &file), platform::kOk);
    faults_.Reset();
    return file;
  }

  // The order of these three matters: each one is built on a pointer to the one before it, and
  // destruction runs the other way, so env_ goes before the file systems it leads to.
  MemoryFileSystem files_;
  FaultFileSystem faults_;
  platform::ScopedEnv env_;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kLinearBufferBytes);
};

TEST_F(LinearIoTest, SequentialRecordsAreReadOneWindowAtATime) {
  const std::vector<uint8_t> bytes = Pattern(3 * kLinearBufferBytes + 1000);
  auto file = OpenFile(bytes);
  ReadWindow window(*file, static_cast<int64_t>(bytes.size()), buffer_, false);
  // Steps of 49 bytes from offset 100 make records that need not end where a buffer does, so a
  // refill has to start at a record the window holds only in part.
  for (int64_t offset = 100; offset + 49 <= static_cast<int64_t>(bytes.size()); offset += 49) {
    ASSERT_EQ(window.Ensure(offset, 49), StatusCode::kOk);
    ASSERT_GE(window.Available(offset), 49u);
    ASSERT_TRUE(std::equal(window.Data(offset), window.Data(offset) + 49, bytes.begin() + offset))
        << offset;
  }
  // From offset 100 on there are three buffers and 900 bytes more, which takes at least four reads
  // of a buffer each. The bound leaves one to spare.
  EXPECT_LE(faults_.Count(Op::kRead), 5);
}

// Running into the end is no error: Ensure answers kOk and Available tells how much there is, 5000
// - 4990 = 10 bytes here and then 0. Callers must therefore look at Available before they use
// Data.
TEST_F(LinearIoTest, BytesAtOrPastTheEndAreNotAvailable) {
  const std::vector<uint8_t> bytes = Pattern(5000);
  auto file = OpenFile(bytes);
  ReadWindow window(*file, 5000, buffer_, true);
  EXPECT_EQ(window.Ensure(4990, 4096), StatusCode::kOk);
  EXPECT_EQ(window.Available(4990), 10u);
  EXPECT_EQ(window.Ensure(5000, 4096), StatusCode::kOk);
  EXPECT_EQ(window.Available(5000), 0u);
  // An offset that does not fit in 32 bits: cut down to 32 bits it would become 0 and wrongly find
  // the start of the file.
  EXPECT_EQ(window.Ensure(int64_t{1} << 40, 4096), StatusCode::kOk);
  EXPECT_EQ(window.Available(int64_t{1} << 40), 0u);
}

TEST_F(LinearIoTest, SmallStepsBackStayInsideAWindowThatStepsBack) {
  const std::vector<uint8_t> bytes = Pattern(4 * kLinearBufferBytes);
  auto file = OpenFile(bytes);
  ReadWindow window(*file, static_cast<int64_t>(bytes.size()), buffer_, true);
  // A rising order with steps back of up to 20000 bytes, as interleaved memo versions give.
  int64_t offset = 0;
  for (int step = 0; offset + 4096 < static_cast<int64_t>(bytes.size()); ++step) {
    // Every third request goes back. At step 2 the offset is 6000 and the request is held at 0; at
    // step 8 it is 24000 and the request goes to 4000.
    const int64_t at = step % 3 == 2 ? std::max<int64_t>(0, offset - 20000) : offset;
    ASSERT_EQ(window.Ensure(at, 4096), StatusCode::kOk);
    ASSERT_TRUE(std::equal(window.Data(at), window.Data(at) + 4096, bytes.begin() + at));
    offset += 3000;
  }
  // The file is four buffers long, so this allows two reads for each buffer of it. A window that
  // began exactly at each request would have to be refilled for the steps back.
  EXPECT_LE(faults_.Count(Op::kRead), 8);
}

// Sums the bytes that reads bring from the file underneath.
class CountingFile : public platform::File {
 public:
  // Keeps a reference and does not own the file: the base must outlive this object, so tests
  // declare it first.
  explicit CountingFile(platform::File& base) : base_(base) {}
  platform::Error Seek(int64_t position) override { return base_.Seek(position); }
  platform::Error Read(void* buffer, size_t n, size_t* done) override {
    const platform::Error error = base_.Read(buffer, n, done);
    // Adds what was delivered, not what was asked for, and does so on an error too, so the file
    // underneath must set *done in either case.
    bytes_read += *done;
    return error;
  }
  platform::Error Write(const void* buffer, size_t n, size_t* done) override {
    return base_.Write(buffer, n, done);
  }
  platform::Error Truncate() override { return base_.Truncate(); }
  platform::Error Size(int64_t* size) override { return base_.Size(size); }
  platform::Error Sync() override { return base_.Sync(); }
  platform::Error Close() override { return base_.Close(); }
  platform::Error Lock(int64_t offset, int64_t length) override {
    return base_.Lock(offset, length);
  }
  platform::Error Unlock(int64_t offset, int64_t length) override {
    return base_.Unlock(offset, length);
  }

  size_t bytes_read = 0;

 private:
  platform::File& base_;
};

TEST_F(LinearIoTest, ARisingOrderWithLongStepsBackReadsEachByteAboutOnce) {
  const std::vector<uint8_t> bytes = Pattern(8 * kLinearBufferBytes);
  auto file = OpenFile(bytes);
  CountingFile counting(*file);
  ReadWindow window(counting, static_cast<int64_t>(bytes.size()), buffer_, true);
  // Live memos interleaved with later versions of their neighbours: now and then the next one
  // lies up to 200000 bytes before the last.
  int64_t offset = 0;
  for (int step = 0; offset + 4096 < static_cast<int64_t>(bytes.size()); ++step) {
    // Every fifth request goes back. Up to step 79 it is held at 0; at step 84 the offset is
    // 210000 and the request goes to 10000.
    const int64_t at = step % 5 == 4 ? std::max<int64_t>(0, offset - 200000) : offset;
    ASSERT_EQ(window.Ensure(at, 4096), StatusCode::kOk);
    ASSERT_TRUE(std::equal(window.Data(at), window.Data(at) + 4096, bytes.begin() + at));
    offset += 2500;
  }
  // The bound is on bytes and not on calls, because a few large reads could still fetch the same
  // stretches again and again. Reading over may cost a quarter of the file at most.
  EXPECT_LE(counting.bytes_read, bytes.size() + bytes.size() / 4);
}

TEST_F(LinearIoTest, AFailedLargeReadIsRetriedAsTheExactRead) {
  const std::vector<uint8_t> bytes = Pattern(100000);
  auto file = OpenFile(bytes);
  // Only the first read fails, which is the large one that would fill the buffer. The second, for
  // the 49 bytes asked, goes through, hence the count of two below.
  faults_.FailNth(Op::kRead, 1, platform::kGeneralFailure);
  ReadWindow window(*file, 100000, buffer_, false);
  ASSERT_EQ(window.Ensure(7000, 49), StatusCode::kOk);
  EXPECT_EQ(window.Available(7000), 49u);  // only the exact bytes came
  EXPECT_TRUE(std::equal(window.Data(7000), window.Data(7000) + 49, bytes.begin() + 7000));
  EXPECT_EQ(faults_.Count(Op::kRead), 2);
}

TEST_F(LinearIoTest, AReadThatKeepsFailingAnswersItsCode) {
  auto file = OpenFile(Pattern(100000));
  // With keep_failing the exact read fails as well, so there is nothing left to fall back on: the
  // caller gets the translated platform code, and the window must not offer any bytes.
  faults_.FailNth(Op::kRead, 1, platform::kGeneralFailure, /*keep_failing=*/true);
  ReadWindow window(*file, 100000, buffer_, false);
  EXPECT_EQ(window.Ensure(7000, 49), FromPlatform(platform::kGeneralFailure));
  EXPECT_EQ(window.Available(7000), 0u);
}

// The old memo file's reader. Its buffers are those of the walk; the file is read through a
// file that sums and logs what it is asked for.
class MemoReaderTest : public LinearIoTest {
 protected:
  struct Hinted {
    int64_t offset;
    int64_t length;
  };
  // Logs the size of each request next to the byte sum of its base class, so tests can tell many
  // small reads from a few large ones that bring the same amount.
  class LoggingFile : public CountingFile {
   public:
    explicit LoggingFile(platform::File& base) : CountingFile(base) {}
    platform::Error Read(void* buffer, size_t n, size_t* done) override {
      // Logged before the read, so a request that fails or comes up short is in the list as well.
      read_sizes.push_back(n);
      return CountingFile::Read(buffer, n, done);
    }
    // Hints are kept in the order they come and are not passed on to the base file.
    void WillNeed(int64_t offset, int64_t length) override { hints.push_back({offset, length}); }
    std::vector<size_t> read_sizes;
    std::vector<Hinted> hints;
  };

  // Asks for n bytes at the offset and checks that they are the file's.
  void ExpectServed(MemoReader& reader, int64_t offset, size_t n) {
    ASSERT_EQ(reader.Ensure(offset, n), StatusCode::kOk) << offset;
    // The offset must not lie past the end of bytes_, or the unsigned subtraction wraps around.
    // Near the end only the bytes that exist are expected.
    const size_t expected = std::min<size_t>(n, bytes_.size() - static_cast<size_t>(offset));
    // A request longer than the side buffer may be served in part, so no more than that buffer's
    // size is demanded, and the comparison covers what is there. A failed ASSERT leaves this
    // helper only; the calling test goes on.
    ASSERT_GE(reader.Available(offset), std::min(expected, kMemoSideBytes)) << offset;
    const size_t k = std::min(expected, reader.Available(offset));
    ASSERT_TRUE(std::equal(reader.Data(offset), reader.Data(offset) + k, bytes_.begin() + offset))
        << offset;
  }

  std::vector<uint8_t> bytes_ = Pattern(16 * kMemoWindowBytes);
  // The reader gets two buffers, so that a memo far from the sweep can be read into one without
  // pushing out the stretch held in the other.
  std::vector<uint8_t> window_ = std::vector<uint8_t>(kMemoWindowBytes);
  std::vector<uint8_t> side_ = std::vector<uint8_t>(kMemoSideBytes);
};

TEST_F(MemoReaderTest, ARisingOrderWithStepsBackIsReadOnceInLargePieces) {
  auto file = OpenFile(bytes_);
  LoggingFile logging(*file);
  MemoReader reader(logging, static_cast<int64_t>(bytes_.size()), window_, side_);
  // Live memos interleaved with later versions of their neighbours: now and then the next one
  // lies up to 200000 bytes before the last.
  int64_t offset = 600;
  for (int step = 0; offset + 4096 < static_cast<int64_t>(bytes_.size()); ++step) {
    ExpectServed(reader, step % 5 == 4 ? std::max<int64_t>(0, offset - 200000) : offset, 4096);
    offset += 2500;
  }
  // At most a fiftieth of the file may be read twice, though every fifth request steps back.
  EXPECT_LE(logging.bytes_read, bytes_.size() + bytes_.size() / 50);
  // bytes_ is sixteen windows long, so this allows 2 * 16 + 4 = 36 reads. Together with the byte
  // bound it rules out serving the steps back by many small reads.
  EXPECT_LE(logging.read_sizes.size(), 2 * bytes_.size() / kMemoWindowBytes + 4);
}

TEST_F(MemoReaderTest, MemosFarFromTheSweepAreReadExactlyAndLeaveTheWindowWhereItIs) {
  // From every second memo being far to one in fifty: neither a dense nor a sparse mix may draw
  // the window away from the sweep.
  for (const int far_every : {2, 5, 50}) {
    SCOPED_TRACE("one memo in " + std::to_string(far_every) + " far");
    auto file = OpenFile(bytes_);
    LoggingFile logging(*file);
    MemoReader reader(logging, static_cast<int64_t>(bytes_.size()), window_, side_);
    // The sweep runs over the first half; the memos of reopened calls lie anywhere after it,
    // and some of them behind it.
    std::mt19937_64 rng(far_every);
    const auto half = static_cast<int64_t>(bytes_.size() / 2);
    int far = 0;
    int64_t offset = 0;
    for (int step = 1; offset + 4096 < half; ++step) {
      if (step % far_every == 0) {
        const auto window = static_cast<int64_t>(kMemoWindowBytes);
        // Every third far memo lies behind, once the sweep is more than two windows in.
        // Subtracting a window from the range below keeps such a memo more than a window behind
        // the sweep.
        const bool behind = step % (3 * far_every) == 0 && offset > 2 * window;
        const int64_t at = behind ? static_cast<int64_t>(rng() % static_cast<uint64_t>(offset - window))
                                  : half + static_cast<int64_t>(rng() % static_cast<uint64_t>(half - 4096));
        // Rounded down to a multiple of 512. The range above stops 4096 short of the end, so the
        // whole request stays inside the file.
        ExpectServed(reader, at & ~int64_t{511}, 4096);
        ++far;
      } else {
        ExpectServed(reader, offset, 4096);
        // Only sweep requests move the offset. A far memo leaves it alone, so the next sweep
        // request follows directly on the one before.
        offset += 3000;
      }
    }
    // The window read the first half once, and at most a window more; each far memo cost one
    // read of its bytes.
    EXPECT_LE(logging.bytes_read, static_cast<size_t>(half) + kMemoWindowBytes + far * size_t{4096});
    // Far memos are recognised by their size, a read of exactly 4096 bytes. The slack in the two
    // bounds covers a far memo that falls into bytes already held and a few other reads of that
    // size.
    const auto exact = static_cast<int>(
        std::count(logging.read_sizes.begin(), logging.read_sizes.end(), size_t{4096}));
    EXPECT_GE(exact, far - 2);
    EXPECT_LE(exact, far + 4);
  }
}

TEST_F(MemoReaderTest, AlternatingBetweenTwoRegionsDoesNotRefillTheWindow) {
  auto file = OpenFile(bytes_);
  LoggingFile logging(*file);
  MemoReader reader(logging, static_cast<int64_t>(bytes_.size()), window_, side_);
  const auto here = static_cast<int64_t>(3 * kMemoWindowBytes);
  ExpectServed(reader, here, 4096);
  const size_t after_first = logging.bytes_read;
  // Just behind the window and far ahead of it, in turn, many times over.
  for (int k = 0; k < 400; ++k) {
    ExpectServed(reader, here - 600000 - 512 * (k % 7), 4096);
    ExpectServed(reader, here + 8 * static_cast<int64_t>(kMemoWindowBytes) + 512 * (k % 5), 4096);
    // Stays within 49000 bytes of the first request and must come from the window. The bound below
    // is 400 rounds of two far reads, so if those are all read, nothing is left for a refill.
    ExpectServed(reader, here + 1000 * (k % 50), 4096);
  }
  EXPECT_LE(logging.bytes_read, after_first + 800 * size_t{4096});
}

TEST_F(MemoReaderTest, ASweepThatMovesOnPastAGapTakesTheWindowAlong) {
  auto file = OpenFile(bytes_);
  LoggingFile logging(*file);
  MemoReader reader(logging, static_cast<int64_t>(bytes_.size()), window_, side_);
  for (int64_t at = 0; at < 300000; at += 3000) ExpectServed(reader, at, 4096);
  // No record names the bytes up to here: the next memos all lie past a gap.
  const auto resume = static_cast<int64_t>(6 * kMemoWindowBytes);
  // Taken after the first sweep, so that the bound counts only the reads made beyond the gap.
  const size_t reads_before = logging.read_sizes.size();
  for (int64_t at = resume; at < resume + 2 * static_cast<int64_t>(kMemoWindowBytes); at += 3000) {
    ExpectServed(reader, at, 4096);
  }
  // A few exact reads until the run of misses moves the window, then large pieces.
  EXPECT_LE(logging.read_sizes.size() - reads_before, size_t{MemoReader::kJumpRun} + 6);
}

TEST_F(MemoReaderTest, AFarMemoReadInPiecesIsReadOnce) {
  auto file = OpenFile(bytes_);
  LoggingFile logging(*file);
  MemoReader reader(logging, static_cast<int64_t>(bytes_.size()), window_, side_);
  ExpectServed(reader, 1000, 4096);
  const size_t before = logging.bytes_read;
  const auto far = static_cast<int64_t>(10 * kMemoWindowBytes);
  // Three adjoining pieces, as a caller reads a memo whose length it does not know yet. They have
  // to be kept together for the next request, which wants all 12288 bytes at once.
  for (int piece = 0; piece < 3; ++piece) ExpectServed(reader, far + 4096 * piece, 4096);
  ExpectServed(reader, far, 3 * 4096);  // the copy of the whole memo
  ExpectServed(reader, 1000, 4096);     // the window is still there
  // An exact sum: the three pieces are read once each, and neither the copy of the whole memo nor
  // the return to offset 1000 adds a byte.
  EXPECT_EQ(logging.bytes_read - before, 3 * size_t{4096});
}

// The same three answers as ReadWindow gives: kOk with 10, 0 and 0 bytes. A caller can thus notice
// the end by Available in either class.
TEST_F(MemoReaderTest, BytesAtOrPastTheEndAreNotAvailable) {
  auto file = OpenFile(Pattern(5000));
  MemoReader reader(*file, 5000, window_, side_);
  EXPECT_EQ(reader.Ensure(4990, 4096), StatusCode::kOk);
  EXPECT_EQ(reader.Available(4990), 10u);
  EXPECT_EQ(reader.Ensure(5000, 4096), StatusCode::kOk);
  EXPECT_EQ(reader.Available(5000), 0u);
  EXPECT_EQ(reader.Ensure(int64_t{1} << 40, 4096), StatusCode::kOk);
  EXPECT_EQ(reader.Available(int64_t{1} << 40), 0u);
}

TEST_F(MemoReaderTest, FailedReadsAnswerTheCodeOfTheExactRead) {
  {
    SCOPED_TRACE("a failed window read, retried as the exact read, which succeeds");
    auto file = OpenFile(bytes_);
    faults_.FailNth(Op::kRead, 1, platform::kGeneralFailure);
    MemoReader reader(*file, static_cast<int64_t>(bytes_.size()), window_, side_);
    ExpectServed(reader, 7000, 4096);
    EXPECT_EQ(faults_.Count(Op::kRead), 2);
  }
  {
    SCOPED_TRACE("a far memo whose exact read fails");
    auto file = OpenFile(bytes_);
    MemoReader reader(*file, static_cast<int64_t>(bytes_.size()), window_, side_);
    ExpectServed(reader, 7000, 4096);
    // The count so far plus one names the next read, whichever number that is.
    faults_.FailNth(Op::kRead, faults_.Count(Op::kRead) + 1, platform::kGeneralFailure);
    // One failure is enough here: a far memo is read exactly from the start, so no smaller read is
    // left to try. A retry would succeed, as only one read fails, and the answer would be kOk.
    EXPECT_EQ(reader.Ensure(9 * static_cast<int64_t>(kMemoWindowBytes), 4096),
              FromPlatform(platform::kGeneralFailure));
    // The failed far read must not have touched the window, which still holds offset 8000 from the
    // request at 7000.
    ExpectServed(reader, 8000, 4096);  // the window is still there
  }
}

TEST_F(MemoReaderTest, OnlyMemosAwayFromTheSweepAreAnnounced) {
  auto file = OpenFile(bytes_);
  LoggingFile logging(*file);
  MemoReader reader(logging, static_cast<int64_t>(bytes_.size()), window_, side_);
  const auto window = static_cast<int64_t>(kMemoWindowBytes);
  const auto far = 9 * window;
  std::vector<int64_t> expected;
  // A rising sweep with small steps back, and now and then a memo far ahead or behind it.
  for (int k = 0; k < 3000; ++k) {
    // Every fourth announcement steps back: for k = 3 it lies at 2 * window + 9000 - 100000. None
    // of these may give a hint, not even the first, which already starts two windows into the
    // file.
    const int64_t sweep = 2 * window + 3000 * k - (k % 4 == 3 ? 100000 : 0);
    reader.Announce(sweep, 4096);
    if (k % 10 == 5) {
      // The odd ones take turns: k = 5 gives far + 10000, ahead of the sweep, and k = 15 gives
      // 1000 + 7680 = 8680, behind it.
      const int64_t odd = k % 20 == 5 ? far + 2000 * k : 1000 + 512 * k;
      reader.Announce(odd, 4096);
      if (k > 0) expected.push_back(odd);
    }
  }
  reader.Announce(static_cast<int64_t>(bytes_.size()) - 100, 4096);  // cut at the end
  reader.Announce(static_cast<int64_t>(bytes_.size()), 4096);        // past the end
  // One hint for each odd memo, plus one for the memo cut at the end. The announcement at the end
  // of the file has no bytes to fetch and gives none.
  ASSERT_EQ(logging.hints.size(), expected.size() + 1);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(logging.hints[i].offset, expected[i]) << i;
    EXPECT_EQ(logging.hints[i].length, 4096) << i;
  }
  EXPECT_EQ(logging.hints.back().length, 100);
  EXPECT_TRUE(logging.read_sizes.empty());  // announcing reads nothing
}

TEST_F(MemoReaderTest, AnnouncementsFollowTheSweepPastAGap) {
  auto file = OpenFile(bytes_);
  LoggingFile logging(*file);
  MemoReader reader(logging, static_cast<int64_t>(bytes_.size()), window_, side_);
  for (int64_t at = 0; at < 300000; at += 3000) reader.Announce(at, 4096);
  const auto resume = static_cast<int64_t>(6 * kMemoWindowBytes);
  // These are 334 announcements. If the reader kept measuring from the old place, each would count
  // as far and give a hint; after a run of them it has to take the new place as the sweep.
  for (int64_t at = resume; at < resume + 1000000; at += 3000) reader.Announce(at, 4096);
  EXPECT_LE(logging.hints.size(), size_t{MemoReader::kJumpRun});
}

// Lets every change through by answering kOk and keeps a copy of each in order, so a test can
// compare the announced changes with the writes that reached the file.
class RecordingObserver : public ChangeObserver {
 public:
  StatusCode BeforeChange(const DataChange& change) override {
    seen.push_back(change);
    return StatusCode::kOk;
  }
  void AfterChange(const DataChange&, StatusCode) override {}
  std::vector<DataChange> seen;
};

TEST_F(LinearIoTest, WritesAreGatheredIntoChangesOfAWholeBuffer) {
  auto file = OpenFile({});
  RecordingObserver observer;
  DataChanges changes(&observer);
  SequentialWriter writer(changes, "DATA.BIN", *file, buffer_);
  // The file is empty, so the first write begins beyond its end. The 512 bytes in front of it are
  // expected to read as zeros.
  writer.StartAt(512);
  const std::vector<uint8_t> bytes = Pattern(2 * kLinearBufferBytes + 300);
  // Appends of 49 bytes pay no heed to where the buffer ends: one that does not fit must be split,
  // so that each full change is exactly a buffer long.
  for (size_t at = 0; at < bytes.size(); at += 49) {
    ASSERT_EQ(writer.Append(bytes.data() + at, std::min<size_t>(49, bytes.size() - at)),
              StatusCode::kOk);
  }
  // Padding is gathered like any other bytes. It joins the last 300, and Flush sends the 310 as
  // the third change rather than as a fourth.
  ASSERT_EQ(writer.PadTo(writer.position() + 10), StatusCode::kOk);
  ASSERT_EQ(writer.Flush(), StatusCode::kOk);

  ASSERT_EQ(observer.seen.size(), 3u);
  EXPECT_EQ(observer.seen[0].kind, ChangeKind::kWriteBytes);
  EXPECT_EQ(observer.seen[0].file, "DATA.BIN");
  EXPECT_EQ(observer.seen[0].offset, 512);
  EXPECT_EQ(observer.seen[0].length, static_cast<int64_t>(kLinearBufferBytes));
  EXPECT_EQ(observer.seen[2].offset, 512 + 2 * static_cast<int64_t>(kLinearBufferBytes));
  EXPECT_EQ(faults_.Count(Op::kWrite), 3);
  std::vector<uint8_t> expected(512, 0);
  expected.insert(expected.end(), bytes.begin(), bytes.end());
  expected.resize(expected.size() + 10, 0);
  EXPECT_TRUE(files_.Contents("DATA.BIN") == expected);
}

TEST_F(LinearIoTest, AFailedWriteStopsTheWriter) {
  auto file = OpenFile({});
  DataChanges changes;
  SequentialWriter writer(changes, "DATA.BIN", *file, buffer_);
  writer.StartAt(0);
  // The first write transfers only 10 of its bytes, which the writer has to report as a failure
  // although the platform moved some data.
  faults_.ShortNth(Op::kWrite, 1, 10);
  const std::vector<uint8_t> bytes = Pattern(100);
  ASSERT_EQ(writer.Append(bytes.data(), bytes.size()), StatusCode::kOk);  // only gathered
  EXPECT_EQ(writer.Flush(), StatusCode::kShortWrite);
  EXPECT_EQ(LastStatus, StatusCode::kShortWrite);
  // The failure sticks: later calls answer the same code without trying the file, which the write
  // count of 1 confirms. Going on would put bytes behind a stretch that was never written.
  EXPECT_EQ(writer.Append(bytes.data(), 1), StatusCode::kShortWrite);
  EXPECT_EQ(writer.Flush(), StatusCode::kShortWrite);
  EXPECT_EQ(faults_.Count(Op::kWrite), 1);
}

TEST_F(LinearIoTest, ARefusedChangeWritesNothing) {
  class Refusing : public ChangeObserver {
   public:
    // Asked before the file is touched, so this answer stops the change and comes back to the
    // caller as the result of WriteBytes and CutFile alike.
    StatusCode BeforeChange(const DataChange&) override { return StatusCode::kUndoNotWritten; }
    void AfterChange(const DataChange&, StatusCode) override {}
  } refusing;
  auto file = OpenFile(Pattern(10));
  DataChanges changes(&refusing);
  const std::vector<uint8_t> bytes(5, 0xEE);
  EXPECT_EQ(changes.WriteBytes("DATA.BIN", *file, 2, bytes), StatusCode::kUndoNotWritten);
  EXPECT_EQ(changes.CutFile("DATA.BIN", *file, 3), StatusCode::kUndoNotWritten);
  EXPECT_TRUE(files_.Contents("DATA.BIN") == Pattern(10));
  // Equal contents alone would not show a write that put back the same bytes, so the calls are
  // counted as well.
  EXPECT_EQ(faults_.Count(Op::kWrite) + faults_.Count(Op::kTruncate), 0);
}

TEST_F(LinearIoTest, CutFileShortensTheFileAtTheLength) {
  auto file = OpenFile(Pattern(100));
  DataChanges changes;
  EXPECT_EQ(changes.CutFile("DATA.BIN", *file, 40), StatusCode::kOk);
  std::vector<uint8_t> expected = Pattern(100);
  // The length is the number of bytes kept: 0 to 39 stay as they were, and 40 is the first one
  // gone.
  expected.resize(40);
  EXPECT_TRUE(files_.Contents("DATA.BIN") == expected);
}

}  // namespace
}  // namespace memopack::testing
