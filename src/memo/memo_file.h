// Memo files of 512-byte blocks: create, open, close, the header's next free block, reading the
// bytes stored from a block on, appending a memo at the next free block, and carrying a memo of
// any length from one memo file to another. Every operation leaves its code in LastStatus.
#ifndef MEMOPACK_MEMO_MEMO_FILE_H_
#define MEMOPACK_MEMO_MEMO_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "table/status.h"

namespace memopack {

// The most bytes that one ReadMemo or AppendMemo moves, terminator included. Set by the packer at
// start-up; between 3 and 65535.
inline int32_t MaxMemoBytes = 4096;

struct MemoHandle {
  std::unique_ptr<platform::File> MemoFile;
  uint16_t State = 0;       // 519 while opening, 505 open, 0 closed
  int32_t NextBlock = 0;    // next free block, as last read from or written to the header
  uint8_t LockFlags = 0;    // always 0: memo files take no locks
  uint8_t ShareMode = 0;    // 1, 32 or 64 for OpenMode 0, 1 or 2
};

// Creates (or empties) the file as a new memo file of 513 bytes, and closes it.
StatusCode CreateMemoFile(std::string_view file_name);

// Opens an existing memo file and reads its header. On failure `handle` is null afterwards,
// except for the first memory check, which leaves it untouched.
StatusCode OpenMemoFile(std::string_view file_name, int16_t open_mode,
                        std::unique_ptr<MemoHandle>& handle);

// Closes the file and releases the handle; returns the close's code.
StatusCode CloseMemoFile(std::unique_ptr<MemoHandle>& handle);

StatusCode ReadMemoHeader(MemoHandle& handle);
StatusCode WriteMemoHeader(MemoHandle& handle);

// Converts a block-number text (leading blanks, optional sign, decimal digits or "$" and 1..8
// hex digits, nothing after) to a block number. False for a text that does not convert.
bool ParseBlockText(std::string_view text, int32_t& block);

// The block-number text of a block: decimal, right-aligned in 10 characters.
std::string BlockText(int32_t block);

// Reads up to MaxMemoBytes bytes stored from the block on into the buffer (at least
// MaxMemoBytes bytes). Bytes past the end of the file are not read and the buffer keeps its
// content there; *bytes_read (when given) receives how many bytes were read, 0 for a block at or
// past the end of the file.
StatusCode ReadMemo(MemoHandle& handle, std::span<uint8_t> buffer, std::string_view block_text,
                    size_t* bytes_read = nullptr);

// Appends the text in the buffer (up to its first 0x00 or 0x1A, at most MaxMemoBytes - 1 bytes)
// and one 0x1A at the next free block; the terminator byte in the buffer may be rewritten.
// block_text receives the block the memo now starts at.
StatusCode AppendMemo(MemoHandle& handle, std::span<uint8_t> buffer, std::string& block_text);

// Carries the memo stored from `source_block_text` on in `source` (its bytes up to the first 0x1A
// or 0x00, or to the end of that file, whatever the length) to the next free block of `target`,
// with one 0x1A after it, in chunks. For a text under 4096 bytes the target file is byte for byte
// what ReadMemo + AppendMemo give. When the source block lies at or past the end of its file,
// nothing is written and *found is false. target_block_text receives the new block.
StatusCode CopyMemo(MemoHandle& source, std::string_view source_block_text, MemoHandle& target,
                    std::string& target_block_text, bool* found);

}  // namespace memopack

#endif  // MEMOPACK_MEMO_MEMO_FILE_H_
