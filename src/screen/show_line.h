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

// The progress figure standing on a drawn row (row 0: none). Before a line is written the row
// is cleared to blanks in the terminal's own colours while it still shows that figure, so that
// no line scrolls the figure up among the lines and none is written beside it; the figure is
// drawn again with its next figure. A process ended at once by a signal clears it as well.
void SetStandingFigure(int row, std::string_view figure);

}  // namespace memopack

#endif  // MEMOPACK_SCREEN_SHOW_LINE_H_
