// Signals that end or pause the program.
//
// SIGINT, SIGTERM, and SIGHUP and SIGQUIT unless they were ignored when the program started
// (nohup): the handler only records the request, unless nothing can act on it:
//
//   - while interrupts are deferred (a ScopedInterruptDeferral is alive: the pass, which stops at
//     its next safe point), the first signal sets InterruptRequested() and returns;
//   - while every interrupt is deferred (a ScopedEveryInterruptDeferral is alive and not ended:
//     the stretch of a run before its first change to a data file, which it can always leave as
//     it found it), every signal, the second and later ones too, only does that;
//   - a second signal while deferred, or any signal when nothing defers it, puts the terminal back
//     (EmergencyRestoreTerminal) and ends the process at once with exit code 1 (not packed), or
//     the code set by SetInterruptExitCode.
//
// SIGTSTP (Ctrl-Z), unless ignored at start: the terminal is given back as the user had it, the
// process stops, and once it runs again (fg) the terminal is prepared again and the screen kit
// redraws the screen. SIGPIPE is ignored: a reader of standard output that went away makes the
// writes fail, which the terminal layer drops, instead of ending the pass part-way. SIGWINCH
// only notes that the terminal's size changed (platform/terminal.h, TakeResized).
#ifndef MEMOPACK_PLATFORM_SIGNALS_H_
#define MEMOPACK_PLATFORM_SIGNALS_H_

#include <string_view>

namespace memopack::platform {

// Installs the handlers; installing again changes nothing.
void InstallInterruptHandlers();

// Whether an interrupt (SIGINT, SIGTERM, SIGHUP, SIGQUIT) arrived since the start (or the last ClearInterruptRequest).
[[nodiscard]] bool InterruptRequested();
void ClearInterruptRequest();

// Defers interrupts for its lifetime; may nest.
class ScopedInterruptDeferral {
 public:
  ScopedInterruptDeferral();
  ~ScopedInterruptDeferral();
  ScopedInterruptDeferral(const ScopedInterruptDeferral&) = delete;
  ScopedInterruptDeferral& operator=(const ScopedInterruptDeferral&) = delete;
};

// Defers every interrupt, not only the first, from its making until End() or its end; may nest
// with ScopedInterruptDeferral (which keeps deferring the first one after End).
class ScopedEveryInterruptDeferral {
 public:
  ScopedEveryInterruptDeferral();
  ~ScopedEveryInterruptDeferral() { End(); }
  ScopedEveryInterruptDeferral(const ScopedEveryInterruptDeferral&) = delete;
  ScopedEveryInterruptDeferral& operator=(const ScopedEveryInterruptDeferral&) = delete;

  // A second interrupt ends the process again from here on; ending twice changes nothing.
  void End();

 private:
  bool ended_ = false;
};

// Exit code of a process ended by an interrupt that nothing deferred.
inline constexpr int kInterruptExitCode = 1;

// The exit code of an interrupt that ends the process from now on (kInterruptExitCode until
// then): once a run has committed, ending it early still reports the pack.
void SetInterruptExitCode(int code);

// The same, with a line written to standard error before the process ends (empty: none). The
// text must stay alive and unchanged while it is set: the handler writes it as it stands.
void SetInterruptExit(int code, std::string_view line);

}  // namespace memopack::platform

#endif  // MEMOPACK_PLATFORM_SIGNALS_H_
