// A thread of its own for the hints about one descriptor's coming reads and written ranges
// (posix_fadvise WILLNEED, sync_file_range WRITE): starting a transfer costs the caller the
// kernel's work of placing pages and queueing the request, which is as long as the transfer's
// own copy for a scattered read of a few kilobytes. Handed to the worker, that work runs beside
// the caller's. A hint guarantees nothing, so one not yet given when the worker stops is dropped.
#ifndef MEMOPACK_PLATFORM_HINT_WORKER_H_
#define MEMOPACK_PLATFORM_HINT_WORKER_H_

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <mutex>
#include <thread>

namespace memopack::platform {

class HintWorker {
 public:
  struct Hint {
    int64_t offset;
    int64_t length;
    bool write;  // StartWriteback, else WillNeed
  };
  // Gives one hint.
  using Giver = std::function<void(const Hint&)>;

  // Gives the hints to the descriptor, which must stay open until Stop has returned.
  explicit HintWorker(int fd);
  // Gives them through `giver` (for tests).
  explicit HintWorker(Giver giver) : giver_(std::move(giver)) {}
  ~HintWorker() { Stop(); }
  HintWorker(const HintWorker&) = delete;
  HintWorker& operator=(const HintWorker&) = delete;

  // Queues the hint; gives it at once, on the caller's thread, when the queue is full or the
  // thread could not be started.
  void WillNeed(int64_t offset, int64_t length) { Queue(Hint{offset, length, false}); }
  void StartWriteback(int64_t offset, int64_t length) { Queue(Hint{offset, length, true}); }

  // Waits for the thread to end; hints still queued are dropped. Further hints are given at once.
  void Stop();

  // Hints queued, not yet taken by the thread.
  size_t Queued();

  // Hints the queue holds at most.
  static constexpr size_t kCapacity = 4096;

 private:
  void Queue(const Hint& hint);
  void Run();

  Giver giver_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::array<Hint, kCapacity> queue_{};
  size_t head_ = 0;   // next hint to give
  size_t count_ = 0;  // hints queued
  bool idle_ = false;      // the thread waits for a hint
  bool started_ = false;   // the thread was tried
  bool running_ = false;   // and runs
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace memopack::platform

#endif  // MEMOPACK_PLATFORM_HINT_WORKER_H_
