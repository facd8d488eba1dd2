// Time for waits and for throttling screen updates.
#ifndef MEMOPACK_PLATFORM_CLOCK_H_
#define MEMOPACK_PLATFORM_CLOCK_H_

#include <cstdint>

namespace memopack::platform {

class Clock {
 public:
  virtual ~Clock() = default;

  // Milliseconds on a monotonic clock with an arbitrary origin.
  [[nodiscard]] virtual uint64_t NowMs() = 0;

  // Returns after that many milliseconds.
  virtual void SleepMs(uint32_t ms) = 0;
};

}  // namespace memopack::platform

#endif  // MEMOPACK_PLATFORM_CLOCK_H_
