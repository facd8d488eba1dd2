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
// The text is also noted as a line of the run's outcome (outcome/run_outcome.h): what happened,
// for the report a script reads. Empty texts are not noted.
void ShowLine(std::string_view text);

// A line of a step that a run that goes well shows (the banner, "Please Wait - Opening Files",
// the success line, the totals, the blank lines between them): shown as ShowLine shows it,
// unless step lines are hidden; never noted in the run's outcome.
void ShowStepLine(std::string_view text);

// Whether step lines are shown (true at the start); `--quiet` hides them.
void SetStepLinesShown(bool shown);

}  // namespace memopack

#endif  // MEMOPACK_SCREEN_SHOW_LINE_H_
