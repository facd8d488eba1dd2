// Large sequential transfers for the linear walk: a read window over a file that is only read
// ahead of where it is written, and a buffered sequential writer whose every transfer is a change
// made through DataChanges.
#ifndef MEMOPACK_APP_LINEAR_IO_H_
#define MEMOPACK_APP_LINEAR_IO_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/data_changes.h"
#include "platform/file.h"
#include "table/status.h"

namespace memopack {

// Bytes held by each window and each writer.
inline constexpr size_t kLinearBufferBytes = size_t{1} << 20;

// A window over a file of known size that is read in rising order, as the records of a table
// are. Ensure(offset, n) makes the bytes offset..offset+n-1 that lie inside the file available at
// Data(offset). A miss near the window refills it with one large read (with `step_back`, starting
// a little before the offset, so that small backward steps of a mostly rising order stay inside);
// a far jump reads only a small piece, so scattered access does not read a whole window per call.
//
// A refill that slides the window forward over bytes it holds keeps them and reads only the rest,
// so a mostly rising order reads each byte about once.
//
// A failed refill is retried as one read of exactly the bytes asked for, so that a failure
// surfaces with the code, and for the bytes, that a positioned read of just those bytes gives.
// The file must not change under the window, except at offsets below every offset asked for
// since the bytes were read.
class ReadWindow {
 public:
  ReadWindow(platform::File& file, int64_t file_size, std::vector<uint8_t>& buffer,
             bool step_back)
      : file_(file), size_(file_size), buffer_(buffer), step_back_(step_back) {}

  // kOk when every asked byte inside the file is available (none is for an offset at or past the
  // end); otherwise the read's code and no byte is available.
  [[nodiscard]] StatusCode Ensure(int64_t offset, size_t n);

  // Bytes available from the offset on, after a successful Ensure of it.
  size_t Available(int64_t offset) const;
  const uint8_t* Data(int64_t offset) const;

  int64_t size() const { return size_; }

 private:
  bool Covers(int64_t offset, size_t n) const;
  [[nodiscard]] StatusCode Fill(int64_t start, size_t length);
  // The window from `start` on, of which the first `kept` bytes are already at the front of the
  // buffer: the rest, up to `length` bytes in all, is read.
  [[nodiscard]] StatusCode Extend(int64_t start, size_t kept, size_t length);

  platform::File& file_;
  int64_t size_;
  std::vector<uint8_t>& buffer_;
  bool step_back_;
  int64_t start_ = 0;  // file offset of buffer_[0]
  size_t length_ = 0;  // valid bytes in buffer_
};

// Bytes of the memo reader's window and of its side buffer.
inline constexpr size_t kMemoWindowBytes = kLinearBufferBytes;
inline constexpr size_t kMemoSideBytes = size_t{64} << 10;

// Reads of the old memo file in the order the records name their memos, which need not be the
// order of the file (an old call edited long after newer ones has its memo far ahead).
//
// A window that only ever moves forward serves the memos near the sweep: a miss that runs past its
// end, or lies just after it while the sweep is at the end, slides it on, reading only bytes past its end and keeping the bytes just before the miss for
// the small steps back of interleaved versions. A memo outside it, behind it or far ahead, is read
// exactly, the bytes asked for and no more, into the side buffer, and the window stays where it
// is; a memo read in pieces grows the side buffer while it fits. When kJumpRun requests in a row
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
class MemoReader {
 public:
  // `window` holds kMemoWindowBytes, `side` kMemoSideBytes.
  MemoReader(platform::File& file, int64_t file_size, std::vector<uint8_t>& window,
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

// Sequential writes from a start offset on, gathered into one buffer and written as one change
// when it is full or flushed. A failed transfer stops the writer: its code is answered by that
// call and by every later one.
class SequentialWriter {
 public:
  SequentialWriter(DataChanges& changes, std::string_view file_name, platform::File& file,
                   std::vector<uint8_t>& buffer)
      : changes_(changes), name_(file_name), file_(file), buffer_(buffer) {}

  // The offset of the next byte appended; only while nothing is pending.
  void StartAt(int64_t offset);

  [[nodiscard]] StatusCode Append(const uint8_t* bytes, size_t n);

  // Zero bytes up to the offset (nothing when the position is already there or past it).
  [[nodiscard]] StatusCode PadTo(int64_t offset);

  [[nodiscard]] StatusCode Flush();

  int64_t position() const { return start_ + static_cast<int64_t>(pending_); }
  bool wrote() const { return wrote_; }

 private:
  DataChanges& changes_;
  std::string_view name_;
  platform::File& file_;
  std::vector<uint8_t>& buffer_;
  int64_t start_ = 0;   // file offset of buffer_[0]
  size_t pending_ = 0;  // bytes gathered, not yet written
  StatusCode failed_ = StatusCode::kOk;
  bool wrote_ = false;  // a transfer has been made
};

}  // namespace memopack

#endif  // MEMOPACK_APP_LINEAR_IO_H_
