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

// A window over a file of known size. Ensure(offset, n) makes the bytes offset..offset+n-1 that
// lie inside the file available at Data(offset). A miss near the window refills it with one large
// read (with `step_back`, starting a little before the offset, so that small backward steps of a
// mostly rising order stay inside); a far jump reads only a small piece, so scattered access does
// not read a whole window per call.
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
