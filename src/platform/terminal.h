// The terminal the screen kit draws on and reads keys from: standard output (fd 1) and standard
// input (fd 0). This is the only code that touches the tty.
//
// Life of the POSIX terminal:
//
//     idle --Prepare--> prepared --Restore--> idle
//
// Prepare, when standard input is a terminal, switches it to non-canonical input without echo
// (signals stay on, so Ctrl-C still raises SIGINT) and remembers the modes it found. It also
// remembers the bytes that put the display back (default colours, visible cursor) and installs
// the SIGINT/SIGTERM handlers (platform/signals.h). Restore puts the input modes back; pending
// keystrokes are kept for whatever reads the terminal next. A process that ends without Restore
// (exit(), a fatal signal that is caught) gets both put back on its way out.
#ifndef MEMOPACK_PLATFORM_TERMINAL_H_
#define MEMOPACK_PLATFORM_TERMINAL_H_

#include <string_view>

namespace memopack::platform {

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Whether standard output is a terminal rather than a file or a pipe.
  [[nodiscard]] virtual bool OutputIsTerminal() = 0;

  // The size of the terminal on standard output; false when it cannot be had (not a terminal,
  // or one that reports no size).
  [[nodiscard]] virtual bool WindowSize(int* columns, int* rows) = 0;

  // Whether standard error is a log of its own: neither a terminal nor the same file as
  // standard output (so that `>log 2>&1` gets a line once).
  [[nodiscard]] virtual bool ErrorIsSeparateLog() = 0;

  // Writes all bytes to standard error, as Write does to standard output.
  virtual void WriteError(std::string_view bytes) = 0;

  // Readies input and signal handling. `restore` is written to standard output when the process
  // ends by a signal or by exit() before Restore ran.
  virtual void Prepare(std::string_view restore) = 0;

  // Puts the input modes back. Writes nothing: the caller writes its own closing bytes first.
  virtual void Restore() = 0;

  // Writes all bytes to standard output before returning (loops on partial writes and EINTR;
  // a closed or broken output drops the bytes).
  virtual void Write(std::string_view bytes) = 0;

  // True when a read of standard input would not block: a keystroke waits, input has ended, or
  // there is no input at all. Reads nothing.
  [[nodiscard]] virtual bool KeyWaiting() = 0;

  // Blocks until KeyWaiting would answer true, or the process is back from a stop (TakeResumed
  // below). Reads nothing.
  virtual void WaitForKey() = 0;
};

// The process's real terminal, one instance.
Terminal& PosixTerminal();

// The terminal in use: PosixTerminal() unless a ScopedTerminal is alive.
Terminal& CurrentTerminal();

// Replaces the terminal in use for its lifetime.
class ScopedTerminal {
 public:
  explicit ScopedTerminal(Terminal& terminal);
  ~ScopedTerminal();
  ScopedTerminal(const ScopedTerminal&) = delete;
  ScopedTerminal& operator=(const ScopedTerminal&) = delete;

 private:
  Terminal* saved_;
};

// Writes the remembered restore bytes and puts the input modes back, once; async-signal-safe
// (only write(2) and tcsetattr(3)). Does nothing when the terminal was never prepared or was
// restored since.
void EmergencyRestoreTerminal();

// A row of the terminal (1 the top; 0 none) that EmergencyRestoreTerminal clears to blanks in the
// terminal's own colours, the cursor left where it was: the progress figure, which a process
// ended at once must not leave standing under the shell's prompt.
void SetEmergencyClearRow(int row);

// Job control. SuspendTerminal, from the SIGTSTP handler (Ctrl-Z), gives the terminal back as the
// user had it (the restore bytes, the input modes found) without forgetting the prepared state;
// ResumeTerminal, once the process runs again, puts the prepared input modes back and marks the
// display as needing a full redraw, which TakeResumed reports once. Both are async-signal-safe
// and do nothing when the terminal is not prepared.
void SuspendTerminal();
void ResumeTerminal();
[[nodiscard]] bool TakeResumed();

// Resizing (SIGWINCH): NoteResized, from the handler, marks the terminal's size as changed;
// TakeResized reports it once. NoteResized is async-signal-safe.
void NoteResized();
[[nodiscard]] bool TakeResized();

// Writes text to standard output or standard error, for the few lines printed without the screen
// kit (help, version, usage).
void WriteStandardOutputRaw(std::string_view text);
void WriteStandardError(std::string_view text);

}  // namespace memopack::platform

#endif  // MEMOPACK_PLATFORM_TERMINAL_H_
