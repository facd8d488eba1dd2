/*
 * Checks the memory double that grants or refuses requests by size and by call number, without any
 * real allocation being asked for here.
 */
#include "support/budget_memory.h"

#include <gtest/gtest.h>

namespace memopack::testing {
namespace {

TEST(BudgetMemory, GrantsUpToOneGibibyteByDefault) {
  BudgetMemory memory;
  EXPECT_TRUE(memory.CanObtain(size_t{1} << 30));
  EXPECT_FALSE(memory.CanObtain((size_t{1} << 30) + 1));
  EXPECT_EQ(int64_t{1} << 30, memory.LargestBlock());
}

TEST(BudgetMemory, LargestBlockLimitsEveryRequest) {
  BudgetMemory memory;
  memory.SetLargestBlock(4096);
  EXPECT_TRUE(memory.CanObtain(4096));
  EXPECT_FALSE(memory.CanObtain(4097));
  EXPECT_EQ(4096, memory.LargestBlock());
  // A limit of 0 still grants a request for 0 bytes, because the limit itself is allowed.
  memory.SetLargestBlock(0);
  EXPECT_TRUE(memory.CanObtain(0));
  EXPECT_FALSE(memory.CanObtain(1));
}

TEST(BudgetMemory, RefusesTheNthRequestFromNowOn) {
  BudgetMemory memory;
  EXPECT_TRUE(memory.CanObtain(1));
  // Counting starts at this call: the request made before it doesn't use up a place. Count still
  // covers all four requests, the refused one included.
  memory.FailNth(2);
  EXPECT_TRUE(memory.CanObtain(1));
  EXPECT_FALSE(memory.CanObtain(1));
  EXPECT_TRUE(memory.CanObtain(1));
  EXPECT_EQ(4, memory.Count());
}

TEST(BudgetMemory, KeepFailingRefusesEveryLaterRequest) {
  BudgetMemory memory;
  memory.FailNth(1, /*keep_failing=*/true);
  for (int call = 1; call <= 3; ++call) {
    SCOPED_TRACE(call);
    EXPECT_FALSE(memory.CanObtain(1));
  }
  // Clears the lasting refusal as well as the count.
  memory.Reset();
  EXPECT_EQ(0, memory.Count());
  EXPECT_TRUE(memory.CanObtain(1));
}

}  // namespace
}  // namespace memopack::testing
