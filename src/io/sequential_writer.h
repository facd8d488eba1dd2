// Sequential writes into one open file, gathered into one buffer and written in one transfer when
// it is full or flushed.
#ifndef MEMOPACK_IO_SEQUENTIAL_WRITER_H_
#define MEMOPACK_IO_SEQUENTIAL_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/file.h"
#include "io/status.h"

namespace memopack {

// Bytes appended from a start offset on. Each transfer positions the file and writes the gathered
// bytes, leaving its code in LastStatus (101 for a short write). A failed transfer stops the
// writer: its code is answered by that call and by every later one. The caller owns the buffer;
// its size is the most bytes gathered before a transfer.
class SequentialWriter {
 public:
  SequentialWriter(platform::File& file, std::vector<uint8_t>& buffer)
      : file_(file), buffer_(buffer) {}

  // The offset of the next byte appended; only while nothing is pending.
  void StartAt(int64_t offset);

  [[nodiscard]] StatusCode Append(const uint8_t* bytes, size_t n);

  // Zero bytes up to the offset (nothing when the position is already there or past it).
  [[nodiscard]] StatusCode PadTo(int64_t offset);

  [[nodiscard]] StatusCode Flush();

  int64_t position() const { return start_ + static_cast<int64_t>(pending_); }

 private:
  platform::File& file_;
  std::vector<uint8_t>& buffer_;
  int64_t start_ = 0;   // file offset of buffer_[0]
  size_t pending_ = 0;  // bytes gathered, not yet written
  StatusCode failed_ = StatusCode::kOk;
};

}  // namespace memopack

#endif  // MEMOPACK_IO_SEQUENTIAL_WRITER_H_
