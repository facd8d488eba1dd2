#include "platform/terminal.h"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "platform/signals.h"

namespace memopack::platform {

namespace {

// What EmergencyRestoreTerminal needs, kept where a signal handler may read it: plain storage,
// written only outside the handler and before `armed` is set.
struct RestoreState {
  char bytes[128];
  size_t length = 0;
  struct termios input_modes {};     // as found: what the user gets back
  struct termios prepared_modes {};  // as set for the program
  bool have_input_modes = false;
  volatile std::sig_atomic_t armed = 0;
  volatile std::sig_atomic_t resumed = 0;  // back from a stop; the display needs a redraw
  char clear_row[48] = {};                  // SetEmergencyClearRow's bytes
  volatile std::sig_atomic_t clear_length = 0;
};

volatile std::sig_atomic_t resized = 0;  // the terminal's size changed since last asked

RestoreState restore_state;

void WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a closed or broken output: the bytes are dropped
    data += n;
    length -= static_cast<size_t>(n);
  }
}

// Waits until fd 0 can be read without blocking; timeout_ms < 0 waits for good.
bool InputReady(int timeout_ms) {
  struct pollfd input {};
  input.fd = STDIN_FILENO;
  input.events = POLLIN;
  for (;;) {
    const int n = ::poll(&input, 1, timeout_ms);
    if (n < 0 && errno == EINTR) {
      if (timeout_ms == 0) continue;
      // An interrupt during a blocking wait: the caller decides after the handler ran. Back
      // from a stop: the caller redraws, then waits again.
      if (InterruptRequested() || restore_state.resumed != 0) return true;
      continue;
    }
    if (n < 0) return true;  // no usable input: nothing will ever arrive to wait for
    // POLLIN: a key; POLLHUP/POLLERR/POLLNVAL: input ended or absent.
    return n > 0;
  }
}

void RestoreAtExit() { EmergencyRestoreTerminal(); }

class PosixTerminalImpl : public Terminal {
 public:
  bool OutputIsTerminal() override { return ::isatty(STDOUT_FILENO) == 1; }

  bool WindowSize(int* columns, int* rows) override {
    struct winsize size {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
      return false;
    }
    *columns = size.ws_col;
    *rows = size.ws_row;
    return true;
  }

  bool ErrorIsSeparateLog() override {
    if (::isatty(STDERR_FILENO) == 1) return false;
    struct stat error {};
    struct stat output {};
    if (::fstat(STDERR_FILENO, &error) != 0) return false;  // closed: nowhere to write
    if (::fstat(STDOUT_FILENO, &output) != 0) return true;
    return error.st_dev != output.st_dev || error.st_ino != output.st_ino;
  }

  void WriteError(std::string_view bytes) override {
    WriteAll(STDERR_FILENO, bytes.data(), bytes.size());
  }

  void Prepare(std::string_view restore) override {
    restore_state.armed = 0;
    restore_state.length = restore.size() < sizeof restore_state.bytes
                               ? restore.size()
                               : sizeof restore_state.bytes;
    std::memcpy(restore_state.bytes, restore.data(), restore_state.length);
    restore_state.have_input_modes = false;
    struct termios modes {};
    if (::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &modes) == 0) {
      restore_state.input_modes = modes;
      restore_state.have_input_modes = true;
      modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      modes.c_cc[VMIN] = 1;
      modes.c_cc[VTIME] = 0;
      restore_state.prepared_modes = modes;
      static_cast<void>(::tcsetattr(STDIN_FILENO, TCSANOW, &modes));
    }
    restore_state.armed = 1;
    if (!exit_hook_installed_) {
      std::atexit(RestoreAtExit);
      exit_hook_installed_ = true;
    }
    InstallInterruptHandlers();
  }

  void Restore() override {
    if (restore_state.armed == 0) return;
    restore_state.armed = 0;
    if (restore_state.have_input_modes) {
      // TCSANOW keeps pending input: a keystroke that ended a wait stays for the shell.
      static_cast<void>(::tcsetattr(STDIN_FILENO, TCSANOW, &restore_state.input_modes));
    }
  }

  void Write(std::string_view bytes) override {
    WriteAll(STDOUT_FILENO, bytes.data(), bytes.size());
  }

  bool KeyWaiting() override { return InputReady(0); }

  void WaitForKey() override { static_cast<void>(InputReady(-1)); }

 private:
  bool exit_hook_installed_ = false;
};

Terminal* current = nullptr;

}  // namespace

Terminal& PosixTerminal() {
  static PosixTerminalImpl terminal;
  return terminal;
}

Terminal& CurrentTerminal() { return current != nullptr ? *current : PosixTerminal(); }

ScopedTerminal::ScopedTerminal(Terminal& terminal) : saved_(current) { current = &terminal; }

ScopedTerminal::~ScopedTerminal() { current = saved_; }

void SetEmergencyClearRow(int row) {
  restore_state.clear_length = 0;
  if (row <= 0) return;
  // Save the cursor, the terminal's own colours, the row's start, clear the line, cursor back.
  const int length = std::snprintf(restore_state.clear_row, sizeof restore_state.clear_row,
                                   "\0337\033[0m\033[%d;1H\033[2K\0338", row);
  if (length > 0 && static_cast<size_t>(length) < sizeof restore_state.clear_row) {
    restore_state.clear_length = length;
  }
}

void EmergencyRestoreTerminal() {
  if (restore_state.armed == 0) return;
  restore_state.armed = 0;
  if (restore_state.clear_length > 0) {
    WriteAll(STDOUT_FILENO, restore_state.clear_row,
             static_cast<size_t>(restore_state.clear_length));
  }
  WriteAll(STDOUT_FILENO, restore_state.bytes, restore_state.length);
  if (restore_state.have_input_modes) {
    static_cast<void>(::tcsetattr(STDIN_FILENO, TCSANOW, &restore_state.input_modes));
  }
}

void SuspendTerminal() {
  if (restore_state.armed == 0) return;
  WriteAll(STDOUT_FILENO, restore_state.bytes, restore_state.length);
  if (restore_state.have_input_modes) {
    static_cast<void>(::tcsetattr(STDIN_FILENO, TCSANOW, &restore_state.input_modes));
  }
}

void ResumeTerminal() {
  if (restore_state.armed == 0) return;
  if (restore_state.have_input_modes) {
    static_cast<void>(::tcsetattr(STDIN_FILENO, TCSANOW, &restore_state.prepared_modes));
  }
  restore_state.resumed = 1;
}

bool TakeResumed() {
  if (restore_state.resumed == 0) return false;
  restore_state.resumed = 0;
  return true;
}

void NoteResized() { resized = 1; }

bool TakeResized() {
  if (resized == 0) return false;
  resized = 0;
  return true;
}

void WriteStandardOutputRaw(std::string_view text) {
  WriteAll(STDOUT_FILENO, text.data(), text.size());
}

void WriteStandardError(std::string_view text) {
  WriteAll(STDERR_FILENO, text.data(), text.size());
}

}  // namespace memopack::platform
