#include "memo/memo_layout.h"

#include <algorithm>

#include "memo/memo_io.h"

namespace memopack {

StatusCode MemoLayout::Place(int64_t text_length, int mark_length, int32_t* block) {
  const int64_t bytes = text_length + mark_length;
  int32_t advanced = 0;
  if (!memo_internal::AdvancedNextBlock(next_block_, bytes, advanced)) {
    return StatusCode::kMemoFileFull;
  }
  *block = next_block_;
  file_size_ = std::max(file_size_, BlockOffset(next_block_) + bytes);
  next_block_ = advanced;
  return StatusCode::kOk;
}

}  // namespace memopack
