/*
 * Turns screen operations into plain text lines. Characters go through Put, which holds blanks
 * back, and EndLine, which drops those still held, so padding at the end of a line is not sent.
 * The open-line flag and the blank count live across calls: text from one WroteOutput may be
 * continued by the next, while WroteAt closes an open line first.
 */
#include "console/plain_renderer.h"

#include <memory>

#include "console/cp437.h"

namespace memopack {

namespace {

constexpr char kBellCharacter = 7;
constexpr char kBackspace = 8;
constexpr char kLineFeed = 10;
constexpr char kCarriageReturn = 13;

}  // namespace

void PlainRenderer::Put(std::string& out, uint8_t character) {
  line_open_ = true;
  if (character == ' ') {
    ++pending_blanks_;
    return;
  }
  // A character other than a blank releases the blanks before it: "a  b" sends "a", counts two,
  // then sends both with "b".
  out.append(pending_blanks_, ' ');
  pending_blanks_ = 0;
  AppendCp437Glyph(out, character);
}

void PlainRenderer::EndLine(std::string& out) {
  out += '\n';
  line_open_ = false;
  pending_blanks_ = 0;
}

std::string PlainRenderer::WroteOutput(const Screen& /*screen*/, std::string_view text,
                                       uint8_t /*attribute*/) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case kBellCharacter:
      case kBackspace:
      case kCarriageReturn:
        break;
      case kLineFeed:
        EndLine(out);
        break;
      default:
        Put(out, static_cast<uint8_t>(c));
        break;
    }
  }
  return out;
}

std::string PlainRenderer::WroteAt(const Screen& screen, std::string_view text, int row,
                                   int column) {
  // The screen stored nothing for a start off the screen, so nothing is sent and an open line
  // stays open.
  if (!screen.OnScreen(row, column)) return "";
  std::string out;
  if (line_open_) EndLine(out);
  for (const char c : text) Put(out, static_cast<uint8_t>(c));
  EndLine(out);
  return out;
}

std::string PlainRenderer::Finish(const Screen& /*screen*/) {
  if (!line_open_) return "";
  std::string out;
  EndLine(out);
  return out;
}

std::string PlainRenderer::Replayed(const Screen& screen, int skip_row) {
  int last = 0;
  // The first pass finds the last row with text; a blank screen leaves last at 0 and yields no
  // lines.
  for (int row = 1; row <= screen.Rows(); ++row) {
    if (row == skip_row) continue;
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (screen.At(row, column).character != ' ') last = row;
    }
  }
  std::string out;
  bool blank_before = false;
  for (int row = 1; row <= last; ++row) {
    if (row == skip_row) continue;
    bool blank = true;
    for (int column = 1; column <= kScreenColumns; ++column) {
      blank = blank && screen.At(row, column).character == ' ';
    }
    if (blank && blank_before) continue;  // a gap between parts of the screen is one empty line
    blank_before = blank;
    // In a blank row all 80 characters are held back and then dropped by EndLine, leaving just the
    // line break.
    for (int column = 1; column <= kScreenColumns; ++column) {
      Put(out, screen.At(row, column).character);
    }
    EndLine(out);
  }
  return out;
}

std::unique_ptr<Renderer> MakePlainRenderer() { return std::make_unique<PlainRenderer>(); }

}  // namespace memopack
