#include "walk/pass_state.h"

#include "platform/signals.h"

namespace memopack {

bool PassInterrupted(PassState& pass) {
  if (!platform::InterruptRequested()) return false;
  pass.StoppedForInterrupt = true;
  return true;
}

}  // namespace memopack
