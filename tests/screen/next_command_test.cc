// The command a line tells the user to run next: the DIR of the command line in it, written so
// that a shell reads it back as that one word.
#include <gtest/gtest.h>

#include <string>

#include "screen/next_command.h"

namespace memopack {
namespace {

TEST(NextCommandTest, NamesTheDirectoryAsTheShellReadsItBack) {
  const struct {
    std::string directory;
    std::string plain;    // NextCommand()
    std::string restore;  // NextCommand("--restore")
  } cases[] = {
      {"", "memopack", "memopack --restore"},
      {"/srv/q5", "memopack /srv/q5", "memopack --restore /srv/q5"},
      {"../data-2.1", "memopack ../data-2.1", "memopack --restore ../data-2.1"},
      {"/srv/call data", "memopack '/srv/call data'", "memopack --restore '/srv/call data'"},
      {"it's", "memopack 'it'\\''s'", "memopack --restore 'it'\\''s'"},
      {"$HOME", "memopack '$HOME'", "memopack --restore '$HOME'"},
      {"-d", "memopack -- -d", "memopack --restore -- -d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directory);
    SetCommandDirectory(c.directory);
    EXPECT_EQ(NextCommand(), c.plain);
    EXPECT_EQ(NextCommand("--restore"), c.restore);
    EXPECT_EQ(StoppedAtOncePackLine(), "\r\nStopped at once: the pack is not yet undone. Run " +
                                           c.plain + " again to undo it.\r\n");
    EXPECT_EQ(StoppedAtOnceRestoreLine(),
              "\r\nStopped at once: not yet restored. Run " + c.restore + " again.\r\n");
  }
  SetCommandDirectory("");
}

}  // namespace
}  // namespace memopack
