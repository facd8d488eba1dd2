/*
 * Holds the locks as a flat list of half-open ranges, each tagged with its owner. Lock scans for a
 * foreign overlap before it appends, Unlock rebuilds the list around the freed span, and
 * ReleaseAll filters by owner.
 */
#include "support/byte_range_locks.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace memopack::testing {

namespace {

bool Valid(int64_t offset, int64_t length) {
  // Subtracting from the maximum avoids overflow here, and guarantees that the callers' offset +
  // length fits.
  return offset >= 0 && length >= 1 && length <= std::numeric_limits<int64_t>::max() - offset;
}

}  // namespace

platform::Error ByteRangeLocks::Lock(uint64_t owner, int64_t offset, int64_t length) {
  if (!Valid(offset, length)) return platform::kGeneralFailure;
  const int64_t end = offset + length;
  for (const Range& range : ranges_) {
    if (range.owner != owner && range.begin < end && offset < range.end) {
      return platform::kLockViolation;
    }
  }
  ranges_.push_back({owner, offset, end});
  return platform::kOk;
}

platform::Error ByteRangeLocks::Unlock(uint64_t owner, int64_t offset, int64_t length) {
  if (!Valid(offset, length)) return platform::kGeneralFailure;
  const int64_t end = offset + length;
  std::vector<Range> kept;
  for (const Range& range : ranges_) {
    if (range.owner != owner || range.end <= offset || end <= range.begin) {
      kept.push_back(range);
      continue;
    }
    // Both ends may survive: unlocking [4, 6) within a held [0, 10) keeps [0, 4) and [6, 10).
    if (range.begin < offset) kept.push_back({owner, range.begin, offset});
    if (end < range.end) kept.push_back({owner, end, range.end});
  }
  ranges_ = std::move(kept);
  return platform::kOk;
}

void ByteRangeLocks::ReleaseAll(uint64_t owner) {
  std::erase_if(ranges_, [owner](const Range& range) { return range.owner == owner; });
}

}  // namespace memopack::testing
