// The real binary on a real small file system (a tmpfs mounted for the test, when it runs as
// root; skipped with the reason otherwise) with a little more room than the undo journal needs:
// the pass runs out of room writing the new memo file, and the undo, which first gives back what
// the run added, puts every file back as it was. Exit code 1; the next run with room packs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "sample_db.h"
#include "support/end_to_end.h"
#include "support/temp_dir.h"

namespace memopack {
namespace {

using testing::TempDir;
using testing::Files;
using testing::ReadDataFiles;
using testing::RunIn;
using testing::WriteFile;

// A tmpfs of `bytes` bytes mounted on `dir` for its lifetime.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& dir, int64_t bytes) : dir_(dir) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      error_ = std::strerror(errno);
    }
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string error_;
};

int64_t Total(const Files& files) {
  int64_t total = 0;
  for (const auto& [name, bytes] : files) total += static_cast<int64_t>(bytes.size());
  return total;
}

TEST(FullDiskTest, TheUndoOnAFullSmallFileSystemPutsEveryFileBack) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  TempDir source;
  sample::SampleOptions options;
  options.records = 1200;
  options.seed = 5;
  options.marked_percent = 30;
  sample::SampleSummary summary;
  std::string error;
  ASSERT_TRUE(sample::GenerateSampleDatabase(options, source.path(), summary, false, error))
      << error;
  const Files original = ReadDataFiles(source.path());
  const int64_t tables =
      static_cast<int64_t>(original.at("Q5MAIN.DBF").size() + original.at("Q5MEMO.DBF").size());
  // What the packed memo file needs: a clean run on a roomy disk.
  TempDir roomy;
  for (const auto& [name, bytes] : original) {
    ASSERT_TRUE(WriteFile(roomy.Path(name), bytes)) << name;
  }
  ASSERT_EQ(RunIn(MEMOPACK_BINARY, roomy.path()), 0);
  const Files clean = ReadDataFiles(roomy.path());
  const int64_t packed = static_cast<int64_t>(clean.at("Q5MEMO.DBT").size());
  int undone = 0;

  // Room for the files, the journal (the tables' copy and its header) and part of the new memo
  // file only: a quarter, half, or all but its last pages.
  for (const int64_t room : {packed / 4, packed / 2, packed - 16 * 1024}) {
    SCOPED_TRACE(std::to_string(room) + " bytes of the new memo file's " +
                 std::to_string(packed) + " fit");
    TempDir mount_point;
    const int64_t size = Total(original) + tables + 4096 + room;
    SmallFileSystem small(mount_point.path(), size);
    if (!small.mounted()) GTEST_SKIP() << "no tmpfs could be mounted: " << small.error();
    for (const auto& [name, bytes] : original) {
      ASSERT_TRUE(WriteFile(mount_point.Path(name), bytes)) << name;
    }

    // Either the room was enough after all (the tables shrink as the pass goes), or the run
    // was undone: never anything in between.
    const int code = RunIn(MEMOPACK_BINARY, mount_point.path());

    const Files after = ReadDataFiles(mount_point.path());
    std::string names;
    for (const auto& [name, bytes] : after) names += name + " ";
    if (code == 0) {
      EXPECT_TRUE(after == clean) << "packed as on a roomy disk: " << names;
    } else {
      ++undone;
      EXPECT_EQ(code, 1);
      EXPECT_EQ(after.size(), original.size()) << names;
      EXPECT_TRUE(after == original) << "every file back byte for byte, nothing added: " << names;
    }
  }
  EXPECT_GE(undone, 2);
}

}  // namespace
}  // namespace memopack
