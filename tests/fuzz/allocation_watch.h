// The size of the largest single allocation made through operator new while a watch is alive.
// The fuzz test program replaces the global operator new and delete for this (see
// allocation_watch_test.cc); allocations keep going to malloc and free, so the sanitizers still
// see every one.
#ifndef MEMOPACK_TESTS_FUZZ_ALLOCATION_WATCH_H_
#define MEMOPACK_TESTS_FUZZ_ALLOCATION_WATCH_H_

#include <cstddef>

namespace memopack::testing {

class AllocationWatch {
 public:
  AllocationWatch();
  ~AllocationWatch();
  AllocationWatch(const AllocationWatch&) = delete;
  AllocationWatch& operator=(const AllocationWatch&) = delete;

  // Bytes of the largest allocation since this watch began.
  size_t Largest() const;
};

}  // namespace memopack::testing

#endif  // MEMOPACK_TESTS_FUZZ_ALLOCATION_WATCH_H_
