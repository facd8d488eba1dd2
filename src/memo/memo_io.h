// Positioned transfers and the next-free-block rule shared by the memo operations.
#ifndef MEMOPACK_MEMO_MEMO_IO_H_
#define MEMOPACK_MEMO_MEMO_IO_H_

#include <cstddef>
#include <cstdint>

#include "platform/file.h"
#include "table/status.h"

namespace memopack::memo_internal {

// Positions the file at `offset` and reads n bytes; *done receives the bytes read (0 when the
// positioning failed). kShortRead when the end of the file came first.
StatusCode ReadAt(platform::File& file, int64_t offset, uint8_t* buffer, size_t n, size_t* done);

// Positions the file at `offset` and writes n bytes; kShortWrite when fewer were stored.
StatusCode WriteAt(platform::File& file, int64_t offset, const uint8_t* buffer, size_t n);

// The next free block after a memo of `bytes_written` bytes (terminator included) stored at
// `next_block`: next_block + bytes_written div 512 + 1. False, and `advanced` untouched, when that
// would pass the last block number the header can hold (2147483647).
bool AdvancedNextBlock(int32_t next_block, int64_t bytes_written, int32_t& advanced);

}  // namespace memopack::memo_internal

#endif  // MEMOPACK_MEMO_MEMO_IO_H_
