/*
 * Checks that the two test helpers clean up when their scope ends: the directory is deleted with
 * all it holds, and the previous current directory comes back.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace memopack::testing {
namespace {

bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

TEST(TempDir, IsUniqueAndRemovedWithItsContents) {
  std::string kept;
  {
    TempDir one;
    TempDir two;
    EXPECT_NE(one.path(), two.path());
    ASSERT_TRUE(IsDirectory(one.path()));
    EXPECT_EQ(one.path() + "/a.dbf", one.Path("a.dbf"));
    ASSERT_TRUE(std::filesystem::create_directory(one.Path("sub")));
    std::ofstream(one.Path("sub/x")) << "x";
    // Copied out because the object is gone when the path is checked.
    kept = one.path();
  }
  EXPECT_FALSE(IsDirectory(kept));
}

TEST(ScopedCurrentDirectory, ChangesAndRestoresTheCurrentDirectory) {
  const auto before = std::filesystem::current_path();
  TempDir dir;
  {
    ScopedCurrentDirectory cwd(dir.path());
    // The temporary path may contain symbolic links, which current_path shows resolved.
    EXPECT_EQ(std::filesystem::canonical(dir.path()), std::filesystem::current_path());
  }
  EXPECT_EQ(before, std::filesystem::current_path());
}

}  // namespace
}  // namespace memopack::testing
