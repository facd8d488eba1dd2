/*
 * Pins the conversions between a block number and its text in both directions. ParseBlockText is
 * run over texts that convert and texts that do not, BlockText over numbers with their exact
 * ten-character form, and a round trip feeds the output of one into the other. Failed conversions
 * are checked for their effect on the output argument as well as for their answer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "memo/memo_file.h"

namespace memopack {
namespace {

struct ParseCase {
  std::string_view text;
  std::optional<int32_t> block;  // nullopt: the text does not convert
};

// Leading blanks are accepted and trailing ones are not; a sign comes before the $ of a hex
// number. Decimal magnitudes stop at 2147483647 before the sign is applied, so -2147483648 fails
// although an int32_t could hold it.
TEST(ParseBlockTextTest, ConvertsTheWrittenForms) {
  constexpr std::string_view kTenBlanks = "          ";
  const ParseCase cases[] = {
      {"         1", 1},
      {"         2", 2},
      {"2", 2},
      {"0000000002", 2},
      {"+7", 7},
      {"   +7", 7},
      {"-0", 0},
      {"-3", -3},
      {"$1F", 31},
      {"$1f", 31},
      {"  $aB", 0xAB},
      {"-$10", -16},
      {"$7FFFFFFF", 2147483647},
      {"$FFFFFFFF", -1},  // eight hex digits are a 32-bit pattern
      {"2147483647", 2147483647},
      {"-2147483647", -2147483647},
      {"0", 0},
      // Text that does not convert.
      {"2 ", std::nullopt},
      {"", std::nullopt},
      {kTenBlanks, std::nullopt},
      {"A1", std::nullopt},
      {"1A", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"- 1", std::nullopt},
      {"$", std::nullopt},
      {"$G", std::nullopt},
      {"$ 1", std::nullopt},
      {"$123456789", std::nullopt},   // nine hex digits
      {"12345678901", std::nullopt},  // too many digits
      {"2147483648", std::nullopt},   // one past the largest magnitude
      {"-2147483648", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"1.0", std::nullopt},
      {"\t1", std::nullopt},
      {std::string_view("1\0", 2), std::nullopt},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE("text \"" + std::string(c.text) + "\"");
    // No case expects 12345, so finding it afterwards means the output was not written.
    int32_t block = 12345;
    const bool converted = ParseBlockText(c.text, block);
    ASSERT_EQ(converted, c.block.has_value());
    if (converted) {
      EXPECT_EQ(block, *c.block);
    } else {
      EXPECT_EQ(block, 12345) << "a failed conversion must leave the block alone";
    }
  }
}

TEST(BlockTextTest, RightAlignsInTenCharacters) {
  const struct {
    int32_t block;
    std::string_view text;
  } cases[] = {
      {1, "         1"},
      {0, "         0"},
      {13, "        13"},
      {123456789, " 123456789"},
      {2147483647, "2147483647"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    EXPECT_EQ(BlockText(c.block), c.text);
  }
}

TEST(BlockTextTest, EveryTextConvertsBackToItsBlock) {
  for (int32_t block : {0, 1, 9, 10, 511, 4194305, 8388609, 2147483646, 2147483647}) {
    SCOPED_TRACE(block);
    // None of the blocks is -1, so a parse that returned true without storing a value would show.
    int32_t back = -1;
    ASSERT_TRUE(ParseBlockText(BlockText(block), back));
    EXPECT_EQ(back, block);
  }
}

}  // namespace
}  // namespace memopack
