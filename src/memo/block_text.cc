/*
 * Converts memo block numbers between their text form and a 32-bit integer. ParseBlockText strips
 * leading blanks and one sign, then hands the rest to the hexadecimal or decimal helper. Both
 * helpers must use up the whole text, so a trailing blank is refused.
 */
#include <cstdint>
#include <string>
#include <string_view>

#include "memo/memo_file.h"
#include "memo/memo_format.h"

namespace memopack {

namespace {

constexpr char kBlank = ' ';
constexpr int kMaxHexDigits = 8;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal digits up to the end of the text, magnitude at most 2147483647.
bool ParseDecimal(std::string_view digits, uint32_t& magnitude) {
  if (digits.empty()) return false;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checking after each digit keeps the 64-bit value from overflowing, however long the text is.
    if (value > static_cast<uint64_t>(kLastBlock)) return false;
  }
  magnitude = static_cast<uint32_t>(value);
  return true;
}

// One to eight hexadecimal digits up to the end of the text: a 32-bit pattern.
bool ParseHex(std::string_view digits, uint32_t& pattern) {
  // Eight digits of four bits fill the pattern exactly; leading zeros count too, so nine digits
  // are refused.
  if (digits.empty() || digits.size() > kMaxHexDigits) return false;
  uint32_t value = 0;
  for (char c : digits) {
    const int digit = HexValue(c);
    if (digit < 0) return false;
    value = (value << 4) | static_cast<uint32_t>(digit);
  }
  pattern = value;
  return true;
}

}  // namespace

bool ParseBlockText(std::string_view text, int32_t& block) {
  size_t i = 0;
  while (i < text.size() && text[i] == kBlank) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  uint32_t value = 0;
  // Empty or all-blank text ends up in ParseDecimal, which refuses it.
  const bool converted = (i < text.size() && text[i] == '$') ? ParseHex(text.substr(i + 1), value)
                                                             : ParseDecimal(text.substr(i), value);
  if (!converted) return false;
  // For example, "-$1" gives 0xFFFFFFFF, which is block -1, the same as "$FFFFFFFF".
  if (negative) value = 0u - value;  // two's complement, as the 32-bit pattern wraps
  block = static_cast<int32_t>(value);
  return true;
}

std::string BlockText(int32_t block) {
  std::string digits = std::to_string(block);
  // A number as wide as the field or wider is returned uncut, which also keeps the subtraction
  // below from wrapping.
  if (digits.size() >= static_cast<size_t>(kBlockTextWidth)) return digits;
  return std::string(kBlockTextWidth - digits.size(), kBlank) + digits;
}

}  // namespace memopack
