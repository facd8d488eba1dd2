// Positioned transfers and the rules shared by the single-memo operations (memo/memo_file.h) and
// the windowed reader and buffered appender of a whole pass (memo/memo_reader.h,
// memo/memo_appender.h): the opening checks of a read and of a copy, the end of a stored text, the
// header's encoding and the next-free-block rule.
#ifndef MEMOPACK_MEMO_MEMO_IO_H_
#define MEMOPACK_MEMO_MEMO_IO_H_

#include <cstddef>
#include <array>
#include <cstdint>
#include <string_view>

#include "io/transfer.h"
#include "platform/file.h"
#include "memo/memo_file.h"
#include "memo/memo_format.h"
#include "io/status.h"

namespace memopack::memo_internal {

// The positioned transfers of the file layer (platform/file.h).
using io::ReadAt;
using io::WriteAt;

// The next free block after a memo of `bytes_written` bytes (terminator included) stored at
// `next_block`: next_block + bytes_written div 512 + 1. False, and `advanced` untouched, when that
// would pass the last block number the header can hold (2147483647).
bool AdvancedNextBlock(int32_t next_block, int64_t bytes_written, int32_t& advanced);

// The checks ReadMemo makes before it reads: kOutOfMemory when MaxMemoBytes is below 3,
// kMemoOpening for a handle in State 519, kNotFound for a text that does not convert or a negative
// block; *block receives the block on success.
StatusCode CheckRead(const MemoHandle& handle, std::string_view block_text, int32_t* block);

// The checks CopyMemo makes before it reads: kMemoOpening when either handle is in State 519,
// kNotFound as for CheckRead, kOutOfMemory when its chunk of kCopyChunkBytes cannot be had.
StatusCode CheckCopy(const MemoHandle& source, const MemoHandle& target,
                     std::string_view block_text, int32_t* block);

// Whether a stored text ends inside the n bytes: *length receives the bytes before its first 0x00
// or 0x1A, or n when there is none.
bool TextEnds(const uint8_t* bytes, size_t n, size_t* length);

// The end mark a copy writes after a text whose stop byte (its first 0x00 or 0x1A) is `stop`
// and whose next byte, when the file has one, is `next` (has_next): the pair 0x1A 0x1A when
// both are 0x1A, so that a memo ended by the pair keeps it; one 0x1A otherwise (a 0x00, a
// single 0x1A, a 0x1A that is the file's last byte, a next byte that could not be read).
// Returns its length, 1 or kPairMarkBytes.
int EndMarkLength(uint8_t stop, bool has_next, uint8_t next);

// The header block of a memo file whose next free block is `next_block`: the block number, then
// zero bytes.
using MemoHeader = std::array<uint8_t, kMemoHeaderSize>;
MemoHeader EncodeHeader(int32_t next_block);

}  // namespace memopack::memo_internal

#endif  // MEMOPACK_MEMO_MEMO_IO_H_
