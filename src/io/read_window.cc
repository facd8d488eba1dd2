#include "io/read_window.h"

#include <algorithm>
#include <cstring>

namespace memopack {

namespace {

// A far jump reads this much instead of a whole window.
constexpr size_t kSmallReadBytes = 64 * 1024;
// A refill near the window starts this far before the offset asked for.
constexpr int64_t kBackMarginBytes = 256 * 1024;

}  // namespace

bool ReadWindow::Covers(int64_t offset, size_t n) const {
  const int64_t end = std::min(offset + static_cast<int64_t>(n), size_);
  return offset >= start_ && end <= start_ + static_cast<int64_t>(length_);
}

StatusCode ReadWindow::Fill(int64_t start, size_t length) {
  length_ = 0;
  start_ = start;
  if (const platform::Error seek = file_.Seek(start); seek != platform::kOk) {
    return seek;
  }
  size_t done = 0;
  const platform::Error read = file_.Read(buffer_.data(), length, &done);
  if (read != platform::kOk && read != platform::kShortRead) return read;
  length_ = done;  // a file that ended early shows as fewer bytes available
  return StatusCode::kOk;
}

StatusCode ReadWindow::Extend(int64_t start, size_t kept, size_t length) {
  start_ = start;
  length_ = 0;
  const int64_t from = start + static_cast<int64_t>(kept);
  if (const platform::Error seek = file_.Seek(from); seek != platform::kOk) {
    return seek;
  }
  size_t done = 0;
  const platform::Error read = file_.Read(buffer_.data() + kept, length - kept, &done);
  if (read != platform::kOk && read != platform::kShortRead) return read;
  length_ = kept + done;
  return StatusCode::kOk;
}

StatusCode ReadWindow::Ensure(int64_t offset, size_t n) {
  if (offset >= size_ || n == 0 || Covers(offset, n)) return StatusCode::kOk;
  const auto capacity = static_cast<int64_t>(buffer_.size());
  const int64_t wanted = std::min(offset + static_cast<int64_t>(n), size_) - offset;
  const int64_t end = start_ + static_cast<int64_t>(length_);
  const bool near = length_ > 0 && offset >= start_ - capacity && offset <= end + capacity;
  int64_t start = offset;
  int64_t length = std::max<int64_t>(wanted, static_cast<int64_t>(kSmallReadBytes));
  if (near) {
    const int64_t margin = step_back_ ? std::min(kBackMarginBytes, capacity - wanted) : 0;
    start = std::max<int64_t>(0, offset - margin);
    length = capacity;
  }
  length = std::min({length, capacity, size_ - start});
  if (near && start >= start_ && start < end && start + length > end) {
    // Sliding forward: the bytes already held from `start` on move to the front, and only the
    // ones after them are read.
    const auto keep = static_cast<size_t>(end - start);
    std::memmove(buffer_.data(), buffer_.data() + (start - start_), keep);
    if (!Failed(Extend(start, keep, static_cast<size_t>(length)))) return StatusCode::kOk;
    return Fill(offset, static_cast<size_t>(wanted));
  }
  if (Failed(Fill(start, static_cast<size_t>(length)))) {
    return Fill(offset, static_cast<size_t>(wanted));
  }
  return StatusCode::kOk;
}

size_t ReadWindow::Available(int64_t offset) const {
  const int64_t end = start_ + static_cast<int64_t>(length_);
  if (offset < start_ || offset >= end) return 0;
  return static_cast<size_t>(end - offset);
}

const uint8_t* ReadWindow::Data(int64_t offset) const {
  return buffer_.data() + (offset - start_);
}

}  // namespace memopack
