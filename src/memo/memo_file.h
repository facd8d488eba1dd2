// Memo files of 512-byte blocks: create, open, close, the header's next free block, reading the
// bytes stored from a block on, appending a memo at the next free block, and carrying a memo of
// any length from one memo file to another. Every operation leaves its code in LastStatus. For a
// pass over the memos of a whole table, memo/memo_reader.h and memo/memo_appender.h do what
// ReadMemo and CopyMemo do, by the same rules (memo/memo_io.h), with large transfers.
#ifndef MEMOPACK_MEMO_MEMO_FILE_H_
#define MEMOPACK_MEMO_MEMO_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "io/status.h"

namespace memopack {

// The most bytes that one ReadMemo or AppendMemo moves, terminator included. Set by the packer at
// start-up; between 3 and 65535.
inline int32_t MaxMemoBytes = 4096;
inline constexpr int32_t kMinMemoBytes = 3;

// The largest buffer that CopyMemo holds at a time, whatever the length of the memo.
inline constexpr size_t kCopyChunkBytes = 4096;

struct MemoHandle {
  std::unique_ptr<platform::File> MemoFile;
  uint16_t State = 0;       // 519 while opening, 505 open, 0 closed
  int32_t NextBlock = 0;    // next free block, as last read from or written to the header
  uint8_t LockFlags = 0;    // always 0: memo files take no locks
  uint8_t ShareMode = 0;    // 1, 32 or 64 for OpenMode 0, 1 or 2
};

// Block numbers: every block from 0 to 2147483647 is addressed with a 64-bit byte offset
// (BlockOffset), so no block number wraps onto another; a negative block number is refused like a
// text that does not convert (kNotFound).

// Creates (or empties) the file as a new memo file of 513 bytes: next free block 1, 508 zero
// bytes, and a 0x1A at block 1; then closes it, ignoring the close's result. kOutOfMemory when the
// image cannot be had: the file then exists and is empty.
StatusCode CreateMemoFile(std::string_view file_name);

// Opens an existing memo file and reads its header. For OpenMode 1 or 2 the file is first marked
// shareable (never a failure). On success State is 505, NextBlock comes from the header and
// ShareMode is 1, 32 or 64 for OpenMode 0, 1 or 2 (0 for another mode). kOutOfMemory with `handle`
// untouched when there is no memory for the handle; on every later failure (kShortRead for a file
// shorter than one block, the open's code, kOutOfMemory for the header buffer) the file is closed
// and `handle` is null.
StatusCode OpenMemoFile(std::string_view file_name, int16_t open_mode,
                        std::unique_ptr<MemoHandle>& handle);

// OpenMemoFile of a memo file the program made itself (its work file): opened only as a regular
// file, never through a symbolic link (platform/file_system.h, OpenOwn).
StatusCode OpenOwnMemoFile(std::string_view file_name, int16_t open_mode,
                           std::unique_ptr<MemoHandle>& handle);

// Closes the file and releases the handle, whatever its State; returns the close's code
// (kFileNotOpen for a null handle). `handle` is null afterwards.
StatusCode CloseMemoFile(std::unique_ptr<MemoHandle>& handle);

// Reads the header block and sets NextBlock from it; NextBlock is unchanged on failure
// (kOutOfMemory, kShortRead for a file shorter than one block, or the file's code).
StatusCode ReadMemoHeader(MemoHandle& handle);

// Writes the header block: NextBlock, then 508 zero bytes. kOutOfMemory or a failed positioning
// writes nothing.
StatusCode WriteMemoHeader(MemoHandle& handle);

// Converts a block-number text to a block number: leading blanks, an optional "+" or "-", then
// decimal digits of magnitude at most 2147483647, or "$" and one to eight hexadecimal digits in
// either case, which give a 32-bit pattern ("$FFFFFFFF" is -1); nothing may follow. False, and
// `block` untouched, for an empty or all-blank text, a sign without digits, any other character or
// a magnitude out of range.
bool ParseBlockText(std::string_view text, int32_t& block);

// The block-number text of a block: decimal, right-aligned in 10 characters.
std::string BlockText(int32_t block);

// Reads up to MaxMemoBytes bytes stored from the block on into the buffer (at least
// MaxMemoBytes bytes), in one transfer, without looking for the terminator. Bytes past the end of
// the file are not read and the buffer keeps its content there; a block at or past the end of the
// file reads nothing and succeeds. *bytes_read (when given) receives how many bytes were read: 0
// for such a block and on every failure. kOutOfMemory when MaxMemoBytes is below 3; kMemoOpening
// for a handle in State 519; kNotFound for a text that does not convert or a negative block.
StatusCode ReadMemo(MemoHandle& handle, std::span<uint8_t> buffer, std::string_view block_text,
                    size_t* bytes_read = nullptr);

// Appends a memo at the next free block, as the header holds it (re-read first). The memo is the
// buffer's bytes up to its first 0x00 or 0x1A, or its first MaxMemoBytes - 1 bytes when there is
// none, followed by one 0x1A: that terminator is written into the caller's buffer in place of the
// byte found there, and the n bytes are written in one transfer. block_text then receives the
// block the memo starts at (right-aligned in 10) and NextBlock advances by n div 512 + 1 before
// the header is written.
//
// Failures: kMemoOpening (State 519), the header read's code, the positioning's code: nothing
// written. kMemoFileFull when the new NextBlock would exceed 2147483647: nothing written, the
// buffer unchanged. A failed memo write leaves block_text and NextBlock unchanged. A failed header
// write leaves the memo in the file, block_text set and NextBlock advanced, with the file's header
// still naming the old next free block. kOutOfMemory for an empty buffer or MaxMemoBytes below 1.
StatusCode AppendMemo(MemoHandle& handle, std::span<uint8_t> buffer, std::string& block_text);

// Carries the memo stored from `source_block_text` on in `source` (its bytes up to the first 0x1A
// or 0x00, or to the end of that file, whatever the length) to the next free block of `target`,
// with the end mark it had after it, holding at most kCopyChunkBytes of it in memory at a time:
// the pair 0x1A 0x1A when that first stop is a 0x1A and the source's next byte is another 0x1A,
// otherwise one 0x1A (after a 0x00, a single 0x1A, the end of the file). When the stop is the last
// byte of a chunk read, the byte after it is read on its own; should that read fail, the mark is
// one 0x1A and the copy goes on. The source is measured first, then copied. target_block_text
// receives the new block and NextBlock advances by the rule of AppendMemo (n = text length + the
// mark's length), so for a text under 4096 bytes not ended by the pair the target file is byte for
// byte what ReadMemo + AppendMemo give.
//
// *found (when given) is true once the source block is seen to lie inside its file; when it lies
// at or past the end, the result is kOk, *found false, and neither file is touched.
// Failures: kMemoOpening (either handle in State 519), kNotFound (bad text or negative block),
// kOutOfMemory (the chunk), a source read's code, the target header read's code, kMemoFileFull
// (the new NextBlock would exceed 2147483647; nothing written): target_block_text and NextBlock are
// unchanged. A failed target write (or a source that shrank since it was measured, kShortRead)
// leaves part of the memo past the next free block, which the next append overwrites. A failed
// header write leaves the state that AppendMemo leaves.
StatusCode CopyMemo(MemoHandle& source, std::string_view source_block_text, MemoHandle& target,
                    std::string& target_block_text, bool* found);

}  // namespace memopack

#endif  // MEMOPACK_MEMO_MEMO_FILE_H_
