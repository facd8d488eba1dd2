// Whole runs over databases whose headers claim two billion records: the pass ends, packed or
// refused with its box, without ever allocating what a header claims.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "io/read_window.h"
#include "pass/pack_fixture.h"
#include "fuzz/allocation_watch.h"

namespace memopack::testing {
namespace {

constexpr int32_t kTwoBillion = 2000000000;
// The pass's own fixed buffers are the largest pieces it ever asks for.
constexpr size_t kLargestAllocation = kSweepBufferBytes;

class PackHostileTest : public PackFixture {};

TEST_F(PackHostileTest, AMemoTableClaimingTwoBillionRecordsStopsAtItsEnd) {
  Database db = MakeDatabase({Live("first"), Live("second")});
  db.memo.Count(kTwoBillion);
  Install(db);
  AllocationWatch watch;
  EXPECT_EQ(PackMemos(pass_), PackOutcome::kNotPacked);
  EXPECT_GE(Boxes(), 1u);
  EXPECT_LE(watch.Largest(), kLargestAllocation);
}

TEST_F(PackHostileTest, AMainTableOfTwoBillionEmptyRecordsLosesOne) {
  Database db = MakeDatabase({Marked("gone"), Live("kept")});
  Install(db);
  // A main table without fields whose records are 0 bytes long, two billion of them.
  Bytes main(32, 0);
  main[0] = 0x03;
  PutLong(main, 4, kTwoBillion);
  PutShort(main, 8, 33);
  main.push_back(0x0D);
  files_.SetContents("Q5MAIN.DBF", main);

  AllocationWatch watch;
  EXPECT_EQ(PackMemos(pass_), PackOutcome::kCommitted);
  EXPECT_LE(watch.Largest(), kLargestAllocation);
  Bytes expected = main;
  PutLong(expected, 4, kTwoBillion - 1);
  expected.push_back(0x1A);
  EXPECT_EQ(File("Q5MAIN.DBF"), expected);
}

}  // namespace
}  // namespace memopack::testing
