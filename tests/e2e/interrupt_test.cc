// Ctrl-C in a real terminal (tmux) while an error box of the pass holds the screen: the pass
// stops at its next safe point, the run is undone (the files byte for byte as before, no
// "Temp.DBT", no undo journal), the terminal is put back and the exit code is 1.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sample_db.h"
#include "support/dbase_bytes.h"
#include "support/end_to_end.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace memopack {
namespace {

using testing::TempDir;
using testing::Files;
using testing::ReadAll;
using testing::ReadFile;
using testing::WriteFile;
using testing::TmuxSession;

// The record count in a table's header.
uint32_t Count(const std::string& table) {
  return static_cast<uint32_t>(testing::GetLong(testing::BytesOf(table), 4));
}

class InterruptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    options_.records = 200;
    options_.seed = 17;
    options_.marked_percent = 10;
    sample::SampleSummary summary;
    std::string error;
    ASSERT_TRUE(sample::GenerateSampleDatabase(options_, data_.path(), summary, false, error))
        << error;
    marked_ = sample::MarkedRecords(options_);
  }

  // The number of the first record marked deleted, after `after`.
  uint32_t FirstMarked(uint32_t after) const {
    for (uint32_t n = after + 1; n <= marked_.size(); ++n) {
      if (marked_[n - 1]) return n;
    }
    return 0;
  }

  sample::SampleOptions options_;
  std::vector<bool> marked_;
  TempDir data_;
};

TEST_F(InterruptTest, CtrlCWhileABoxPausesUndoesTheRun) {
  struct Case {
    const char* name;
    const char* box_text;
    int exit_code_without_interrupt;
  };
  // A marked record past the end of the main table ends the pass (526) after the live records
  // before it were written back; a live record whose MEMOFLD is not a block number shows its box
  // and lets the pass go on, so only the interrupt stops it.
  const Case cases[] = {
      {"marked record past the main table", "Record marked but not removed!", 1},
      {"memo reference not a block number", "- Can`t Get the Memo Field!", 0},
  };
  const Files generated = ReadAll(data_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, bytes] : generated) WriteFile(data_.Path(name), bytes);
    const uint32_t first_marked = FirstMarked(5);
    ASSERT_GT(first_marked, 6u);
    if (c.exit_code_without_interrupt == 1) {
      // The main table keeps only the records before that marked one.
      std::string main = generated.at("Q5MAIN.DBF");
      const uint32_t kept = first_marked - 1;
      main.resize(sample::kMainHeaderLength + kept * sample::kMainRecordLength);
      main += '\x1A';
      for (int i = 0; i < 4; ++i) main[4 + i] = static_cast<char>((kept >> (8 * i)) & 0xFF);
      WriteFile(data_.Path("Q5MAIN.DBF"), main);
      ASSERT_LT(Count(main), Count(generated.at("Q5MEMO.DBF")));
    } else {
      // The live record before the first marked one loses its memo reference.
      std::string memo = generated.at("Q5MEMO.DBF");
      const size_t at = sample::kMemoHeaderLength +
                        (first_marked - 2) * sample::kMemoRecordLength + sample::kMemoFieldOffset;
      std::string reference(sample::kMemoFieldWidth, ' ');
      reference.back() = 'x';
      memo.replace(at, sample::kMemoFieldWidth, reference);
      WriteFile(data_.Path("Q5MEMO.DBF"), memo);
    }
    Files before = ReadAll(data_.path());
    before.erase("Q5PACK.LCK");  // the run lock's file of an earlier case

    TmuxSession tmux(TmuxSession::Quote(MEMOPACK_BINARY), data_.path());
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.WaitForText(c.box_text));  // the box holds the program for 3.5 seconds
    tmux.SendKeys("C-c");
    ASSERT_TRUE(tmux.WaitForExit());

    EXPECT_EQ(tmux.ExitCode(), 1);
    Files after = ReadAll(data_.path());
    EXPECT_EQ(after["Q5PACK.LCK"], "");  // the run lock's file stays, empty
    after.erase("Q5PACK.LCK");
    EXPECT_EQ(after, before);
    EXPECT_TRUE(tmux.CaptureText().find("Nothing was changed") != std::string::npos)
        << tmux.CaptureText();
    EXPECT_TRUE(tmux.CursorVisible());
    if (c.exit_code_without_interrupt == 0) {
      EXPECT_TRUE(tmux.CaptureText().find("Interrupted") != std::string::npos);
    }
  }
}

}  // namespace
}  // namespace memopack

namespace memopack {
namespace {

// A second Ctrl-C while the first waits for the pass's next safe point ends the program at
// once: the files are not yet as they were, so the exit code is 3 and the last line says what to
// run; running it undoes the pack.
TEST_F(InterruptTest, ASecondCtrlCEndsAtOnceWithExitCode3AndTheNextRunUndoesIt) {
  const Files generated = ReadAll(data_.path());
  // A live record whose MEMOFLD is not a block number shows its box (3.5 seconds) after the
  // journal is written and records before it were written back.
  const uint32_t first_marked = FirstMarked(5);
  ASSERT_GT(first_marked, 6u);
  std::string memo = generated.at("Q5MEMO.DBF");
  const size_t at = sample::kMemoHeaderLength + (first_marked - 2) * sample::kMemoRecordLength +
                    sample::kMemoFieldOffset;
  std::string reference(sample::kMemoFieldWidth, ' ');
  reference.back() = 'x';
  memo.replace(at, sample::kMemoFieldWidth, reference);
  WriteFile(data_.Path("Q5MEMO.DBF"), memo);
  const Files before = ReadAll(data_.path());

  {
    TmuxSession tmux(TmuxSession::Quote(MEMOPACK_BINARY), data_.path());
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.WaitForText("- Can`t Get the Memo Field!"));
    tmux.SendKeys("C-c");
    tmux.SendKeys("C-c");
    ASSERT_TRUE(tmux.WaitForExit());

    EXPECT_EQ(tmux.ExitCode(), 3);
    EXPECT_TRUE(tmux.CaptureText().find("Stopped at once: the pack is not yet undone. Run "
                                        "memopack again to undo it.") != std::string::npos)
        << tmux.CaptureText();
    EXPECT_TRUE(tmux.CursorVisible());
    EXPECT_EQ(ReadAll(data_.path()).count("Q5PACK.JNL"), 1u);
  }

  // The next run undoes it first, then packs: interrupted again at its box, it is undone.
  TmuxSession again(TmuxSession::Quote(MEMOPACK_BINARY), data_.path());
  ASSERT_TRUE(again.started());
  ASSERT_TRUE(again.WaitForText("- Can`t Get the Memo Field!"));
  EXPECT_TRUE(again.CaptureText().find("An interrupted pack was undone") != std::string::npos)
      << again.CaptureText();
  again.SendKeys("C-c");
  ASSERT_TRUE(again.WaitForExit());
  EXPECT_EQ(again.ExitCode(), 1);
  Files after = ReadAll(data_.path());
  after.erase("Q5PACK.LCK");  // the run lock's file, left behind by every run
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace memopack

namespace memopack {
namespace {

// Tables of `records` calls without memos (MEMOFLD blank), every third one marked from the first
// on, so that the journal copies both tables whole: the draft takes a while to write and flush.
void WriteLargeTables(const std::string& dir, int records) {
  using testing::Bytes;
  testing::TableBytes main(testing::MainFields());
  main.Record(' ', testing::MainValues(1));
  testing::TableBytes memo(testing::MemoFields());
  memo.Record('*', testing::MemoValues(1, testing::kBlankReference));
  memo.Record(' ', testing::MemoValues(2, testing::kBlankReference));
  const Bytes main_record = main.RecordBytes(0);
  const Bytes marked = memo.RecordBytes(0);
  const Bytes live = memo.RecordBytes(1);
  Bytes main_bytes = main.Build();
  Bytes memo_bytes = memo.Build();
  main_bytes.resize(main.HeaderLength());
  memo_bytes.resize(memo.HeaderLength());
  testing::PutLong(main_bytes, 4, records);
  testing::PutLong(memo_bytes, 4, records);
  for (int i = 0; i < records; ++i) {
    main_bytes.insert(main_bytes.end(), main_record.begin(), main_record.end());
    const Bytes& record = i % 3 == 0 ? marked : live;
    memo_bytes.insert(memo_bytes.end(), record.begin(), record.end());
  }
  main_bytes.push_back(0x1A);
  memo_bytes.push_back(0x1A);
  ASSERT_TRUE(WriteFile(dir + "/Q5MAIN.DBF", main_bytes));
  ASSERT_TRUE(WriteFile(dir + "/Q5MEMO.DBF", memo_bytes));
  ASSERT_TRUE(WriteFile(dir + "/Q5MEMO.DBT", testing::NewMemoFileBytes()));
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Two Ctrl-C while the journal is drafted: both wait for the draft writer's next piece, which
// deletes the draft and Temp.DBT; one line, exit code 1, every data file as it was. A run whose
// draft was done before the keys arrived (a loaded machine) is put back and started again.
TEST(InterruptWhileDraftingTest, TwoCtrlCWhileTheJournalIsDraftedChangeNothing) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  TempDir original;
  WriteLargeTables(original.path(), 1200000);
  const Files before = ReadAll(original.path());
  TempDir data;
  bool seen = false;
  for (int attempt = 0; attempt < 10 && !seen; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    for (const auto& entry : std::filesystem::directory_iterator(data.path())) {
      std::filesystem::remove_all(entry.path());
    }
    testing::CopyAll(original.path(), data.path());
    TmuxSession tmux(TmuxSession::Quote(MEMOPACK_BINARY), data.path());
    ASSERT_TRUE(tmux.started());
    // The event: the draft stands and the journal has not yet taken its name.
    const std::string draft = data.Path("Q5PACK.NEW");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Exists(draft) && !Exists(data.Path("Q5PACK.JNL")) &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
    }
    ASSERT_TRUE(Exists(draft) || Exists(data.Path("Q5PACK.JNL"))) << tmux.CaptureText();
    tmux.SendKeys("C-c C-c");
    ASSERT_TRUE(tmux.WaitForExit());
    const std::string screen = tmux.CaptureText();
    if (screen.find("Stopped: nothing was changed.") == std::string::npos) {
      // The keys came after the draft; the run was stopped in its walk. Start again.
      std::printf("attempt %d: the draft was done before the keys arrived\n", attempt);
      continue;
    }
    seen = true;
    EXPECT_EQ(tmux.ExitCode(), 1) << screen;
    size_t lines = 0;
    for (size_t at = screen.find("Stopped: nothing was changed."); at != std::string::npos;
         at = screen.find("Stopped: nothing was changed.", at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, 1u) << screen;
    EXPECT_EQ(screen.find("Interrupted"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Stopped at once"), std::string::npos) << screen;
    Files after = ReadAll(data.path());
    EXPECT_EQ(after.count("Q5PACK.NEW"), 0u) << testing::Names(after);
    EXPECT_EQ(after.count("Temp.DBT"), 0u) << testing::Names(after);
    EXPECT_EQ(after.count("Q5PACK.JNL"), 0u) << testing::Names(after);
    EXPECT_EQ(after["Q5PACK.LCK"], "");
    after.erase("Q5PACK.LCK");
    EXPECT_TRUE(after == before) << testing::Names(after);
    EXPECT_TRUE(tmux.CursorVisible());
  }
  EXPECT_TRUE(seen) << "no run was still drafting its journal when the keys arrived";
}

}  // namespace
}  // namespace memopack
