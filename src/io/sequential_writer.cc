#include "io/sequential_writer.h"

#include <algorithm>
#include <array>

namespace memopack {

namespace {

// What PadTo appends at a time.
constexpr size_t kZeroRunBytes = 4096;

}  // namespace

void SequentialWriter::StartAt(int64_t offset) {
  start_ = offset;
  pending_ = 0;
}

StatusCode SequentialWriter::Append(const uint8_t* bytes, size_t n) {
  while (n > 0) {
    if (Failed(failed_)) return failed_;
    const size_t room = buffer_.size() - pending_;
    const size_t k = std::min(room, n);
    std::copy_n(bytes, k, buffer_.data() + pending_);
    pending_ += k;
    bytes += k;
    n -= k;
    if (pending_ == buffer_.size()) {
      if (const StatusCode flushed = Flush(); Failed(flushed)) return flushed;
    }
  }
  return failed_;
}

StatusCode SequentialWriter::PadTo(int64_t offset) {
  static constexpr std::array<uint8_t, kZeroRunBytes> kZeros{};
  while (position() < offset) {
    const auto k = static_cast<size_t>(std::min<int64_t>(offset - position(), kZeros.size()));
    if (const StatusCode padded = Append(kZeros.data(), k); Failed(padded)) return padded;
  }
  return failed_;
}

StatusCode SequentialWriter::Flush() {
  if (Failed(failed_) || pending_ == 0) return failed_;
  platform::Error error = file_.Seek(start_);
  if (error == platform::kOk) {
    size_t done = 0;
    error = file_.Write(buffer_.data(), pending_, &done);
  }
  failed_ = SetLast(error);
  // The closing flush of the file then finds most of it written already.
  if (!Failed(failed_)) file_.StartWriteback(start_, static_cast<int64_t>(pending_));
  start_ += static_cast<int64_t>(pending_);
  pending_ = 0;
  return failed_;
}

}  // namespace memopack
