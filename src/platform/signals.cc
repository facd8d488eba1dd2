#include "platform/signals.h"

#include <errno.h>
#include <unistd.h>

#include <csignal>

#include "platform/terminal.h"

namespace memopack::platform {

namespace {

volatile std::sig_atomic_t interrupt_requested = 0;
volatile std::sig_atomic_t deferral_depth = 0;
volatile std::sig_atomic_t every_deferral_depth = 0;  // ScopedEveryInterruptDeferral not ended
volatile std::sig_atomic_t interrupt_exit_code = kInterruptExitCode;
// The line of SetInterruptExit; replaced only while no signal can use it half set (the pointer
// and the length are set in an order that the handler, reading the length first, never sees
// torn: the length goes to 0 before a new pointer is stored).
const char* volatile interrupt_line = nullptr;
volatile std::sig_atomic_t interrupt_line_length = 0;
bool installed = false;

extern "C" void OnInterrupt(int /*signal*/) {
  if (every_deferral_depth > 0 || (deferral_depth > 0 && interrupt_requested == 0)) {
    interrupt_requested = 1;
    return;
  }
  interrupt_requested = 1;
  EmergencyRestoreTerminal();
  const auto length = static_cast<size_t>(interrupt_line_length);
  if (length > 0 && interrupt_line != nullptr) {
    static_cast<void>(!::write(STDERR_FILENO, interrupt_line, length));
  }
  ::_exit(interrupt_exit_code);
}

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct sigaction StopAction();

extern "C" void OnStop(int /*signal*/) {
  const int saved_errno = errno;
  SuspendTerminal();
  // Stop for real: the default action, with the signal let through, until SIGCONT.
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  static_cast<void>(::sigaction(SIGTSTP, &stop, nullptr));
  sigset_t only_stop;
  sigemptyset(&only_stop);
  sigaddset(&only_stop, SIGTSTP);
  static_cast<void>(::sigprocmask(SIG_UNBLOCK, &only_stop, nullptr));
  static_cast<void>(::raise(SIGTSTP));
  // Running again. The mask in force before this handler comes back when it returns.
  const struct sigaction again = StopAction();
  static_cast<void>(::sigaction(SIGTSTP, &again, nullptr));
  ResumeTerminal();
  errno = saved_errno;
}

struct sigaction StopAction() {
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  for (const int signal : kInterruptSignals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = 0;
  return action;
}

// Whether the program was started with the signal ignored (nohup, a shell without job control).
bool IgnoredAtStart(int signal) {
  struct sigaction current {};
  return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

extern "C" void OnResize(int /*signal*/) { NoteResized(); }

}  // namespace

void InstallInterruptHandlers() {
  if (installed) return;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (const int signal : kInterruptSignals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = 0;  // no SA_RESTART: a blocking wait sees EINTR and can look at the flag
  for (const int signal : kInterruptSignals) {
    if (signal != SIGINT && signal != SIGTERM && IgnoredAtStart(signal)) continue;
    static_cast<void>(::sigaction(signal, &action, nullptr));
  }
  if (!IgnoredAtStart(SIGTSTP)) {
    const struct sigaction stop = StopAction();
    static_cast<void>(::sigaction(SIGTSTP, &stop, nullptr));
  }
  struct sigaction resize {};
  resize.sa_handler = OnResize;
  sigemptyset(&resize.sa_mask);
  resize.sa_flags = SA_RESTART;  // a size change interrupts nothing
  static_cast<void>(::sigaction(SIGWINCH, &resize, nullptr));
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  static_cast<void>(::sigaction(SIGPIPE, &ignore, nullptr));
  installed = true;
}

bool InterruptRequested() { return interrupt_requested != 0; }

void ClearInterruptRequest() { interrupt_requested = 0; }

void SetInterruptExitCode(int code) { interrupt_exit_code = code; }

void SetInterruptExit(int code, std::string_view line) {
  interrupt_line_length = 0;
  interrupt_line = line.data();
  interrupt_line_length = static_cast<std::sig_atomic_t>(line.size());
  interrupt_exit_code = code;
}

ScopedInterruptDeferral::ScopedInterruptDeferral() { deferral_depth = deferral_depth + 1; }

ScopedInterruptDeferral::~ScopedInterruptDeferral() { deferral_depth = deferral_depth - 1; }

ScopedEveryInterruptDeferral::ScopedEveryInterruptDeferral() {
  every_deferral_depth = every_deferral_depth + 1;
}

void ScopedEveryInterruptDeferral::End() {
  if (ended_) return;
  ended_ = true;
  every_deferral_depth = every_deferral_depth - 1;
}

}  // namespace memopack::platform
