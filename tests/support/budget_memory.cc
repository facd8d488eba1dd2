/*
 * Answers memory requests from a settable limit and a call counter, without allocating anything.
 */
#include "support/budget_memory.h"

namespace memopack::testing {

namespace {

constexpr int64_t kDefaultLargest = int64_t{1} << 30;

}  // namespace

BudgetMemory::BudgetMemory() : largest_(kDefaultLargest) {}

void BudgetMemory::SetLargestBlock(int64_t bytes) { largest_ = bytes; }

void BudgetMemory::FailNth(int n, bool keep_failing) {
  // After 3 calls, n = 2 plans the failure for call 5; 0 means none is planned.
  fail_at_ = count_ + n;
  keep_failing_ = keep_failing;
}

void BudgetMemory::Reset() {
  count_ = 0;
  fail_at_ = 0;
  keep_failing_ = false;
}

bool BudgetMemory::CanObtain(size_t bytes) {
  ++count_;
  if (fail_at_ > 0 && (count_ == fail_at_ || (keep_failing_ && count_ > fail_at_))) return false;
  // A negative limit refuses even 0 bytes.
  return largest_ >= 0 && bytes <= static_cast<uint64_t>(largest_);
}

int64_t BudgetMemory::LargestBlock() { return largest_; }

}  // namespace memopack::testing
