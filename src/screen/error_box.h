// The error box: every failure the packer reports is shown this way.
//
//   row 13, column 21: " ERROR WITH DBF FILES "         in the run's ErrorAttr
//   row 15, column 28: bell, "Error #", the code, "."    at the cursor, in TextAttribute
//   row 17, column 21: the message                       in ErrorAttr
//   row 18:            the cause line                    in ErrorAttr
//
// The code is a signed decimal number right-aligned in 3 characters (wider when it needs to be).
// The cause line says in words what went wrong and names the file: "Q5MEMO.DBT: no such file".
// It starts at column 21, or further left when it would not end by column 80, and stands alone on
// the row after the message's last row (what stood there is blanked first); it is also written to standard error (after "memopack: ")
// when standard error is a log of its own. The box has no frame and is neither cleared before nor
// removed after. The cursor ends at column 1 of the row after the cause line, so that the lines
// written after the box never land in it. When standard output is a terminal the program is then
// held for 3.5 seconds (no key shortens the pause); with nobody watching a screen there is no
// pause. Written as plain lines, the box is its four texts on lines of their own.
#ifndef MEMOPACK_SCREEN_ERROR_BOX_H_
#define MEMOPACK_SCREEN_ERROR_BOX_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status.h"
#include "screen/screen_attributes.h"

namespace memopack {

inline constexpr int kErrorTitleRow = 13;
inline constexpr int kErrorCodeRow = 15;
inline constexpr int kErrorMessageRow = 17;
inline constexpr int kErrorTextColumn = 21;
inline constexpr int kErrorCodeColumn = 28;
inline constexpr uint16_t kErrorPauseMs = 3500;
inline constexpr size_t kMessageCapacity = 80;  // a longer message is cut

// Draws the box for `code` and the message with the cause line, in `screen`'s ErrorAttr (the
// run's), then pauses on a terminal.
// `file` is the name of the file the failing step worked on (none: the cause without a name);
// `cause` replaces the code's own words when the step knows more. Changes the screen and the
// cursor position, and notes the box in the run's outcome (outcome/run_outcome.h), nothing else
// (LastStatus is neither read nor written).
void ShowError(const ScreenAttributes& screen, StatusCode code, std::string_view message,
               std::string_view file = {}, std::string_view cause = {});

// The cause line: "<file>: <cause>", the cause being the code's words from the code table
// (screen/code_table.h) unless one is given; "error number N" for a code that is not in the table.
std::string CauseLine(int16_t code, std::string_view file, std::string_view cause = {});

// The code line's text after the bell: "Error #" + code right-aligned in 3 + ".".
std::string ErrorCodeText(int16_t code);

}  // namespace memopack

#endif  // MEMOPACK_SCREEN_ERROR_BOX_H_
