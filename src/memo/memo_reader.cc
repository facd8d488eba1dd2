#include "memo/memo_reader.h"

#include <algorithm>

#include "memo/memo_format.h"
#include "memo/memo_io.h"

namespace memopack {

namespace {

size_t ReadLength(size_t buffer_size) {
  // Announce gets here without CheckRead, so a negative MaxMemoBytes is raised to 0 before the
  // cast could turn it into a huge length.
  return std::min(buffer_size, static_cast<size_t>(std::max(MaxMemoBytes, 0)));
}

}  // namespace

StatusCode MemoReader::Start() { return handle_.MemoFile->Size(&size_); }

void MemoReader::Reserve() {
  window_buffer_.resize(kMemoWindowBytes);
  side_buffer_.resize(kMemoSideBytes);
  window_.emplace(*handle_.MemoFile, size_, window_buffer_, side_buffer_);
}

StatusCode MemoReader::Fetch(std::string_view block_text, size_t buffer_size, bool* present) {
  *present = false;
  int32_t block = 0;
  StatusCode code = memo_internal::CheckRead(handle_, block_text, &block);
  if (!Failed(code)) {
    const int64_t offset = BlockOffset(block);
    const size_t wanted = ReadLength(buffer_size);
    code = window_->Ensure(offset, wanted);
    *present = !Failed(code) && offset < window_->size() && wanted > 0;
  }
  return SetLast(code);
}

StatusCode MemoReader::MeasureText(int64_t offset, int64_t* length, int* mark, bool* present) {
  *length = 0;
  *mark = 1;
  *present = false;
  for (int64_t position = offset;; position += static_cast<int64_t>(kCopyChunkBytes)) {
    if (const StatusCode read = window_->Ensure(position, kCopyChunkBytes); Failed(read)) {
      return read;
    }
    const size_t available = std::min(kCopyChunkBytes, window_->Available(position));
    if (position == offset && available == 0) return StatusCode::kOk;  // nothing there
    *present = true;
    size_t text = 0;
    const bool ended = memo_internal::TextEnds(window_->Data(position), available, &text);
    *length += static_cast<int64_t>(text);
    if (ended) {
      const uint8_t stop = window_->Data(position)[text];
      *mark = EndMarkAfter(position + static_cast<int64_t>(text), stop);
      return StatusCode::kOk;
    }
    if (available < kCopyChunkBytes) return StatusCode::kOk;
  }
}

int MemoReader::EndMarkAfter(int64_t stop_offset, uint8_t stop) {
  const int64_t next = stop_offset + 1;
  if (stop != kMemoTerminator || next >= window_->size()) return 1;
  // The byte after the stop: in a buffer already, or read on its own, as CopyMemo reads it when
  // it lies past the chunk its stop came in.
  if (window_->Available(next) == 0 &&
      (Failed(window_->Ensure(next, 1)) || window_->Available(next) == 0)) {
    return 1;
  }
  return memo_internal::EndMarkLength(stop, true, window_->Data(next)[0]);
}

void MemoReader::Announce(std::string_view block_text, size_t buffer_size) {
  int32_t block = 0;
  if (ParseBlockText(block_text, block) && block >= 0) {
    window_->Announce(BlockOffset(block), ReadLength(buffer_size));
  }
}

}  // namespace memopack
