// The dBASE memo file layout: 512-byte blocks; block 0 is the header, whose first four bytes hold
// the next free block (signed, little-endian) and whose other 508 bytes this library writes as
// zero. Every memo starts at the first byte of a block and ends with its end mark: one 0x1A, or
// the pair 0x1A 0x1A that dBASE III writes.
#ifndef MEMOPACK_MEMO_MEMO_FORMAT_H_
#define MEMOPACK_MEMO_MEMO_FORMAT_H_

#include <cstdint>

namespace memopack {

inline constexpr int kMemoBlockSize = 512;
inline constexpr int kNextBlockOffset = 0;      // 4 bytes: next free block
inline constexpr int kMemoHeaderSize = 512;
inline constexpr uint8_t kMemoTerminator = 0x1A;
inline constexpr int kPairMarkBytes = 2;        // 0x1A 0x1A
inline constexpr int kNewMemoFileSize = 513;    // header block plus one 0x1A at block 1
inline constexpr int kBlockTextWidth = 10;      // block-number text, right-aligned
// The largest block number, and so the largest next free block that the header can hold: an append
// whose new next free block would pass it is refused.
inline constexpr int32_t kLastBlock = 2147483647;

// Byte offset of a block, in 64 bits so that no block number wraps: block 2147483647 lies just
// below 1 TiB.
constexpr int64_t BlockOffset(int32_t block) { return int64_t{block} * kMemoBlockSize; }

}  // namespace memopack

#endif  // MEMOPACK_MEMO_MEMO_FORMAT_H_
