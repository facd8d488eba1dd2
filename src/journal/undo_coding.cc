/*
 * Computes one checksum in two ways: with the processor's CRC instruction where it exists, else
 * with tables built at compile time. Both must give the same value for the same bytes, since a
 * checksum written by one form may be verified by the other. Both invert the value on entry and on
 * exit, so results chain from call to call and an n of 0 leaves crc unchanged.
 */
#include "journal/undo_coding.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

#include "platform/coding.h"

namespace memopack::undo {

namespace {

constexpr uint32_t kCrcPolynomial = 0x82F63B78u;  // Castagnoli, reflected 0x1EDC6F41

// Eight tables for slicing-by-8: kCrcTables[0] is the classic byte table, and kCrcTables[k]
// advances a byte's contribution k further bytes, so eight bytes fold in with one step.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables MakeCrcTables() {
  CrcTables tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1u) != 0 ? kCrcPolynomial ^ (c >> 1) : c >> 1;
    tables[0][i] = c;
  }
  for (size_t k = 1; k < tables.size(); ++k) {
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t previous = tables[k - 1][i];
      // Pushes one further zero byte through the entry of the row before, which is why row 0 must
      // be complete first.
      tables[k][i] = (previous >> 8) ^ tables[0][previous & 0xFFu];
    }
  }
  return tables;
}

constexpr CrcTables kCrcTables = MakeCrcTables();

}  // namespace

namespace detail {

uint32_t Crc32Portable(uint32_t crc, const uint8_t* data, size_t n) {
  const auto& t = kCrcTables;
  uint32_t c = ~crc;
  for (; n >= 8; n -= 8, data += 8) {
    const uint32_t low = c ^ DecodeFixed32(data);
    const uint32_t high = DecodeFixed32(data + 4);
    // The first byte has seven bytes after it and takes t[7]; the last has none and takes t[0].
    // DecodeFixed32 must put data[0] in the low byte for this to hold.
    c = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^
        t[4][low >> 24] ^ t[3][high & 0xFFu] ^ t[2][(high >> 8) & 0xFFu] ^
        t[1][(high >> 16) & 0xFFu] ^ t[0][high >> 24];
  }
  for (; n > 0; --n, ++data) c = t[0][(c ^ *data) & 0xFFu] ^ (c >> 8);
  return ~c;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) uint32_t Crc32Instruction(uint32_t crc, const uint8_t* data,
                                                            size_t n) {
  // Inverted while still 32 bits wide, so the upper half of c starts as zero.
  uint64_t c = ~crc;
  for (; n >= 8; n -= 8, data += 8) {
    uint64_t word = 0;
    std::memcpy(&word, data, sizeof word);
    c = _mm_crc32_u64(c, word);
  }
  auto c32 = static_cast<uint32_t>(c);
  for (; n > 0; --n, ++data) c32 = _mm_crc32_u8(c32, *data);
  return ~c32;
}
#endif

bool HasCrc32Instruction() {
#if defined(__x86_64__)
  static const bool has = __builtin_cpu_supports("sse4.2") != 0;
  return has;
#else
  return false;
#endif
}

}  // namespace detail

uint32_t Crc32Extend(uint32_t crc, const uint8_t* data, size_t n) {
#if defined(__x86_64__)
  if (detail::HasCrc32Instruction()) return detail::Crc32Instruction(crc, data, n);
#endif
  return detail::Crc32Portable(crc, data, n);
}

}  // namespace memopack::undo
