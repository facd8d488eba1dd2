// A real terminal for end-to-end tests: a command run in a fresh, detached tmux server of its
// own (private socket, UTF-8, no status line, one pane of 80x25, TERM=xterm-256color), whose
// screen, colours and cursor can be read back and to which keys can be sent. The pane stays as
// the command left it after the command ends; the server is killed when the session goes.
//
//   TmuxSession tmux(TmuxSession::Quote(MEMOPACK_BINARY), dir.path());
//   ASSERT_TRUE(tmux.WaitForExit());
//   EXPECT_EQ(tmux.Row(1), ...);
//   EXPECT_TRUE(tmux.CursorVisible());
//
// Every wait polls with a deadline; none sleeps for a fixed time.
#ifndef MEMOPACK_TESTS_SUPPORT_TMUX_SESSION_H_
#define MEMOPACK_TESTS_SUPPORT_TMUX_SESSION_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace memopack::testing {

// Colours and attributes of one cell as the terminal holds them. Colours: -1 is the terminal's
// default, 0..7 the ANSI colours, 8..15 their bright forms, 16..255 the indexed ones.
struct PaneStyle {
  int foreground = -1;
  int background = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;

  friend bool operator==(const PaneStyle&, const PaneStyle&) = default;
};

// For failure messages: "fg 15 bg 3 bold".
std::string Describe(const PaneStyle& style);

struct PaneCell {
  std::string glyph = " ";  // one UTF-8 character
  PaneStyle style;
};

// A captured pane: rows of cells, 1-based access.
class PaneSnapshot {
 public:
  // Parses `capture-pane -p -e -N` output for a pane of the given size.
  PaneSnapshot(std::string_view escaped, int columns, int rows);

  // The row's glyphs, every column, in UTF-8.
  std::string Row(int row) const;
  const PaneCell& Cell(int row, int column) const;
  int rows() const { return static_cast<int>(cells_.size()); }

 private:
  std::vector<std::vector<PaneCell>> cells_;
};

class TmuxSession {
 public:
  static constexpr std::chrono::milliseconds kDefaultDeadline{60000};

  // Whether tmux can be run here.
  static bool Available();

  // The word quoted for sh.
  static std::string Quote(std::string_view word);

  // Runs the sh command line in the directory. started() tells whether the server came up.
  TmuxSession(std::string_view command, const std::string& working_directory, int columns = 80,
              int rows = 25);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }

  // Waits until the command has ended; false at the deadline.
  bool WaitForExit(std::chrono::milliseconds deadline = kDefaultDeadline);
  // The command's exit status once it has ended.
  std::optional<int> ExitCode() const;

  // Waits until the pane shows the text somewhere (plain text, one row); false at the deadline.
  bool WaitForText(std::string_view text, std::chrono::milliseconds deadline = kDefaultDeadline);

  PaneSnapshot Snapshot() const;
  std::string Row(int row) const { return Snapshot().Row(row); }
  std::string CaptureText() const;         // capture-pane -p
  std::string CaptureWithEscapes() const;  // capture-pane -p -e

  bool CursorVisible() const;
  int CursorRow() const;  // 1-based
  int CursorColumn() const;

  // The pane's terminal device ("/dev/pts/7") and the process the pane runs (the shell that
  // runs the command; the command is its child).
  std::string PaneTty() const { return Display("#{pane_tty}"); }
  int PanePid() const;

  // Gives the pane a new size, as a user resizing the terminal window does (the command gets
  // SIGWINCH).
  void Resize(int columns, int rows);

  // Sends tmux key names ("C-c", "Enter", "x").
  void SendKeys(std::string_view keys);

  const std::string& control_directory() const { return control_dir_; }

  // From now on every byte the pane's program writes is also appended to `file` (tmux
  // pipe-pane): what the terminal received, escapes and all, drawn over since or not.
  bool PipeOutputTo(const std::string& file);

 private:
  // Runs `tmux -u -S <socket> <arguments>` and returns its standard output.
  std::string Tmux(std::string_view arguments, int* status = nullptr) const;
  std::string Display(std::string_view format) const;

  std::string control_dir_;  // socket, configuration, script, exit status
  int columns_;
  int rows_;
  bool started_ = false;
};

}  // namespace memopack::testing

#endif  // MEMOPACK_TESTS_SUPPORT_TMUX_SESSION_H_
