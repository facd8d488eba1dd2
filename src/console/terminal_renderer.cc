/*
 * Brings an ANSI terminal up to date with the Screen, mostly by sending differences. Cleared and
 * Repainted erase the terminal, fill drawn_ to match and set synced_; from then on Present
 * compares each cell with drawn_ and sends those that differ. While synced_ is false the
 * terminal's contents are unknown, so output is passed on at its own cursor and WriteAt text is
 * drawn at absolute positions. The remembered attribute, cursor position and visibility save
 * needless escapes, so they must follow whatever is sent.
 */
#include "console/terminal_renderer.h"

#include <memory>

#include "console/cp437.h"

namespace memopack {

namespace {

// ANSI colour number of each PC colour 0..7 (black, blue, green, cyan, red, magenta, brown,
// light grey).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr uint8_t kIntensity = 0x08;
constexpr uint8_t kBlink = 0x80;
constexpr uint8_t kDefaultColours = 0x07;  // light grey on black: the terminal's own colours

constexpr char kBellCharacter = 7;
constexpr char kBackspace = 8;
constexpr char kLineFeed = 10;
constexpr char kCarriageReturn = 13;

int Index(int row, int column) { return (row - 1) * kScreenColumns + (column - 1); }

}  // namespace

std::string AttributeEscape(uint8_t attribute) {
  // The leading 0 resets earlier intensity, blink and colours, so each escape is complete in
  // itself.
  std::string out = "\x1b[0";
  // Intensity and blink are masked out of the test: 0x0F gives "0;1" and 0x87 gives "0;5", both in
  // the terminal's own colours.
  if ((attribute & 0x77) == kDefaultColours) {
    if (attribute & kIntensity) out += ";1";
  } else {
    // For 0x1E, foreground 6 maps to 3 and is intense, 93; background 1 maps to 4, 44.
    const int foreground = kAnsiColour[attribute & 0x07] + ((attribute & kIntensity) ? 90 : 30);
    const int background = kAnsiColour[(attribute >> 4) & 0x07] + 40;
    out += ";" + std::to_string(foreground) + ";" + std::to_string(background);
  }
  if (attribute & kBlink) out += ";5";
  out += "m";
  return out;
}

std::string CursorPositionEscape(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

void TerminalRenderer::UseAttribute(std::string& out, uint8_t attribute) {
  if (emitted_attribute_ == attribute) return;
  out += AttributeEscape(attribute);
  emitted_attribute_ = attribute;
}

void TerminalRenderer::DrawCell(std::string& out, int row, int column, const Cell& cell) {
  if (terminal_row_ != row || terminal_column_ != column) {
    out += CursorPositionEscape(row, column);
  }
  UseAttribute(out, cell.attribute);
  AppendCp437Glyph(out, cell.character);
  terminal_row_ = row;
  terminal_column_ = column + 1;
  // After column 80 a terminal may hold its cursor at the margin or wrap it. Position 0 matches no
  // cell, so the next draw or cursor placement sends an explicit position.
  if (terminal_column_ > kScreenColumns) terminal_row_ = terminal_column_ = 0;
}

void TerminalRenderer::PlaceCursor(std::string& out, const Screen& screen) {
  if (terminal_row_ == screen.CursorRow() && terminal_column_ == screen.CursorColumn()) return;
  out += CursorPositionEscape(screen.CursorRow(), screen.CursorColumn());
  terminal_row_ = screen.CursorRow();
  terminal_column_ = screen.CursorColumn();
}

void TerminalRenderer::ShowCursor(std::string& out, const Screen& screen) {
  if (cursor_shown_ == screen.CursorVisible()) return;
  out += screen.CursorVisible() ? kEscShowCursor : kEscHideCursor;
  cursor_shown_ = screen.CursorVisible();
}

std::string TerminalRenderer::Present(const Screen& screen) {
  std::string out;
  for (int row = 1; row <= screen.Rows(); ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& cell = screen.At(row, column);
      Cell& drawn = drawn_[Index(row, column)];
      // Neighbouring changed cells need one position escape only: two new characters at row 3,
      // columns 10 and 11 send "3;10H" once, then both glyphs.
      if (cell == drawn) continue;
      DrawCell(out, row, column, cell);
      drawn = cell;
    }
  }
  for (; bells_sounded_ < screen.Bells(); ++bells_sounded_) out += kBellCharacter;
  // The cursor is placed after the cells, because drawing them has moved it.
  PlaceCursor(out, screen);
  ShowCursor(out, screen);
  return out;
}

std::string TerminalRenderer::Cleared(const Screen& screen) {
  std::string out;
  // Clear gave all cells the same attribute, so the first one stands for the screen. It is set
  // before the erase because many terminals erase in the current background colour.
  const uint8_t attribute = screen.At(1, 1).attribute;
  UseAttribute(out, attribute);
  out += kEscHome;
  out += kEscEraseDisplay;
  drawn_.fill(Cell{' ', attribute});
  synced_ = true;
  terminal_row_ = terminal_column_ = 1;
  return out + Present(screen);
}

std::string TerminalRenderer::WroteOutput(const Screen& screen, std::string_view text,
                                          uint8_t attribute) {
  if (synced_) return Present(screen);
  std::string out;
  for (const char c : text) {
    switch (c) {
      case kBellCharacter:
      case kBackspace:
      case kLineFeed:
      case kCarriageReturn:
        out += c;
        break;
      default:
        UseAttribute(out, attribute);
        AppendCp437Glyph(out, static_cast<uint8_t>(c));
        break;
    }
  }
  // The bells went out with the text; without this the first Present after a ClearScreen would
  // sound them again.
  bells_sounded_ = screen.Bells();
  return out;
}

std::string TerminalRenderer::WroteAt(const Screen& screen, std::string_view text, int row,
                                      int column) {
  if (synced_) return Present(screen);
  if (!screen.OnScreen(row, column)) return "";
  std::string out(kEscSaveCursor);
  // WroteOutput does not track the position while unsynced, so the first DrawCell must send one.
  terminal_row_ = terminal_column_ = 0;
  int index = Index(row, column);
  for (size_t i = 0; i < text.size() && index < screen.Rows() * kScreenColumns; ++i, ++index) {
    // Text runs on past column 80: index 80 becomes row 2, column 1.
    const int cell_row = index / kScreenColumns + 1;
    const int cell_column = index % kScreenColumns + 1;
    DrawCell(out, cell_row, cell_column, screen.At(cell_row, cell_column));
  }
  out += kEscRestoreCursor;
  // The cursor is back where it was saved, a place not tracked here.
  terminal_row_ = terminal_column_ = 0;
  return out;
}

std::string TerminalRenderer::CursorMoved(const Screen& screen) {
  if (synced_) return Present(screen);
  // The terminal's cursor goes to the same place, so later output lands where the screen has it.
  std::string out = CursorPositionEscape(screen.CursorRow(), screen.CursorColumn());
  terminal_row_ = terminal_column_ = 0;
  return out;
}

std::string TerminalRenderer::CursorVisibilityChanged(const Screen& screen) {
  std::string out;
  // No cell changes, so this works the same whether or not the screen is synced.
  ShowCursor(out, screen);
  return out;
}

std::string TerminalRenderer::Repainted(const Screen& screen) {
  // The shell may have left any colours and cursor state: emit both afresh, erase, then draw
  // every cell that is not a blank in the terminal's own colours.
  std::string out(kEscDefaultColours);
  emitted_attribute_ = kDefaultColours;
  // Set to the opposite of what is wanted, so that ShowCursor in Present is sure to send its
  // escape.
  cursor_shown_ = !screen.CursorVisible();
  out += kEscHome;
  out += kEscEraseDisplay;
  drawn_.fill(Cell{' ', kDefaultColours});
  synced_ = true;
  terminal_row_ = terminal_column_ = 1;
  // Counts all bells so far as sounded, so a repaint rings none.
  bells_sounded_ = screen.Bells();
  return out + Present(screen);
}

std::string TerminalRenderer::Finish(const Screen& /*screen*/) {
  // No attribute equals -1, so colours are sent afresh if anything is drawn after this.
  emitted_attribute_ = -1;
  cursor_shown_ = true;
  return std::string(kEscLeaveTerminal);
}

std::unique_ptr<Renderer> MakeTerminalRenderer() { return std::make_unique<TerminalRenderer>(); }

}  // namespace memopack
