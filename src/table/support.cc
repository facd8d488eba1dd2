#include "table/support.h"

#include <algorithm>

namespace memopack {

size_t ZeroTerminatedLength(const uint8_t* bytes, size_t limit) {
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

int32_t LongFromBytes(const uint8_t* bytes) {
  const uint32_t value = uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) |
                         (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24);
  return static_cast<int32_t>(value);
}

void LongToBytes(int32_t value, uint8_t* bytes) {
  const auto v = static_cast<uint32_t>(value);
  bytes[0] = static_cast<uint8_t>(v);
  bytes[1] = static_cast<uint8_t>(v >> 8);
  bytes[2] = static_cast<uint8_t>(v >> 16);
  bytes[3] = static_cast<uint8_t>(v >> 24);
}

uint8_t* OffsetPointer(uint8_t* address, int16_t count) { return address + count; }

const uint8_t* OffsetPointer(const uint8_t* address, int16_t count) { return address + count; }

}  // namespace memopack
