// The real binary in a real terminal (tmux), and with its standard output in a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/end_to_end.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace memopack {
namespace {

using testing::PaneStyle;
using testing::TempDir;
using testing::ReadFile;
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

// The first child of a process, from /proc; 0 when there is none.
int FirstChild(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  int child = 0;
  return (in >> child) ? child : 0;
}

// The state letter of /proc/<pid>/stat ('T' when stopped), or '?' when it cannot be read.
char ProcessState(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t end_of_name = stat.rfind(')');
  return end_of_name != std::string::npos && end_of_name + 2 < stat.size() ? stat[end_of_name + 2]
                                                                           : '?';
}

// Polls with a deadline until the condition holds.
template <typename Condition>
bool Eventually(Condition condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Whether the terminal has the local mode set ("icanon", "echo"), as `stty -a` prints it.
bool HasMode(const std::string& tty, const std::string& mode) {
  const std::string command = "stty -a < " + TmuxSession::Quote(tty) + " 2>&1";
  std::string out = " ";
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  for (char& c : out) {
    if (c == '\n' || c == ';') c = ' ';
  }
  return (out + " ").find(" " + mode + " ") != std::string::npos;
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
  EXPECT_TRUE(HasMode(tmux.PaneTty(), "icanon"));
  EXPECT_TRUE(HasMode(tmux.PaneTty(), "echo"));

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
  EXPECT_EQ(text.rfind(" ZORMEK MEMO (DBT) PACKER\n", 0), 0u) << text;  // no blank at the end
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
  EXPECT_EQ(tmux.Row(1), Padded("memopack: unknown option '--pack'"));
  EXPECT_EQ(tmux.Row(2), Padded("Usage: memopack [DIR]"));
  EXPECT_TRUE(Entries(data_.path()).empty());
}

TEST_F(TerminalTest, CtrlCDuringTheErrorBoxPutsTheTerminalBack) {
  TmuxSession tmux(Binary(), data_.path());
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.WaitForText("Problem Opening DBF's"));
  EXPECT_TRUE(HasMode(tmux.PaneTty(), "-icanon"));
  tmux.SendKeys("C-c");
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitCode(), 1);
  EXPECT_TRUE(tmux.CursorVisible());
  EXPECT_EQ(tmux.Row(1), Padded(kBanner));
  // Line input and echo are back for the shell.
  EXPECT_TRUE(HasMode(tmux.PaneTty(), "icanon"));
  EXPECT_TRUE(HasMode(tmux.PaneTty(), "echo"));
}

TEST_F(TerminalTest, CtrlZGivesTheTerminalBackAndFgRedrawsTheScreen) {
  // A shell with job control, as at a prompt: Ctrl-Z stops the job, Enter brings it back (fg).
  const std::string job = "set -m\n" + Binary() +
                          "\ns=$?\nwhile [ $s = 148 ]; do read _; fg; s=$?; done\n(exit $s)";
  TmuxSession tmux(job, data_.path());
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.WaitForText("Problem Opening DBF's"));  // the box holds it for 3.5 seconds
  const int program = FirstChild(tmux.PanePid());
  ASSERT_GT(program, 0);
  const std::string tty = tmux.PaneTty();
  EXPECT_TRUE(HasMode(tty, "-icanon"));  // keys without Enter while the program runs
  EXPECT_TRUE(HasMode(tty, "-echo"));

  tmux.SendKeys("C-z");
  ASSERT_TRUE(Eventually([&] { return ProcessState(program) == 'T'; }));
  ASSERT_TRUE(tmux.WaitForText("Stopped"));  // the shell's own line, over the screen
  // Stopped: the shell has the terminal as it was, cursor shown, line input and echo on.
  EXPECT_TRUE(tmux.CursorVisible());
  EXPECT_TRUE(HasMode(tty, "icanon"));
  EXPECT_TRUE(HasMode(tty, "echo"));

  tmux.SendKeys("Enter");  // fg
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitCode(), 1);
  // The run went on where it was and redrew the screen: nothing of the shell's lines is left.
  const std::string text = tmux.CaptureText();
  EXPECT_EQ(text.find("Stopped"), std::string::npos) << text;
  EXPECT_EQ(tmux.Row(1), Padded(kBanner));
  EXPECT_EQ(tmux.Row(15), Padded(std::string(27, ' ') + "Error #  2."));
  EXPECT_EQ(tmux.Row(17), Padded(std::string(20, ' ') + "Problem Opening DBF's"));
  EXPECT_EQ(tmux.Row(19),
            Padded("Nothing was changed: the files are as they were before the run."));
  EXPECT_TRUE(tmux.CursorVisible());
  // Only the run lock's file, made by the run and left for the next one.
  EXPECT_EQ(Entries(data_.path()), std::vector<std::string>{"Q5PACK.LCK"});
}

}  // namespace
}  // namespace memopack
