// A read window for sequential reads of a file in large pieces: the records of a table read in
// rising order ahead of where the same file is written.
#ifndef MEMOPACK_IO_READ_WINDOW_H_
#define MEMOPACK_IO_READ_WINDOW_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/file.h"
#include "io/status.h"

namespace memopack {

// Bytes held by each window and each sequential writer.
inline constexpr size_t kSweepBufferBytes = size_t{1} << 20;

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

}  // namespace memopack

#endif  // MEMOPACK_IO_READ_WINDOW_H_
