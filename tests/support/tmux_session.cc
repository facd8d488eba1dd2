#include "support/tmux_session.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/end_to_end.h"

namespace memopack::testing {

namespace {

constexpr std::chrono::milliseconds kPollInterval{10};

// Runs a sh command line; returns its standard output, and its exit status in *status.
std::string RunShell(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    if (status != nullptr) *status = -1;
    return output;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  // The loop above has read to end of file, so the child cannot be stuck on a full pipe while
  // pclose waits for it.
  const int raw = ::pclose(pipe);
  // WEXITSTATUS means something only after a normal exit; a failed pclose or a shell killed by a
  // signal becomes -1.
  if (status != nullptr) *status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
  return output;
}

// Applies the parameters of one SGR escape.
void ApplySgr(std::string_view parameters, PaneStyle& style) {
  // The numbers are split out before they are applied because 38 and 48 take the numbers after
  // them as operands.
  std::vector<int> codes;
  int value = 0;
  bool any = false;
  for (const char c : parameters) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      any = true;
    } else if (c == ';' || c == ':') {
      codes.push_back(any ? value : 0);
      value = 0;
      any = false;
    }
  }
  // The last number has no separator after it. An empty parameter list therefore yields a single
  // 0, so ESC[m resets the style.
  codes.push_back(any ? value : 0);
  for (size_t i = 0; i < codes.size(); ++i) {
    const int code = codes[i];
    if (code == 0) {
      style = PaneStyle{};
    } else if (code == 1) {
      style.bold = true;
    } else if (code == 22) {
      style.bold = false;
    } else if (code == 5) {
      style.blink = true;
    } else if (code == 25) {
      style.blink = false;
    } else if (code == 7) {
      style.reverse = true;
    } else if (code == 27) {
      style.reverse = false;
    } else if (code >= 30 && code <= 37) {
      style.foreground = code - 30;
    } else if (code == 39) {
      style.foreground = -1;
    } else if (code >= 40 && code <= 47) {
      style.background = code - 40;
    } else if (code == 49) {
      style.background = -1;
    } else if (code >= 90 && code <= 97) {
      // Bright colours follow the eight plain ones: 97 becomes 15.
      style.foreground = code - 90 + 8;
    } else if (code >= 100 && code <= 107) {
      style.background = code - 100 + 8;
    } else if ((code == 38 || code == 48) && i + 2 < codes.size() && codes[i + 1] == 5) {
      (code == 38 ? style.foreground : style.background) = codes[i + 2];
      // Steps over the operands. In 38;5;208 the 5 would otherwise be applied as blink.
      i += 2;
    } else if ((code == 38 || code == 48) && i + 4 < codes.size() && codes[i + 1] == 2) {
      (code == 38 ? style.foreground : style.background) =
          0x1000000 | (codes[i + 2] << 16) | (codes[i + 3] << 8) | codes[i + 4];
      // Bit 24 keeps a direct colour apart from the indexed ones: 38;2;0;0;5 is stored as
      // 0x1000005, not as 5.
      i += 4;
    }
  }
}

// Judges by the lead byte alone: 0xE2 gives 3. A stray continuation byte counts as 1, so the scan
// still moves forward.
size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

// Attributes that are off are left out, so the default style reads "fg -1 bg -1".
std::string Describe(const PaneStyle& style) {
  std::ostringstream out;
  out << "fg " << style.foreground << " bg " << style.background;
  if (style.bold) out << " bold";
  if (style.blink) out << " blink";
  if (style.reverse) out << " reverse";
  return out.str();
}

// The grid starts as default-styled spaces, so cells that a short or empty capture does not reach
// stay blank.
PaneSnapshot::PaneSnapshot(std::string_view escaped, int columns, int rows)
    : cells_(static_cast<size_t>(rows), std::vector<PaneCell>(static_cast<size_t>(columns))) {
  // Lives outside the loop because a style holds until the next SGR escape, across line ends too.
  PaneStyle style;
  size_t row = 0;
  size_t column = 0;
  size_t i = 0;
  while (i < escaped.size() && row < cells_.size()) {
    const auto c = static_cast<unsigned char>(escaped[i]);
    if (c == '\n') {
      ++row;
      column = 0;
      ++i;
    } else if (c == 0x1b && i + 1 < escaped.size() && escaped[i + 1] == '[') {
      // The final byte of the escape lies in 0x40..0x7e, and only 'm' changes the style. If the
      // text ends first, i moves past the end and the loop stops.
      size_t end = i + 2;
      while (end < escaped.size() && !(escaped[end] >= 0x40 && escaped[end] <= 0x7e)) ++end;
      if (end < escaped.size() && escaped[end] == 'm') {
        ApplySgr(escaped.substr(i + 2, end - i - 2), style);
      }
      i = end + 1;
    } else if (c == 0x1b) {
      i += 2;  // another escape: not a cell
    } else {
      // The minimum keeps a character cut off by the end of the text within bounds.
      const size_t length = std::min(Utf8Length(c), escaped.size() - i);
      if (column < cells_[row].size()) {
        cells_[row][column] = PaneCell{std::string(escaped.substr(i, length)), style};
      }
      ++column;
      i += length;
    }
  }
}

std::string PaneSnapshot::Row(int row) const {
  std::string text;
  for (const PaneCell& cell : cells_.at(static_cast<size_t>(row - 1))) text += cell.glyph;
  return text;
}

// Row or column 0 wraps to a huge index, for which at() throws.
const PaneCell& PaneSnapshot::Cell(int row, int column) const {
  return cells_.at(static_cast<size_t>(row - 1)).at(static_cast<size_t>(column - 1));
}

// The qualification matters: a plain Quote would find this member and recurse.
std::string TmuxSession::Quote(std::string_view word) { return testing::Quote(word); }

bool TmuxSession::Available() {
  int status = 0;
  RunShell("tmux -V >/dev/null 2>&1", &status);
  return status == 0;
}


bool TmuxSession::PipeOutputTo(const std::string& file) {
  int status = 0;
  Tmux("pipe-pane -t main " + Quote("cat >> " + Quote(file)), &status);
  return status == 0;
}

TmuxSession::TmuxSession(std::string_view command, const std::string& working_directory,
                         int columns, int rows)
    : columns_(columns), rows_(rows) {
  // Under /tmp, whatever TMPDIR says: a socket path must stay short.
  char pattern[] = "/tmp/memopack-tmux-XXXXXX";
  // control_dir_ is still empty here, which tells the destructor that there is nothing to remove.
  if (::mkdtemp(pattern) == nullptr) return;
  control_dir_ = pattern;

  const std::string exit_file = control_dir_ + "/exit";
  std::string script;
  script += "export TERM=xterm-256color\n";
  script += "cd " + Quote(working_directory) + " || exit 1\n";
  // A caught trap is reset to the default in the command, so Ctrl-C still reaches it, while
  // this shell lives on to record the status.
  script += "trap ':' INT TERM\n";
  script += std::string(command) + "\n";
  // The status is written under another name and then renamed, so ExitCode finds either no file or
  // a complete one.
  script += "echo $? > " + Quote(exit_file + ".tmp") + "\n";
  script += "mv " + Quote(exit_file + ".tmp") + " " + Quote(exit_file) + "\n";
  script += "exec sleep 86400\n";  // keeps the pane as the command left it; ends with the server
  const std::string script_file = control_dir_ + "/run.sh";
  const std::string config_file = control_dir_ + "/tmux.conf";
  if (!WriteFile(script_file, script)) return;
  if (!WriteFile(config_file, "set -g status off\nset -g history-limit 0\n")) return;

  int status = 0;
  // Quoted twice: the inner Quote protects the path for the shell tmux starts, the outer one makes
  // the whole command a single argument for RunShell's shell.
  Tmux("-f " + Quote(config_file) + " new-session -d -s main -x " + std::to_string(columns) +
           " -y " + std::to_string(rows) + " " + Quote("sh " + Quote(script_file)),
       &status);
  started_ = status == 0;
}

TmuxSession::~TmuxSession() {
  if (control_dir_.empty()) return;
  int status = 0;
  // The server goes first, as its socket and script lie in the directory removed next.
  Tmux("kill-server", &status);
  std::error_code ignored;
  std::filesystem::remove_all(control_dir_, ignored);
}

void TmuxSession::Resize(int columns, int rows) {
  Tmux("resize-window -t main -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  // Snapshot sizes its grid from these, so they must follow the pane.
  columns_ = columns;
  rows_ = rows;
}

std::string TmuxSession::Tmux(std::string_view arguments, int* status) const {
  // The private socket keeps calls away from a user's own server. The arguments go to the shell as
  // they are, so callers quote what needs it.
  const std::string command = "env -u TMUX TERM=xterm-256color tmux -u -S " +
                              Quote(control_dir_ + "/socket") + " " + std::string(arguments) +
                              " 2>/dev/null";
  return RunShell(command, status);
}

bool TmuxSession::WaitForExit(std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!ExitCode().has_value()) {
    // Checked after ExitCode, so a command that has already ended counts even with a zero
    // deadline.
    if (!started_ || std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

std::optional<int> TmuxSession::ExitCode() const {
  std::ifstream in(control_dir_ + "/exit");
  int code = 0;
  if (!(in >> code)) return std::nullopt;
  return code;
}

bool TmuxSession::WaitForText(std::string_view text, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (CaptureText().find(text) != std::string::npos) return true;
    if (!started_ || std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

PaneSnapshot TmuxSession::Snapshot() const {
  // -N keeps trailing spaces, so coloured blanks at a row's end reach the cells.
  return PaneSnapshot(Tmux("capture-pane -p -e -N -t main"), columns_, rows_);
}

std::string TmuxSession::CaptureText() const { return Tmux("capture-pane -p -t main"); }

std::string TmuxSession::CaptureWithEscapes() const {
  return Tmux("capture-pane -p -e -t main");
}

std::string TmuxSession::Display(std::string_view format) const {
  // The format is quoted because the shell would otherwise take its # as a comment.
  std::string out = Tmux("display-message -p -t main " + Quote(format));
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

int TmuxSession::PanePid() const { return std::atoi(Display("#{pane_pid}").c_str()); }

bool TmuxSession::CursorVisible() const { return Display("#{cursor_flag}") == "1"; }

// tmux counts from 0.
int TmuxSession::CursorRow() const { return std::atoi(Display("#{cursor_y}").c_str()) + 1; }

int TmuxSession::CursorColumn() const { return std::atoi(Display("#{cursor_x}").c_str()) + 1; }

void TmuxSession::SendKeys(std::string_view keys) {
  // Left unquoted so that "C-c Enter" arrives as two keys.
  Tmux("send-keys -t main " + std::string(keys));
}

}  // namespace memopack::testing
