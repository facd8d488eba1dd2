// The bench's recorder of a pack's reads of the old memo file and its split of them into the
// sweep and the far reads.
#include "far_reads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/transfer.h"
#include "support/memory_file_system.h"

namespace memopack::bench {
namespace {

constexpr int64_t kMiB = int64_t{1} << 20;

struct SweepCase {
  const char* name;
  std::vector<MemoRead> reads;
  std::vector<bool> sweep;
};

TEST(SweepReadsTest, TheWindowsReadsAreTheSweepAndEveryOtherReadIsFar) {
  const SweepCase cases[] = {
      {"contiguous pieces", {{0, kMiB}, {kMiB, kMiB}, {2 * kMiB, 4096}}, {true, true, true}},
      {"the header before a window that starts at 0",
       {{0, 512}, {0, kMiB}, {kMiB, kMiB}},
       {false, true, true}},
      {"the file's last bytes read first (a fingerprint)",
       {{0, 512}, {9 * kMiB, 512}, {512, kMiB}, {512 + kMiB, kMiB}},
       {true, false, true, true}},
      {"a memo far ahead, then the sweep goes on below it",
       {{0, kMiB}, {5 * kMiB, 4096}, {kMiB, kMiB}, {2 * kMiB, kMiB}},
       {true, false, true, true}},
      {"a memo behind the window",
       {{0, kMiB}, {kMiB, kMiB}, {4096, 4096}, {2 * kMiB, kMiB}},
       {true, true, false, true}},
      {"a long memo far ahead, read in pieces",
       {{0, kMiB}, {7 * kMiB, 4096}, {7 * kMiB + 4096, 4096}, {7 * kMiB + 8192, 4096},
        {kMiB, kMiB}},
       {true, false, false, false, true}},
      {"a jump over bytes no record names",
       {{0, kMiB}, {6 * kMiB, 4096}, {6 * kMiB + 8192, 4096}, {6 * kMiB, kMiB},
        {7 * kMiB, kMiB}},
       {true, false, false, true, true}},
      {"interleaved far reads on both sides",
       {{0, kMiB}, {3 * kMiB, 4096}, {kMiB, kMiB}, {100, 4096}, {2 * kMiB, kMiB},
        {9 * kMiB, 4096}, {3 * kMiB, kMiB}, {4 * kMiB, kMiB}},
       {true, false, true, false, true, false, true, true}},
      {"nothing read", {}, {}},
  };
  for (const SweepCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SweepReads(c.reads), c.sweep);
    std::vector<MemoRead> far;
    for (size_t i = 0; i < c.reads.size(); ++i) {
      if (!c.sweep[i]) far.push_back(c.reads[i]);
    }
    EXPECT_EQ(FarReads(c.reads), far);
  }
}

TEST(ReadListTest, TheTextFormReadsBackAndBadLinesAreRefused) {
  const std::vector<MemoRead> reads = {{0, 512}, {123456789012, 4096}, {7, 1}};
  const std::string text = FormatReads(reads);
  EXPECT_EQ(text, "0 512\n123456789012 4096\n7 1\n");
  std::vector<MemoRead> back;
  std::string error;
  ASSERT_TRUE(ParseReads(text, &back, &error)) << error;
  EXPECT_EQ(back, reads);
  for (const char* bad : {"1\n", "1 2 3\n", "x 2\n", "1 0\n", "-1 2\n", "1  2\n", "1 2x\n"}) {
    SCOPED_TRACE(bad);
    error.clear();
    EXPECT_FALSE(ParseReads(bad, &back, &error));
    EXPECT_NE(error.find("line 1"), std::string::npos) << error;
  }
}

TEST(ReadListTest, TheFioLogReadsEachReadInOrder) {
  EXPECT_EQ(FioIolog({{4096, 8192}, {0, 4096}}, "/d/Q5MEMO.DBT"),
            "fio version 2 iolog\n/d/Q5MEMO.DBT add\n/d/Q5MEMO.DBT open\n"
            "/d/Q5MEMO.DBT read 4096 8192\n/d/Q5MEMO.DBT read 0 4096\n/d/Q5MEMO.DBT close\n");
}

class ReadRecorderTest : public ::testing::Test {
 protected:
  ReadRecorderTest() {
    files_.SetContents("Q5MEMO.DBT", std::vector<uint8_t>(10000, 0x41));
    files_.SetContents("OTHER.DAT", std::vector<uint8_t>(100, 0x42));
  }
  std::unique_ptr<platform::File> Open(ReadRecorder& recorder, const std::string& name) {
    std::unique_ptr<platform::File> file;
    EXPECT_EQ(recorder.Open(name, &file), platform::kOk) << name;
    return file;
  }

  testing::MemoryFileSystem files_;
};

TEST_F(ReadRecorderTest, ReadsOfTheMemoFileAreNotedWhereTheyStartWithTheBytesAskedFor) {
  ReadRecorder recorder(&files_, files_.Info("Q5MEMO.DBT").identity);
  std::unique_ptr<platform::File> memo = Open(recorder, "Q5MEMO.DBT");
  std::vector<uint8_t> buffer(8192);
  size_t done = 0;
  ASSERT_EQ(memo->Read(buffer.data(), 512, &done), platform::kOk);         // at 0
  ASSERT_EQ(memo->Read(buffer.data(), 100, &done), platform::kOk);         // goes on at 512
  ASSERT_EQ(io::ReadAt(*memo, 9000, buffer.data(), 4096, &done), platform::kShortRead);
  ASSERT_EQ(memo->Read(buffer.data(), 10, &done), platform::kShortRead);   // at the end
  EXPECT_NE(memo->Seek(-1), platform::kOk);                                // refused: no move
  ASSERT_EQ(memo->Read(buffer.data(), 1, &done), platform::kShortRead);
  ASSERT_EQ(io::ReadAt(*memo, 2048, buffer.data(), 4096, &done), platform::kOk);
  // The same file opened again, and another file, read and written.
  std::unique_ptr<platform::File> again = Open(recorder, "Q5MEMO.DBT");
  ASSERT_EQ(io::ReadAt(*again, 512, buffer.data(), 512, &done), platform::kOk);
  std::unique_ptr<platform::File> other = Open(recorder, "OTHER.DAT");
  ASSERT_EQ(other->Read(buffer.data(), 50, &done), platform::kOk);
  ASSERT_EQ(io::WriteAt(*other, 0, buffer.data(), 20), platform::kOk);
  EXPECT_EQ(recorder.reads(),
            (std::vector<MemoRead>{{0, 512}, {512, 100}, {9000, 4096}, {10000, 10}, {10000, 1},
                                   {2048, 4096}, {512, 512}}));
  EXPECT_EQ(recorder.memo_opens(), 2);
  EXPECT_EQ(recorder.journal_bytes(), 0);
}

TEST_F(ReadRecorderTest, TheJournalsBytesWrittenAreCountedInEitherCase) {
  ReadRecorder recorder(&files_, files_.Info("Q5MEMO.DBT").identity);
  std::vector<uint8_t> bytes(3000, 0x43);
  size_t done = 0;
  for (const char* name : {"Q5PACK.NEW", "q5pack.jnl", "Q5PACK.OLD"}) {
    std::unique_ptr<platform::File> file;
    ASSERT_EQ(recorder.Create(name, &file), platform::kOk);
    ASSERT_EQ(file->Write(bytes.data(), bytes.size(), &done), platform::kOk);
  }
  EXPECT_EQ(recorder.journal_bytes(), 6000);
  EXPECT_TRUE(recorder.reads().empty());
}

}  // namespace
}  // namespace memopack::bench
