// The bench's replay of a pack's far reads: a reopened database is packed through the recorder,
// and the replay of what it recorded reads exactly those reads (widened to the alignment for
// direct reads) from the memo file, each once, and nothing else.
#include "replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "far_reads.h"
#include "sample_db.h"
#include "support/end_to_end.h"
#include "support/temp_dir.h"
#include "support/test_console.h"

namespace memopack::bench {
namespace {

TEST(WidenTest, EachReadGrowsToTheAlignmentOnBothSides) {
  struct Case {
    MemoRead read;
    int64_t alignment;
    MemoRead widened;
  };
  const Case cases[] = {
      {{0, 4096}, 4096, {0, 4096}},        {{512, 4096}, 4096, {0, 8192}},
      {{4096, 1}, 4096, {4096, 4096}},     {{8191, 2}, 4096, {4096, 8192}},
      {{1536, 512}, 512, {1536, 512}},     {{1537, 512}, 512, {1536, 1024}},
      {{12345, 678}, 1, {12345, 678}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.read.offset) + "+" + std::to_string(c.read.length) + " to " +
                 std::to_string(c.alignment));
    EXPECT_EQ(Widen({c.read}, c.alignment), std::vector<MemoRead>{c.widened});
  }
}

// Every pread the replay issues.
class RecordingObserver : public ReadObserver {
 public:
  void Issued(int64_t offset, int64_t length) override {
    std::lock_guard<std::mutex> hold(lock_);
    issued_.push_back({offset, length});
  }
  std::vector<MemoRead> Sorted() const {
    std::vector<MemoRead> sorted = issued_;
    std::sort(sorted.begin(), sorted.end(), Before);
    return sorted;
  }
  static bool Before(const MemoRead& a, const MemoRead& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.length < b.length;
  }

 private:
  std::mutex lock_;
  std::vector<MemoRead> issued_;
};

// The read calls this process has made so far (syscr of /proc/self/io: every thread's).
int64_t ReadCalls() {
  std::ifstream in("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (in >> key >> value) {
    if (key == "syscr:") return value;
  }
  return -1;
}

class ReplayTest : public ::testing::Test {
 protected:
  // A reopened database in original_, packed through the recorder in a copy.
  void SetUp() override {
    options_.records = 1500;
    options_.seed = 7;
    options_.marked_percent = 10;
    options_.reopened_percent = 20;
    options_.terminator = sample::Terminator::kSingle;
    sample::SampleSummary summary;
    std::string error;
    ASSERT_TRUE(sample::GenerateSampleDatabase(options_, original_.path(), summary, true, error))
        << error;
    placements_ = summary.placements;
    testing::CopyAll(original_.path(), work_.path());
    testing::ScopedTestConsole console(false);
    testing::ScopedCurrentDirectory back(work_.path());
    ASSERT_TRUE(RecordPack(work_.path(), &recording_, &error)) << error;
    memo_file_ = original_.Path("Q5MEMO.DBT");
  }

  // Replays the recorded far reads; the preads it issued, sorted.
  std::vector<MemoRead> ReplayFar(const ReplayOptions& options, ReplayResult* result) {
    RecordingObserver observer;
    std::string error;
    const int64_t first = ReadCalls();
    const int64_t own = ReadCalls() - first;  // those of reading the count itself
    const int64_t calls_before = ReadCalls();
    EXPECT_TRUE(Replay(memo_file_, recording_.far, options, result, &error, &observer)) << error;
    const int64_t calls = ReadCalls() - calls_before - own;
    // The kernel's count of the process's read calls holds every pread the observer saw, and no
    // more than a few others (the count's own reads vary by one or two with the threads' exits).
    EXPECT_GE(calls, result->reads) << "read calls of the process during the replay";
    EXPECT_LE(calls, result->reads + 8) << "read calls of the process during the replay";
    return observer.Sorted();
  }

  std::vector<MemoRead> Sorted(std::vector<MemoRead> reads) const {
    std::sort(reads.begin(), reads.end(), RecordingObserver::Before);
    return reads;
  }

  sample::SampleOptions options_;
  std::vector<sample::MemoPlacement> placements_;
  testing::TempDir original_, work_;
  PackRecording recording_;
  std::string memo_file_;
};

TEST_F(ReplayTest, TheRecordedFarReadsAreThePassesReadsOfMemosAwayFromItsSweep) {
  ASSERT_EQ(recording_.exit_code, 0);
  EXPECT_EQ(recording_.memo_file_bytes,
            static_cast<int64_t>(std::filesystem::file_size(memo_file_)));
  EXPECT_GT(recording_.journal_bytes, 0);
  // The sweep reads the memo file forward; the far reads are the rest, in their order.
  const std::vector<bool> sweep = SweepReads(recording_.reads);
  int64_t sweep_end = 0, sweep_bytes = 0;
  std::vector<MemoRead> rest;
  for (size_t i = 0; i < recording_.reads.size(); ++i) {
    const MemoRead& read = recording_.reads[i];
    if (!sweep[i]) {
      rest.push_back(read);
      continue;
    }
    EXPECT_GE(read.offset, sweep_end) << "read " << i;
    sweep_end = read.offset + read.length;
    sweep_bytes += read.length;
  }
  EXPECT_EQ(rest, recording_.far);
  EXPECT_GT(sweep_bytes, recording_.memo_file_bytes / 2);
  // In this layout most far reads are those of the reopened calls' live memos, far ahead of the
  // sweep: each starts at the block of a live memo of a record the pack keeps, or goes on where
  // the far read before it ended (the further pieces of a long memo).
  const std::vector<bool> marks = sample::MarkedRecords(options_);
  std::set<int64_t> kept_live_memos;
  for (const sample::MemoPlacement& p : placements_) {
    if (p.version == options_.stale_versions && !marks[p.record - 1]) {
      kept_live_memos.insert(int64_t{p.block} * 512);
    }
  }
  size_t at_memo = 0, pieces = 0;
  for (size_t i = 0; i < recording_.far.size(); ++i) {
    const MemoRead& read = recording_.far[i];
    if (kept_live_memos.count(read.offset) > 0) ++at_memo;
    else if (i > 0 && read.offset == recording_.far[i - 1].offset + recording_.far[i - 1].length)
      ++pieces;
  }
  EXPECT_GE(at_memo, 50u);
  EXPECT_LE(recording_.far.size() - at_memo - pieces, 4u)
      << "far reads neither at a kept memo nor its next piece (the header, the fingerprint)";
}

TEST_F(ReplayTest, DirectReplayReadsEachFarReadWidenedToThePageAndNothingElse) {
  ASSERT_FALSE(recording_.far.empty());
  ReplayOptions options;  // 32 threads, O_DIRECT, 4096
  ReplayResult result;
  RecordingObserver probe;
  std::string error;
  ReplayResult ignored;
  if (!Replay(memo_file_, {{0, 4096}}, options, &ignored, &error, &probe) &&
      error.find("direct") != std::string::npos) {
    GTEST_SKIP() << "this file system refuses direct reads: " << error;
  }
  const std::vector<MemoRead> issued = ReplayFar(options, &result);
  EXPECT_EQ(issued, Sorted(Widen(recording_.far, 4096)));
  EXPECT_EQ(result.reads, static_cast<int64_t>(recording_.far.size()));
  int64_t bytes = 0;
  for (const MemoRead& read : Widen(recording_.far, 4096)) {
    bytes += std::min(read.offset + read.length, recording_.memo_file_bytes) - read.offset;
  }
  EXPECT_EQ(result.bytes, bytes);
}

TEST_F(ReplayTest, BufferedReplayWithoutWideningReadsExactlyTheFarReads) {
  ASSERT_FALSE(recording_.far.empty());
  ReplayOptions options;
  options.direct = false;
  options.alignment = 1;
  options.threads = 4;
  ReplayResult result;
  EXPECT_EQ(ReplayFar(options, &result), Sorted(recording_.far));
  EXPECT_EQ(result.reads, static_cast<int64_t>(recording_.far.size()));
}

TEST_F(ReplayTest, AFileThatIsMissingOrShortIsAFailure) {
  ReplayResult result;
  std::string error;
  ReplayOptions options;
  options.direct = false;
  EXPECT_FALSE(Replay(original_.Path("NONE.DBT"), recording_.far, options, &result, &error));
  EXPECT_NE(error.find("NONE.DBT"), std::string::npos) << error;
  error.clear();
  EXPECT_FALSE(Replay(memo_file_, {{recording_.memo_file_bytes + 8192, 4096}}, options, &result,
                      &error));
  EXPECT_NE(error.find("end of file"), std::string::npos) << error;
}

}  // namespace
}  // namespace memopack::bench
