// Where appends place the memos of a new memo file, and how large the file grows, worked out
// without writing it: the rule of AppendMemo, CopyMemo and the buffered appender
// (memo/memo_appender.h), on a file as CreateMemoFile makes it. A memo of n bytes, its
// end mark included, starts at the next free block; the next free block then advances by
// n div 512 + 1 (memo_internal::AdvancedNextBlock), and the file ends right after the last
// memo's end mark (513 bytes while it holds none).
#ifndef MEMOPACK_MEMO_MEMO_LAYOUT_H_
#define MEMOPACK_MEMO_MEMO_LAYOUT_H_

#include <cstdint>

#include "memo/memo_format.h"
#include "io/status.h"

namespace memopack {

class MemoLayout {
 public:
  // A memo of `text_length` bytes followed by an end mark of `mark_length` bytes (1, or 2 for
  // the pair), placed after the ones placed before: *block receives the block it starts at.
  // kMemoFileFull, with nothing placed, when the next free block would pass the last block
  // number.
  [[nodiscard]] StatusCode Place(int64_t text_length, int mark_length, int32_t* block);

  // The next free block, as the header of the file would hold it.
  int32_t next_block() const { return next_block_; }

  // The size of the file in bytes.
  int64_t file_size() const { return file_size_; }

 private:
  int32_t next_block_ = 1;
  int64_t file_size_ = kNewMemoFileSize;
};

}  // namespace memopack

#endif  // MEMOPACK_MEMO_MEMO_LAYOUT_H_
