/*
 * Runs hints on a thread started at the first hint and fed by a ring buffer under mutex_. Queue
 * adds at the tail, Run takes from the head, and idle_ lets Queue skip the notify while the thread
 * is busy. Stop empties the queue and joins the thread.
 */
#include "platform/hint_worker.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>

#include <system_error>
#include <utility>

namespace memopack::platform {

HintWorker::HintWorker(int fd)
    : giver_([fd](const Hint& hint) {
        if (hint.write) {
#ifdef __linux__
          static_cast<void>(sync_file_range(fd, hint.offset, hint.length, SYNC_FILE_RANGE_WRITE));
#endif
        } else {
          static_cast<void>(posix_fadvise(fd, hint.offset, hint.length, POSIX_FADV_WILLNEED));
        }
      }) {}

void HintWorker::Queue(const Hint& hint) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!started_ && !stopping_) {
    started_ = true;
    // The thread takes no signal: they are the caller's to handle.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    // A new thread inherits its creator's signal mask, so the mask is blocked around the creation
    // and then restored.
    const bool masked = pthread_sigmask(SIG_SETMASK, &all, &before) == 0;
    try {
      thread_ = std::thread([this] { Run(); });
      running_ = true;
    } catch (const std::system_error&) {
      running_ = false;
    }
    if (masked) pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  if (!running_ || stopping_ || count_ == kCapacity) {
    lock.unlock();
    giver_(hint);
    return;
  }
  // With head_ 4095 and count_ 2 the slot is 4097 % 4096 = 1.
  queue_[(head_ + count_) % kCapacity] = hint;
  ++count_;
  if (idle_) {
    idle_ = false;
    lock.unlock();
    wake_.notify_one();
  }
}

void HintWorker::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    while (count_ == 0 && !stopping_) {
      idle_ = true;
      wake_.wait(lock);
    }
    idle_ = false;
    if (stopping_) return;
    const Hint hint = queue_[head_];
    head_ = (head_ + 1) % kCapacity;
    --count_;
    // Unlocked while giving, so that a slow hint does not hold up Queue.
    lock.unlock();
    giver_(hint);
    lock.lock();
  }
}

size_t HintWorker::Queued() {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

void HintWorker::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    count_ = 0;
  }
  wake_.notify_one();
  // Joined after the lock is released, as Run needs mutex_ to see stopping_ and return.
  if (thread_.joinable()) thread_.join();
}

}  // namespace memopack::platform
