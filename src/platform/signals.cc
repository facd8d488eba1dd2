#include "platform/signals.h"

#include <unistd.h>

#include <csignal>

#include "platform/terminal.h"

namespace memopack::platform {

namespace {

volatile std::sig_atomic_t interrupt_requested = 0;
volatile std::sig_atomic_t deferral_depth = 0;
volatile std::sig_atomic_t interrupt_exit_code = kInterruptExitCode;
bool installed = false;

extern "C" void OnInterrupt(int /*signal*/) {
  if (deferral_depth > 0 && interrupt_requested == 0) {
    interrupt_requested = 1;
    return;
  }
  interrupt_requested = 1;
  EmergencyRestoreTerminal();
  ::_exit(interrupt_exit_code);
}

}  // namespace

void InstallInterruptHandlers() {
  if (installed) return;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  action.sa_flags = 0;  // no SA_RESTART: a blocking wait sees EINTR and can look at the flag
  (void)::sigaction(SIGINT, &action, nullptr);
  (void)::sigaction(SIGTERM, &action, nullptr);
  installed = true;
}

bool InterruptRequested() { return interrupt_requested != 0; }

void ClearInterruptRequest() { interrupt_requested = 0; }

void SetInterruptExitCode(int code) { interrupt_exit_code = code; }

ScopedInterruptDeferral::ScopedInterruptDeferral() { deferral_depth = deferral_depth + 1; }

ScopedInterruptDeferral::~ScopedInterruptDeferral() { deferral_depth = deferral_depth - 1; }

}  // namespace memopack::platform
