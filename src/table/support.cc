/*
 * Stateless helpers for zero-ended bytes, upper-casing, 32-bit values in byte form and pointer
 * steps.
 */
#include "table/support.h"

#include <algorithm>

#include "platform/coding.h"

namespace memopack {

size_t ZeroTerminatedLength(const uint8_t* bytes, size_t limit) {
  // The limit is tested before the byte, so bytes[limit] is never read.
  size_t n = 0;
  while (n < limit && bytes[n] != 0) ++n;
  return n;
}

std::string UpperCaseName(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

int32_t MinLong(int32_t a, int32_t b) { return std::min(a, b); }

int32_t LongFromBytes(const uint8_t* bytes) { return static_cast<int32_t>(DecodeFixed32(bytes)); }

void LongToBytes(int32_t value, uint8_t* bytes) {
  EncodeFixed32(bytes, static_cast<uint32_t>(value));
}

// A negative count steps back from the address.
uint8_t* OffsetPointer(uint8_t* address, int16_t count) { return address + count; }

const uint8_t* OffsetPointer(const uint8_t* address, int16_t count) { return address + count; }

}  // namespace memopack
