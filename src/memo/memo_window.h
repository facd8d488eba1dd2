// A read window over a memo file whose memos are read in the order the records name them, which
// need not be the order of the file (an old call edited long after newer ones has its memo far
// ahead).
#ifndef MEMOPACK_MEMO_MEMO_WINDOW_H_
#define MEMOPACK_MEMO_MEMO_WINDOW_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/file.h"
#include "io/read_window.h"
#include "io/status.h"

namespace memopack {

// Bytes of the memo window and of its side buffer.
inline constexpr size_t kMemoWindowBytes = kSweepBufferBytes;
inline constexpr size_t kMemoSideBytes = size_t{64} << 10;

// A window that only ever moves forward serves the memos near the sweep: a miss that runs past its
// end, or lies just after it while the sweep is at the end, slides it on, reading only bytes
// past its end and keeping the bytes just before the miss for the small steps back of
// interleaved versions. A memo outside it, behind it or far ahead, is read exactly, the bytes
// asked for and no more, into the side buffer, and the window stays where it is; a memo read in
// pieces grows the side buffer while it fits. When kJumpRun requests in a row
// fall ahead of the window, each near the one before, the sweep has moved on past bytes no record
// names, and the window jumps forward to them. So each byte enters the window at most once,
// whatever the order, and nothing can make the window swing between two regions: the bytes read
// are at most the file once plus the exact reads.
//
// Ensure(offset, n) answers kOk when at least min(n, kMemoSideBytes) of the asked bytes inside the
// file are available at Data(offset) (all n when they are within the window's reach); the caller
// reads Available(offset) of them. A failed read answers its code, for the bytes that a positioned
// read of just the asked ones covers (a failed large read is retried as that read). The file must
// not change under the reader.
class MemoWindow {
 public:
  // `window` holds kMemoWindowBytes, `side` kMemoSideBytes.
  MemoWindow(platform::File& file, int64_t file_size, std::vector<uint8_t>& window,
             std::vector<uint8_t>& side)
      : file_(file), size_(file_size), window_(window), side_(side) {}

  [[nodiscard]] StatusCode Ensure(int64_t offset, size_t n);

  // Bytes available from the offset on, in whichever buffer holds more of them.
  size_t Available(int64_t offset) const;
  const uint8_t* Data(int64_t offset) const;

  // Told, in record order, of the memos that the records a little further on name: one that lies
  // away from where the sweep will be by then (followed as the window follows it) is one the
  // window will not serve, and the file is asked to bring its bytes from storage already, so that
  // its exact read does not wait for them. Reads nothing; the reads are as without it.
  void Announce(int64_t offset, size_t n);

  int64_t size() const { return size_; }

  // Requests in a row ahead of the window, each near the last, that make it jump.
  static constexpr int kJumpRun = 8;

 private:
  int64_t WindowEnd() const { return window_start_ + static_cast<int64_t>(window_length_); }
  int64_t SideEnd() const { return side_start_ + static_cast<int64_t>(side_length_); }
  size_t WindowAvailable(int64_t offset) const;
  size_t SideAvailable(int64_t offset) const;
  // Reads the bytes from the window's end up to `end` after keeping those from `keep_from` on.
  [[nodiscard]] StatusCode Slide(int64_t keep_from, int64_t end);
  // An empty window at `start`, filled as far as it holds.
  [[nodiscard]] StatusCode Jump(int64_t start);
  [[nodiscard]] StatusCode ReadExact(int64_t offset, size_t wanted);
  // Whether a request ahead of the window continues a run of such requests near each other.
  bool CountAhead(int64_t offset);

  platform::File& file_;
  int64_t size_;
  std::vector<uint8_t>& window_;
  std::vector<uint8_t>& side_;
  int64_t window_start_ = 0;  // file offset of window_[0]
  size_t window_length_ = 0;  // valid bytes in window_
  int64_t swept_ = 0;         // end of the bytes the window has read; it never reads below it
  int64_t side_start_ = 0;    // file offset of side_[0]
  size_t side_length_ = 0;    // valid bytes in side_
  int64_t last_hit_ = 0;      // highest offset the window served: where the sweep is
  int ahead_run_ = 0;
  int64_t last_ahead_ = 0;
  int64_t announce_front_ = -1;  // where the sweep will be when the announced records are read
  int announce_run_ = 0;
  int64_t announce_last_ = 0;
};

}  // namespace memopack

#endif  // MEMOPACK_MEMO_MEMO_WINDOW_H_
