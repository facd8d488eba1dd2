// The thread that gives a file's hints: every hint given once and in order, the caller never
// waiting for a busy worker, nothing given after Stop, and a real file's reads and close
// unaffected by hints still queued.
#include "platform/hint_worker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "platform/posix_env.h"
#include "support/temp_dir.h"

namespace memopack::platform {
namespace {

// Records every hint with the thread that gave it; can hold the thread of the first hint (the
// worker's) inside it until released, so that the queue fills.
class Recorder {
 public:
  void Give(const HintWorker::Hint& hint) {
    std::unique_lock<std::mutex> lock(mutex_);
    given_.push_back(hint);
    threads_.push_back(std::this_thread::get_id());
    changed_.notify_all();
    if (threads_.front() == std::this_thread::get_id()) {
      changed_.wait(lock, [this] { return !holding_; });
    }
  }
  void Hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      holding_ = false;
    }
    changed_.notify_all();
  }
  // Waits until `n` hints have been given.
  void AwaitGiven(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return given_.size() >= n; });
  }
  std::vector<HintWorker::Hint> Given() {
    std::lock_guard<std::mutex> lock(mutex_);
    return given_;
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<HintWorker::Hint> given_;
  std::vector<std::thread::id> threads_;
  bool holding_ = false;
};

TEST(HintWorkerTest, EveryHintIsGivenOnceInOrderByTheWorker) {
  Recorder recorder;
  HintWorker worker([&](const HintWorker::Hint& hint) { recorder.Give(hint); });
  constexpr int kHints = 3000;
  for (int i = 0; i < kHints; ++i) {
    if (i % 3 == 2) {
      worker.StartWriteback(i * 512, 512);
    } else {
      worker.WillNeed(i * 4096, 4096 + i);
    }
  }
  recorder.AwaitGiven(kHints);
  worker.Stop();
  const std::vector<HintWorker::Hint> given = recorder.Given();
  ASSERT_EQ(given.size(), size_t{kHints});
  for (int i = 0; i < kHints; ++i) {
    const bool write = i % 3 == 2;
    EXPECT_EQ(given[i].write, write) << i;
    EXPECT_EQ(given[i].offset, write ? i * 512 : i * 4096) << i;
    EXPECT_EQ(given[i].length, write ? 512 : 4096 + i) << i;
  }
  for (const std::thread::id id : recorder.Threads()) {
    EXPECT_NE(id, std::this_thread::get_id());  // the queue never filled
  }
}

TEST(HintWorkerTest, AFullQueueGivesTheHintOnTheCallersThread) {
  Recorder recorder;
  recorder.Hold();
  HintWorker worker([&](const HintWorker::Hint& hint) { recorder.Give(hint); });
  worker.WillNeed(0, 1);
  recorder.AwaitGiven(1);  // the worker is held inside the first hint
  for (size_t i = 0; i < HintWorker::kCapacity; ++i) worker.WillNeed(1, 1);
  // The queue is full: the next one is given at once, on the caller's own thread.
  std::thread caller([&] { worker.WillNeed(2, 1); });
  recorder.AwaitGiven(2);
  const std::thread::id caller_id = caller.get_id();
  recorder.Release();
  caller.join();
  recorder.AwaitGiven(HintWorker::kCapacity + 2);
  worker.Stop();
  const std::vector<HintWorker::Hint> given = recorder.Given();
  const std::vector<std::thread::id> threads = recorder.Threads();
  ASSERT_EQ(given.size(), HintWorker::kCapacity + 2);
  EXPECT_EQ(given[1].offset, 2);
  EXPECT_EQ(threads[1], caller_id);
  EXPECT_NE(threads[0], caller_id);
}

TEST(HintWorkerTest, StopDropsWhatIsQueuedAndLaterHintsAreGivenAtOnce) {
  Recorder recorder;
  recorder.Hold();
  HintWorker worker([&](const HintWorker::Hint& hint) { recorder.Give(hint); });
  worker.WillNeed(0, 1);
  recorder.AwaitGiven(1);
  for (int i = 1; i <= 10; ++i) worker.WillNeed(i, 1);  // queued behind the held one
  EXPECT_EQ(worker.Queued(), 10u);
  std::thread stopper([&] { worker.Stop(); });
  // The worker is held, so only the stop empties the queue; then the held hint may end.
  while (worker.Queued() != 0) std::this_thread::yield();
  recorder.Release();
  stopper.join();
  EXPECT_EQ(recorder.Given().size(), 1u);  // the queued ten were dropped
  worker.WillNeed(99, 1);
  const std::vector<HintWorker::Hint> given = recorder.Given();
  ASSERT_EQ(given.size(), 2u);
  EXPECT_EQ(given[1].offset, 99);
  EXPECT_EQ(recorder.Threads()[1], std::this_thread::get_id());
}

TEST(HintWorkerTest, HintsDoNotChangeWhatARealFileReadsNorHowItCloses) {
  testing::TempDir dir;
  const std::string name = dir.Path("hinted.dat");
  std::vector<uint8_t> bytes(3 << 20);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 4096);
  std::unique_ptr<File> file;
  ASSERT_EQ(kOk, PosixFileSystem().Create(name, &file));
  size_t done = 0;
  ASSERT_EQ(kOk, file->Write(bytes.data(), bytes.size(), &done));
  for (int64_t at = 0; at < static_cast<int64_t>(bytes.size()); at += 65536) {
    file->StartWriteback(at, 65536);
    file->WillNeed(static_cast<int64_t>(bytes.size()) - at - 4096, 4096);
  }
  std::vector<uint8_t> back(bytes.size());
  ASSERT_EQ(kOk, file->Seek(0));
  ASSERT_EQ(kOk, file->Read(back.data(), back.size(), &done));
  EXPECT_EQ(done, bytes.size());
  EXPECT_TRUE(back == bytes);
  for (int i = 0; i < 5000; ++i) file->WillNeed(i * 512, 4096);  // many still queued
  EXPECT_EQ(kOk, file->Close());
  EXPECT_EQ(kFileNotOpen, file->Close());
  file->WillNeed(0, 4096);  // after the close: nothing, and no failure
  file.reset();
}

}  // namespace
}  // namespace memopack::platform
