// The eight hash kinds of the field directory: each maps a field name (its first 10 bytes) to a
// bucket 0..126.
//
// Kinds 1, 3 and 4 read the name padded with zero bytes to 10 bytes as little-endian 16- and
// 32-bit words and add them with wrap-around; kinds 2 and 5..8 weight each byte by its position.
// The bucket is |S| mod 127 of the signed sum S, computed without overflow (S = -32768 gives 2).
#ifndef MEMOPACK_TABLE_NAME_HASH_H_
#define MEMOPACK_TABLE_NAME_HASH_H_

#include <string_view>

namespace memopack {

inline constexpr int kFirstHashKind = 1;
inline constexpr int kLastHashKind = 8;

// Bucket 0..126 of a name under hash kind 1..8; only the first 10 bytes count. A kind outside
// 1..8 gives bucket 0.
int HashBucket(int kind, std::string_view name);

}  // namespace memopack

#endif  // MEMOPACK_TABLE_NAME_HASH_H_
