// The lines the program writes below the banner, the boxes and the progress figure.
#ifndef MEMOPACK_SCREEN_SHOW_LINE_H_
#define MEMOPACK_SCREEN_SHOW_LINE_H_

#include <cstddef>
#include <string_view>

namespace memopack {

inline constexpr size_t kLineCapacity = 255;  // a longer ShowLine text is cut

// Writes the text and a line break (carriage return, line feed) to standard output: at the cursor
// in TextAttribute. On a drawn screen a line longer than a row breaks at its last blank that fits
// each row; a line that fills its last row exactly gets no line break (the cursor is on the next
// row already).
void ShowLine(std::string_view text);

}  // namespace memopack

#endif  // MEMOPACK_SCREEN_SHOW_LINE_H_
