#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "memo/memo_file.h"
#include "memo_fixture.h"
#include "io/status.h"

namespace memopack::memo_test {
namespace {

using testing::Op;

class MemoFileTest : public MemoFixture {};

// ---- CreateMemoFile ----

TEST_F(MemoFileTest, CreateWritesTheExact513ByteImage) {
  // Starts from an error, so the kOk below shows that success also sets LastStatus.
  LastStatus = StatusCode::kShortRead;
  ASSERT_EQ(CreateMemoFile("TEMP.DBT"), StatusCode::kOk);
  EXPECT_EQ(LastStatus, StatusCode::kOk);
  const Bytes file = Get("TEMP.DBT");
  ASSERT_EQ(file.size(), 513u);
  // The four bytes 01 00 00 00 are the number 1: block 0 is the header, so the first memo goes to
  // block 1.
  EXPECT_EQ(file[0], 0x01);
  EXPECT_EQ(file[1], 0x00);
  EXPECT_EQ(file[2], 0x00);
  EXPECT_EQ(file[3], 0x00);
  for (size_t i = 4; i < 512; ++i) ASSERT_EQ(file[i], 0x00) << "byte " << i;
  // This byte is the start of block 1. The first append writes over it.
  EXPECT_EQ(file[512], 0x1A);
  EXPECT_EQ(faults_.Count(Op::kClose), 1) << "the file is closed again";
}

// The old file is much longer than 513 bytes, so a create that wrote over its start without
// emptying it would leave a tail and fail the comparison.
TEST_F(MemoFileTest, CreateEmptiesAnExistingFile) {
  Put("TEMP.DBT", Concat(MemoHeaderBlock(40, 0x77), Text(20000)));
  ASSERT_EQ(CreateMemoFile("TEMP.DBT"), StatusCode::kOk);
  EXPECT_EQ(Get("TEMP.DBT"), NewMemoFileBytes());
}

// ---- OpenMemoFile and CloseMemoFile ----

TEST_F(MemoFileTest, OpenOfANewFileGivesNextBlockOne) {
  Put("TEMP.DBT", NewMemoFileBytes());
  std::unique_ptr<MemoHandle> handle;
  ASSERT_EQ(OpenMemoFile("TEMP.DBT", 0, handle), StatusCode::kOk);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->State, kStateOpen);
  // Comes from the header, which the open reads before it returns.
  EXPECT_EQ(handle->NextBlock, 1);
  EXPECT_EQ(handle->LockFlags, 0);
  EXPECT_EQ(handle->ShareMode, 1);
  EXPECT_EQ(CloseMemoFile(handle), StatusCode::kOk);
  EXPECT_EQ(handle, nullptr);
}

TEST_F(MemoFileTest, OpenReadsNextBlockAsSignedLittleEndian) {
  // 0x01020304 has four different bytes, so a wrong byte order cannot pass unseen. Negative
  // numbers are accepted by the open; AppendMemo is what refuses them. The lowest value is written
  // as a difference because 2147483648 does not fit an int and the list needs a single type.
  for (int32_t next : {1, 0x01020304, 2147483647, -1, -2147483647 - 1}) {
    SCOPED_TRACE(next);
    Put("Q5MEMO.DBT", MemoHeaderBlock(next, 0xC3));
    std::unique_ptr<MemoHandle> handle;
    ASSERT_EQ(OpenMemoFile("Q5MEMO.DBT", 0, handle), StatusCode::kOk);
    EXPECT_EQ(handle->NextBlock, next);
    EXPECT_EQ(CloseMemoFile(handle), StatusCode::kOk);
  }
}

TEST_F(MemoFileTest, OpenModeSetsShareModeAndTheShareableStep) {
  // Modes 1 and 2 mark the file as shareable, and modes 0 and 3 skip that step. Mode 3 is the one
  // that gives a ShareMode of 0.
  const struct {
    int16_t open_mode;
    uint8_t share_mode;
    int mark_calls;
  } cases[] = {{0, 1, 0}, {1, 32, 1}, {2, 64, 1}, {3, 0, 0}};
  Put("Q5MEMO.DBT", NewMemoFileBytes());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.open_mode);
    // The calls are counted per row, so those of the previous row have to be cleared.
    faults_.Reset();
    std::unique_ptr<MemoHandle> handle;
    ASSERT_EQ(OpenMemoFile("Q5MEMO.DBT", c.open_mode, handle), StatusCode::kOk);
    EXPECT_EQ(handle->ShareMode, c.share_mode);
    EXPECT_EQ(handle->LockFlags, 0);
    EXPECT_EQ(faults_.Count(Op::kMarkShareable), c.mark_calls);
    EXPECT_EQ(faults_.Count(Op::kLock), 0) << "memo files take no locks";
    EXPECT_EQ(CloseMemoFile(handle), StatusCode::kOk);
  }
}

// A failure to mark the file is dropped: the open succeeds, ShareMode is 32 as if the step had
// worked, and LastStatus stays kOk. Callers get no sign of it.
TEST_F(MemoFileTest, SharedOpenStillOpensWhenTheShareableStepFails) {
  Put("Q5MEMO.DBT", NewMemoFileBytes());
  faults_.FailNth(Op::kMarkShareable, 1, platform::kAccessDenied);
  std::unique_ptr<MemoHandle> handle;
  ASSERT_EQ(OpenMemoFile("Q5MEMO.DBT", 1, handle), StatusCode::kOk);
  EXPECT_TRUE(faults_.Fired());
  EXPECT_EQ(handle->State, kStateOpen);
  EXPECT_EQ(handle->ShareMode, 32);
  EXPECT_EQ(LastStatus, StatusCode::kOk);
  EXPECT_EQ(CloseMemoFile(handle), StatusCode::kOk);
}

// An open needs the full 512-byte header, so 511 bytes are still one too few. A file that was
// opened before the failure must be closed again, which the count of closes checks.
TEST_F(MemoFileTest, FailedOpensCloseTheFileAndLeaveTheReferenceNull) {
  const struct {
    const char* name;
    int file_size;  // -1: no such file
    StatusCode code;
    int closes;
  } cases[] = {
      {"MISSING.DBT", -1, StatusCode::kFileNotFound, 0},
      {"EMPTY.DBT", 0, StatusCode::kShortRead, 1},
      {"SHORT.DBT", 100, StatusCode::kShortRead, 1},
      {"ALMOST.DBT", 511, StatusCode::kShortRead, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.file_size >= 0) Put(c.name, Bytes(static_cast<size_t>(c.file_size), 0x01));
    faults_.Reset();
    auto handle = std::make_unique<MemoHandle>();  // a reference that held something before
    EXPECT_EQ(OpenMemoFile(c.name, 1, handle), c.code);
    EXPECT_EQ(LastStatus, c.code);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(faults_.Count(Op::kClose), c.closes);
    if (c.file_size >= 0) {
      EXPECT_EQ(Get(c.name), Bytes(static_cast<size_t>(c.file_size), 0x01)) << "file untouched";
    }
  }
}

// The handle is gone even though the close failed, so a caller can report the error but cannot try
// the close again.
TEST_F(MemoFileTest, CloseReturnsTheClosesCode) {
  Put("Q5MEMO.DBT", NewMemoFileBytes());
  auto handle = Open("Q5MEMO.DBT");
  faults_.FailNth(Op::kClose, 1, platform::kGeneralFailure);
  EXPECT_EQ(CloseMemoFile(handle), StatusCode::kGeneralFailure);
  EXPECT_EQ(LastStatus, StatusCode::kGeneralFailure);
  EXPECT_EQ(handle, nullptr);
}

// ---- ReadMemoHeader and WriteMemoHeader ----

TEST_F(MemoFileTest, ReadMemoHeaderRefreshesNextBlock) {
  Put("Q5MEMO.DBT", MemoHeaderBlock(7));
  auto handle = Open("Q5MEMO.DBT");
  // A wrong number on purpose, to show that the value comes from the file and the cached one is
  // replaced.
  handle->NextBlock = 99;
  ASSERT_EQ(ReadMemoHeader(*handle), StatusCode::kOk);
  EXPECT_EQ(handle->NextBlock, 7);
}

// The header block is built anew and not patched: the filler 0xEE in bytes 4 to 511 turns to zero.
// Whatever else is kept in those bytes is lost with each header write.
TEST_F(MemoFileTest, WriteMemoHeaderWritesNextBlockAndZeroBytes) {
  Bytes file = Concat(MemoHeaderBlock(7, 0xEE), Text(600));
  Put("Q5MEMO.DBT", file);
  auto handle = Open("Q5MEMO.DBT");
  handle->NextBlock = 0x0A0B0C0D;
  LastStatus = StatusCode::kShortRead;
  ASSERT_EQ(WriteMemoHeader(*handle), StatusCode::kOk);
  EXPECT_EQ(LastStatus, StatusCode::kOk);
  PutAtBlock(file, 0, MemoHeaderBlock(0x0A0B0C0D, 0));
  EXPECT_EQ(Get("Q5MEMO.DBT"), file) << "only the header block changes";
}

// ---- ReadMemo ----

// A file of 50 blocks whose every byte is a function of its offset.
uint8_t PatternByte(size_t offset) { return static_cast<uint8_t>(offset * 7 + offset / 512); }

Bytes PatternFile(size_t size) {
  Bytes file(size);
  // offset * 7 alone repeats after 256 bytes and would make the blocks look alike, so PatternByte
  // adds the block number. Offset 0 gives 0 and offset 512 gives 1, which exposes a read from the
  // wrong block.
  for (size_t i = 0; i < size; ++i) file[i] = PatternByte(i);
  return file;
}

TEST_F(MemoFileTest, ReadMemoConvertsTheBlockText) {
  // Large enough for a full read from block 31, the highest one used below: 31 * 512 + 4096 is
  // 19968, and the file has 25600 bytes.
  constexpr size_t kFileSize = 50 * kMemoBlock;
  Put("Q5MEMO.DBT", PatternFile(kFileSize));
  auto handle = Open("Q5MEMO.DBT");
  // Leading spaces, a plus sign and hexadecimal digits after $ are accepted, so "   $a" is block
  // 10 at byte 5120. A trailing space, empty text, negative numbers and values above 2147483647
  // are refused. Block 0 is allowed and reads the header itself.
  const struct {
    std::string text;
    int64_t block;  // -1: refused with 515
  } cases[] = {
      {"         1", 1}, {"         2", 2}, {"2", 2},        {"+7", 7},          {"-0", 0},
      {"$1F", 31},       {"   $a", 10},     {"2 ", -1},      {"", -1},           {"          ", -1},
      {"A1", -1},        {"-3", -1},        {"$", -1},       {"12345678901", -1}, {"2147483648", -1},
      {"$FFFFFFFF", -1},  // the pattern of -1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    faults_.Reset();
    std::vector<uint8_t> buffer(4096, 0xEE);
    size_t read = 999;
    const StatusCode code = ReadMemo(*handle, buffer, c.text, &read);
    if (c.block < 0) {
      // The text is checked before the file is touched, so a bad one costs no seek and leaves the
      // caller's buffer alone.
      EXPECT_EQ(code, StatusCode::kNotFound);
      EXPECT_EQ(LastStatus, StatusCode::kNotFound);
      EXPECT_EQ(read, 0u);
      EXPECT_EQ(buffer, std::vector<uint8_t>(4096, 0xEE));
      EXPECT_EQ(faults_.TotalCount(), 0) << "nothing is read";
      continue;
    }
    ASSERT_EQ(code, StatusCode::kOk);
    EXPECT_EQ(LastStatus, StatusCode::kOk);
    ASSERT_EQ(read, 4096u);
    const size_t from = static_cast<size_t>(c.block) * kMemoBlock;
    for (size_t i = 0; i < 4096; ++i) ASSERT_EQ(buffer[i], PatternByte(from + i)) << "byte " << i;
  }
}

TEST_F(MemoFileTest, ReadMemoAtAndPastTheEndOfTheFile) {
  // Block 2 holds the last 100 bytes of the file; block 3 starts at its end.
  const size_t kFileSize = 2 * kMemoBlock + 100;
  Put("Q5MEMO.DBT", PatternFile(kFileSize));
  auto handle = Open("Q5MEMO.DBT");
  const struct {
    const char* text;
    size_t expected;
  } cases[] = {
      {"1", kMemoBlock + 100}, {"2", 100}, {"3", 0}, {"4", 0}, {"2147483647", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<uint8_t> buffer(4096, 0xEE);
    size_t read = 999;
    // Reading at or beyond the end is not an error. The caller has to go by the count, since the
    // code is kOk for 0 bytes as well.
    ASSERT_EQ(ReadMemo(*handle, buffer, c.text, &read), StatusCode::kOk);
    EXPECT_EQ(LastStatus, StatusCode::kOk);
    ASSERT_EQ(read, c.expected);
    int32_t block = 0;
    ASSERT_TRUE(ParseBlockText(c.text, block));
    for (size_t i = 0; i < read; ++i) {
      ASSERT_EQ(buffer[i], PatternByte(static_cast<size_t>(block) * kMemoBlock + i)) << i;
    }
    // The part of the buffer past the count is not cleared, so it may still hold data from an
    // earlier use.
    for (size_t i = read; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << "byte " << i;
  }
}

// The buffer is larger than each setting and the file has 9728 bytes from block 1 on, so
// MaxMemoBytes is the one limit that applies. The 8000 shows that 4096 is not a fixed ceiling, and
// 3 is a setting that just passes.
TEST_F(MemoFileTest, ReadMemoMovesAtMostMaxMemoBytes) {
  Put("Q5MEMO.DBT", PatternFile(20 * kMemoBlock));
  auto handle = Open("Q5MEMO.DBT");
  for (int32_t max : {3, 100, 4096, 8000}) {
    SCOPED_TRACE(max);
    MaxMemoBytes = max;
    std::vector<uint8_t> buffer(9000, 0xEE);
    size_t read = 0;
    ASSERT_EQ(ReadMemo(*handle, buffer, "1", &read), StatusCode::kOk);
    EXPECT_EQ(read, static_cast<size_t>(max));
    EXPECT_EQ(buffer[static_cast<size_t>(max) - 1], PatternByte(kMemoBlock + static_cast<size_t>(max) - 1));
    // The first byte past the limit keeps its fill, which would reveal a read that is one byte too
    // long.
    EXPECT_EQ(buffer[static_cast<size_t>(max)], 0xEE);
  }
}

TEST_F(MemoFileTest, ReadMemoRefusesASmallSettingAndAnOpeningHandle) {
  Put("Q5MEMO.DBT", PatternFile(4 * kMemoBlock));
  auto handle = Open("Q5MEMO.DBT");
  std::vector<uint8_t> buffer(4096, 0xEE);
  size_t read = 999;
  // One less than the smallest setting used in the test above, which is accepted.
  MaxMemoBytes = 2;
  EXPECT_EQ(ReadMemo(*handle, buffer, "1", &read), StatusCode::kOutOfMemory);
  EXPECT_EQ(LastStatus, StatusCode::kOutOfMemory);
  EXPECT_EQ(read, 0u);
  // Back to a valid setting, so that the refusal that follows can come from the handle's state
  // alone.
  MaxMemoBytes = 4096;
  handle->State = kStateOpening;
  EXPECT_EQ(ReadMemo(*handle, buffer, "1", &read), StatusCode::kMemoOpening);
  EXPECT_EQ(LastStatus, StatusCode::kMemoOpening);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(buffer, std::vector<uint8_t>(4096, 0xEE));
  EXPECT_EQ(faults_.TotalCount(), 0);
}

// ---- AppendMemo ----

struct AppendCase {
  const char* name;
  Bytes buffer;            // what the caller hands in (4096 bytes)
  size_t written;          // n: bytes written, terminator included
  // This is written / 512 + 1, so a memo that exactly fills its last block leaves an empty one
  // behind it: 511 bytes advance by 1, 512 by 2 and 4096 by 9.
  int32_t advance;         // NextBlock grows by this
};

// A negative terminator means none is added. The fill 0x41 is neither 0x00 nor 0x1A, so it cannot
// end the memo by accident.
Bytes CallerBuffer(const Bytes& text, int terminator, uint8_t after = 0x41) {
  Bytes buffer = text;
  if (terminator >= 0) buffer.push_back(static_cast<uint8_t>(terminator));
  buffer.resize(4096, after);
  return buffer;
}

TEST_F(MemoFileTest, AppendMemoCases) {
  // The append looks for the first 0x00 or 0x1A in the first 4095 bytes. If there is none, the
  // byte at index 4095 becomes the terminator whatever it was, so at most 4095 bytes of text are
  // kept.
  const AppendCase cases[] = {
      {"0x1A first byte", CallerBuffer({}, 0x1A), 1, 1},
      {"0x00 first byte", CallerBuffer({}, 0x00), 1, 1},
      {"510 bytes + 0x00", CallerBuffer(Text(510), 0x00), 511, 1},
      {"511 bytes + 0x1A leaves an empty block", CallerBuffer(Text(511), 0x1A), 512, 2},
      {"512 bytes + 0x00", CallerBuffer(Text(512), 0x00), 513, 2},
      {"1023 bytes + 0x1A", CallerBuffer(Text(1023), 0x1A), 1024, 3},
      {"0x1A before a 0x00", CallerBuffer(Concat(Text(9), {0x1A}), 0x00), 10, 1},
      {"0x00 at index 4095 is not examined", CallerBuffer(Text(4095), 0x00), 4096, 9},
      {"0x1A at index 4095", CallerBuffer(Text(4095), 0x1A), 4096, 9},
      {"no terminator in 4095 bytes", CallerBuffer(Text(4096), -1), 4096, 9},
  };
  for (const AppendCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Header filler and a used block 1 that the append must not disturb.
    Bytes file = MemoHeaderBlock(2, 0x5A);
    PutAtBlock(file, 1, Concat(Text(300, 3), {0x1A}));
    Put("Q5MEMO.DBT", file);
    auto handle = Open("Q5MEMO.DBT");
    Bytes buffer = c.buffer;
    std::string block_text = "unchanged";
    LastStatus = StatusCode::kShortRead;

    ASSERT_EQ(AppendMemo(*handle, buffer, block_text), StatusCode::kOk);
    EXPECT_EQ(LastStatus, StatusCode::kOk);
    // The text names the block where the memo starts, which is the value NextBlock had before it
    // advanced.
    EXPECT_EQ(block_text, "         2");
    EXPECT_EQ(handle->NextBlock, 2 + c.advance);

    Bytes expected_buffer = c.buffer;
    // The terminator is put into the caller's own buffer, so a 0x00 there turns into 0x1A. Where
    // 0x1A was found, this changes nothing.
    expected_buffer[c.written - 1] = 0x1A;
    EXPECT_EQ(buffer, expected_buffer) << "only the terminator byte changes in the buffer";

    Bytes expected_file = file;
    PutAtBlock(expected_file, 0, MemoHeaderBlock(2 + c.advance, 0));
    PutAtBlock(expected_file, 2, Slice(expected_buffer, 0, c.written));
    EXPECT_EQ(Get("Q5MEMO.DBT"), expected_file)
        << "header bytes 4..511 zero, the file ends right after the terminator";
    EXPECT_EQ(faults_.Count(Op::kWrite), 2) << "the memo in one transfer, then the header";
  }
}

TEST_F(MemoFileTest, AppendsToANewFileFollowOneAnother) {
  Put("TEMP.DBT", NewMemoFileBytes());
  auto handle = Open("TEMP.DBT");
  const struct {
    Bytes buffer;
    const char* block_text;
  } appends[] = {
      {CallerBuffer({}, 0x1A), "         1"},       // overwrites the 0x1A of the new file
      {CallerBuffer(Text(511), 0x1A), "         2"},  // takes blocks 2 and 3
      {CallerBuffer(Text(5), 0x00), "         4"},
  };
  Bytes expected = MemoHeaderBlock(5);
  for (const auto& a : appends) {
    // A copy, because AppendMemo writes the terminator into the buffer it is given and the table
    // is const.
    Bytes buffer = a.buffer;
    std::string block_text;
    ASSERT_EQ(AppendMemo(*handle, buffer, block_text), StatusCode::kOk);
    EXPECT_EQ(block_text, a.block_text);
  }
  // The memo of 512 bytes fills block 2 and block 3 stays empty, so the third memo is found at
  // block 4.
  PutAtBlock(expected, 1, {0x1A});
  PutAtBlock(expected, 2, Concat(Text(511), {0x1A}));
  PutAtBlock(expected, 4, Concat(Text(5), {0x1A}));
  EXPECT_EQ(handle->NextBlock, 5);
  EXPECT_EQ(Get("TEMP.DBT"), expected);
  EXPECT_EQ(expected.size(), 4 * kMemoBlock + 6) << "the file ends right after the last terminator";
}

// Two handles on one file each cache their own NextBlock. Without the fresh header read, the
// second append would start from its old 1 and write over the memo of the first.
TEST_F(MemoFileTest, AppendMemoRereadsTheHeaderFirst) {
  Put("TEMP.DBT", NewMemoFileBytes());
  auto first = Open("TEMP.DBT");
  auto second = Open("TEMP.DBT");
  Bytes buffer = CallerBuffer(Text(20), 0x1A);
  std::string block_text;
  ASSERT_EQ(AppendMemo(*first, buffer, block_text), StatusCode::kOk);
  EXPECT_EQ(second->NextBlock, 1) << "stale until it reads the header";
  ASSERT_EQ(AppendMemo(*second, buffer, block_text), StatusCode::kOk);
  EXPECT_EQ(block_text, "         2");
  EXPECT_EQ(second->NextBlock, 3);
}

TEST_F(MemoFileTest, AppendMemoOnAnOpeningHandleDoesNothing) {
  Put("TEMP.DBT", NewMemoFileBytes());
  auto handle = Open("TEMP.DBT");
  handle->State = kStateOpening;
  Bytes buffer = CallerBuffer(Text(20), 0x00);
  std::string block_text = "unchanged";
  EXPECT_EQ(AppendMemo(*handle, buffer, block_text), StatusCode::kMemoOpening);
  EXPECT_EQ(LastStatus, StatusCode::kMemoOpening);
  EXPECT_EQ(block_text, "unchanged");
  // The 0x00 is still there, so the state is checked before the terminator is replaced.
  EXPECT_EQ(buffer, CallerBuffer(Text(20), 0x00));
  EXPECT_EQ(faults_.TotalCount(), 0);
  EXPECT_EQ(Get("TEMP.DBT"), NewMemoFileBytes());
}

TEST_F(MemoFileTest, AppendMemoHonoursASmallerSetting) {
  MaxMemoBytes = 100;
  Put("TEMP.DBT", NewMemoFileBytes());
  auto handle = Open("TEMP.DBT");
  Bytes buffer = CallerBuffer(Text(4096), -1);
  std::string block_text;
  ASSERT_EQ(AppendMemo(*handle, buffer, block_text), StatusCode::kOk);
  // With a limit of 100 the last usable index is 99, so 99 bytes of text remain and the terminator
  // takes the place of the next one.
  EXPECT_EQ(buffer[99], 0x1A);
  Bytes expected = MemoHeaderBlock(2);
  PutAtBlock(expected, 1, Concat(Text(99), {0x1A}));
  EXPECT_EQ(Get("TEMP.DBT"), expected);
}

TEST_F(MemoFileTest, AppendMemoWithNoRoomForATerminatorWritesNothing) {
  Put("TEMP.DBT", NewMemoFileBytes());
  auto handle = Open("TEMP.DBT");
  std::string block_text = "unchanged";
  Bytes buffer = CallerBuffer(Text(20), 0x00);
  // The terminator alone needs one byte. A limit of 0 and, further down, an empty buffer each
  // leave no room for it.
  MaxMemoBytes = 0;
  EXPECT_EQ(AppendMemo(*handle, buffer, block_text), StatusCode::kOutOfMemory);
  // Restored so that the second refusal comes from the empty buffer and not from the setting.
  MaxMemoBytes = 4096;
  EXPECT_EQ(AppendMemo(*handle, std::span<uint8_t>(), block_text), StatusCode::kOutOfMemory);
  EXPECT_EQ(LastStatus, StatusCode::kOutOfMemory);
  EXPECT_EQ(block_text, "unchanged");
  EXPECT_EQ(buffer, CallerBuffer(Text(20), 0x00));
  EXPECT_EQ(faults_.Count(Op::kWrite), 0);
  EXPECT_EQ(Get("TEMP.DBT"), NewMemoFileBytes());
}

// ---- The last block numbers ----

TEST_F(MemoFileTest, AppendThatWouldPassTheLastBlockIsRefused) {
  // Each row would bring NextBlock to 2147483648, one more than a signed 32-bit number can hold:
  // 2147483647 + 1, 2147483646 + 2 and 2147483639 + 9. A sum that wrapped around would leave a
  // negative number in the header.
  const struct {
    const char* name;
    int32_t next_block;
    Bytes buffer;
  } cases[] = {
      {"one byte at the last block", 2147483647, CallerBuffer({}, 0x1A)},
      {"two blocks from the second last", 2147483646, CallerBuffer(Text(511), 0x1A)},
      {"nine blocks from 2147483639", 2147483639, CallerBuffer(Text(4096), -1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = Concat(MemoHeaderBlock(c.next_block), Concat(Text(20), {0x1A}));
    Put("Q5MEMO.DBT", file);
    auto handle = Open("Q5MEMO.DBT");
    Bytes buffer = c.buffer;
    std::string block_text = "unchanged";
    EXPECT_EQ(AppendMemo(*handle, buffer, block_text), StatusCode::kMemoFileFull);
    EXPECT_EQ(LastStatus, StatusCode::kMemoFileFull);
    EXPECT_EQ(block_text, "unchanged");
    EXPECT_EQ(handle->NextBlock, c.next_block);
    // The last row has no terminator, so one would have to be written at index 4095. The buffer is
    // unchanged because the limit is checked first.
    EXPECT_EQ(buffer, c.buffer) << "the caller's buffer is left as it was";
    EXPECT_EQ(faults_.Count(Op::kWrite), 0);
    EXPECT_EQ(Get("Q5MEMO.DBT"), file);
  }
}

// The upper limit cannot catch this case, since -4 + 1 is just -3. The append still fails, with
// kGeneralFailure and not kMemoFileFull, and the header keeps its -4.
TEST_F(MemoFileTest, AppendWithANegativeNextBlockWritesNothing) {
  const Bytes file = Concat(MemoHeaderBlock(-4), {0x1A});
  Put("Q5MEMO.DBT", file);
  auto handle = Open("Q5MEMO.DBT");
  Bytes buffer = CallerBuffer(Text(3), 0x1A);
  std::string block_text = "unchanged";
  EXPECT_EQ(AppendMemo(*handle, buffer, block_text), StatusCode::kGeneralFailure);
  EXPECT_EQ(block_text, "unchanged");
  EXPECT_EQ(Get("Q5MEMO.DBT"), file);
}

}  // namespace
}  // namespace memopack::memo_test
