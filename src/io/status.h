// The table and memo libraries' status word: the code of their last operation, and the states
// of their handles. The codes themselves are platform/status.h.
#ifndef MEMOPACK_IO_STATUS_H_
#define MEMOPACK_IO_STATUS_H_

#include <cstdint>

#include "platform/status.h"

namespace memopack {

// Handle states kept in the State word of table and memo handles.
inline constexpr uint16_t kStateClosed = 0;
inline constexpr uint16_t kStateOpen = 505;
inline constexpr uint16_t kStateOpening = 519;

// The code of the last table or memo operation, whatever handle it worked on. 0 at start.
inline StatusCode LastStatus = StatusCode::kOk;

// Stores the code in LastStatus and hands it back: `return SetLast(code);`.
inline StatusCode SetLast(StatusCode code) {
  LastStatus = code;
  return code;
}

}  // namespace memopack

#endif  // MEMOPACK_IO_STATUS_H_
