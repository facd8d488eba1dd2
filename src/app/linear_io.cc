#include "app/linear_io.h"

#include <algorithm>
#include <cstring>
#include <span>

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
    return FromPlatform(seek);
  }
  size_t done = 0;
  const platform::Error read = file_.Read(buffer_.data(), length, &done);
  if (read != platform::kOk && read != platform::kShortRead) return FromPlatform(read);
  length_ = done;  // a file that ended early shows as fewer bytes available
  return StatusCode::kOk;
}

StatusCode ReadWindow::Extend(int64_t start, size_t kept, size_t length) {
  start_ = start;
  length_ = 0;
  const int64_t from = start + static_cast<int64_t>(kept);
  if (const platform::Error seek = file_.Seek(from); seek != platform::kOk) {
    return FromPlatform(seek);
  }
  size_t done = 0;
  const platform::Error read = file_.Read(buffer_.data() + kept, length - kept, &done);
  if (read != platform::kOk && read != platform::kShortRead) return FromPlatform(read);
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

namespace {

// The memo reader keeps this much before a miss that slides its window on, and reads at least
// this much when the window has room left.
constexpr int64_t kMemoKeepBytes = 256 * 1024;
constexpr size_t kMemoLeastRead = 256 * 1024;
// A miss at most this far past the window's end is the sweep reaching it; one further on is a
// memo far ahead, which must not drag the window away from the sweep.
constexpr int64_t kMemoGapBytes = 64 * 1024;

// Reads n bytes at the offset into the buffer; *done gets the bytes that came (none on failure).
StatusCode ReadAt(platform::File& file, int64_t offset, uint8_t* buffer, size_t n, size_t* done) {
  *done = 0;
  if (const platform::Error seek = file.Seek(offset); seek != platform::kOk) {
    return FromPlatform(seek);
  }
  size_t got = 0;
  const platform::Error read = file.Read(buffer, n, &got);
  if (read != platform::kOk && read != platform::kShortRead) return FromPlatform(read);
  *done = got;  // a file that ended early shows as fewer bytes available
  return StatusCode::kOk;
}

}  // namespace

size_t MemoReader::WindowAvailable(int64_t offset) const {
  if (offset < window_start_ || offset >= WindowEnd()) return 0;
  return static_cast<size_t>(WindowEnd() - offset);
}

size_t MemoReader::SideAvailable(int64_t offset) const {
  if (offset < side_start_ || offset >= SideEnd()) return 0;
  return static_cast<size_t>(SideEnd() - offset);
}

size_t MemoReader::Available(int64_t offset) const {
  return std::max(WindowAvailable(offset), SideAvailable(offset));
}

const uint8_t* MemoReader::Data(int64_t offset) const {
  if (WindowAvailable(offset) >= SideAvailable(offset)) {
    return window_.data() + (offset - window_start_);
  }
  return side_.data() + (offset - side_start_);
}

StatusCode MemoReader::Slide(int64_t keep_from, int64_t end) {
  const int64_t window_end = WindowEnd();
  const auto capacity = static_cast<int64_t>(window_.size());
  if (window_end - window_start_ > capacity - static_cast<int64_t>(kMemoLeastRead) ||
      end - window_start_ > capacity) {
    // No room for a worthwhile read: the bytes from keep_from on move to the front.
    const auto keep = static_cast<size_t>(window_end - keep_from);
    std::memmove(window_.data(), window_.data() + (keep_from - window_start_), keep);
    window_start_ = keep_from;
    window_length_ = keep;
  }
  const int64_t read_end = std::min(size_, window_start_ + capacity);
  size_t done = 0;
  const StatusCode read = ReadAt(file_, window_end, window_.data() + window_length_,
                                 static_cast<size_t>(read_end - window_end), &done);
  window_length_ += done;
  swept_ = std::max(swept_, WindowEnd());
  return read;
}

StatusCode MemoReader::Jump(int64_t start) {
  window_start_ = start;
  window_length_ = 0;
  const int64_t end = std::min(size_, start + static_cast<int64_t>(window_.size()));
  size_t done = 0;
  const StatusCode read =
      ReadAt(file_, start, window_.data(), static_cast<size_t>(end - start), &done);
  window_length_ = done;
  swept_ = std::max(swept_, WindowEnd());
  return read;
}

StatusCode MemoReader::ReadExact(int64_t offset, size_t wanted) {
  wanted = std::min(wanted, side_.size());
  const int64_t end = offset + static_cast<int64_t>(wanted);
  if (side_length_ > 0 && offset >= side_start_ && offset <= SideEnd() &&
      end - side_start_ <= static_cast<int64_t>(side_.size())) {
    // The next piece of the memo the side buffer holds: only the bytes after it are read.
    size_t done = 0;
    const StatusCode read = ReadAt(file_, SideEnd(), side_.data() + side_length_,
                                   static_cast<size_t>(end - SideEnd()), &done);
    side_length_ += done;
    return read;
  }
  side_start_ = offset;
  side_length_ = 0;
  size_t done = 0;
  const StatusCode read = ReadAt(file_, offset, side_.data(), wanted, &done);
  side_length_ = done;
  return read;
}

void MemoReader::Announce(int64_t offset, size_t n) {
  if (offset < 0 || offset >= size_ || n == 0) return;
  // The announcements run ahead of the reads, so they follow a sweep of their own: a memo near
  // it is the sweep's and will be read by the window when the walk gets there. Behind it they
  // look as far back as the window holds, ahead as far as one slide reaches, so that the steps of
  // interleaved versions are not announced; such a memo that the window then does not hold is
  // read without the hint.
  const auto behind = static_cast<int64_t>(window_.size());
  const int64_t reach = behind - kMemoKeepBytes;
  const bool near = announce_front_ >= 0 && offset >= announce_front_ - behind &&
                    offset <= announce_front_ + reach;
  if (near) {
    announce_front_ = std::max(announce_front_, offset);
    announce_run_ = 0;
    return;
  }
  const bool near_last = announce_run_ > 0 && offset >= announce_last_ - kMemoKeepBytes &&
                         offset <= announce_last_ + kMemoKeepBytes;
  announce_run_ = near_last ? announce_run_ + 1 : 1;
  announce_last_ = offset;
  if (announce_front_ < 0 || (offset > announce_front_ && announce_run_ >= kJumpRun)) {
    // The first memo, or the sweep gone on past bytes no record names, as the window does.
    announce_front_ = offset;
    announce_run_ = 0;
    return;
  }
  file_.WillNeed(offset, std::min(static_cast<int64_t>(n), size_ - offset));
}

bool MemoReader::CountAhead(int64_t offset) {
  const bool near_last = ahead_run_ > 0 && offset >= last_ahead_ - kMemoKeepBytes &&
                         offset <= last_ahead_ + kMemoKeepBytes;
  ahead_run_ = near_last ? ahead_run_ + 1 : 1;
  last_ahead_ = offset;
  return ahead_run_ >= kJumpRun;
}

StatusCode MemoReader::Ensure(int64_t offset, size_t n) {
  if (offset >= size_ || n == 0) return StatusCode::kOk;
  const auto wanted =
      static_cast<size_t>(std::min(offset + static_cast<int64_t>(n), size_) - offset);
  const size_t least = std::min(wanted, side_.size());
  if (WindowAvailable(offset) >= wanted || SideAvailable(offset) >= least) {
    if (WindowAvailable(offset) > 0) {
      ahead_run_ = 0;
      last_hit_ = std::max(last_hit_, offset);
    }
    return StatusCode::kOk;
  }
  const int64_t end = offset + static_cast<int64_t>(wanted);
  const auto reach = static_cast<int64_t>(window_.size()) - kMemoKeepBytes;
  // Running past the window's end, or just after it while the sweep is there: the sweep has
  // reached the end, and the window slides on.
  const bool sweep_at_end =
      offset < WindowEnd() ||
      (offset <= WindowEnd() + kMemoGapBytes && last_hit_ + 2 * kMemoGapBytes >= WindowEnd());
  if (window_length_ > 0 && offset >= window_start_ && sweep_at_end &&
      end <= WindowEnd() + reach) {
    ahead_run_ = 0;
    last_hit_ = std::max(last_hit_, offset);
    const int64_t keep_from =
        std::max(window_start_, std::min(WindowEnd(), offset) - kMemoKeepBytes);
    if (!Failed(Slide(keep_from, end)) && WindowAvailable(offset) >= wanted) {
      return StatusCode::kOk;
    }
    return ReadExact(offset, wanted);
  }
  if (offset >= swept_ && (window_length_ == 0 || CountAhead(offset))) {
    // The first memo, or the sweep gone on past bytes no record names.
    ahead_run_ = 0;
    last_hit_ = offset;
    const int64_t start = std::max(swept_, offset - kMemoKeepBytes);
    if (!Failed(Jump(start)) && WindowAvailable(offset) >= wanted) return StatusCode::kOk;
    return ReadExact(offset, wanted);
  }
  if (offset < swept_) ahead_run_ = 0;
  return ReadExact(offset, wanted);
}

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
  static constexpr uint8_t kZeros[512] = {};
  while (position() < offset) {
    const auto k = static_cast<size_t>(std::min<int64_t>(offset - position(), sizeof kZeros));
    if (const StatusCode padded = Append(kZeros, k); Failed(padded)) return padded;
  }
  return failed_;
}

StatusCode SequentialWriter::Flush() {
  if (Failed(failed_) || pending_ == 0) return failed_;
  wrote_ = true;
  failed_ = changes_.WriteBytes(name_, file_, start_,
                                std::span<const uint8_t>(buffer_.data(), pending_));
  // The closing flush of the file then finds most of it written already.
  if (!Failed(failed_)) file_.StartWriteback(start_, static_cast<int64_t>(pending_));
  start_ += static_cast<int64_t>(pending_);
  pending_ = 0;
  return failed_;
}

}  // namespace memopack
