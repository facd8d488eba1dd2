/*
 * Checks the byte-level helpers that the table code rests on: measuring and upper-casing names,
 * converting four-byte integers, moving pointers, and reading or patching header fields. The tests
 * work on local values, so no file system or fixture is needed. The header and position tests
 * share one sample header, whose contents make a wrong byte order, a lost sign or a misplaced
 * write visible.
 */
#include "table/support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "table/table_format.h"

namespace memopack {
namespace {

TEST(ZeroTerminatedLength, CountsBytesBeforeTheFirstZero) {
  const uint8_t bytes[] = {'A', 'B', 'C', 0, 'D'};
  EXPECT_EQ(ZeroTerminatedLength(bytes), 3u);
  const uint8_t empty[] = {0, 'A'};
  EXPECT_EQ(ZeroTerminatedLength(empty), 0u);
}

TEST(ZeroTerminatedLength, StopsAtOneThousandBytes) {
  // With no zero in the vector, the default limit has to end the count. The 200 spare bytes keep a
  // slight overrun inside the buffer, where it shows as a wrong number.
  const std::vector<uint8_t> run(1200, 'x');
  EXPECT_EQ(ZeroTerminatedLength(run.data()), 1000u);
}

TEST(ZeroTerminatedLength, StopsAtTheGivenLimit) {
  const uint8_t name_area[12] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 0};
  EXPECT_EQ(ZeroTerminatedLength(name_area, 11), 11u);
  EXPECT_EQ(ZeroTerminatedLength(name_area, 4), 4u);
}

TEST(UpperCaseName, ChangesOnlyLowerCaseAsciiLetters) {
  // The backquote and the brace are the ASCII neighbours of 'a' and 'z', so a range check that is
  // off by one changes them. The zero byte in the middle shows that conversion goes by the
  // string's length and still reaches "mx".
  const std::string text = std::string("az`{AZ09 _\xE9\x84", 12) + std::string(1, '\0') + "mx";
  const std::string expected = std::string("AZ`{AZ09 _\xE9\x84", 12) + std::string(1, '\0') + "MX";
  EXPECT_EQ(UpperCaseName(text), expected);
  EXPECT_EQ(UpperCaseName(""), "");
}

TEST(MinLong, IsTheSmallerSignedValue) {
  struct Case {
    int32_t a, b, min;
  };
  constexpr Case kCases[] = {
      {1, 2, 1},
      {2, 1, 1},
      {-5, 3, -5},
      {7, 7, 7},
      {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
       std::numeric_limits<int32_t>::min()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
    EXPECT_EQ(MinLong(c.a, c.b), c.min);
  }
}

TEST(LongBytes, AreSignedLittleEndian) {
  struct Case {
    uint8_t bytes[4];
    int32_t value;
  };
  constexpr Case kCases[] = {
      {{0x78, 0x56, 0x34, 0x12}, 0x12345678},
      {{0xFF, 0xFF, 0xFF, 0xFF}, -1},
      {{0x00, 0x00, 0x00, 0x80}, std::numeric_limits<int32_t>::min()},
      {{0xFF, 0xFF, 0xFF, 0x7F}, std::numeric_limits<int32_t>::max()},
      {{0x31, 0x00, 0x00, 0x00}, 49},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(LongFromBytes(c.bytes), c.value);
    // The 0xEE bytes on both sides of the four-byte target reveal a write that starts early or
    // runs on.
    uint8_t out[6] = {0xEE, 0, 0, 0, 0, 0xEE};
    LongToBytes(c.value, out + 1);
    EXPECT_EQ(std::vector<uint8_t>(out + 1, out + 5), std::vector<uint8_t>(c.bytes, c.bytes + 4));
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(out[5], 0xEE);
  }
}

TEST(OffsetPointer, MovesBySignedCounts) {
  uint8_t area[16] = {};
  EXPECT_EQ(OffsetPointer(area + 8, int16_t{5}), area + 13);
  EXPECT_EQ(OffsetPointer(area + 8, int16_t{-3}), area + 5);
  const uint8_t* c = area;
  EXPECT_EQ(OffsetPointer(c, int16_t{0}), area);
}

TableHeader SampleHeader() {
  TableHeader h{};
  // Distinct filler lets a later comparison notice a change in a byte that should have been left
  // alone.
  for (size_t i = 0; i < h.size(); ++i) h[i] = static_cast<uint8_t>(0x40 + i);
  h[4] = 0xFE;  // record count -2
  h[5] = 0xFF;
  h[6] = 0xFF;
  h[7] = 0xFF;
  h[8] = 0xC1;  // header length 449
  h[9] = 0x01;
  h[10] = 0x31;  // record length 49
  h[11] = 0x00;
  return h;
}

TEST(TableHeaderFields, ReadLittleEndianValues) {
  const TableHeader h = SampleHeader();
  EXPECT_EQ(HeaderRecordCount(h), -2);
  EXPECT_EQ(HeaderLength(h), 449);
  EXPECT_EQ(RecordLength(h), 49);
}

TEST(TableHeaderFields, SettingTheCountChangesOnlyBytesFourToSeven) {
  TableHeader h = SampleHeader();
  const TableHeader before = h;
  // Four different bytes expose a swapped order: 0x04 must land in byte 4 and 0x01 in byte 7.
  SetHeaderRecordCount(h, 0x01020304);
  EXPECT_EQ(HeaderRecordCount(h), 0x01020304);
  for (size_t i = 0; i < h.size(); ++i) {
    SCOPED_TRACE(i);
    if (i >= 4 && i < 8) continue;
    EXPECT_EQ(h[i], before[i]);
  }
  EXPECT_EQ(h[4], 0x04);
  EXPECT_EQ(h[7], 0x01);
}

TEST(RecordPosition, IsHeaderLengthPlusWholeRecords) {
  const TableHeader h = SampleHeader();
  struct Case {
    double n;
    int32_t position;
  };
  // The position is (n - 1) x record length + header length, truncated toward zero after the sum,
  // so record 5 starts at 449 + 196 = 645.
  constexpr Case kCases[] = {
      {1.0, 449},
      {2.0, 449 + 49},
      {5.0, 449 + 4 * 49},
      {2.5, 449 + 73},  // 1.5 x 49 = 73.5, truncated
      {0.999, 448},     // -0.049 + 449 = 448.951, truncated
      {43826.0, 449 + 43825 * 49},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.n);
    int32_t position = -7;
    ASSERT_TRUE(RecordPosition(h, c.n, &position));
    EXPECT_EQ(position, c.position);
  }
}

TEST(RecordPosition, RefusesPositionsOutsideThirtyTwoBits) {
  const TableHeader h = SampleHeader();
  // 1e9 x 49 is far beyond the 32-bit range. NaN compares false with both bounds, so a check
  // written as "below minimum or above maximum" would let it through.
  for (double n : {1e9, -1e9, std::nan("")}) {
    SCOPED_TRACE(n);
    int32_t position = -7;
    EXPECT_FALSE(RecordPosition(h, n, &position));
    EXPECT_EQ(position, -7);
  }
}

}  // namespace
}  // namespace memopack
