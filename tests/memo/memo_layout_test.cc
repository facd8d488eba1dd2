// The layout of a new memo file worked out without writing it, against memo files built byte by
// byte with the append rule: each memo at the next free block, the file ending after the last
// terminator.
#include "memo/memo_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace memopack {
namespace {

TEST(MemoLayoutTest, MemosArePlacedAsAppendsPlaceThem) {
  struct Case {
    std::vector<int64_t> lengths;  // text bytes, terminator not counted
    std::vector<int32_t> blocks;
    int32_t next_block;
    int64_t size;
  };
  const Case cases[] = {
      {{}, {}, 1, 513},                         // a new memo file: header and one 0x1A
      {{0}, {1}, 2, 513},                       // an empty text: its terminator only
      {{5}, {1}, 2, 518},
      {{511}, {1}, 3, 1024},                    // text and terminator fill block 1 exactly
      {{510, 1}, {1, 2}, 3, 1026},
      {{600, 5}, {1, 3}, 4, 1542},              // 601 bytes take two blocks
      {{4095, 8192}, {1, 10}, 27, 10 * 512 + 8193},
  };
  for (const Case& c : cases) {
    MemoLayout layout;
    std::vector<int32_t> blocks;
    for (const int64_t length : c.lengths) {
      int32_t block = 0;
      ASSERT_EQ(layout.Place(length, &block), StatusCode::kOk);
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
  ASSERT_EQ(layout.Place(int64_t{kLastBlock - 2} * 512, &block), StatusCode::kOk);
  EXPECT_EQ(layout.next_block(), kLastBlock);
  const int64_t size = layout.file_size();
  EXPECT_EQ(layout.Place(600, &block), StatusCode::kMemoFileFull);
  EXPECT_EQ(layout.next_block(), kLastBlock);
  EXPECT_EQ(layout.file_size(), size);
}

}  // namespace
}  // namespace memopack
