// The replay of a pack's far reads as direct random reads, the bench's own when fio is not
// installed: a number of threads (the queue depth) take the reads in turn and each issues its
// read with pread into an aligned buffer, on a descriptor opened with O_DIRECT, so that every
// byte comes from storage and none from the page cache.
//
// A direct read must start and end on the device's alignment; each read is widened to it: from
// its offset rounded down to the end rounded up. With 4096, the page, that is also what a buffered
// read of the same bytes brings from storage.
#ifndef MEMOPACK_BENCH_REPLAY_H_
#define MEMOPACK_BENCH_REPLAY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "far_reads.h"

namespace memopack::bench {

// The reads widened to `alignment` (a power of two; 1 leaves them as they are), in the same order.
std::vector<MemoRead> Widen(const std::vector<MemoRead>& reads, int64_t alignment);

struct ReplayOptions {
  int threads = 32;
  int64_t alignment = 4096;
  bool direct = true;  // O_DIRECT; without it the reads go through the page cache
};

struct ReplayResult {
  double seconds = 0;   // from the first read issued to the last one done
  int64_t reads = 0;    // preads issued
  int64_t bytes = 0;    // bytes they returned
};

// Told of every pread the replay issues, with its exact arguments, from the issuing thread, just
// before the call. It must be safe to call from several threads at once.
class ReadObserver {
 public:
  virtual ~ReadObserver() = default;
  virtual void Issued(int64_t offset, int64_t length) = 0;
};

// Reads Widen(reads, options.alignment) from the file at `path`, each read once, by
// options.threads threads. A pread that returns fewer bytes than asked before the end of the file
// is continued from where it stopped. False, with a message, when the file cannot be opened (or
// not for direct reads) or a read fails.
bool Replay(const std::string& path, const std::vector<MemoRead>& reads,
            const ReplayOptions& options, ReplayResult* result, std::string* error,
            ReadObserver* observer = nullptr);

}  // namespace memopack::bench

#endif  // MEMOPACK_BENCH_REPLAY_H_
