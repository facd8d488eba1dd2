#include "app/pass_state.h"

#include "platform/signals.h"

namespace memopack {

namespace {

// Set when PassInterrupted() stopped the pass; cleared at the start of every pass.
bool stopped_for_interrupt = false;

}  // namespace

std::vector<uint8_t>& MemoBuffer() {
  static std::vector<uint8_t> buffer;
  return buffer;
}

bool PassInterrupted() {
  if (!platform::InterruptRequested()) return false;
  stopped_for_interrupt = true;
  return true;
}

bool PassStoppedForInterrupt() { return stopped_for_interrupt; }

void ClearPassInterrupted() { stopped_for_interrupt = false; }

}  // namespace memopack
