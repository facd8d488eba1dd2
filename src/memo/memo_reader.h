// A windowed reader of one memo file for a pass that reads the memos of a whole table: what
// ReadMemo and the measuring of CopyMemo do for one memo, served by a memo window
// (memo/memo_window.h), so that each byte of the file is read about once whatever the order of
// the memos asked for.
#ifndef MEMOPACK_MEMO_MEMO_READER_H_
#define MEMOPACK_MEMO_MEMO_READER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "memo/memo_file.h"
#include "memo/memo_window.h"
#include "io/status.h"

namespace memopack {

class MemoReader {
 public:
  // Memory that Reserve takes.
  static constexpr size_t kBufferBytes = kMemoWindowBytes + kMemoSideBytes;

  // The handle must stay open for the life of the reader, and its file must not change.
  explicit MemoReader(MemoHandle& handle) : handle_(handle) {}

  // Notes the size of the file: the file's code when it cannot be had.
  [[nodiscard]] StatusCode Start();

  // Takes the buffers, kBufferBytes in all; after a successful Start, and once the caller knows
  // that the memory can be had.
  void Reserve();

  // What ReadMemo into a buffer of buffer_size bytes answers for the block text, with its
  // refusals (514, 519, 515) and the code of a failed read; the bytes are read into the window,
  // not into a buffer. *present is true when the read succeeded and brought at least one byte.
  // Leaves the code in LastStatus.
  [[nodiscard]] StatusCode Fetch(std::string_view block_text, size_t buffer_size, bool* present);

  // The length of the text stored from the offset on, as CopyMemo measures it: the bytes before
  // its first 0x00 or 0x1A, or before the end of the file; *mark receives the length of the end
  // mark a copy gives it, as CopyMemo finds it (the pair when the stop is a 0x1A and the byte
  // after it another; that byte read alone when no read before brought it, and one 0x1A when that
  // read fails). *present is false when the offset lies at or past the end of the file.
  [[nodiscard]] StatusCode MeasureText(int64_t offset, int64_t* length, int* mark,
                                       bool* present);

  // Tells the window, in record order, of the memo a record a little further on names (the
  // reads of a buffer of buffer_size bytes): a text that does not convert, or a negative block, is
  // passed over. Reads nothing.
  void Announce(std::string_view block_text, size_t buffer_size);

  MemoHandle& handle() { return handle_; }
  MemoWindow& window() { return *window_; }

 private:
  // The length of the end mark after a stop byte found at the offset.
  int EndMarkAfter(int64_t stop_offset, uint8_t stop);

  MemoHandle& handle_;
  int64_t size_ = 0;
  std::vector<uint8_t> window_buffer_;
  std::vector<uint8_t> side_buffer_;
  std::optional<MemoWindow> window_;
};

}  // namespace memopack

#endif  // MEMOPACK_MEMO_MEMO_READER_H_
