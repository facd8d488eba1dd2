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
        out += '\n';
        line_open_ = false;
        break;
      default:
        AppendCp437Glyph(out, static_cast<uint8_t>(c));
        line_open_ = true;
        break;
    }
  }
  return out;
}

std::string PlainRenderer::WroteAt(const Screen& /*screen*/, std::string_view text, int row,
                                   int column) {
  if (!Screen::OnScreen(row, column)) return "";
  std::string out = line_open_ ? "\n" : "";
  for (const char c : text) AppendCp437Glyph(out, static_cast<uint8_t>(c));
  out += '\n';
  line_open_ = false;
  return out;
}

std::string PlainRenderer::Finish(const Screen& /*screen*/) {
  if (!line_open_) return "";
  line_open_ = false;
  return "\n";
}

std::unique_ptr<Renderer> MakePlainRenderer() { return std::make_unique<PlainRenderer>(); }

}  // namespace memopack
