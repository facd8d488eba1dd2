// A memo without a terminator that runs to the end of a very large memo file: reading it brings
// one transfer's worth, and carrying it over streams it in chunks, whole, without holding it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/allocation_watch.h"
#include "fuzz/synthetic_files.h"
#include "memo/memo_file.h"
#include "platform/env.h"
#include "support/budget_memory.h"
#include "support/dbase_bytes.h"

namespace memopack::testing {
namespace {

constexpr int64_t kTextBytes = int64_t{8} << 20;  // the memo: 8 MiB of 'x', no terminator
constexpr int64_t kSourceSize = 512 + kTextBytes;
constexpr size_t kSmallAllocation = 64 * 1024;

// The old memo file: next free block far past the end, then the memo from block 1 to the end.
uint8_t SourceByte(int64_t at) {
  if (at < 4) return static_cast<uint8_t>(0x00FFFFFF >> (8 * at));
  return at < 512 ? 0 : 'x';
}

// The new memo file as the copy must leave it: the text at block 1 and one 0x1A after it.
uint8_t TargetByte(int64_t at) {
  if (at >= 512 && at < 512 + kTextBytes) return 'x';
  return at == 512 + kTextBytes ? 0x1A : 0;
}

class MemoHostileTest : public ::testing::Test {
 protected:
  MemoHostileTest() : env_(&files_, &memory_) {
    MaxMemoBytes = 4096;
    files_.Add("Q5MEMO.DBT", kSourceSize, SourceByte);
    files_.Add("Temp.DBT", 0, TargetByte);
  }

  SyntheticFileSystem files_;
  BudgetMemory memory_;
  platform::ScopedEnv env_;
};

TEST_F(MemoHostileTest, ReadingTheMemoBringsOneTransfer) {
  std::unique_ptr<MemoHandle> source;
  ASSERT_EQ(OpenMemoFile("Q5MEMO.DBT", 1, source), StatusCode::kOk);
  std::vector<uint8_t> buffer(4096, 0);
  size_t read = 0;
  AllocationWatch watch;
  EXPECT_EQ(ReadMemo(*source, buffer, "         1", &read), StatusCode::kOk);
  EXPECT_EQ(read, 4096u);
  EXPECT_EQ(buffer, std::vector<uint8_t>(4096, 'x'));
  EXPECT_LE(files_.State("Q5MEMO.DBT").largest_read, 4096);
  EXPECT_LT(watch.Largest(), kSmallAllocation);
  EXPECT_EQ(CloseMemoFile(source), StatusCode::kOk);
}

TEST_F(MemoHostileTest, CarryingTheMemoOverStreamsItWhole) {
  ASSERT_EQ(CreateMemoFile("Temp.DBT"), StatusCode::kOk);
  std::unique_ptr<MemoHandle> source;
  std::unique_ptr<MemoHandle> target;
  ASSERT_EQ(OpenMemoFile("Q5MEMO.DBT", 1, source), StatusCode::kOk);
  ASSERT_EQ(OpenMemoFile("Temp.DBT", 0, target), StatusCode::kOk);

  AllocationWatch watch;
  std::string block_text;
  bool found = false;
  EXPECT_EQ(CopyMemo(*source, "         1", *target, block_text, &found), StatusCode::kOk);
  EXPECT_LT(watch.Largest(), kSmallAllocation);
  EXPECT_TRUE(found);
  EXPECT_EQ(block_text, "         1");
  const int32_t next = static_cast<int32_t>(1 + (kTextBytes + 1) / 512 + 1);
  EXPECT_EQ(target->NextBlock, next);

  const SyntheticFileSystem::FileState& source_file = files_.State("Q5MEMO.DBT");
  const SyntheticFileSystem::FileState& target_file = files_.State("Temp.DBT");
  EXPECT_LE(source_file.largest_read, static_cast<int64_t>(kCopyChunkBytes));
  EXPECT_EQ(target_file.size, 512 + kTextBytes + 1);  // ends right after the terminator
  EXPECT_EQ(target_file.mismatches, 0);
  std::vector<uint8_t> head(target_file.stored.begin(), target_file.stored.begin() + 4096);
  std::vector<uint8_t> expected(4096);
  for (int64_t i = 0; i < 4096; ++i) expected[i] = TargetByte(i);
  PutLong(expected, 0, next);
  EXPECT_EQ(head, expected);
  EXPECT_EQ(CloseMemoFile(source), StatusCode::kOk);
  EXPECT_EQ(CloseMemoFile(target), StatusCode::kOk);
}

}  // namespace
}  // namespace memopack::testing
