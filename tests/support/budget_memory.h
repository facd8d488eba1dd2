// A MemorySource for tests: a largest block that the test sets, and a countdown that refuses the
// N-th request.
#ifndef MEMOPACK_TESTS_SUPPORT_BUDGET_MEMORY_H_
#define MEMOPACK_TESTS_SUPPORT_BUDGET_MEMORY_H_

#include <cstddef>
#include <cstdint>

#include "platform/memory.h"

namespace memopack::testing {

class BudgetMemory : public platform::MemorySource {
 public:
  // Without a limit every request up to 1 GiB is granted.
  BudgetMemory();

  // Requests larger than `bytes` are refused; LargestBlock() answers `bytes`.
  void SetLargestBlock(int64_t bytes);

  // The n-th CanObtain call from now on (1-based) answers false; with keep_failing, every later
  // call too.
  void FailNth(int n, bool keep_failing = false);

  int Count() const { return count_; }  // CanObtain calls since construction or Reset

  // Sets the count to 0 and forgets the planned failure; the largest block stays.
  void Reset();

  bool CanObtain(size_t bytes) override;
  int64_t LargestBlock() override;

 private:
  int64_t largest_;
  int count_ = 0;
  int fail_at_ = 0;
  bool keep_failing_ = false;
};

}  // namespace memopack::testing

#endif  // MEMOPACK_TESTS_SUPPORT_BUDGET_MEMORY_H_
