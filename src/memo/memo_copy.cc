#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "memo/memo_file.h"
#include "memo/memo_format.h"
#include "memo/memo_io.h"

namespace memopack {

namespace {

// The length of the text stored from `offset` on: the bytes before its first 0x00 or 0x1A, or
// before the end of the file; *mark receives the length of the end mark a copy gives it
// (memo_internal::EndMarkLength). When the stop is the last byte of a chunk, one more read of a
// single byte looks at the byte after it; a failure of that read is no failure of the copy: the
// mark is then one 0x1A. *present is false when the offset lies at or past the end of the file.
// On return the chunk holds the first chunk's bytes read from `offset`.
StatusCode MeasureText(platform::File& file, int64_t offset, std::vector<uint8_t>& chunk,
                       int64_t* length, int* mark, bool* present) {
  *length = 0;
  *mark = 1;
  *present = false;
  for (int64_t position = offset;;) {
    size_t done = 0;
    const StatusCode read = memo_internal::ReadAt(file, position, chunk.data(), chunk.size(), &done);
    if (Failed(read) && read != StatusCode::kShortRead) return read;
    if (done > 0) *present = true;
    size_t text = 0;
    const bool ended = memo_internal::TextEnds(chunk.data(), done, &text);
    *length += static_cast<int64_t>(text);
    if (ended) {
      if (text + 1 < done) {
        *mark = memo_internal::EndMarkLength(chunk[text], true, chunk[text + 1]);
      } else if (done == chunk.size()) {
        uint8_t next = 0;
        size_t got = 0;
        const StatusCode next_read = memo_internal::ReadAt(
            file, position + static_cast<int64_t>(done), &next, 1, &got);
        *mark = memo_internal::EndMarkLength(chunk[text], !Failed(next_read) && got == 1, next);
      }
      return StatusCode::kOk;
    }
    if (done < chunk.size()) return StatusCode::kOk;
    position += static_cast<int64_t>(done);
  }
}

// Writes the `length` text bytes stored from `from` in `source` to `to` in `target`, then the
// end mark of `mark` bytes of 0x1A. A text shorter than the chunk is already in it from the
// measuring and goes in one write with its mark (the mark's last byte in a write of its own when
// the chunk has no room for it).
StatusCode CopyText(platform::File& source, int64_t from, int64_t length, int mark,
                    platform::File& target, int64_t to, std::vector<uint8_t>& chunk) {
  const auto chunk_size = static_cast<int64_t>(chunk.size());
  bool loaded = length < chunk_size;
  for (int64_t remaining = length;;) {
    const int64_t k = std::min(remaining, chunk_size);
    if (!loaded && k > 0) {
      size_t done = 0;
      const StatusCode read =
          memo_internal::ReadAt(source, from, chunk.data(), static_cast<size_t>(k), &done);
      if (Failed(read)) return read;  // the source shrank since it was measured: kShortRead
    }
    const bool last = k < chunk_size;  // room left for the mark, or its first byte
    if (!last) {
      const StatusCode written =
          memo_internal::WriteAt(target, to, chunk.data(), static_cast<size_t>(k));
      if (Failed(written)) return written;
      remaining -= k;
      from += k;
      to += k;
      loaded = false;
      continue;
    }
    const int64_t fits = std::min<int64_t>(mark, chunk_size - k);
    std::fill_n(chunk.begin() + k, fits, kMemoTerminator);
    const StatusCode written =
        memo_internal::WriteAt(target, to, chunk.data(), static_cast<size_t>(k + fits));
    if (Failed(written) || fits == mark) return written;
    return memo_internal::WriteAt(target, to + k + fits, &kMemoTerminator, 1);
  }
}

}  // namespace

StatusCode CopyMemo(MemoHandle& source, std::string_view source_block_text, MemoHandle& target,
                    std::string& target_block_text, bool* found) {
  if (found != nullptr) *found = false;
  int32_t source_block = 0;
  if (const StatusCode refused =
          memo_internal::CheckCopy(source, target, source_block_text, &source_block);
      Failed(refused)) {
    return SetLast(refused);
  }
  std::vector<uint8_t> chunk(kCopyChunkBytes);

  const int64_t from = BlockOffset(source_block);
  int64_t length = 0;
  int mark = 1;
  bool present = false;
  if (const StatusCode measured =
          MeasureText(*source.MemoFile, from, chunk, &length, &mark, &present);
      Failed(measured)) {
    return SetLast(measured);
  }
  if (!present) return SetLast(StatusCode::kOk);
  if (found != nullptr) *found = true;

  if (const StatusCode header = ReadMemoHeader(target); Failed(header)) return header;
  const int32_t block = target.NextBlock;
  int32_t next_block = 0;
  if (!memo_internal::AdvancedNextBlock(block, length + mark, next_block)) {
    return SetLast(StatusCode::kMemoFileFull);
  }
  if (const StatusCode copied = CopyText(*source.MemoFile, from, length, mark, *target.MemoFile,
                                         BlockOffset(block), chunk);
      Failed(copied)) {
    return SetLast(copied);
  }
  target_block_text = BlockText(block);
  target.NextBlock = next_block;
  return WriteMemoHeader(target);
}

}  // namespace memopack
