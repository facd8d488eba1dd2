// A buffered appender to one memo file for a pass that appends the memos of a whole table: what
// CopyMemo does for one memo, with the memos gathered into large writes and the header written
// once, by Finish, after the last of them.
#ifndef MEMOPACK_MEMO_MEMO_APPENDER_H_
#define MEMOPACK_MEMO_MEMO_APPENDER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memo/memo_file.h"
#include "memo/memo_reader.h"
#include "io/read_window.h"
#include "io/sequential_writer.h"
#include "io/status.h"

namespace memopack {

class MemoAppender {
 public:
  // Memory that Reserve takes.
  static constexpr size_t kBufferBytes = kSweepBufferBytes;

  // The target's NextBlock is where the first memo goes. The handle must stay open for the life
  // of the appender, and nothing else may write its file meanwhile.
  explicit MemoAppender(MemoHandle& target) : target_(target) {}

  // Takes the buffer, once the caller knows that the memory can be had.
  void Reserve();

  // CopyMemo from the reader's file into the target: the same checks and refusals in the same
  // order (519, 515, 514, a source read's code, 553), the memory CopyMemo asks for at its
  // header read and write asked for at the same points (514), and the memo placed and NextBlock
  // advanced by the same rule. The header itself is not written here. *found as CopyMemo gives
  // it: false, with the result kOk and nothing appended, when the source block lies at or past
  // the end of its file. Leaves the code in LastStatus.
  [[nodiscard]] StatusCode Carry(MemoReader& source, std::string_view source_block_text,
                                 std::string& block_text, bool* found);

  // Makes the gathered writes.
  [[nodiscard]] StatusCode Flush();

  // Flush, then, once a memo was carried, the header with the next free block.
  [[nodiscard]] StatusCode Finish();

  // Of the last Carry that got past its checks: the source block, and the offset in the source
  // file right after the text it measured there (the offset of its stop byte, or the file's end).
  int32_t last_source_block() const { return last_source_block_; }
  int64_t last_text_end() const { return last_text_end_; }

 private:
  StatusCode CopyText(MemoWindow& source, int64_t from, int64_t length, int mark,
                      int32_t block);

  MemoHandle& target_;
  std::vector<uint8_t> buffer_;
  std::optional<SequentialWriter> writer_;
  bool appended_ = false;
  int32_t last_source_block_ = 0;
  int64_t last_text_end_ = 0;
};

}  // namespace memopack

#endif  // MEMOPACK_MEMO_MEMO_APPENDER_H_
