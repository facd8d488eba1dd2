// The demo script on the built programs: it generates the small database, packs it, and shows
// the sizes before and after.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace memopack {
namespace {

TEST(DemoScriptTest, PacksTheSampleAndShowsTheSizesBeforeAndAfter) {
  testing::TempDir scratch;
  const std::string build = std::filesystem::path(MEMOPACK_BINARY).parent_path().string();
  const std::string command = "MEMOPACK_DEMO_SCRATCH='" + scratch.path() + "' '" +
                              MEMOPACK_SOURCE_DIR + "/tools/demo.sh' '" + build +
                              "' </dev/null 2>&1";
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;

  EXPECT_NE(out.find("Success! ZORMEK3 Memo Fields Packed."), std::string::npos) << out;
  EXPECT_NE(out.find("memopack exited with code 0."), std::string::npos) << out;
  // The memo file shrinks and the old one is kept, size for size.
  for (const char* line : {"Q5MAIN.DBF", "Q5MEMO.DBF", "Q5MEMO.DBT", "Q5MEMO.BAK"}) {
    EXPECT_NE(out.find(std::string("  ") + line), std::string::npos) << line;
  }
  int directories = 0;
  for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
    ++directories;
    const auto dir = entry.path();
    const auto bak = std::filesystem::file_size(dir / "Q5MEMO.BAK");
    EXPECT_LT(std::filesystem::file_size(dir / "Q5MEMO.DBT"), bak);
    EXPECT_NE(out.find("Q5MEMO.DBT " + std::string(10 - std::to_string(bak).size(), ' ') +
                       std::to_string(bak) + " ->"),
              std::string::npos)
        << out;
  }
  EXPECT_EQ(directories, 1);
}

}  // namespace
}  // namespace memopack
