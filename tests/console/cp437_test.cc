/*
 * Checks how code page 437 bytes, control bytes included, become Unicode glyphs: chosen bytes
 * against their code points, a sweep for glyphs that are unprintable or used twice, and the UTF-8
 * bytes appended for output.
 */
#include "console/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace memopack {
namespace {

TEST(Cp437Test, KnownGlyphs) {
  const struct {
    uint8_t byte;
    char32_t code_point;
  } cases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x07, U'\u2022'}, {0x0A, U'\u25D9'},
      {0x0D, U'\u266A'}, {0x1A, U'\u2192'}, {0x1B, U'\u2190'}, {0x1F, U'\u25BC'},
      {0x20, U' '},      {0x41, U'A'},      {0x60, U'`'},      {0x7E, U'~'},
      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x9E, U'\u20A7'}, {0xB0, U'\u2591'},
      {0xC4, U'\u2500'}, {0xCD, U'\u2550'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'},
      {0xE3, U'\u03C0'}, {0xF8, U'\u00B0'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    EXPECT_EQ(Cp437CodePoint(c.byte), c.code_point);
  }
}

TEST(Cp437Test, EveryByteButTheBlanksHasItsOwnPrintableGlyph) {
  std::set<char32_t> seen;
  // Bytes 0x00 and 0xFF stay out of the sweep: 0x00 gives the same space as 0x20, and 0xFF gives
  // the no-break space.
  for (int byte = 1; byte <= 0xFE; ++byte) {
    SCOPED_TRACE(byte);
    const char32_t code = Cp437CodePoint(static_cast<uint8_t>(byte));
    EXPECT_GE(code, U' ');
    EXPECT_FALSE(code >= 0x7F && code < 0xA0);  // no C1 control either
    EXPECT_TRUE(seen.insert(code).second) << "glyph used twice";
  }
}

TEST(Cp437Test, Utf8Encoding) {
  // Covers glyphs of one, two and three UTF-8 bytes; 0x81, for example, is U+00FC and becomes C3
  // BC.
  const struct {
    uint8_t byte;
    const char* utf8;
  } cases[] = {{'A', "A"}, {0x81, "\xC3\xBC"}, {0xDB, "\xE2\x96\x88"}, {0x01, "\xE2\x98\xBA"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    std::string out;
    AppendCp437Glyph(out, c.byte);
    EXPECT_EQ(out, c.utf8);
  }
}

}  // namespace
}  // namespace memopack
