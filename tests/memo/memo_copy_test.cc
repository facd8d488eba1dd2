#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "memo/memo_file.h"
#include "memo_fixture.h"
#include "io/status.h"

namespace memopack::memo_test {
namespace {

using testing::Op;

// A source memo file with one memo at block 3 (blocks 1 and 2 hold another one), given as the
// text and the bytes that follow it.
Bytes SourceWith(const Bytes& text, const Bytes& after) {
  Bytes file = MemoHeaderBlock(0, 0x11);  // the source header is never consulted
  // 700 bytes and the terminator make 701, which reach into block 2 and leave block 3 free for the
  // memo under test.
  PutAtBlock(file, 1, Concat(Text(700, 9), {0x1A}));
  PutAtBlock(file, 3, Concat(text, after));
  return file;
}

// The target file after one memo of `text` went to block 1 of a new memo file.
Bytes NewFileWith(const Bytes& text, int32_t next_block) {
  Bytes file = MemoHeaderBlock(next_block);
  PutAtBlock(file, 1, Concat(text, {0x1A}));
  return file;
}

// The target file after one memo of `text` and an end mark of `mark` bytes went to block 1 of a
// new memo file.
Bytes NewFileWithMark(const Bytes& text, size_t mark) {
  const auto next_block = static_cast<int32_t>(1 + (text.size() + mark) / kMemoBlock + 1);
  Bytes file = MemoHeaderBlock(next_block);
  PutAtBlock(file, 1, Concat(text, Bytes(mark, 0x1A)));
  return file;
}

// Keeps the outputs of the last copy beside both handles. block_text_ starts as a marker, so a
// copy that should not assign it can be told from one that does.
class CopyMemoTest : public MemoFixture {
 protected:
  // Copies block 3 of SOURCE.DBT to TARGET.DBT; the handles stay open in source_ and target_.
  StatusCode Copy(const char* block_text = "         3") {
    // Both files are opened anew on each call, so the target handle starts from the header just
    // put there. Tests that change a handle before copying open the files themselves instead.
    source_ = Open("SOURCE.DBT");
    target_ = Open("TARGET.DBT");
    return CopyMemo(*source_, block_text, *target_, block_text_, &found_);
  }

  std::unique_ptr<MemoHandle> source_;
  std::unique_ptr<MemoHandle> target_;
  std::string block_text_ = "unchanged";
  bool found_ = false;
};

TEST_F(CopyMemoTest, CarriesLongTextsWholeInChunks) {
  const struct {
    const char* name;
    size_t length;
    Bytes after;
    size_t mark;  // bytes of 0x1A written after the text
  } cases[] = {
      {"4095 bytes, one 0x1A", 4095, {0x1A, 0x41}, 1},
      {"4096 bytes, one 0x1A", 4096, {0x1A, 0x41}, 1},
      {"4097 bytes, one 0x1A", 4097, {0x1A, 0x41}, 1},
      {"6000 bytes, one 0x1A", 6000, {0x1A, 0x41, 0x42}, 1},
      {"6000 bytes, 0x1A 0x1A", 6000, {0x1A, 0x1A}, 2},
      {"8192 bytes, 0x00", 8192, {0x00, 0x1A}, 1},
      {"70000 bytes, one 0x1A", 70000, {0x1A}, 1},
      {"70000 bytes, 0x1A 0x1A", 70000, {0x1A, 0x1A, 0x41}, 2},
      {"70000 bytes to the end of the file", 70000, {}, 1},
      {"4096 bytes to the end of the file", 4096, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes text = Text(c.length, 5);
    const Bytes source = SourceWith(text, c.after);
    Put("SOURCE.DBT", source);
    Put("TARGET.DBT", NewMemoFileBytes());
    memory_.SetLargestBlock(static_cast<int64_t>(kCopyChunkBytes));
    found_ = false;
    LastStatus = StatusCode::kShortRead;

    ASSERT_EQ(Copy(), StatusCode::kOk);
    EXPECT_EQ(LastStatus, StatusCode::kOk);
    EXPECT_TRUE(found_);
    EXPECT_EQ(block_text_, "         1");
    const int32_t next_block = 1 + static_cast<int32_t>((c.length + c.mark) / 512) + 1;
    EXPECT_EQ(target_->NextBlock, next_block);
    const Bytes target = Get("TARGET.DBT");
    ASSERT_EQ(target.size(), 512 + c.length + c.mark) << "the file ends right after the mark";
    Bytes expected = MemoHeaderBlock(next_block);
    PutAtBlock(expected, 1, Concat(text, Bytes(c.mark, 0x1A)));
    EXPECT_TRUE(target == expected) << "copied byte for byte";
    EXPECT_EQ(Get("SOURCE.DBT"), source);
  }
}

// Each memo keeps the end mark it had: the pair 0x1A 0x1A when the text's first stop is a 0x1A
// and the byte after it exists and is another 0x1A (three or more give the pair); one 0x1A after
// everything else. Shared with the appender's test (memo_appender_test.cc) through EndMarkCases.
TEST_F(CopyMemoTest, KeepsTheEndMarkItHad) {
  for (const EndMarkCase& c : EndMarkCases()) {
    SCOPED_TRACE(c.name);
    const Bytes text = Text(c.length, 3);
    const Bytes source = SourceWith(text, c.after);
    ASSERT_EQ(source.size(), 3 * kMemoBlock + c.length + c.after.size()) << "they end the file";
    Put("SOURCE.DBT", source);
    Put("TARGET.DBT", NewMemoFileBytes());
    found_ = false;
    ASSERT_EQ(Copy(), StatusCode::kOk);
    EXPECT_TRUE(found_);
    EXPECT_EQ(block_text_, "         1");
    const Bytes expected = NewFileWithMark(text, c.mark);
    EXPECT_EQ(target_->NextBlock, GetLong(expected, 0));
    EXPECT_TRUE(Get("TARGET.DBT") == expected)
        << "size " << Get("TARGET.DBT").size() << ", expected " << expected.size();
  }
}

// The byte after a 4095-byte text's 0x1A lies past the first read of 4096 bytes: one more read
// looks at it. When that read fails, the mark is one 0x1A and the copy succeeds; the next memo
// follows from the bytes written.
TEST_F(CopyMemoTest, AFailedReadOfTheByteAfterA4095ByteTextGivesOneMark) {
  const struct {
    const char* name;
    size_t length;
    int failed_read;  // the read that fails: the measuring's 4096-byte reads come first
  } cases[] = {
      {"4095 bytes", 4095, 2},
      {"8191 bytes", 8191, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes text = Text(c.length, 4);
    Put("SOURCE.DBT", SourceWith(text, {0x1A, 0x1A}));
    Put("TARGET.DBT", NewMemoFileBytes());
    {
      // Clean, the pair is kept, and the byte after the chunk is read alone.
      ASSERT_EQ(Copy(), StatusCode::kOk);
      EXPECT_TRUE(Get("TARGET.DBT") == NewFileWithMark(text, 2));
    }
    Put("TARGET.DBT", NewMemoFileBytes());
    source_ = Open("SOURCE.DBT");
    target_ = Open("TARGET.DBT");
    faults_.FailNth(Op::kRead, c.failed_read, platform::kGeneralFailure);
    LastStatus = StatusCode::kGeneralFailure;
    ASSERT_EQ(CopyMemo(*source_, "3", *target_, block_text_, &found_), StatusCode::kOk);
    EXPECT_TRUE(faults_.Fired());
    EXPECT_EQ(LastStatus, StatusCode::kOk);
    EXPECT_TRUE(found_);
    EXPECT_EQ(block_text_, "         1");
    const Bytes expected = NewFileWithMark(text, 1);
    EXPECT_EQ(target_->NextBlock, GetLong(expected, 0));
    EXPECT_TRUE(Get("TARGET.DBT") == expected);
  }
}

TEST_F(CopyMemoTest, AdvancesNextBlockByTheAppendRule) {
  // Several memos in a row; each starts where the one before left NextBlock.
  const struct {
    size_t length;
    const char* block_text;  // where it lands
  } memos[] = {
      {0, "         1"},     // 1 byte:    +1
      {510, "         2"},   // 511 bytes: +1
      {511, "         3"},   // 512 bytes: +2
      {6000, "         5"},  // 6001 bytes: +12
      {9, "        17"},
  };
  Put("TARGET.DBT", NewMemoFileBytes());
  auto target = Open("TARGET.DBT");
  // The header names the block after the last memo: 17 plus one block for its 10 bytes.
  Bytes expected = MemoHeaderBlock(18);
  for (const auto& m : memos) {
    SCOPED_TRACE(m.length);
    const Bytes text = Text(m.length, static_cast<uint8_t>(m.length));
    // The source is replaced for every memo while the target handle stays open, so the position is
    // carried from copy to copy: 1, 2, 3, 5, 17.
    Put("SOURCE.DBT", SourceWith(text, {0x1A}));
    auto source = Open("SOURCE.DBT");
    std::string block_text;
    bool found = false;
    ASSERT_EQ(CopyMemo(*source, "3", *target, block_text, &found), StatusCode::kOk);
    EXPECT_EQ(block_text, m.block_text);
    int32_t block = 0;
    ASSERT_TRUE(ParseBlockText(m.block_text, block));
    PutAtBlock(expected, block, Concat(text, {0x1A}));
  }
  EXPECT_EQ(target->NextBlock, 18);
  EXPECT_EQ(Get("TARGET.DBT"), expected);
}

// ReadMemo + AppendMemo, as the written pass does it, into a buffer cleared before each read.
StatusCode ReadThenAppend(MemoHandle& source, const std::string& block_text, MemoHandle& target,
                          std::string& target_text) {
  // AppendMemo receives the whole buffer and not the count of bytes read, so it has to find the
  // memo's end in the bytes themselves. A fresh zeroed buffer keeps remains of a longer memo from
  // following a shorter one.
  std::vector<uint8_t> buffer(4096, 0);
  size_t read = 0;
  if (StatusCode code = ReadMemo(source, buffer, block_text, &read); Failed(code)) return code;
  return AppendMemo(target, buffer, target_text);
}

TEST_F(CopyMemoTest, GivesTheSameFileAsReadAndAppendForTextsUnder4096Bytes) {
  // A source of many memos of every awkward length and terminator (none of them the pair, which
  // a copy keeps and an append does not), the last one running to the end of the file.
  const struct {
    size_t length;
    Bytes after;
  } memos[] = {
      {0, {0x1A}},        {1, {0x00}},          {510, {0x00, 0x1A}}, {511, {0x1A}},
      {512, {0x00, 0x41}}, {1023, {0x1A}},      {2000, {0x1A, 0x00}}, {4094, {0x00}},
      {4095, {0x1A}},      {4095, {0x00, 0x1A}}, {17, {0x1A}},        {300, {}},
  };
  Bytes source = MemoHeaderBlock(0);
  std::vector<std::string> blocks;
  int32_t block = 1;
  for (const auto& m : memos) {
    PutAtBlock(source, block, Concat(Text(m.length, static_cast<uint8_t>(block)), m.after));
    blocks.push_back(BlockText(block));
    block += static_cast<int32_t>((m.length + m.after.size()) / 512) + 1;
  }
  Put("SOURCE.DBT", source);
  Put("BY_COPY.DBT", NewMemoFileBytes());
  Put("BY_READ.DBT", NewMemoFileBytes());
  auto from = Open("SOURCE.DBT");
  auto by_copy = Open("BY_COPY.DBT");
  auto by_read = Open("BY_READ.DBT");
  for (const std::string& text : blocks) {
    SCOPED_TRACE(text);
    std::string copy_text;
    std::string read_text;
    bool found = false;
    ASSERT_EQ(CopyMemo(*from, text, *by_copy, copy_text, &found), StatusCode::kOk);
    ASSERT_TRUE(found);
    ASSERT_EQ(ReadThenAppend(*from, text, *by_read, read_text), StatusCode::kOk);
    EXPECT_EQ(copy_text, read_text);
    EXPECT_EQ(by_copy->NextBlock, by_read->NextBlock);
  }
  EXPECT_TRUE(Get("BY_COPY.DBT") == Get("BY_READ.DBT"));
  EXPECT_EQ(Get("SOURCE.DBT"), source);
}

TEST_F(CopyMemoTest, ASourceBlockAtOrPastTheEndFindsNothing) {
  // Block 3 of the source runs to offset 1536 + 40; block 4 starts past the end.
  const Bytes source = SourceWith(Text(40), {});
  ASSERT_EQ(source.size(), 3 * kMemoBlock + 40);
  Bytes at_end = source;
  // 2048 bytes put the end of the file precisely at the start of block 4: the offset is valid, but
  // no byte is there to read.
  at_end.resize(4 * kMemoBlock, 0x41);  // the file ends exactly where block 4 starts
  const struct {
    const char* name;
    Bytes source;
    const char* block_text;
  } cases[] = {
      {"past the end", source, "4"},
      {"far past the end", source, "2147483647"},
      {"exactly at the end", at_end, "4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put("SOURCE.DBT", c.source);
    Put("TARGET.DBT", NewMemoFileBytes());
    // Starts true so that the copy has to clear it; finding nothing is reported through this flag,
    // with kOk as the code.
    found_ = true;
    block_text_ = "unchanged";
    EXPECT_EQ(Copy(c.block_text), StatusCode::kOk);
    EXPECT_EQ(LastStatus, StatusCode::kOk);
    EXPECT_FALSE(found_);
    EXPECT_EQ(block_text_, "unchanged");
    EXPECT_EQ(target_->NextBlock, 1);
    // Not even the header is rewritten when there is nothing to copy.
    EXPECT_EQ(faults_.Count(Op::kWrite), 0);
    EXPECT_EQ(Get("TARGET.DBT"), NewMemoFileBytes());
  }
}

// An empty memo differs from a missing one: the block exists, so it is found, gets a block text
// and is stored as a lone 0x1A that uses up block 1.
TEST_F(CopyMemoTest, ATerminatorAtTheBlockGivesAnEmptyMemo) {
  Put("SOURCE.DBT", SourceWith({}, {0x1A, 0x41}));
  Put("TARGET.DBT", NewMemoFileBytes());
  ASSERT_EQ(Copy(), StatusCode::kOk);
  EXPECT_TRUE(found_);
  EXPECT_EQ(block_text_, "         1");
  EXPECT_EQ(Get("TARGET.DBT"), NewFileWith({}, 2));
}

TEST_F(CopyMemoTest, CopiesWithinOneFile) {
  const Bytes text = Text(6000, 1);
  // The memo's 6001 bytes take 12 blocks from block 3, so 15 is the first free one.
  Bytes file = MemoHeaderBlock(15);
  PutAtBlock(file, 3, Concat(text, {0x1A}));
  Put("ONE.DBT", file);
  auto handle = Open("ONE.DBT");
  std::string block_text;
  bool found = false;
  // One handle serves as source and target, so reading and appending share it and must not disturb
  // each other's place in the file.
  ASSERT_EQ(CopyMemo(*handle, "3", *handle, block_text, &found), StatusCode::kOk);
  EXPECT_EQ(block_text, "        15");
  PutAtBlock(file, 0, MemoHeaderBlock(15 + 12));
  // The expected image is the original with a new header and the second memo added, so damage to
  // the memo at block 3 would show as well.
  PutAtBlock(file, 15, Concat(text, {0x1A}));
  EXPECT_EQ(Get("ONE.DBT"), file);
}

TEST_F(CopyMemoTest, RefusedRequestsTouchNothing) {
  const Bytes source = SourceWith(Text(6000), {0x1A});
  const struct {
    const char* name;
    const char* block_text;
    uint16_t source_state;
    uint16_t target_state;
    int32_t target_next;
    StatusCode code;
    bool found;
  } cases[] = {
      {"bad block text", "3 ", kStateOpen, kStateOpen, 1, StatusCode::kNotFound, false},
      {"negative block", "-3", kStateOpen, kStateOpen, 1, StatusCode::kNotFound, false},
      {"source opening", "3", kStateOpening, kStateOpen, 1, StatusCode::kMemoOpening, false},
      {"target opening", "3", kStateOpen, kStateOpening, 1, StatusCode::kMemoOpening, false},
      {"target at the last block", "3", kStateOpen, kStateOpen, 2147483647,
       StatusCode::kMemoFileFull, true},
      {"12 blocks from 2147483636", "3", kStateOpen, kStateOpen, 2147483636,
       StatusCode::kMemoFileFull, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The target's next block is planted in its header and reaches the handle when the file is
    // opened; no file near that size is needed.
    const Bytes target = Concat(MemoHeaderBlock(c.target_next), {0x1A});
    Put("SOURCE.DBT", source);
    Put("TARGET.DBT", target);
    source_ = Open("SOURCE.DBT");
    target_ = Open("TARGET.DBT");
    // The states are set between opening and copying, which is why this test does not go through
    // Copy.
    source_->State = c.source_state;
    target_->State = c.target_state;
    block_text_ = "unchanged";
    found_ = !c.found;
    EXPECT_EQ(CopyMemo(*source_, c.block_text, *target_, block_text_, &found_), c.code);
    EXPECT_EQ(LastStatus, c.code);
    // True only in the two rows with a full target: the source memo is found before the target
    // turns out to have no room.
    EXPECT_EQ(found_, c.found);
    EXPECT_EQ(block_text_, "unchanged");
    EXPECT_EQ(target_->NextBlock, c.target_next);
    EXPECT_EQ(faults_.Count(Op::kWrite), 0);
    EXPECT_EQ(Get("TARGET.DBT"), target);
  }
}

TEST_F(CopyMemoTest, TheLargestTextBeforeTheLastBlockIsAccepted) {
  // 2147483636 + 6001 div 512 + 1 = 2147483648 is refused above; from 2147483635 the memo ends
  // with NextBlock 2147483647 exactly. Checked without writing a terabyte: the target's writes
  // are refused after the check has passed.
  Put("SOURCE.DBT", SourceWith(Text(6000), {0x1A}));
  Put("TARGET.DBT", Concat(MemoHeaderBlock(2147483635), {0x1A}));
  source_ = Open("SOURCE.DBT");
  target_ = Open("TARGET.DBT");
  // The refusal tells the two outcomes apart: kShortWrite means the copy got past the size check
  // to its first write, whereas a failed check would answer kMemoFileFull.
  faults_.FailNth(Op::kWrite, 1, platform::kShortWrite);
  EXPECT_EQ(CopyMemo(*source_, "3", *target_, block_text_, &found_), StatusCode::kShortWrite);
  EXPECT_TRUE(faults_.Fired()) << "the memo write was attempted";
}

}  // namespace
}  // namespace memopack::memo_test
