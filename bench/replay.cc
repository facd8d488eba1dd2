#include "replay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace memopack::bench {

std::vector<MemoRead> Widen(const std::vector<MemoRead>& reads, int64_t alignment) {
  std::vector<MemoRead> widened;
  widened.reserve(reads.size());
  for (const MemoRead& read : reads) {
    const int64_t start = read.offset & ~(alignment - 1);
    const int64_t end = (read.offset + read.length + alignment - 1) & ~(alignment - 1);
    widened.push_back({start, end - start});
  }
  return widened;
}

namespace {

// What the threads share: the next read to take, the first failure.
struct Work {
  const std::vector<MemoRead>* plan;
  int descriptor;
  int64_t file_size;
  ReadObserver* observer;
  std::atomic<size_t> next{0};
  std::atomic<int64_t> reads{0};
  std::atomic<int64_t> bytes{0};
  std::mutex failure_lock;
  std::string failure;
};

void ReadAll(Work& work, int64_t alignment, int64_t largest) {
  void* memory = nullptr;
  if (posix_memalign(&memory, static_cast<size_t>(std::max<int64_t>(alignment, 4096)),
                     static_cast<size_t>(largest)) != 0) {
    std::lock_guard<std::mutex> hold(work.failure_lock);
    if (work.failure.empty()) work.failure = "no memory for a read buffer";
    return;
  }
  char* buffer = static_cast<char*>(memory);
  int64_t reads = 0;
  int64_t bytes = 0;
  for (size_t i = work.next++; i < work.plan->size(); i = work.next++) {
    const MemoRead& read = (*work.plan)[i];
    if (read.offset >= work.file_size) {
      std::lock_guard<std::mutex> hold(work.failure_lock);
      if (work.failure.empty()) {
        work.failure = "a read at " + std::to_string(read.offset) + " starts past the end of file";
      }
      work.next = work.plan->size();
      break;
    }
    int64_t done = 0;
    while (done < read.length && read.offset + done < work.file_size) {
      const int64_t offset = read.offset + done;
      const int64_t length = read.length - done;
      if (work.observer != nullptr) work.observer->Issued(offset, length);
      const ssize_t got = pread(work.descriptor, buffer + done, static_cast<size_t>(length),
                                static_cast<off_t>(offset));
      ++reads;
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        const int saved = errno;
        std::lock_guard<std::mutex> hold(work.failure_lock);
        if (work.failure.empty()) {
          work.failure = "read of " + std::to_string(length) + " bytes at " +
                         std::to_string(offset) + ": " +
                         (got < 0 ? std::strerror(saved) : "end of file");
        }
        work.next = work.plan->size();
        break;
      }
      done += got;
    }
    bytes += done;
  }
  work.reads += reads;
  work.bytes += bytes;
  std::free(memory);
}

}  // namespace

bool Replay(const std::string& path, const std::vector<MemoRead>& reads,
            const ReplayOptions& options, ReplayResult* result, std::string* error,
            ReadObserver* observer) {
  *result = ReplayResult{};
  const int64_t alignment = std::max<int64_t>(options.alignment, 1);
  if ((alignment & (alignment - 1)) != 0) {
    *error = "the alignment " + std::to_string(alignment) + " is not a power of two";
    return false;
  }
  const std::vector<MemoRead> plan = Widen(reads, alignment);
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | (options.direct ? O_DIRECT : 0));
  if (descriptor < 0) {
    *error = path + ": " + std::strerror(errno) +
             (options.direct ? " (opened for direct reads)" : "");
    return false;
  }
  struct stat status;
  if (fstat(descriptor, &status) != 0) {
    *error = path + ": " + std::strerror(errno);
    close(descriptor);
    return false;
  }
  int64_t largest = alignment;
  for (const MemoRead& read : plan) largest = std::max(largest, read.length);
  Work work;
  work.plan = &plan;
  work.descriptor = descriptor;
  work.file_size = static_cast<int64_t>(status.st_size);
  work.observer = observer;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  const int count = std::max(1, options.threads);
  for (int t = 0; t < count; ++t) {
    threads.emplace_back([&work, alignment, largest] { ReadAll(work, alignment, largest); });
  }
  for (std::thread& thread : threads) thread.join();
  result->seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  close(descriptor);
  result->reads = work.reads;
  result->bytes = work.bytes;
  if (!work.failure.empty()) {
    *error = path + ": " + work.failure;
    return false;
  }
  return true;
}

}  // namespace memopack::bench
