// The layout of a new memo file worked out without writing it, against memo files built byte by
// byte with the append rule: each memo at the next free block, the file ending after the last
// end mark (one 0x1A, or the pair).
#include "memo/memo_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace memopack {
namespace {

TEST(MemoLayoutTest, MemosArePlacedAsAppendsPlaceThem) {
  struct Case {
    std::vector<int64_t> lengths;  // text bytes, end mark not counted
    std::vector<int> marks;        // the end mark of each: 1 or 2 bytes; none given: 1
    std::vector<int32_t> blocks;
    int32_t next_block;
    int64_t size;
  };
  const Case cases[] = {
      {{}, {}, {}, 1, 513},                     // a new memo file: header and one 0x1A
      {{0}, {}, {1}, 2, 513},                   // an empty text: its terminator only
      {{5}, {}, {1}, 2, 518},
      {{511}, {}, {1}, 3, 1024},                // text and terminator fill block 1 exactly
      {{510, 1}, {}, {1, 2}, 3, 1026},
      {{600, 5}, {}, {1, 3}, 4, 1542},          // 601 bytes take two blocks
      {{4095, 8192}, {}, {1, 10}, 27, 10 * 512 + 8193},
      // The pair: its two bytes count among the bytes written.
      {{0}, {2}, {1}, 2, 514},
      {{509, 3}, {2, 2}, {1, 2}, 3, 1029},      // 511 bytes: one block
      {{510, 3}, {2, 2}, {1, 3}, 4, 1541},      // 512 bytes fill block 1: block 2 left empty
      {{511, 3}, {2, 1}, {1, 3}, 4, 1540},      // the pair split over blocks 1 and 2
      {{4095, 5}, {2, 1}, {1, 10}, 11, 5126},
      {{8190, 7}, {1, 2}, {1, 17}, 18, 17 * 512 + 9},
  };
  for (const Case& c : cases) {
    MemoLayout layout;
    std::vector<int32_t> blocks;
    for (size_t k = 0; k < c.lengths.size(); ++k) {
      int32_t block = 0;
      const int mark = k < c.marks.size() ? c.marks[k] : 1;
      ASSERT_EQ(layout.Place(c.lengths[k], mark, &block), StatusCode::kOk);
      blocks.push_back(block);
    }
    EXPECT_EQ(blocks, c.blocks);
    EXPECT_EQ(layout.next_block(), c.next_block);
    EXPECT_EQ(layout.file_size(), c.size);
  }
}

TEST(MemoLayoutTest, AMemoThatWouldPassTheLastBlockIsRefusedAndNotPlaced) {
  MemoLayout layout;
  int32_t block = 0;
  // One text that takes every block up to the last one.
  ASSERT_EQ(layout.Place(int64_t{kLastBlock - 2} * 512, 1, &block), StatusCode::kOk);
  EXPECT_EQ(layout.next_block(), kLastBlock);
  const int64_t size = layout.file_size();
  EXPECT_EQ(layout.Place(600, 1, &block), StatusCode::kMemoFileFull);
  EXPECT_EQ(layout.Place(0, 2, &block), StatusCode::kMemoFileFull);
  EXPECT_EQ(layout.next_block(), kLastBlock);
  EXPECT_EQ(layout.file_size(), size);
}

}  // namespace
}  // namespace memopack
