// Small routines shared by the table-file and memo-file libraries.
#ifndef MEMOPACK_TABLE_SUPPORT_H_
#define MEMOPACK_TABLE_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace memopack {

// Bytes before the first zero byte at `bytes`, looking at no more than `limit` bytes (1000 unless
// the caller knows the area is smaller); `limit` when there is no zero byte among them.
size_t ZeroTerminatedLength(const uint8_t* bytes, size_t limit = 1000);

// The text with "a".."z" made "A".."Z"; every other byte, and the length, unchanged.
std::string UpperCaseName(std::string_view text);

int32_t MinLong(int32_t a, int32_t b);

// Signed 32-bit little-endian value stored at `bytes`, and its inverse.
int32_t LongFromBytes(const uint8_t* bytes);
void LongToBytes(int32_t value, uint8_t* bytes);

// The address `count` bytes past `address` (count is signed 16-bit, as in the file layouts).
uint8_t* OffsetPointer(uint8_t* address, int16_t count);
const uint8_t* OffsetPointer(const uint8_t* address, int16_t count);

}  // namespace memopack

#endif  // MEMOPACK_TABLE_SUPPORT_H_
