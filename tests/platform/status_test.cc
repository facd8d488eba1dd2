/*
 * Checks how a StatusCode is shown as text: name and number for a known code, "code N" for other
 * numbers, and no name used twice.
 */
#include "platform/status.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace memopack {
namespace {

// A failed EXPECT_EQ on two codes is read by name: each code shows its own name and number.
TEST(StatusName, ShowsTheNameAndNumberOfEveryCode) {
  struct Case {
    StatusCode code;
    const char* shown;
  };
  const Case cases[] = {
      {StatusCode::kOk, "kOk (0)"},
      {StatusCode::kNotShared, "kNotShared (-1)"},
      {StatusCode::kAccessDenied, "kAccessDenied (5)"},
      {StatusCode::kShortRead, "kShortRead (100)"},
      {StatusCode::kNotDbase3, "kNotDbase3 (501)"},
      {StatusCode::kOutOfMemory, "kOutOfMemory (514)"},
      {StatusCode::kNotFound, "kNotFound (515)"},
      {StatusCode::kBadLockKind, "kBadLockKind (547)"},
      {StatusCode::kMalformedTable, "kMalformedTable (548)"},
      {StatusCode::kMemoFileFull, "kMemoFileFull (553)"},
  };
  for (const Case& c : cases) {
    // PrintToString is what GoogleTest itself uses for the values in a failed comparison.
    EXPECT_EQ(::testing::PrintToString(c.code), c.shown);
  }
}

TEST(StatusName, APassedOnNumberWithoutANameShowsTheNumber) {
  EXPECT_EQ(::testing::PrintToString(static_cast<StatusCode>(77)), "code 77");
}

TEST(StatusName, NoTwoCodesShareAName) {
  std::set<std::string> names;
  int named = 0;
  for (int number = -1; number <= 600; ++number) {
    const std::string shown = StatusName(static_cast<StatusCode>(number));
    if (shown.rfind("code ", 0) == 0) continue;
    ++named;
    // Only the part before the space is compared, "kOk" out of "kOk (0)"; with the number
    // included, two codes could never clash.
    EXPECT_TRUE(names.insert(shown.substr(0, shown.find(' '))).second) << shown;
  }
  // Has to be raised when a code between -1 and 600 gets a name.
  EXPECT_EQ(named, 30);
}

}  // namespace
}  // namespace memopack
