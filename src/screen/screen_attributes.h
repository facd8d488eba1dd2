// The run's two attributes of the screen: that of standard output during the pass (the progress
// row's too) and that of the error box's title and message. The error box and the progress row
// are handed these and nothing else of the run.
#ifndef MEMOPACK_SCREEN_SCREEN_ATTRIBUTES_H_
#define MEMOPACK_SCREEN_SCREEN_ATTRIBUTES_H_

#include <cstdint>

namespace memopack {

inline constexpr uint8_t kPassAttribute = 0x71;   // blue on light grey
inline constexpr uint8_t kErrorAttribute = 0x6F;  // bright white on brown

struct ScreenAttributes {
  // InitSettings sets them to kPassAttribute and kErrorAttribute.
  uint8_t PassAttr = 0;
  uint8_t ErrorAttr = 0;
};

}  // namespace memopack

#endif  // MEMOPACK_SCREEN_SCREEN_ATTRIBUTES_H_
