// The byte-range locks of one in-memory file, owned by opens (an open is named by a number), with
// the semantics of POSIX open-file-description locks: a range that overlaps one held by another
// open is refused with kLockViolation; an open's own ranges never conflict with each other; an
// unlock releases whatever part of the range the open holds and succeeds even where it holds
// nothing. Shared by the in-memory file system doubles.
#ifndef MEMOPACK_TESTS_SUPPORT_BYTE_RANGE_LOCKS_H_
#define MEMOPACK_TESTS_SUPPORT_BYTE_RANGE_LOCKS_H_

#include <cstdint>
#include <vector>

#include "platform/error.h"

namespace memopack::testing {

class ByteRangeLocks {
 public:
  // A negative offset or a length below 1 is refused with kGeneralFailure.
  platform::Error Lock(uint64_t owner, int64_t offset, int64_t length);
  platform::Error Unlock(uint64_t owner, int64_t offset, int64_t length);

  // Drops every range the open holds (its close).
  void ReleaseAll(uint64_t owner);

  // Drops every range (a power cut).
  void Clear() { ranges_.clear(); }

 private:
  struct Range {
    uint64_t owner;
    int64_t begin;  // first byte
    int64_t end;    // one past the last byte
  };
  std::vector<Range> ranges_;
};

}  // namespace memopack::testing

#endif  // MEMOPACK_TESTS_SUPPORT_BYTE_RANGE_LOCKS_H_
