#include "table/name_hash.h"

#include <array>
#include <cstdint>
#include <cstdlib>

#include "table/table_format.h"
#include "table/table_handle.h"

namespace memopack {

namespace {

// Primes 5..47 without 29, 31 and 41; the first weight belongs to the first character.
constexpr std::array<int32_t, kMaxFieldNameLength> kWeightsDown = {47, 43, 37, 23, 19,
                                                                   17, 13, 11, 7,  5};
constexpr std::array<int32_t, kMaxFieldNameLength> kWeightsUp = {5,  7,  11, 13, 17,
                                                                 19, 23, 37, 43, 47};

using PaddedName = std::array<uint32_t, kMaxFieldNameLength>;

PaddedName Pad(std::string_view name) {
  PaddedName p{};
  for (size_t i = 0; i < name.size(); ++i) p[i] = static_cast<uint8_t>(name[i]);
  return p;
}

// L(x, y): the 16-bit little-endian word x + 256y.
uint32_t Word(const PaddedName& p, int at) { return p[at] | (p[at + 1] << 8); }

// Q(w, x, y, z): the 32-bit little-endian word.
uint32_t Long(const PaddedName& p, int at) {
  return p[at] | (p[at + 1] << 8) | (p[at + 2] << 16) | (p[at + 3] << 24);
}

// A 16-bit word taken as signed, widened to 32 bits (two's complement, modulo 2^32).
uint32_t SignExtendWord(uint32_t word) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(word)));
}

int64_t Kind1Sum(const PaddedName& p) {
  uint32_t sum = 0;
  for (int at = 0; at < kMaxFieldNameLength; at += 2) sum += Word(p, at);
  return static_cast<int16_t>(sum);
}

int64_t Kind3Sum(const PaddedName& p) {
  return static_cast<int32_t>(Long(p, 0) + Long(p, 4) + SignExtendWord(Word(p, 8)));
}

int64_t Kind4Sum(const PaddedName& p) {
  return static_cast<int32_t>(Long(p, 0) + Long(p, 6) + SignExtendWord(Word(p, 4)));
}

// Sum over the name's bytes b1..bn of term(b, i), with i counted from 0.
template <typename Term>
int64_t PositionalSum(std::string_view name, Term term) {
  int64_t sum = 0;
  for (size_t i = 0; i < name.size(); ++i) sum += term(int64_t{static_cast<uint8_t>(name[i])}, i);
  return sum;
}

int64_t Sum(int kind, std::string_view name) {
  switch (kind) {
    case 1: return Kind1Sum(Pad(name));
    case 2:
      return PositionalSum(name, [](int64_t b, size_t i) { return (10 - int64_t(i)) * (b - 47); });
    case 3: return Kind3Sum(Pad(name));
    case 4: return Kind4Sum(Pad(name));
    case 5:
      return PositionalSum(name, [](int64_t b, size_t i) { return (b - 47) * kWeightsDown[i]; });
    case 6:
      return PositionalSum(name, [](int64_t b, size_t i) { return (b - 47) * kWeightsUp[i]; });
    case 7: return PositionalSum(name, [](int64_t b, size_t i) { return b + kWeightsDown[i]; });
    case 8: return PositionalSum(name, [](int64_t b, size_t i) { return b * kWeightsDown[i]; });
    default: return 0;
  }
}

}  // namespace

int HashBucket(int kind, std::string_view name) {
  const int64_t sum = Sum(kind, name.substr(0, kMaxFieldNameLength));
  return static_cast<int>((sum < 0 ? -sum : sum) % kHashBuckets);
}

}  // namespace memopack
