// The command line of memopack-sample.
#include "sample_cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace memopack::sample {
namespace {

TEST(SampleCliTest, DefaultsWithOnlyADirectory) {
  SampleCommand command;
  std::string error;
  ASSERT_TRUE(ParseSampleArguments({"out"}, command, error)) << error;
  EXPECT_EQ(command.directory, "out");
  EXPECT_EQ(command.options.records, 40u);
  EXPECT_EQ(command.options.seed, 1u);
  EXPECT_EQ(command.options.marked_percent, 20u);
  EXPECT_EQ(command.options.stale_versions, 2u);
  EXPECT_EQ(command.options.reopened_percent, 0u);
  EXPECT_EQ(command.options.shuffle_mib, 0u);
  EXPECT_FALSE(command.options.clustered);
  EXPECT_EQ(command.options.terminator, Terminator::kDouble);
  EXPECT_EQ(command.options.gap_fill, GapFill::kZeros);
  EXPECT_EQ(command.options.main_version, 0x03);
  EXPECT_EQ(command.options.memo_version, 0x83);
  EXPECT_FALSE(command.quiet);
}

TEST(SampleCliTest, EveryOptionIsTaken) {
  SampleCommand command;
  std::string error;
  ASSERT_TRUE(ParseSampleArguments(
      {"--records", "1000000", "--seed", "18446744073709551615", "--marked-percent", "100",
       "--clustered", "--stale", "20", "--reopened", "35", "--shuffle", "64", "--terminator", "mixed", "--gap", "leftover",
       "--lowercase-names", "--lowercase-fields", "--main-version", "83", "--memo-version", "3",
       "--quiet", "dir/x"},
      command, error))
      << error;
  const SampleOptions& o = command.options;
  EXPECT_EQ(o.records, 1000000u);
  EXPECT_EQ(o.seed, 18446744073709551615ULL);
  EXPECT_EQ(o.marked_percent, 100u);
  EXPECT_TRUE(o.clustered);
  EXPECT_EQ(o.stale_versions, 20u);
  EXPECT_EQ(o.reopened_percent, 35u);
  EXPECT_EQ(o.shuffle_mib, 64u);
  EXPECT_EQ(o.terminator, Terminator::kMixed);
  EXPECT_EQ(o.gap_fill, GapFill::kLeftover);
  EXPECT_TRUE(o.lowercase_file_names);
  EXPECT_TRUE(o.lowercase_field_names);
  EXPECT_EQ(o.main_version, 0x83);
  EXPECT_EQ(o.memo_version, 0x03);
  EXPECT_TRUE(command.quiet);
  EXPECT_EQ(command.directory, "dir/x");
}

// Help has to succeed on its own, although an empty list is refused for want of a directory.
TEST(SampleCliTest, HelpNeedsNoDirectory) {
  SampleCommand command;
  std::string error;
  ASSERT_TRUE(ParseSampleArguments({"--help"}, command, error));
  EXPECT_TRUE(command.help);
}

TEST(SampleCliTest, RefusesBadArguments) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--records", "10"},
      {"a", "b"},
      {"--records", "5000001", "d"},
      {"--records", "-1", "d"},
      {"--records", "12x", "d"},
      {"--records"},
      {"--marked-percent", "101", "d"},
      {"--stale", "21", "d"},
      {"--reopened", "101", "d"},
      {"--reopened", "d"},
      {"--shuffle", "65", "d"},
      {"--shuffle", "d"},
      {"--terminator", "triple", "d"},
      {"--gap", "ones", "d"},
      {"--memo-version", "100", "d"},
      {"--frobnicate", "d"},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    SampleCommand command;
    std::string error;
    EXPECT_FALSE(ParseSampleArguments(args, command, error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace memopack::sample
