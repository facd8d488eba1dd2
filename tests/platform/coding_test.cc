// The helpers every room shares below its formats: the little-endian coder and the name matcher.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/coding.h"
#include "platform/dos_names.h"

namespace memopack::testing {
namespace {

TEST(CodingTest, EachWidthIsLittleEndianAndComesBackAsItWent) {
  std::array<uint8_t, 8> bytes{};
  EncodeFixed16(bytes.data(), 0x0201);
  EXPECT_EQ(bytes[0], 0x01);
  EXPECT_EQ(bytes[1], 0x02);
  EXPECT_EQ(DecodeFixed16(bytes.data()), 0x0201);
  EncodeFixed32(bytes.data(), 0xF4030201u);
  EXPECT_EQ((std::array<uint8_t, 4>{bytes[0], bytes[1], bytes[2], bytes[3]}),
            (std::array<uint8_t, 4>{0x01, 0x02, 0x03, 0xF4}));
  EXPECT_EQ(DecodeFixed32(bytes.data()), 0xF4030201u);
  EncodeFixed64(bytes.data(), 0xF807060504030201ull);
  EXPECT_EQ(bytes[7], 0xF8);
  EXPECT_EQ(DecodeFixed64(bytes.data()), 0xF807060504030201ull);
}

TEST(SameNameIgnoringCaseTest, OnlyTheCaseOfLettersMayDiffer) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {{"Q5MEMO.DBT", "q5memo.dbt", true}, {"Temp.DBT", "TEMP.dbt", true},
               {"Q5MEMO.DBT", "Q5MEMO.DBT ", false}, {"Q5MEMO.DBT", "Q5MEMO.BAK", false},
               {"", "", true}, {"\xC4.DBF", "\xE4.DBF", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(platform::SameNameIgnoringCase(c.a, c.b), c.same);
  }
}

}  // namespace
}  // namespace memopack::testing
