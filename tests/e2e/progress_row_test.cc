// The progress row in a real terminal (tmux): during the journal's copy of the tables and during
// the walk it shows the share done and the time, and whatever way the run ends (exit 0, 1 or 3)
// no figure is left on the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "sample_db.h"
#include "support/end_to_end.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace memopack {
namespace {

using testing::Files;
using testing::ReadAll;
using testing::ReadFile;
using testing::TempDir;
using testing::TmuxSession;
using testing::WriteFile;

constexpr int kRecords = 20000;

// The text of what the terminal received: escapes taken out.
std::string WithoutEscapes(const std::string& bytes) {
  static const std::regex escape("\x1b(\\[[0-9;?]*[A-Za-z]|[78()][A-Za-z0-9]?|.)");
  return std::regex_replace(bytes, escape, "");
}

// Whether any row of the pane still shows a figure of the progress row.
bool FigureLeft(const TmuxSession& tmux) {
  return tmux.CaptureText().find(" gone") != std::string::npos;
}

class ProgressRowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    sample::SampleOptions options;
    options.records = kRecords;
    options.seed = 37;
    options.marked_percent = 20;
    sample::SampleSummary summary;
    std::string error;
    ASSERT_TRUE(sample::GenerateSampleDatabase(options, data_.path(), summary, false, error))
        << error;
    marked_ = sample::MarkedRecords(options);
  }

  // A live record near the end loses its memo reference: its box (3.5 seconds) comes once the
  // walk has drawn its figures.
  void SpoilAMemoReference() {
    uint32_t live = 0;
    for (uint32_t n = kRecords; n > 0; --n) {
      if (!marked_[n - 1]) {
        live = n;
        break;
      }
    }
    ASSERT_GT(live, 0u);
    std::string memo = ReadFile(data_.Path("Q5MEMO.DBF"));
    const size_t at = sample::kMemoHeaderLength + (live - 1) * sample::kMemoRecordLength +
                      sample::kMemoFieldOffset;
    std::string reference(sample::kMemoFieldWidth, ' ');
    reference.back() = 'x';
    memo.replace(at, sample::kMemoFieldWidth, reference);
    WriteFile(data_.Path("Q5MEMO.DBF"), memo);
  }

  // The pack, started once the pane's output is piped to the log.
  std::string GatedCommand() const {
    return "until [ -e " + TmuxSession::Quote(gate_.Path("go")) + " ]; do sleep 0.01; done; " +
           TmuxSession::Quote(MEMOPACK_BINARY);
  }

  void Open(TmuxSession& tmux) {
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.PipeOutputTo(gate_.Path("log")));
    WriteFile(gate_.Path("go"), "");
  }

  // What the terminal received, once it holds `text` (the pipe may lag behind the exit).
  std::string Received(const std::string& text) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string received;
    while (std::chrono::steady_clock::now() < deadline) {
      received = WithoutEscapes(ReadFile(gate_.Path("log")));
      if (received.find(text) != std::string::npos) break;
      std::this_thread::yield();
    }
    return received;
  }

  TempDir data_;
  TempDir gate_;
  std::vector<bool> marked_;
};

TEST_F(ProgressRowTest, TheCopyAndTheWalkShowAShareAndATimeAndNothingIsLeftAfterExit0) {
  TmuxSession tmux(GatedCommand(), data_.path());
  Open(tmux);
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitCode(), 0);
  // The renderer sends a row whole the first time and only its changed cells after that: the
  // first figure of the copy and of the walk reach the terminal as they read.
  const std::string walk_figure = " 0%  0:00 gone  Records 0 of 20 000 seen, 0 removed ";
  const std::string received = Received(walk_figure);
  const size_t copy = received.find(" Saving the tables for the undo: 0%  0:00 gone ");
  const size_t walk = received.find(walk_figure);
  ASSERT_NE(copy, std::string::npos) << received;
  ASSERT_NE(walk, std::string::npos) << received;
  EXPECT_LT(copy, received.find(" ....Memo packer in progress!")) << received;
  EXPECT_LT(received.find(" ....Memo packer in progress!"), walk) << received;
  EXPECT_FALSE(FigureLeft(tmux)) << tmux.CaptureText();
  EXPECT_NE(tmux.CaptureText().find("Records kept"), std::string::npos) << tmux.CaptureText();
}

TEST_F(ProgressRowTest, DuringTheWalkTheRowShowsTheShareAndTheTimeAndIsGoneAfterExit1And3) {
  SpoilAMemoReference();
  const Files before = ReadAll(data_.path());
  const struct {
    int interrupts;  // one waits for the walk's next safe point; a second ends it at once
    int exit_code;
  } cases[] = {{1, 1}, {2, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exit_code);
    for (const auto& [name, bytes] : before) WriteFile(data_.Path(name), bytes);
    std::filesystem::remove(data_.Path("Q5PACK.JNL"));
    std::filesystem::remove(gate_.Path("go"));
    TmuxSession tmux(GatedCommand(), data_.path());
    Open(tmux);
    ASSERT_TRUE(tmux.WaitForText("- Can`t Get the Memo Field!"));
    // The box holds the walk: its figure stands on the bottom row, with the share and the time.
    const std::string row = tmux.Row(25);
    EXPECT_TRUE(std::regex_search(
        row, std::regex("^ [0-9]{1,2}%  [0-9]+:[0-9]{2} gone(, about [0-9]+:[0-9]{2} left)?  "
                        "Records [0-9 ]+ of 20 000 seen, [0-9 ]+ removed ")))
        << row;
    for (int i = 0; i < c.interrupts; ++i) tmux.SendKeys("C-c");
    ASSERT_TRUE(tmux.WaitForExit());
    EXPECT_EQ(tmux.ExitCode(), c.exit_code);
    EXPECT_FALSE(FigureLeft(tmux)) << tmux.CaptureText();
  }
}

}  // namespace
}  // namespace memopack
