// The real binary in a real terminal (tmux), and with its standard output in a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace memopack {
namespace {

using testing::PaneStyle;
using testing::TempDir;
using testing::TmuxSession;

constexpr char kBanner[] = " ZORMEK MEMO (DBT) PACKER ";

std::string Padded(std::string_view text, size_t width = 80) {
  std::string row(text);
  row.resize(width, ' ');
  return row;
}

std::string Binary() { return TmuxSession::Quote(MEMOPACK_BINARY); }

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  }

  TempDir data_;  // the program's working directory: no database in it
};

TEST_F(TerminalTest, BannerAloneOnRowOneAndTheCursorVisibleAfterTheEnd) {
  TmuxSession tmux(Binary(), data_.path());
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitCode(), 1);  // no database here: not packed

  const testing::PaneSnapshot pane = tmux.Snapshot();
  EXPECT_EQ(pane.Row(1), Padded(kBanner));
  const PaneStyle bright_default{.foreground = -1, .background = -1, .bold = true};
  for (int column = 1; column <= 26; ++column) {
    SCOPED_TRACE(column);
    EXPECT_EQ(pane.Cell(1, column).style, bright_default)
        << testing::Describe(pane.Cell(1, column).style);
  }
  EXPECT_TRUE(tmux.CursorVisible());
}

TEST_F(TerminalTest, StandardOutputInAFileIsPlainLines) {
  TempDir out;
  const std::string log = out.Path("log.txt");
  TmuxSession tmux(Binary() + " > " + TmuxSession::Quote(log), data_.path());
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitCode(), 1);

  const std::string text = ReadFile(log);
  EXPECT_EQ(text.rfind(std::string(kBanner) + "\n", 0), 0u) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_EQ(text.find('\a'), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos) << text;
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  // The terminal itself was left alone: no escape reached it.
  EXPECT_EQ(tmux.Row(1), Padded(""));
  EXPECT_TRUE(tmux.CursorVisible());
}

TEST_F(TerminalTest, VersionTouchesNothing) {
  TmuxSession tmux(Binary() + " --version", data_.path());
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitCode(), 0);
  EXPECT_EQ(tmux.Row(1), Padded("memopack 1.0.0"));
  EXPECT_EQ(tmux.Row(2), Padded(""));
  EXPECT_TRUE(Entries(data_.path()).empty());
}

TEST_F(TerminalTest, HelpNamesTheFilesAndTouchesNothing) {
  TempDir out;
  const std::string help = out.Path("help.txt");
  TmuxSession tmux(Binary() + " --help > " + TmuxSession::Quote(help), data_.path());
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitCode(), 0);
  const std::string text = ReadFile(help);
  for (const char* name : {"Q5MAIN.DBF", "Q5MEMO.DBF", "Q5MEMO.DBT", "Temp.DBT", "Q5MEMO.BAK"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(text.find(name), std::string::npos) << text;
  }
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_TRUE(Entries(data_.path()).empty());
}

TEST_F(TerminalTest, AnUnknownArgumentIsAUsageErrorThatTouchesNothing) {
  TmuxSession tmux(Binary() + " --pack", data_.path());
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitCode(), 2);
  EXPECT_EQ(tmux.Row(1), Padded("memopack: unknown argument '--pack'"));
  EXPECT_EQ(tmux.Row(2), Padded("Usage: memopack [--help | --version]"));
  EXPECT_TRUE(Entries(data_.path()).empty());
}

TEST_F(TerminalTest, CtrlCDuringTheErrorBoxPutsTheTerminalBack) {
  TmuxSession tmux(Binary(), data_.path());
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.WaitForText("Problem Opening DBF's"));
  tmux.SendKeys("C-c");
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitCode(), 1);
  EXPECT_TRUE(tmux.CursorVisible());
  EXPECT_EQ(tmux.Row(1), Padded(kBanner));
}

}  // namespace
}  // namespace memopack
