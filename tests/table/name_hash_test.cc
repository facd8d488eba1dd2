#include "table/name_hash.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace memopack {
namespace {

struct BucketRow {
  const char* name;
  std::array<int, 8> buckets;  // kinds 1..8
};

TEST(HashBucket, MatchesTheBucketTablesOfKnownNames) {
  const BucketRow kRows[] = {
      {"MEMOFLD", {26, 59, 125, 48, 71, 62, 80, 26}},
      {"A", {65, 53, 65, 65, 84, 90, 112, 7}},
  };
  for (const BucketRow& row : kRows) {
    for (int kind = 1; kind <= 8; ++kind) {
      SCOPED_TRACE(std::string(row.name) + " kind " + std::to_string(kind));
      EXPECT_EQ(HashBucket(kind, row.name), row.buckets[kind - 1]);
    }
  }
}

TEST(HashBucket, WrapsTheWordSumsOfKindsOneThreeAndFour) {
  // MEMOFLD sums to 57636 under kind 1, -7900 as a signed 16-bit word; not 57636 mod 127 = 105.
  EXPECT_EQ(HashBucket(1, "MEMOFLD"), 26);
  // ELAPSETIME wraps to -1718233371 under kind 3: bucket 79, not 64.
  EXPECT_EQ(HashBucket(3, "ELAPSETIME"), 79);
}

TEST(HashBucket, TakesTheMostNegativeWordWithoutOverflow) {
  // 0x4001 + 0x3FFF = 0x8000 = -32768 as a signed 16-bit word: |S| mod 127 = 2.
  const std::string name("\x01\x40\xFF\x3F", 4);
  EXPECT_EQ(HashBucket(1, name), 2);
}

TEST(HashBucket, UsesOnlyTheFirstTenBytes) {
  for (int kind = 1; kind <= 8; ++kind) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(HashBucket(kind, "ELAPSETIMEX"), HashBucket(kind, "ELAPSETIME"));
    EXPECT_EQ(HashBucket(kind, "ELAPSETIMEXYZ"), HashBucket(kind, "ELAPSETIME"));
  }
}

TEST(HashBucket, PaddedKindsIgnoreTrailingZerosButWeightedKindsDoNot) {
  const std::string padded("AB\0\0", 4);
  for (int kind : {1, 3, 4}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(HashBucket(kind, padded), HashBucket(kind, "AB"));
  }
  // Kind 2 weights every byte it is given: a zero byte adds weight x (0 - 47).
  EXPECT_NE(HashBucket(2, padded), HashBucket(2, "AB"));
}

TEST(HashBucket, EmptyNameIsBucketZero) {
  for (int kind = 1; kind <= 8; ++kind) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(HashBucket(kind, ""), 0);
  }
}

TEST(HashBucket, StaysInsideTheBucketsForEveryByte) {
  for (int kind = 1; kind <= 8; ++kind) {
    for (int b = 0; b < 256; ++b) {
      const std::string name(10, static_cast<char>(b));
      const int bucket = HashBucket(kind, name);
      ASSERT_GE(bucket, 0) << kind << " " << b;
      ASSERT_LT(bucket, 127) << kind << " " << b;
    }
  }
}

}  // namespace
}  // namespace memopack
