// A Clock that stands still until a test moves it. SleepMs returns at once, advances the time by
// the amount asked, and records the request.
#ifndef MEMOPACK_TESTS_SUPPORT_MANUAL_CLOCK_H_
#define MEMOPACK_TESTS_SUPPORT_MANUAL_CLOCK_H_

#include <cstdint>
#include <vector>

#include "platform/clock.h"

namespace memopack::testing {

class ManualClock : public platform::Clock {
 public:
  uint64_t NowMs() override { return now_; }
  void SleepMs(uint32_t ms) override {
    sleeps_.push_back(ms);
    now_ += ms;
  }

  void Advance(uint64_t ms) { now_ += ms; }
  const std::vector<uint32_t>& Sleeps() const { return sleeps_; }

 private:
  uint64_t now_ = 1000000;
  std::vector<uint32_t> sleeps_;
};

}  // namespace memopack::testing

#endif  // MEMOPACK_TESTS_SUPPORT_MANUAL_CLOCK_H_
