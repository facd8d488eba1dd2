// Memory and file failures at each step of the memo operations, and the state each one leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "memo/memo_file.h"
#include "memo_fixture.h"
#include "io/status.h"

namespace memopack::memo_test {
namespace {

using testing::Op;

// Adds nothing to MemoFixture. The tests drive its faults_ for file operations and its memory_ for
// memory requests. A fault is armed as "the n-th operation of a kind", so these tests depend on
// the exact number and order of calls inside each memo operation.
class MemoFaultTest : public MemoFixture {};

// ---- CreateMemoFile ----

TEST_F(MemoFaultTest, CreateFailures) {
  // The rows follow the order inside CreateMemoFile: create, get memory for the image, write,
  // close. Because the file is created before memory is requested, a memory failure still leaves a
  // file of 0 bytes behind, while a refused create leaves none.
  const struct {
    const char* name;
    // Held as a function and not run at once, because the loop clears earlier faults before it
    // arms the one for this row.
    std::function<void()> inject;
    StatusCode code;
    bool exists;
    size_t size;  // of the file left behind
  } cases[] = {
      {"create refused",
       [this] { faults_.FailNth(Op::kCreate, 1, platform::kAccessDenied); },
       StatusCode::kAccessDenied, false, 0},
      {"path not found",
       [this] { faults_.FailNth(Op::kCreate, 1, platform::kPathNotFound); },
       StatusCode::kPathNotFound, false, 0},
      {"no memory for the image", [this] { memory_.FailNth(1); },
       StatusCode::kOutOfMemory, true, 0},
      {"largest block below 513", [this] { memory_.SetLargestBlock(512); },
       StatusCode::kOutOfMemory, true, 0},
      {"write refused",
       [this] { faults_.FailNth(Op::kWrite, 1, platform::kGeneralFailure); },
       StatusCode::kGeneralFailure, true, 0},
      {"short write", [this] { faults_.ShortNth(Op::kWrite, 1, 200); },
       StatusCode::kShortWrite, true, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(files_.Exists("TEMP.DBT"));
    faults_.Reset();
    memory_.Reset();
    // An earlier row lowers this limit to 512, one byte less than the 513-byte image. Raising it
    // again keeps that row from failing the write rows that follow.
    memory_.SetLargestBlock(1 << 20);
    c.inject();
    EXPECT_EQ(CreateMemoFile("TEMP.DBT"), c.code);
    EXPECT_EQ(LastStatus, c.code);
    EXPECT_TRUE(faults_.Fired() || memory_.Count() > 0);
    ASSERT_EQ(files_.Exists("TEMP.DBT"), c.exists);
    if (c.exists) {
      EXPECT_EQ(Get("TEMP.DBT").size(), c.size);
      EXPECT_EQ(faults_.Count(Op::kClose), 1) << "the file is closed in every case";
      // The rows share one path, and the assertion at the top of the loop needs it to be free
      // again.
      ASSERT_EQ(files_.Remove("TEMP.DBT"), platform::kOk);
    }
  }
}

// The image is already written when the close fails, so the create still reports kOk.
// CloseMemoFile behaves differently and returns the code of its close.
TEST_F(MemoFaultTest, CreateIgnoresAFailedClose) {
  faults_.FailNth(Op::kClose, 1, platform::kGeneralFailure);
  EXPECT_EQ(CreateMemoFile("TEMP.DBT"), StatusCode::kOk);
  EXPECT_TRUE(faults_.Fired());
  EXPECT_EQ(Get("TEMP.DBT"), NewMemoFileBytes());
}

// ---- OpenMemoFile ----

TEST_F(MemoFaultTest, OpenFailuresAtEachStep) {
  Put("Q5MEMO.DBT", MemoHeaderBlock(9));
  // Two memory requests are made during an open: the first for the handle, before the file is
  // touched, and the second for the header buffer, once the file is open. That is why the second
  // memory row expects a close and the first does not.
  const struct {
    const char* name;
    std::function<void()> inject;
    StatusCode code;
    // True only if the new handle could not be allocated. From then on a failure drops whatever
    // the caller's pointer held and leaves it null.
    bool reference_untouched;
    // 0 while no file has been opened, 1 after that. A missing close here would be a leaked file
    // handle.
    int closes;
  } cases[] = {
      {"no memory for the handle", [this] { memory_.FailNth(1); },
       StatusCode::kOutOfMemory, true, 0},
      {"open refused",
       [this] { faults_.FailNth(Op::kOpen, 1, platform::kTooManyOpenFiles); },
       StatusCode::kTooManyOpenFiles, false, 0},
      {"no memory for the header", [this] { memory_.FailNth(2); },
       StatusCode::kOutOfMemory, false, 1},
      {"header read refused",
       [this] { faults_.FailNth(Op::kRead, 1, platform::kAccessDenied); },
       StatusCode::kAccessDenied, false, 1},
      {"header read short", [this] { faults_.ShortNth(Op::kRead, 1, 100); },
       StatusCode::kShortRead, false, 1},
      {"header read refused, its close too",
       [this] {
         // Both the read and the close that cleans up after it fail. The caller must see the first
         // error, so the expected code is the read's kAccessDenied and not the close's
         // kGeneralFailure.
         faults_.FailNth(Op::kRead, 1, platform::kAccessDenied);
         faults_.FailNth(Op::kClose, 1, platform::kGeneralFailure);
       },
       StatusCode::kAccessDenied, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    faults_.Reset();
    memory_.Reset();
    c.inject();
    // Starts from a live handle, since a null pointer could not show the difference between "left
    // alone" and "cleared". The raw pointer lets the test check that it is the same object
    // afterwards.
    auto before = std::make_unique<MemoHandle>();
    MemoHandle* const old = before.get();
    EXPECT_EQ(OpenMemoFile("Q5MEMO.DBT", 1, before), c.code);
    EXPECT_EQ(LastStatus, c.code);
    if (c.reference_untouched) {
      EXPECT_EQ(before.get(), old);
      EXPECT_EQ(faults_.TotalCount(), 0) << "nothing else happens";
    } else {
      EXPECT_EQ(before, nullptr);
    }
    EXPECT_EQ(faults_.Count(Op::kClose), c.closes);
    EXPECT_EQ(Get("Q5MEMO.DBT"), MemoHeaderBlock(9));
  }
}

// ---- ReadMemoHeader, WriteMemoHeader, ReadMemo ----

TEST_F(MemoFaultTest, HeaderFailuresLeaveNextBlockAndTheFile) {
  // The filler 0x33 makes an unwanted header write visible, because WriteMemoHeader puts zeros in
  // the bytes after the block number.
  const Bytes file = Concat(MemoHeaderBlock(9, 0x33), {0x1A});
  const struct {
    const char* name;
    bool write;  // WriteMemoHeader, else ReadMemoHeader
    std::function<void()> inject;
    StatusCode code;
  } cases[] = {
      {"read: no memory", false, [this] { memory_.FailNth(1); },
       StatusCode::kOutOfMemory},
      {"read: seek refused", false,
       [this] { faults_.FailNth(Op::kSeek, 1, platform::kGeneralFailure); },
       StatusCode::kGeneralFailure},
      {"read: refused", false,
       [this] { faults_.FailNth(Op::kRead, 1, platform::kAccessDenied); },
       StatusCode::kAccessDenied},
      {"read: short", false, [this] { faults_.ShortNth(Op::kRead, 1, 4); },
       StatusCode::kShortRead},
      {"write: no memory", true, [this] { memory_.FailNth(1); },
       StatusCode::kOutOfMemory},
      {"write: seek refused", true,
       [this] { faults_.FailNth(Op::kSeek, 1, platform::kGeneralFailure); },
       StatusCode::kGeneralFailure},
      {"write: refused", true,
       [this] { faults_.FailNth(Op::kWrite, 1, platform::kAccessDenied); },
       StatusCode::kAccessDenied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put("Q5MEMO.DBT", file);
    auto handle = Open("Q5MEMO.DBT");
    // Differs from the 9 in the file, so a change on either side shows: a read that went through
    // would set the handle to 9, and a write would put 77 in the file.
    handle->NextBlock = 77;
    // Armed after the open, which makes a memory request and a header read of its own and would
    // otherwise take the fault.
    c.inject();
    EXPECT_EQ(c.write ? WriteMemoHeader(*handle) : ReadMemoHeader(*handle), c.code);
    EXPECT_EQ(LastStatus, c.code);
    EXPECT_EQ(handle->NextBlock, 77);
    EXPECT_EQ(Get("Q5MEMO.DBT"), file);
  }
}

// Kept out of the table above because a short write does move bytes: four of them reach the file
// before the failure. The test therefore checks the code and makes no promise about the file's
// content.
TEST_F(MemoFaultTest, ShortHeaderWriteIsReported) {
  Put("Q5MEMO.DBT", Concat(MemoHeaderBlock(9, 0x33), {0x1A}));
  auto handle = Open("Q5MEMO.DBT");
  faults_.ShortNth(Op::kWrite, 1, 4);
  EXPECT_EQ(WriteMemoHeader(*handle), StatusCode::kShortWrite);
  EXPECT_EQ(LastStatus, StatusCode::kShortWrite);
}

TEST_F(MemoFaultTest, ReadMemoFailuresReadNothing) {
  Put("Q5MEMO.DBT", Concat(MemoHeaderBlock(3), Text(1000)));
  const struct {
    const char* name;
    Op op;
    StatusCode code;
  } cases[] = {
      {"seek refused", Op::kSeek, StatusCode::kGeneralFailure},
      {"read refused", Op::kRead, StatusCode::kAccessDenied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto handle = Open("Q5MEMO.DBT");
    // One value serves as the injected platform error and as the expected result, because ReadMemo
    // hands the error on unchanged.
    faults_.FailNth(c.op, 1, c.code);
    // The 0xEE fill and the 999 below are markers. After a failure the buffer must still hold the
    // fill, but the count must have been set to 0, so a caller that looks only at the count sees
    // no data.
    std::vector<uint8_t> buffer(4096, 0xEE);
    size_t read = 999;
    EXPECT_EQ(ReadMemo(*handle, buffer, "1", &read), c.code);
    EXPECT_EQ(LastStatus, c.code);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(buffer, std::vector<uint8_t>(4096, 0xEE));
  }
}

// ---- AppendMemo ----

enum class After {
  kNothingWritten,     // file, NextBlock and block text as they were
  kMemoNotRecorded,    // (part of) the memo past the next free block; header, NextBlock, text old
  kHeaderNotWritten,   // memo written, text set, NextBlock advanced; the file's header old
};

// AppendMemo reads the header, writes the memo at the next free block, sets the block text and
// NextBlock, and writes the header last. The step that fails decides which of the three After
// states is left.
TEST_F(MemoFaultTest, AppendFailuresAtEachStep) {
  // Memory requests: 1 header read, 2 header write. Seeks: 1 header read, 2 memo, 3 header write.
  // Reads: 1 header. Writes: 1 memo, 2 header.
  const struct {
    const char* name;
    std::function<void()> inject;
    StatusCode code;
    After after;
  } cases[] = {
      {"header read: no memory", [this] { memory_.FailNth(1); },
       StatusCode::kOutOfMemory, After::kNothingWritten},
      {"header read: seek",
       [this] { faults_.FailNth(Op::kSeek, 1, platform::kGeneralFailure); },
       StatusCode::kGeneralFailure, After::kNothingWritten},
      {"header read: refused",
       [this] { faults_.FailNth(Op::kRead, 1, platform::kAccessDenied); },
       StatusCode::kAccessDenied, After::kNothingWritten},
      {"header read: short", [this] { faults_.ShortNth(Op::kRead, 1, 10); },
       StatusCode::kShortRead, After::kNothingWritten},
      {"memo: seek",
       [this] { faults_.FailNth(Op::kSeek, 2, platform::kGeneralFailure); },
       StatusCode::kGeneralFailure, After::kNothingWritten},
      {"memo: write refused",
       [this] { faults_.FailNth(Op::kWrite, 1, platform::kAccessDenied); },
       StatusCode::kAccessDenied, After::kNothingWritten},
      {"memo: short write", [this] { faults_.ShortNth(Op::kWrite, 1, 5); },
       StatusCode::kShortWrite, After::kMemoNotRecorded},
      {"header write: no memory", [this] { memory_.FailNth(2); },
       StatusCode::kOutOfMemory, After::kHeaderNotWritten},
      {"header write: seek",
       [this] { faults_.FailNth(Op::kSeek, 3, platform::kGeneralFailure); },
       StatusCode::kGeneralFailure, After::kHeaderNotWritten},
      {"header write: refused",
       [this] { faults_.FailNth(Op::kWrite, 2, platform::kAccessDenied); },
       StatusCode::kAccessDenied, After::kHeaderNotWritten},
  };
  const Bytes text = Text(600);
  // Block 1 holds a memo of 51 bytes, so the file ends at byte 563, and the new memo goes to block
  // 2 at byte 1024. Any damage to the older memo would show in the comparisons below.
  Bytes file = MemoHeaderBlock(2, 0x44);
  PutAtBlock(file, 1, Concat(Text(50, 1), {0x1A}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put("Q5MEMO.DBT", file);
    auto handle = Open("Q5MEMO.DBT");
    // The text ends with 0x00 here, but the file must get 0x1A in its place. The 0x41 bytes after
    // it stand for leftovers in the caller's buffer and must not reach the file.
    Bytes buffer = Concat(text, {0x00});
    buffer.resize(4096, 0x41);
    std::string block_text = "unchanged";
    c.inject();

    EXPECT_EQ(AppendMemo(*handle, buffer, block_text), c.code);
    EXPECT_EQ(LastStatus, c.code);
    EXPECT_TRUE(faults_.Fired() || memory_.Count() >= 1);
    // The file as it looks when just the header write failed: old header with its filler, old
    // memo, and the new memo of 601 bytes at block 2.
    Bytes with_memo = file;
    PutAtBlock(with_memo, 2, Concat(text, {0x1A}));
    switch (c.after) {
      case After::kNothingWritten:
        EXPECT_EQ(block_text, "unchanged");
        EXPECT_EQ(handle->NextBlock, 2);
        EXPECT_EQ(Get("Q5MEMO.DBT"), file);
        break;
      case After::kMemoNotRecorded:
        EXPECT_EQ(block_text, "unchanged");
        EXPECT_EQ(handle->NextBlock, 2);
        // Five bytes of the memo may lie beyond the old end, so just the old length is compared.
        EXPECT_EQ(Slice(Get("Q5MEMO.DBT"), 0, file.size()), file);
        break;
      case After::kHeaderNotWritten:
        // The text is set although the append failed. A caller must not store it unless the code
        // is kOk, because the header still names block 2 as free and the next append will use it
        // again.
        EXPECT_EQ(block_text, "         2");
        // 601 bytes take blocks 2 and 3, so the next free block is 4.
        EXPECT_EQ(handle->NextBlock, 4);
        EXPECT_EQ(Get("Q5MEMO.DBT"), with_memo) << "the memo is in, the header still says 2";
        break;
    }

    // The next append re-reads the header and writes over whatever this one left.
    faults_.Reset();
    memory_.Reset();
    // 21 bytes with the terminator, which fit in one block.
    Bytes again = Concat(Text(20, 2), {0x1A});
    again.resize(4096, 0x41);
    ASSERT_EQ(AppendMemo(*handle, again, block_text), StatusCode::kOk);
    EXPECT_EQ(block_text, "         2");
    // After a failed header write the handle held 4. The result is 3 and not 5 because the append
    // started again from the 2 in the file.
    EXPECT_EQ(handle->NextBlock, 3);
  }
}

TEST_F(MemoFaultTest, AppendUpToTheLastBlockIsAccepted) {
  // From 2147483646 a memo of 511 bytes ends with NextBlock 2147483647: the check passes and the
  // memo write is attempted (refused here, so that no terabyte is written).
  Put("Q5MEMO.DBT", Concat(MemoHeaderBlock(2147483646), {0x1A}));
  auto handle = Open("Q5MEMO.DBT");
  // The injected code differs from kMemoFileFull, so getting it back proves that the append went
  // past its limit check and reached the write.
  faults_.FailNth(Op::kWrite, 1, platform::kShortWrite);
  Bytes buffer = Concat(Text(510), {0x00});
  buffer.resize(4096, 0x41);
  std::string block_text;
  EXPECT_EQ(AppendMemo(*handle, buffer, block_text), StatusCode::kShortWrite);
  EXPECT_TRUE(faults_.Fired());
}

// ---- CopyMemo ----

// Runs one copy of a 6000-byte memo (two chunks) into a target that already holds one memo.
struct CopyRun {
  StatusCode code;
  std::string block_text;
  // Taken from the target's handle, not from its file. The two disagree when the header write
  // fails.
  int32_t next_block;
  // Set once the source has been searched, before the target's header is read, so it can be true
  // although the copy failed.
  bool found;
  Bytes target;
};

// Builds one source and one target image for the tests below. Run() writes both images out again
// before each copy, so no run sees what an earlier one left.
class CopyFaultTest : public MemoFixture {
 protected:
  void SetUp() override {
    // The source header says 0 although a memo sits at block 2. The copy still succeeds, so it
    // must find the memo by its block text without relying on that number.
    Bytes source = MemoHeaderBlock(0);
    // Two terminators follow the text, and the copy must stop at the first: the expected target
    // holds just one.
    PutAtBlock(source, 2, Concat(Text(6000, 4), {0x1A, 0x1A}));
    source_bytes_ = source;
    Bytes target = MemoHeaderBlock(3, 0x66);
    // 701 bytes with the terminator fill blocks 1 and 2, which agrees with the 3 in the target's
    // header.
    PutAtBlock(target, 1, Concat(Text(700, 8), {0x1A}));
    target_bytes_ = target;
  }

  CopyRun Run(const std::function<void()>& inject) {
    Put("SOURCE.DBT", source_bytes_);
    Put("TARGET.DBT", target_bytes_);
    auto source = Open("SOURCE.DBT");
    auto target = Open("TARGET.DBT");
    // Comes after both opens, so that the counting covers the steps of CopyMemo and not the header
    // reads of the opens.
    inject();
    CopyRun run;
    run.block_text = "unchanged";
    run.found = false;
    run.code = CopyMemo(*source, "2", *target, run.block_text, &run.found);
    EXPECT_EQ(LastStatus, run.code);
    run.next_block = target->NextBlock;
    run.target = Get("TARGET.DBT");
    EXPECT_EQ(Get("SOURCE.DBT"), source_bytes_) << "the source is never written";
    return run;
  }

  Bytes source_bytes_;
  Bytes target_bytes_;
};

TEST_F(CopyFaultTest, EveryFileFaultFailsTheCopyAndARetryRepairsIt) {
  const CopyRun clean = Run([] {});
  ASSERT_EQ(clean.code, StatusCode::kOk);
  ASSERT_EQ(clean.block_text, "         3");
  ASSERT_EQ(clean.next_block, 3 + 12);
  Bytes expected = target_bytes_;
  PutAtBlock(expected, 0, MemoHeaderBlock(15));
  PutAtBlock(expected, 3, Concat(Text(6000, 4), {0x1A, 0x1A}));  // the pair it had
  ASSERT_EQ(clean.target, expected);

  for (Op op : {Op::kSeek, Op::kRead, Op::kWrite}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(testing::OpName(op)) + " #" + std::to_string(n));
      const CopyRun run = Run([&] { faults_.FailNth(op, n, platform::kAccessDenied); });
      if (!faults_.Fired()) {
        EXPECT_EQ(run.code, StatusCode::kOk);
        break;
      }
      EXPECT_EQ(run.code, StatusCode::kAccessDenied);
      const bool header_write = op != Op::kRead && run.next_block != 3;
      if (header_write) {
        // Only the last step, the header write, leaves the memo in with NextBlock advanced.
        EXPECT_EQ(run.block_text, clean.block_text);
        EXPECT_EQ(run.next_block, clean.next_block);
        EXPECT_EQ(run.target, Concat(Slice(target_bytes_, 0, 512),
                                     Slice(clean.target, 512, clean.target.size() - 512)));
      } else {
        EXPECT_EQ(run.block_text, "unchanged");
        EXPECT_EQ(run.next_block, 3);
        EXPECT_EQ(Slice(run.target, 0, target_bytes_.size()), target_bytes_)
            << "header and earlier memos untouched";
      }
      // A retry on the same target gives exactly the clean result.
      faults_.Reset();
      auto source = Open("SOURCE.DBT");
      auto target = Open("TARGET.DBT");
      std::string block_text;
      bool found = false;
      ASSERT_EQ(CopyMemo(*source, "2", *target, block_text, &found), StatusCode::kOk);
      EXPECT_EQ(block_text, clean.block_text);
      EXPECT_EQ(Get("TARGET.DBT"), clean.target);
    }
  }
}

TEST_F(CopyFaultTest, MemoryFailuresAtEachStep) {
  // Requests: 1 the chunk, 2 the target header read, 3 the target header write.
  const struct {
    int n;
    bool advanced;
  } cases[] = {{1, false}, {2, false}, {3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    const CopyRun run = Run([&] { memory_.FailNth(c.n); });
    EXPECT_EQ(run.code, StatusCode::kOutOfMemory);
    EXPECT_EQ(run.next_block, c.advanced ? 15 : 3);
    EXPECT_EQ(run.block_text, c.advanced ? "         3" : "unchanged");
    EXPECT_EQ(run.found, c.n > 1);
    // The first two requests come before any write, so here the whole file must be unchanged, not
    // just its old part.
    if (!c.advanced) {
      EXPECT_EQ(run.target, target_bytes_);
    }
  }
}

// The copy reads the source twice: reads 1 and 2 look for the terminator, 3 is the target's
// header, and 4 and 5 fetch the chunks to be written. A short chunk in the second pass is an error
// and not the end of the memo.
TEST_F(CopyFaultTest, ShortTransfersFailTheCopy) {
  const struct {
    const char* name;
    Op op;
    int n;
    StatusCode code;
  } cases[] = {
      {"second chunk of the copy pass read short", Op::kRead, 5, StatusCode::kShortRead},
      {"first chunk written short", Op::kWrite, 1, StatusCode::kShortWrite},
      {"terminator chunk written short", Op::kWrite, 2, StatusCode::kShortWrite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CopyRun run = Run([&] { faults_.ShortNth(c.op, c.n, 10); });
    EXPECT_TRUE(faults_.Fired());
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.next_block, 3);
    EXPECT_EQ(run.block_text, "unchanged");
    EXPECT_EQ(Slice(run.target, 0, target_bytes_.size()), target_bytes_);
  }
}

}  // namespace
}  // namespace memopack::memo_test
