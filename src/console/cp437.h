// Code page 437, the character set of the PC text screen: every byte has a glyph, the control
// characters 0x01..0x1F and 0x7F included. 0x00 is drawn as a blank.
#ifndef MEMOPACK_CONSOLE_CP437_H_
#define MEMOPACK_CONSOLE_CP437_H_

#include <cstdint>
#include <string>

namespace memopack {

// The Unicode code point of the byte's glyph.
char32_t Cp437CodePoint(uint8_t character);

// Appends the byte's glyph to `out` in UTF-8.
void AppendCp437Glyph(std::string& out, uint8_t character);

}  // namespace memopack

#endif  // MEMOPACK_CONSOLE_CP437_H_
