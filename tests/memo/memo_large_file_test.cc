// Memo files past 2 GiB and up to the last block number, on real sparse files.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "memo/memo_file.h"
#include "memo_fixture.h"
#include "platform/env.h"
#include "support/temp_dir.h"
#include "io/status.h"

namespace memopack::memo_test {
namespace {

// The tests use bare file names, which land in the directory held by dir_. Set-up and checks go
// through their own platform handles, so they see what has reached the file and not what a
// MemoHandle holds.
class LargeMemoFileTest : public ::testing::Test {
 protected:
  LargeMemoFileTest() : cwd_(dir_.path()) {}

  platform::FileSystem& Files() { return *platform::PosixEnv().files; }

  // Writes `bytes` at `offset` of the file, creating it first when `create` is set.
  void WriteAt(const std::string& name, int64_t offset, const Bytes& bytes, bool create = false) {
    std::unique_ptr<platform::File> file;
    ASSERT_EQ(create ? Files().Create(name, &file) : Files().Open(name, &file), platform::kOk);
    ASSERT_EQ(file->Seek(offset), platform::kOk);
    size_t done = 0;
    ASSERT_EQ(file->Write(bytes.data(), bytes.size(), &done), platform::kOk);
    ASSERT_EQ(file->Close(), platform::kOk);
  }

  // Returns fewer than n bytes when the file ends first, so comparing the result also checks where
  // the file ends. ASSERT can't be used in a function that returns a value, hence EXPECT and the
  // null test after Open.
  Bytes ReadAt(const std::string& name, int64_t offset, size_t n) {
    std::unique_ptr<platform::File> file;
    Bytes bytes(n);
    size_t done = 0;
    EXPECT_EQ(Files().Open(name, &file), platform::kOk);
    if (file == nullptr) return {};
    EXPECT_EQ(file->Seek(offset), platform::kOk);
    const platform::Error read = file->Read(bytes.data(), n, &done);
    EXPECT_TRUE(read == platform::kOk || read == platform::kShortRead);
    bytes.resize(done);
    static_cast<void>(file->Close());
    return bytes;
  }

  int64_t SizeOf(const std::string& name) {
    std::unique_ptr<platform::File> file;
    int64_t size = -1;
    EXPECT_EQ(Files().Open(name, &file), platform::kOk);
    if (file == nullptr) return -1;
    EXPECT_EQ(file->Size(&size), platform::kOk);
    static_cast<void>(file->Close());
    return size;
  }

  // A memo file whose header names `next_block` and whose block 1 holds FIRST.
  void MakeFile(const std::string& name, int32_t next_block) {
    // The header fills block 0, so first_memo_ lands at offset 512. The file is 553 bytes long
    // whatever next_block says; the first append leaves a hole up to that block.
    WriteAt(name, 0, Concat(MemoHeaderBlock(next_block), first_memo_), /*create=*/true);
  }

  // The 0x41 filler would show up in the file, and in its size, if an append ran on past the
  // terminator. Text must stay below 4096 bytes, or resize cuts the terminator off.
  static Bytes Buffer(const Bytes& text, uint8_t terminator) {
    Bytes buffer = Concat(text, {terminator});
    buffer.resize(4096, 0x41);
    return buffer;
  }

  // Must stay above cwd_: members are built in this order and destroyed in reverse, so cwd_ gets a
  // ready path and is gone before dir_.
  testing::TempDir dir_;
  testing::ScopedCurrentDirectory cwd_;
  const Bytes first_memo_ = Concat(Text(40, 1), {0x1A});
};

TEST_F(LargeMemoFileTest, BlocksPastTwoAndFourGiBDoNotWrap) {
  // Block 4194305 lies at 2 GiB + 512, block 8388609 at 4 GiB + 512: a 32-bit product would make
  // the first negative and put the second on block 1.
  for (int32_t block : {4194305, 8388609}) {
    SCOPED_TRACE(block);
    MakeFile("Q5MEMO.DBT", block);
    std::unique_ptr<MemoHandle> handle;
    ASSERT_EQ(OpenMemoFile("Q5MEMO.DBT", 1, handle), StatusCode::kOk);
    const Bytes text = Text(1000, 2);
    Bytes buffer = Buffer(text, 0x00);
    std::string block_text;
    ASSERT_EQ(AppendMemo(*handle, buffer, block_text), StatusCode::kOk);
    EXPECT_EQ(block_text, BlockText(block));
    // 1000 text bytes and the terminator make 1001, which reach into a second block.
    EXPECT_EQ(handle->NextBlock, block + 2);

    const int64_t offset = int64_t{block} * 512;
    EXPECT_EQ(SizeOf("Q5MEMO.DBT"), offset + 1001);
    EXPECT_EQ(ReadAt("Q5MEMO.DBT", offset, 1001), Concat(text, {0x1A}));
    EXPECT_EQ(ReadAt("Q5MEMO.DBT", 512, first_memo_.size()), first_memo_) << "block 1 intact";
    // The header in the file is already up to date while the handle is open; it doesn't wait for
    // CloseMemoFile.
    EXPECT_EQ(GetLong(ReadAt("Q5MEMO.DBT", 0, 4), 0), block + 2);

    std::vector<uint8_t> read(4096, 0xEE);
    size_t bytes_read = 0;
    ASSERT_EQ(ReadMemo(*handle, read, block_text, &bytes_read), StatusCode::kOk);
    EXPECT_EQ(bytes_read, 1001u);
    EXPECT_EQ(Slice(read, 0, 1001), Concat(text, {0x1A}));

    std::string copied_text;
    bool found = false;
    // Source and target are the same handle, so the copy goes to its NextBlock, 1024 bytes past
    // the original.
    ASSERT_EQ(CopyMemo(*handle, block_text, *handle, copied_text, &found), StatusCode::kOk);
    EXPECT_TRUE(found);
    EXPECT_EQ(copied_text, BlockText(block + 2));
    EXPECT_EQ(ReadAt("Q5MEMO.DBT", offset + 1024, 1001), Concat(text, {0x1A}));
    EXPECT_EQ(ReadAt("Q5MEMO.DBT", 512, first_memo_.size()), first_memo_);
    ASSERT_EQ(CloseMemoFile(handle), StatusCode::kOk);
  }
}

TEST_F(LargeMemoFileTest, TheLastBlockNumberIsReachedAndNeverPassed) {
  MakeFile("Q5MEMO.DBT", 2147483646);
  std::unique_ptr<MemoHandle> handle;
  ASSERT_EQ(OpenMemoFile("Q5MEMO.DBT", 0, handle), StatusCode::kOk);

  // 511 bytes from block 2147483646 end with NextBlock 2147483647, the largest value.
  const Bytes text = Text(510, 3);
  // 510 is the longest text that fits here. With 511 the memo would fill its block exactly, and
  // NextBlock would move on by two, past the int32_t range.
  Bytes buffer = Buffer(text, 0x00);
  std::string block_text;
  ASSERT_EQ(AppendMemo(*handle, buffer, block_text), StatusCode::kOk);
  EXPECT_EQ(block_text, "2147483646");
  EXPECT_EQ(handle->NextBlock, 2147483647);
  // Widened before the multiplication, since the product is close to 2^40. The file system under
  // the test must allow a sparse file of that size.
  const int64_t end = int64_t{2147483646} * 512 + 511;
  ASSERT_EQ(SizeOf("Q5MEMO.DBT"), end);

  // Nothing more fits: even a lone terminator at block 2147483647 would need NextBlock 2^31.
  Bytes empty = Buffer({}, 0x1A);
  std::string refused_text = "unchanged";
  EXPECT_EQ(AppendMemo(*handle, empty, refused_text), StatusCode::kMemoFileFull);
  EXPECT_EQ(refused_text, "unchanged");
  bool found = false;
  EXPECT_EQ(CopyMemo(*handle, block_text, *handle, refused_text, &found),
            StatusCode::kMemoFileFull);
  // The source memo was found even though the copy was refused, so only the status tells whether a
  // copy exists.
  EXPECT_TRUE(found);
  EXPECT_EQ(SizeOf("Q5MEMO.DBT"), end) << "nothing written";
  EXPECT_EQ(GetLong(ReadAt("Q5MEMO.DBT", 0, 4), 0), 2147483647);

  // Both last blocks read: one holds the memo, the other lies past the end.
  std::vector<uint8_t> read(4096, 0xEE);
  size_t bytes_read = 0;
  ASSERT_EQ(ReadMemo(*handle, read, "2147483646", &bytes_read), StatusCode::kOk);
  EXPECT_EQ(bytes_read, 511u);
  EXPECT_EQ(Slice(read, 0, 511), Concat(text, {0x1A}));
  std::vector<uint8_t> past(4096, 0xEE);
  // This block starts one byte past the end of the file. That is kOk with a count of 0 and an
  // untouched buffer, so the status alone doesn't prove that there is a memo.
  ASSERT_EQ(ReadMemo(*handle, past, "2147483647", &bytes_read), StatusCode::kOk);
  EXPECT_EQ(bytes_read, 0u);
  EXPECT_EQ(past, std::vector<uint8_t>(4096, 0xEE));
  ASSERT_EQ(CloseMemoFile(handle), StatusCode::kOk);
}

TEST_F(LargeMemoFileTest, CreateOpenAndAppendOnARealFile) {
  ASSERT_EQ(CreateMemoFile("Temp.DBT"), StatusCode::kOk);
  EXPECT_EQ(ReadAt("Temp.DBT", 0, 1000), NewMemoFileBytes());
  std::unique_ptr<MemoHandle> handle;
  ASSERT_EQ(OpenMemoFile("Temp.DBT", 0, handle), StatusCode::kOk);
  EXPECT_EQ(handle->NextBlock, 1);
  // Text and terminator fill block 1 exactly, which makes the next free block 3, not 2.
  Bytes buffer = Buffer(Text(511), 0x1A);
  std::string block_text;
  ASSERT_EQ(AppendMemo(*handle, buffer, block_text), StatusCode::kOk);
  ASSERT_EQ(CloseMemoFile(handle), StatusCode::kOk);
  Bytes expected = MemoHeaderBlock(3);
  PutAtBlock(expected, 1, Concat(Text(511), {0x1A}));
  EXPECT_EQ(ReadAt("Temp.DBT", 0, 4096), expected);

  std::unique_ptr<MemoHandle> missing;
  EXPECT_EQ(OpenMemoFile("NOFILE.DBT", 1, missing), StatusCode::kFileNotFound);
  EXPECT_EQ(missing, nullptr);
}

}  // namespace
}  // namespace memopack::memo_test
