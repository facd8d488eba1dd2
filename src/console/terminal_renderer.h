// Draws the screen on a terminal with ANSI/VT escapes in the terminal's normal screen (no
// alternate screen).
//
// Until the first ClearScreen the terminal's contents are unknown: standard output is passed
// through in order (the terminal wraps and scrolls it itself) and a WriteAt is drawn at its place
// between a cursor save and restore. From the first ClearScreen on, rows 1..25 of the terminal
// hold the screen: after every operation the cells that differ from what was last drawn are drawn,
// then the bells, then the cursor. An attribute escape is emitted only when the attribute differs
// from the last one emitted; after column 80 the cursor is always placed explicitly, so the
// terminal's own wrap never scrolls it.
//
// Attributes: 0x07 and its bright form are the terminal's default colours (bright = bold); every
// other attribute gets the 16-colour escapes (PC colour order mapped to ANSI order, intensity as
// the bright foreground 90..97). Blink is SGR 5.
#ifndef MEMOPACK_CONSOLE_TERMINAL_RENDERER_H_
#define MEMOPACK_CONSOLE_TERMINAL_RENDERER_H_

#include <array>
#include <string>
#include <string_view>

#include "console/renderer.h"
#include "console/screen.h"

namespace memopack {

inline constexpr std::string_view kEscHideCursor = "\x1b[?25l";  // DECTCEM reset
inline constexpr std::string_view kEscShowCursor = "\x1b[?25h";  // DECTCEM set
inline constexpr std::string_view kEscHome = "\x1b[H";           // CUP to row 1, column 1
inline constexpr std::string_view kEscEraseDisplay = "\x1b[2J";  // ED 2: whole display
inline constexpr std::string_view kEscSaveCursor = "\x1b" "7";   // DECSC
inline constexpr std::string_view kEscRestoreCursor = "\x1b" "8";  // DECRC
inline constexpr std::string_view kEscDefaultColours = "\x1b[0m";  // SGR 0
// Default colours and a visible cursor: the state the program leaves the terminal in.
inline constexpr std::string_view kEscLeaveTerminal = "\x1b[0m\x1b[?25h";

// The SGR escape for a PC attribute ("\x1b[0;34;47m" for 0x71).
std::string AttributeEscape(uint8_t attribute);

// CUP to a 1-based row and column ("\x1b[15;28H").
std::string CursorPositionEscape(int row, int column);

class TerminalRenderer : public Renderer {
 public:
  std::string Cleared(const Screen& screen) override;
  std::string WroteOutput(const Screen& screen, std::string_view text,
                          uint8_t attribute) override;
  std::string WroteAt(const Screen& screen, std::string_view text, int row, int column) override;
  std::string CursorMoved(const Screen& screen) override;
  std::string CursorVisibilityChanged(const Screen& screen) override;
  std::string Repainted(const Screen& screen) override;
  std::string Finish(const Screen& screen) override;
  std::string EmergencyRestore() const override { return std::string(kEscLeaveTerminal); }

 private:
  // Draws the differences, the new bells and the cursor.
  std::string Present(const Screen& screen);
  void DrawCell(std::string& out, int row, int column, const Cell& cell);
  void UseAttribute(std::string& out, uint8_t attribute);
  void PlaceCursor(std::string& out, const Screen& screen);
  void ShowCursor(std::string& out, const Screen& screen);

  std::array<Cell, kScreenRows * kScreenColumns> drawn_{};  // valid once synced_
  bool synced_ = false;     // rows 1..25 of the terminal hold drawn_
  int emitted_attribute_ = -1;  // last attribute escape sent; -1 before the first
  int terminal_row_ = 0;    // where the terminal's cursor is; 0 = not known
  int terminal_column_ = 0;
  bool cursor_shown_ = true;  // the terminal's cursor visibility as last set
  int bells_sounded_ = 0;   // bells of the screen already sent
};

}  // namespace memopack

#endif  // MEMOPACK_CONSOLE_TERMINAL_RENDERER_H_
