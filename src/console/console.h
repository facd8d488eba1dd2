// The text-screen and keyboard kit: an 80x25 screen of (character, attribute) cells with a
// cursor, drawn on the terminal after every operation, and a keyboard that can be asked whether
// a keystroke waits. Rows and columns count from 1 at the top-left corner; no window is set.
//
// Attributes are PC text attributes: foreground in bits 0-3 (bit 3 = intensity), background in
// bits 4-6, blink in bit 7. Characters are code page 437 bytes; every cell is drawn as its glyph,
// control characters included.
//
// When standard output is a terminal of at least 80 columns and 24 rows the screen is drawn with
// ANSI escapes in the terminal's normal screen (what the program showed stays visible after it
// ends); attribute 0x07 is drawn in the terminal's own default colours. On a terminal of exactly
// 24 rows the screen has 24 rows: its last row is row 24. Otherwise (a file, a pipe, a smaller
// terminal) the output is plain lines with no escapes and no bells: standard output as written,
// and every WriteAt text on a line of its own. The size is read when the kit starts and again
// after the terminal reports a change (SIGWINCH); a terminal that has become too small for the
// screen gets plain lines from then on, starting with the screen as it stood (its last row left
// out while nothing has been written on it), and never goes back to the drawn screen. A change
// that still fits redraws the screen.
//
// The kit starts by itself at its first use (StartConsole); the program's end (StopConsole)
// puts the terminal's modes, colours and cursor back.
#ifndef MEMOPACK_CONSOLE_CONSOLE_H_
#define MEMOPACK_CONSOLE_CONSOLE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace memopack {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

// The attribute of everything written to standard output. At start 0x07, the attribute under the
// cursor (the terminal's default colours).
inline uint8_t TextAttribute = 0x07;

// Fills the screen with blanks in TextAttribute; the cursor goes to row 1, column 1.
void ClearScreen();

// TextAttribute |= 0x08.
void BrightText();

// TextAttribute &= 0x77: intensity and blink cleared.
void DimText();

// Stores the text's characters in consecutive cells from (row, column) on, in the given
// attribute, continuing on the next row after column 80; cells past the last one are dropped.
// Control characters are stored as they are. The cursor and TextAttribute do not change. A start
// off the screen stores nothing.
void WriteAt(std::string_view text, int row, int column, uint8_t attribute);

// Moves the cursor; a position off the screen leaves it where it is.
void MoveCursor(int column, int row);

void HideCursor();

// Makes the cursor visible again.
void RestoreCursor();

// True while a keystroke waits; the keystroke is not read and stays for whatever runs next. True
// also at the end of input (or with no input at all), so that nothing waits forever without a
// keyboard.
bool KeyWaiting();

// Returns once KeyWaiting would answer true, blocking on the input instead of spinning. Reads
// nothing.
void WaitForKey();

// Returns after that many milliseconds (through the platform clock).
void WaitMs(uint16_t ms);

// Standard output: written at the cursor in TextAttribute. The cursor advances one column per
// character and wraps to the next row after column 80; carriage return (13) goes to column 1, line
// feed (10) one row down, backspace (8) one column left (not past column 1); a line feed or a wrap
// past row 25 scrolls the screen up one row, the new bottom row blank in TextAttribute. The bell
// (7) sounds and does not move the cursor. The text has reached the terminal when this returns.
void WriteStandardOutput(std::string_view text);

// Whether standard output is a terminal (someone may be watching), rather than a file or a pipe.
bool ScreenIsTerminal();

// Whether the screen is drawn with escapes, rather than written as plain lines.
bool ScreenIsDrawn();

// The screen's rows: 25, or 24 on a 24-row terminal.
int ScreenRows();

// The 80 characters of a screen row as stored (blanks for a row off the screen).
std::string ScreenRowText(int row);

// Writes the line (a line break is added) to standard error when standard error is a log of its
// own: neither a terminal nor the same file as standard output. Otherwise writes nothing.
void LogToStandardError(std::string_view line);

// Starts the kit on platform::CurrentTerminal(): a fresh blank screen in attribute 0x07, cursor
// at row 1 column 1 and visible, TextAttribute 0x07; the terminal is prepared for reading keys
// without Enter and for being put back on SIGINT and SIGTERM. A started kit is started again
// from scratch.
void StartConsole();

// Puts the terminal back as it was before StartConsole: default colours, a visible cursor, its
// input modes. The screen stays as it is; the next kit operation starts the kit again.
void StopConsole();

// Ends the kit's session without touching the terminal: the next operation starts afresh.
void ResetConsole();

}  // namespace memopack

#endif  // MEMOPACK_CONSOLE_CONSOLE_H_
