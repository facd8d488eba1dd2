// The windowed reader and the buffered appender against the single-memo operations they stand
// for: Carry gives the target file, block texts and memory requests that CopyMemo gives memo by
// memo, with the header written once; Fetch answers what ReadMemo answers.
#include "memo/memo_appender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "memo/memo_file.h"
#include "memo/memo_reader.h"
#include "memo_fixture.h"
#include "io/status.h"

namespace memopack::memo_test {
namespace {

using testing::Op;

// The source: memos of the given lengths, one after another from block 1, each ended by its
// 0x1A, the last one by the end of the file when `open_end` is set.
Bytes SourceOf(const std::vector<size_t>& lengths, std::vector<int32_t>* blocks, bool open_end) {
  Bytes file = MemoHeaderBlock(0, 0x11);
  int32_t block = 1;
  for (size_t k = 0; k < lengths.size(); ++k) {
    blocks->push_back(block);
    Bytes memo = Text(lengths[k], static_cast<uint8_t>(k));
    // Despite the uniform description above, the second memo, the fifth and so on end in 0x00, so
    // both terminators are covered. With open_end the last memo gets none.
    if (!(open_end && k + 1 == lengths.size())) memo.push_back(k % 3 == 1 ? 0x00 : 0x1A);
    PutAtBlock(file, block, memo);
    // A memo takes its size div 512 plus one block, terminator included: a text of 510 makes 511
    // bytes and takes one block, a text of 511 makes 512 bytes and takes two.
    block += static_cast<int32_t>(memo.size() / kMemoBlock) + 1;
  }
  return file;
}

class MemoAppenderTest : public MemoFixture {
 protected:
  void PutFiles(const Bytes& source) {
    Put("SOURCE.DBT", source);
    Put("TARGET.DBT", NewMemoFileBytes());
  }

  // Where every carrying case begins: both files open, the reader started, both buffers
  // reserved.
  struct Carrying {
    explicit Carrying(MemoAppenderTest& test)
        : from(test.Open("SOURCE.DBT")), to(test.Open("TARGET.DBT")), reader(*from),
          appender(*to) {}
    StatusCode Begin() {
      const StatusCode started = reader.Start();
      reader.Reserve();
      appender.Reserve();
      return started;
    }
    std::unique_ptr<MemoHandle> from;
    std::unique_ptr<MemoHandle> to;
    MemoReader reader;
    MemoAppender appender;
  };
};

TEST_F(MemoAppenderTest, CarryGivesTheFileThatCopyMemoGives) {
  struct Case {
    const char* name;
    std::vector<size_t> lengths;
    bool open_end;
  };
  const Case cases[] = {
      {"short memos", {5, 100, 0, 30}, false},
      {"at block boundaries", {510, 511, 512, 1023, 1024}, false},
      {"longer than one transfer", {4095, 4096, 9000, 3}, false},
      {"longer than the window", {3 * kSweepBufferBytes + 77, 12}, false},
      {"the last one ended by the file", {40, 700}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> blocks;
    const Bytes source = SourceOf(c.lengths, &blocks, c.open_end);
    // Asked in an order that is not the file's, and one block past the end.
    std::vector<std::string> asked;
    for (size_t k = blocks.size(); k-- > 0;) asked.push_back(BlockText(blocks[k]));
    asked.push_back(BlockText(static_cast<int32_t>(source.size() / kMemoBlock) + 3));

    PutFiles(source);
    std::vector<std::string> expected_texts;
    std::vector<bool> expected_found;
    int expected_requests = 0;
    {
      auto from = Open("SOURCE.DBT");
      auto to = Open("TARGET.DBT");
      for (const std::string& text : asked) {
        std::string block_text = "unchanged";
        bool found = false;
        ASSERT_EQ(CopyMemo(*from, text, *to, block_text, &found), StatusCode::kOk);
        expected_texts.push_back(block_text);
        expected_found.push_back(found);
      }
      expected_requests = memory_.Count();
    }
    const Bytes expected = Get("TARGET.DBT");

    PutFiles(source);
    Carrying carrying(*this);
    ASSERT_EQ(carrying.Begin(), StatusCode::kOk);
    auto& [from, to, reader, appender] = carrying;
    for (size_t k = 0; k < asked.size(); ++k) {
      std::string block_text = "unchanged";
      bool found = !expected_found[k];
      ASSERT_EQ(appender.Carry(reader, asked[k], block_text, &found), StatusCode::kOk) << k;
      EXPECT_EQ(found, expected_found[k]) << k;
      EXPECT_EQ(block_text, expected_texts[k]) << k;
    }
    EXPECT_EQ(memory_.Count(), expected_requests);
    faults_.Reset();
    ASSERT_EQ(appender.Finish(), StatusCode::kOk);
    EXPECT_TRUE(Get("TARGET.DBT") == expected);
    EXPECT_EQ(GetLong(Get("TARGET.DBT"), 0), to->NextBlock);
  }
}

// Carry keeps each memo's end mark as CopyMemo does (memo_fixture.h: EndMarkCases): the memos
// one after another in one source file (each case's bytes then followed by the zeros before the
// next block), carried in the file's order and then backwards, so that the byte after a stop is
// found in the window as well as in what was read for a memo behind it.
TEST_F(MemoAppenderTest, CarryKeepsTheEndMarkItHad) {
  const std::vector<EndMarkCase> cases = EndMarkCases();
  Bytes source = MemoHeaderBlock(0, 0x11);
  std::vector<int32_t> blocks;
  int32_t block = 1;
  for (const EndMarkCase& c : cases) {
    blocks.push_back(block);
    const Bytes memo = Concat(Text(c.length, static_cast<uint8_t>(block)), c.after);
    PutAtBlock(source, block, memo);
    block += static_cast<int32_t>(memo.size() / kMemoBlock) + 1;
  }
  source.resize(static_cast<size_t>(block) * kMemoBlock, 0);
  for (const bool backwards : {false, true}) {
    SCOPED_TRACE(backwards ? "backwards" : "in the file's order");
    PutFiles(source);
    Carrying carrying(*this);
    ASSERT_EQ(carrying.Begin(), StatusCode::kOk);
    auto& [from, to, reader, appender] = carrying;
    Bytes expected = MemoHeaderBlock(0);
    int32_t next = 1;
    for (size_t k = 0; k < cases.size(); ++k) {
      const size_t index = backwards ? cases.size() - 1 - k : k;
      const EndMarkCase& c = cases[index];
      SCOPED_TRACE(c.name);
      std::string block_text;
      bool found = false;
      ASSERT_EQ(appender.Carry(reader, BlockText(blocks[index]), block_text, &found),
                StatusCode::kOk);
      EXPECT_TRUE(found);
      EXPECT_EQ(block_text, BlockText(next));
      PutAtBlock(expected, next,
                 Concat(Text(c.length, static_cast<uint8_t>(blocks[index])), Bytes(c.mark, 0x1A)));
      next += static_cast<int32_t>((c.length + c.mark) / kMemoBlock) + 1;
    }
    ASSERT_EQ(appender.Finish(), StatusCode::kOk);
    const Bytes header = MemoHeaderBlock(next);
    std::copy(header.begin(), header.end(), expected.begin());
    EXPECT_EQ(to->NextBlock, next);
    EXPECT_TRUE(Get("TARGET.DBT") == expected);
  }
}

// The cases that end the file, each alone, through Carry.
TEST_F(MemoAppenderTest, CarryKeepsTheEndMarkAtTheEndOfTheFile) {
  for (const EndMarkCase& c : EndMarkCases()) {
    SCOPED_TRACE(c.name);
    Bytes source = MemoHeaderBlock(0, 0x11);
    const Bytes text = Text(c.length, 7);
    PutAtBlock(source, 2, Concat(text, c.after));
    PutFiles(source);
    Carrying carrying(*this);
    ASSERT_EQ(carrying.Begin(), StatusCode::kOk);
    auto& [from, to, reader, appender] = carrying;
    std::string block_text;
    bool found = false;
    ASSERT_EQ(appender.Carry(reader, "2", block_text, &found), StatusCode::kOk);
    ASSERT_EQ(appender.Finish(), StatusCode::kOk);
    EXPECT_TRUE(found);
    EXPECT_EQ(block_text, "         1");
    const auto next = static_cast<int32_t>(1 + (c.length + c.mark) / kMemoBlock + 1);
    Bytes expected = MemoHeaderBlock(next);
    PutAtBlock(expected, 1, Concat(text, Bytes(c.mark, 0x1A)));
    EXPECT_TRUE(Get("TARGET.DBT") == expected);
  }
}

// A 4095-byte text ended by the pair, where the byte after its first 0x1A is not in what the
// reader has read for it: at the very end of the window, or after a memo far ahead that was read
// exactly into the side buffer. One more read brings that byte; when it fails, the mark is one
// 0x1A, Carry succeeds, and the next memo follows from the bytes written.
TEST_F(MemoAppenderTest, AFailedReadOfTheByteAfterA4095ByteTextGivesOneMark) {
  const Bytes text = Text(4095, 9);
  struct Case {
    const char* name;
    int32_t block;  // the 4095-byte text's
  };
  const Case cases[] = {
      // The memo at block 1, asked for first, fills the window from the file's start to 1 MiB:
      // the text's 4096 bytes end exactly there.
      {"at the end of the window", static_cast<int32_t>((kMemoWindowBytes - 4096) / 512)},
      // 3 MiB on lies beyond the window's reach.
      {"far ahead, in the side buffer", static_cast<int32_t>((3 << 20) / 512)},
  };
  const Bytes first = Concat(Text(20, 1), {0x1A, 0x1A});
  const Bytes last = Concat(Text(30, 2), {0x1A});
  for (const Case& c : cases) {
    for (const bool fail : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (fail ? ", the read fails" : ", clean"));
      Bytes source = MemoHeaderBlock(0, 0x11);
      PutAtBlock(source, 1, first);
      PutAtBlock(source, c.block, Concat(text, {0x1A, 0x1A, 0x41}));
      PutAtBlock(source, c.block + 10, last);
      PutFiles(source);
      Carrying carrying(*this);
      ASSERT_EQ(carrying.Begin(), StatusCode::kOk);
      auto& [from, to, reader, appender] = carrying;
      std::string block_text;
      bool found = false;
      bool present = false;
      ASSERT_EQ(reader.Fetch(BlockText(1), 4096, &present), StatusCode::kOk);
      ASSERT_EQ(appender.Carry(reader, BlockText(1), block_text, &found), StatusCode::kOk);
      ASSERT_EQ(reader.Fetch(BlockText(c.block), 4096, &present), StatusCode::kOk);
      ASSERT_TRUE(present);
      // The text's 4096 bytes are in; the next read is the one of the byte after them.
      const int reads = faults_.Count(Op::kRead);
      if (fail) faults_.FailNth(Op::kRead, reads + 1, platform::kGeneralFailure, true);
      ASSERT_EQ(appender.Carry(reader, BlockText(c.block), block_text, &found), StatusCode::kOk);
      EXPECT_TRUE(found);
      EXPECT_GT(faults_.Count(Op::kRead), reads) << "the byte after the text was read";
      EXPECT_EQ(faults_.Fired(), fail);
      EXPECT_EQ(LastStatus, StatusCode::kOk);
      EXPECT_EQ(block_text, BlockText(2));
      faults_.Reset();
      ASSERT_EQ(reader.Fetch(BlockText(c.block + 10), 4096, &present), StatusCode::kOk);
      ASSERT_EQ(appender.Carry(reader, BlockText(c.block + 10), block_text, &found),
                StatusCode::kOk);
      const size_t mark = fail ? 1 : 2;
      const auto after = static_cast<int32_t>(2 + (4095 + mark) / kMemoBlock + 1);
      EXPECT_EQ(block_text, BlockText(after));
      ASSERT_EQ(appender.Finish(), StatusCode::kOk);
      Bytes expected = MemoHeaderBlock(after + 1);
      PutAtBlock(expected, 1, first);
      PutAtBlock(expected, 2, Concat(text, Bytes(mark, 0x1A)));
      PutAtBlock(expected, after, last);
      EXPECT_TRUE(Get("TARGET.DBT") == expected);
    }
  }
}

TEST_F(MemoAppenderTest, TheHeaderIsWrittenOnceAfterTheLastMemo) {
  std::vector<int32_t> blocks;
  PutFiles(SourceOf({10, 20, 30}, &blocks, false));
  Carrying carrying(*this);
  ASSERT_EQ(carrying.Begin(), StatusCode::kOk);
  auto& [from, to, reader, appender] = carrying;
  for (const int32_t block : blocks) {
    std::string block_text;
    bool found = false;
    ASSERT_EQ(appender.Carry(reader, BlockText(block), block_text, &found), StatusCode::kOk);
  }
  EXPECT_EQ(faults_.Count(Op::kWrite), 0);  // all still gathered
  EXPECT_EQ(GetLong(Get("TARGET.DBT"), 0), 1);
  ASSERT_EQ(appender.Finish(), StatusCode::kOk);
  EXPECT_EQ(faults_.Count(Op::kWrite), 2);  // the memos, then the header
  EXPECT_EQ(GetLong(Get("TARGET.DBT"), 0), 4);
  EXPECT_EQ(to->NextBlock, 4);
}

TEST_F(MemoAppenderTest, NothingCarriedWritesNothing) {
  PutFiles(MemoHeaderBlock(0));
  Carrying carrying(*this);
  ASSERT_EQ(carrying.Begin(), StatusCode::kOk);
  auto& [from, to, reader, appender] = carrying;
  std::string block_text = "unchanged";
  bool found = true;
  ASSERT_EQ(appender.Carry(reader, "         1", block_text, &found), StatusCode::kOk);
  EXPECT_FALSE(found);
  EXPECT_EQ(block_text, "unchanged");
  ASSERT_EQ(appender.Finish(), StatusCode::kOk);
  EXPECT_EQ(faults_.Count(Op::kWrite), 0);
  EXPECT_EQ(Get("TARGET.DBT"), NewMemoFileBytes());
}

TEST_F(MemoAppenderTest, RefusesWhatCopyMemoRefuses) {
  std::vector<int32_t> blocks;
  const Bytes source = SourceOf({6000}, &blocks, false);
  const struct {
    const char* name;
    const char* block_text;
    uint16_t source_state;
    uint16_t target_state;
    int32_t target_next;
    int refused_request;  // the memory request refused, 0 for none
    StatusCode code;
    bool found;
  } cases[] = {
      {"bad block text", "1 ", kStateOpen, kStateOpen, 1, 0, StatusCode::kNotFound, false},
      {"negative block", "-1", kStateOpen, kStateOpen, 1, 0, StatusCode::kNotFound, false},
      {"source opening", "1", kStateOpening, kStateOpen, 1, 0, StatusCode::kMemoOpening, false},
      {"target opening", "1", kStateOpen, kStateOpening, 1, 0, StatusCode::kMemoOpening, false},
      {"no memory for the chunk", "1", kStateOpen, kStateOpen, 1, 1, StatusCode::kOutOfMemory,
       false},
      {"no memory for the header read", "1", kStateOpen, kStateOpen, 1, 2,
       StatusCode::kOutOfMemory, true},
      {"target at the last block", "1", kStateOpen, kStateOpen, 2147483647, 0,
       StatusCode::kMemoFileFull, true},
      {"12 blocks from 2147483636", "1", kStateOpen, kStateOpen, 2147483636, 0,
       StatusCode::kMemoFileFull, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool windowed : {false, true}) {
      SCOPED_TRACE(windowed ? "Carry" : "CopyMemo");
      const Bytes target = Concat(MemoHeaderBlock(c.target_next), {0x1A});
      Put("SOURCE.DBT", source);
      Put("TARGET.DBT", target);
      Carrying carrying(*this);
      ASSERT_EQ(carrying.Begin(), StatusCode::kOk);
      auto& [from, to, reader, appender] = carrying;
      from->State = c.source_state;
      to->State = c.target_state;
      if (c.refused_request > 0) memory_.FailNth(c.refused_request);
      std::string block_text = "unchanged";
      bool found = !c.found;
      const StatusCode code = windowed ? appender.Carry(reader, c.block_text, block_text, &found)
                                       : CopyMemo(*from, c.block_text, *to, block_text, &found);
      EXPECT_EQ(code, c.code);
      EXPECT_EQ(LastStatus, c.code);
      EXPECT_EQ(found, c.found);
      EXPECT_EQ(block_text, "unchanged");
      EXPECT_EQ(to->NextBlock, c.target_next);
      if (windowed) {
        from->State = kStateOpen;
        to->State = kStateOpen;
        EXPECT_EQ(appender.Finish(), StatusCode::kOk);
      }
      EXPECT_EQ(faults_.Count(Op::kWrite), 0);
      EXPECT_EQ(Get("TARGET.DBT"), target);
    }
  }
}

TEST_F(MemoAppenderTest, AFailedWriteIsAnsweredByTheFlushAndEveryLaterCall) {
  std::vector<int32_t> blocks;
  PutFiles(SourceOf({10, 20}, &blocks, false));
  Carrying carrying(*this);
  ASSERT_EQ(carrying.Begin(), StatusCode::kOk);
  auto& [from, to, reader, appender] = carrying;
  std::string block_text;
  bool found = false;
  ASSERT_EQ(appender.Carry(reader, BlockText(blocks[0]), block_text, &found), StatusCode::kOk);
  faults_.ShortNth(Op::kWrite, 1, 3);
  EXPECT_EQ(appender.Flush(), StatusCode::kShortWrite);
  EXPECT_EQ(appender.Carry(reader, BlockText(blocks[1]), block_text, &found),
            StatusCode::kShortWrite);
  EXPECT_EQ(appender.Finish(), StatusCode::kShortWrite);
  EXPECT_EQ(faults_.Count(Op::kWrite), 1);  // no header after a failed memo write
}

// ReadMemo supplies the expected answers, so the table lists only inputs. A new handle and reader
// per row keep one row's state and window out of the next.
TEST_F(MemoAppenderTest, FetchAnswersWhatReadMemoAnswers) {
  std::vector<int32_t> blocks;
  PutFiles(SourceOf({10, 600}, &blocks, false));
  const struct {
    const char* name;
    std::string block_text;
    int32_t max_bytes;
    uint16_t state;
  } cases[] = {
      {"first memo", BlockText(blocks[0]), 4096, kStateOpen},
      {"second memo", BlockText(blocks[1]), 4096, kStateOpen},
      {"past the end", "       900", 4096, kStateOpen},
      {"a trailing blank", "2 ", 4096, kStateOpen},
      {"all blank", "          ", 4096, kStateOpen},
      {"negative", "-2", 4096, kStateOpen},
      {"opening", "2", 4096, kStateOpening},
      {"limit below 3", "2", 2, kStateOpen},
      {"a limit of 3", BlockText(blocks[1]), 3, kStateOpen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto handle = Open("SOURCE.DBT");
    MemoReader reader(*handle);
    ASSERT_EQ(reader.Start(), StatusCode::kOk);
    reader.Reserve();
    handle->State = c.state;
    // MaxMemoBytes is shared by both calls and is set for every row, so a small limit does not
    // carry over to the row after it.
    MaxMemoBytes = c.max_bytes;
    Bytes buffer(4096, 0xEE);
    size_t bytes_read = 0;
    const StatusCode expected = ReadMemo(*handle, buffer, c.block_text, &bytes_read);
    // Starts as the opposite of what is expected below, so a Fetch that never sets it fails.
    bool present = bytes_read == 0;
    EXPECT_EQ(reader.Fetch(c.block_text, buffer.size(), &present), expected);
    EXPECT_EQ(LastStatus, expected);
    EXPECT_EQ(present, bytes_read > 0);
  }
}

}  // namespace
}  // namespace memopack::memo_test
