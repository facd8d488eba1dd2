// The error box: every failure the packer reports is shown this way.
//
//   row 13, column 21: " ERROR WITH DBF FILES "         in ErrorAttr
//   row 15, column 28: bell, "Error #", LastStatus, "."  at the cursor, in TextAttribute
//   row 17, column 21: the message                       in ErrorAttr
//
// The code is a signed decimal number right-aligned in 3 characters (wider when it needs to be).
// The box has no frame and is neither cleared before nor removed after; the cursor stays right
// after the ".". Then the program is held for 3.5 seconds; no key shortens the pause.
#ifndef MEMOPACK_APP_ERROR_BOX_H_
#define MEMOPACK_APP_ERROR_BOX_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace memopack {

// Attribute of the box's title and message; InitSettings sets it to 0x6F (bright white on brown).
inline uint8_t ErrorAttr = 0;

inline constexpr int kErrorTitleRow = 13;
inline constexpr int kErrorCodeRow = 15;
inline constexpr int kErrorMessageRow = 17;
inline constexpr int kErrorTextColumn = 21;
inline constexpr int kErrorCodeColumn = 28;
inline constexpr uint16_t kErrorPauseMs = 3500;
inline constexpr size_t kMessageCapacity = 80;  // a longer message is cut

// Draws the box for LastStatus and the message, then pauses. Changes the screen and the cursor
// position, nothing else: LastStatus keeps its value.
void ShowError(std::string_view message);

// The code line's text after the bell: "Error #" + code right-aligned in 3 + ".".
std::string ErrorCodeText(int16_t code);

}  // namespace memopack

#endif  // MEMOPACK_APP_ERROR_BOX_H_
