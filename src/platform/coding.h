// Little-endian fixed-width integers in file bytes: the one coder of every on-disk format (the
// tables' headers, the memo file's header, the undo journal). No struct overlays: each value is
// put together and taken apart byte by byte.
#ifndef MEMOPACK_PLATFORM_CODING_H_
#define MEMOPACK_PLATFORM_CODING_H_

#include <cstdint>

namespace memopack {

inline void EncodeFixed16(uint8_t* dst, uint16_t value) {
  dst[0] = static_cast<uint8_t>(value);
  dst[1] = static_cast<uint8_t>(value >> 8);
}

inline void EncodeFixed32(uint8_t* dst, uint32_t value) {
  for (int i = 0; i < 4; ++i) dst[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void EncodeFixed64(uint8_t* dst, uint64_t value) {
  for (int i = 0; i < 8; ++i) dst[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint16_t DecodeFixed16(const uint8_t* src) {
  return static_cast<uint16_t>(src[0] | (src[1] << 8));
}

inline uint32_t DecodeFixed32(const uint8_t* src) {
  return uint32_t{src[0]} | (uint32_t{src[1]} << 8) | (uint32_t{src[2]} << 16) |
         (uint32_t{src[3]} << 24);
}

inline uint64_t DecodeFixed64(const uint8_t* src) {
  return uint64_t{DecodeFixed32(src)} | (uint64_t{DecodeFixed32(src + 4)} << 32);
}

}  // namespace memopack

#endif  // MEMOPACK_PLATFORM_CODING_H_
