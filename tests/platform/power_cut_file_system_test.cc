/*
 * Tests a simulated disk that loses power: each test makes changes, syncs some of them, calls
 * Restart and compares what is left with the states a real disk could come back in. Sync on a file
 * makes its bytes durable and SyncDirectory makes names durable, so a new file surely survives
 * only after both. What happens to unsynced changes depends on the seed, which is why most tests
 * loop over many seeds and some collect the outcomes they saw. CutAtCall is the other way to lose
 * power: calls fail from a chosen one on, until Restart.
 */
#include "support/power_cut_file_system.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace memopack::testing {
namespace {

using platform::Error;
using platform::File;
using platform::kOk;

// Some tests demand that every possible outcome turns up among these seeds, so a smaller number
// could make them fail without any change in the file system.
constexpr uint64_t kSeeds = 64;

std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

class PowerCutTest : public ::testing::Test {
 protected:
  // Uses EXPECT because ASSERT needs a function that returns void. The test therefore goes on
  // after a failed create, and callers check the result for null before they use it.
  static std::unique_ptr<File> Make(PowerCutFileSystem& fs, const std::string& name) {
    std::unique_ptr<File> file;
    EXPECT_EQ(kOk, fs.Create(name, &file));
    return file;
  }
  static void WriteAt(File& file, int64_t position, const std::string& bytes) {
    size_t done = 0;
    ASSERT_EQ(kOk, file.Seek(position));
    ASSERT_EQ(kOk, file.Write(bytes.data(), bytes.size(), &done));
  }
  // Truncate cuts at the current position, so the seek decides the new length.
  static void CutAt(File& file, int64_t position) {
    ASSERT_EQ(kOk, file.Seek(position));
    ASSERT_EQ(kOk, file.Truncate());
  }
};

// Unsynced changes must survive whole and in order. "durab", the cut without the writes before it,
// and "duXable!", half of the first write, are both outside the allowed set.
TEST_F(PowerCutTest, SyncedDataSurvivesAndUnsyncedDataIsAPrefixOfTheWrites) {
  // Durable: "durable!". Then, unsynced and in order: a write over bytes 2..3, a write past the
  // end, a cut. The states a disk can come back in, computed by hand:
  const std::set<std::string> allowed = {"durable!", "duXYble!", "duXYble!tail", "duXYb"};
  std::set<std::string> seen;
  for (uint64_t seed = 0; seed < kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    PowerCutFileSystem fs(seed);
    auto file = Make(fs, "a.dbt");
    ASSERT_NE(nullptr, file);
    WriteAt(*file, 0, "durable!");
    ASSERT_EQ(kOk, file->Sync());
    ASSERT_EQ(kOk, fs.SyncDirectory("."));
    WriteAt(*file, 2, "XY");
    WriteAt(*file, 8, "tail");
    CutAt(*file, 5);
    // Until the restart, readers see every change, synced or not.
    ASSERT_EQ("duXYb", Text(fs.Contents("a.dbt")));
    fs.Restart();
    ASSERT_TRUE(fs.Exists("a.dbt"));
    const std::string after = Text(fs.Contents("a.dbt"));
    EXPECT_EQ(1u, allowed.count(after)) << after;
    seen.insert(after);
  }
  EXPECT_EQ(allowed, seen) << "every state occurs for some seed";
}

// With bytes and name both synced, nothing is left for the seed to decide, so the outcome is the
// same for each one.
TEST_F(PowerCutTest, SyncedFileAndDirectorySurviveEverySeed) {
  for (uint64_t seed = 0; seed < kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    PowerCutFileSystem fs(seed);
    auto file = Make(fs, "a.dbt");
    ASSERT_NE(nullptr, file);
    WriteAt(*file, 0, "kept");
    ASSERT_EQ(kOk, file->Sync());
    ASSERT_EQ(kOk, file->Close());
    ASSERT_EQ(kOk, fs.SyncDirectory("."));
    fs.Restart();
    EXPECT_EQ(std::vector<std::string>{"a.dbt"}, fs.Names());
    EXPECT_EQ("kept", Text(fs.Contents("a.dbt")));
  }
}

TEST_F(PowerCutTest, UnsyncedDirectoryChangesMayBeKeptOrReverted) {
  std::set<std::vector<std::string>> seen;
  for (uint64_t seed = 0; seed < kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    PowerCutFileSystem fs(seed);
    // SetContents gives a file that is already durable, so "o" is found after every restart, under
    // its old or its new name.
    fs.SetContents("old.dbt", {'o'});
    ASSERT_EQ(kOk, fs.Rename("old.dbt", "new.dbt"));
    auto file = Make(fs, "made.dbt");
    ASSERT_NE(nullptr, file);
    WriteAt(*file, 0, "m");
    ASSERT_EQ(kOk, file->Sync());  // its bytes are durable, its entry is not
    fs.Restart();
    const std::vector<std::string> names = fs.Names();
    seen.insert(names);
    // In order: the rename, then the create; a later change is kept only with the earlier one.
    EXPECT_TRUE(names == std::vector<std::string>({"old.dbt"}) ||
                names == std::vector<std::string>({"new.dbt"}) ||
                names == std::vector<std::string>({"made.dbt", "new.dbt"}));
    // The bytes belong to the file and not to the name: "o" has to follow the rename, and "m" must
    // be there whenever its entry is.
    for (const std::string& name : names) {
      EXPECT_EQ(name == "made.dbt" ? "m" : "o", Text(fs.Contents(name))) << name;
    }
  }
  EXPECT_EQ(3u, seen.size());
}

TEST_F(PowerCutTest, UnsyncedRemoveMayBeReverted) {
  // Two elements at the end mean that both outcomes occurred, the file back again and the file
  // gone.
  std::set<bool> survived;
  for (uint64_t seed = 0; seed < kSeeds; ++seed) {
    PowerCutFileSystem fs(seed);
    fs.SetContents("a.bak", {'b'});
    ASSERT_EQ(kOk, fs.Remove("a.bak"));
    EXPECT_FALSE(fs.Exists("a.bak"));
    fs.Restart();
    survived.insert(fs.Exists("a.bak"));
    if (fs.Exists("a.bak")) {
      EXPECT_EQ("b", Text(fs.Contents("a.bak")));
    }
  }
  EXPECT_EQ(2u, survived.size());
}

TEST_F(PowerCutTest, TheCutFailsTheNthCallAndEveryLaterOne) {
  PowerCutFileSystem fs(7);
  fs.SetContents("a.dbt", {'a', 'b'});
  std::unique_ptr<File> file;
  ASSERT_EQ(kOk, fs.Open("a.dbt", &file));
  // Counted from here, so the open above is not included: the seek is call 1, the read call 2 and
  // the write call 3, which fails.
  fs.CutAtCall(3);
  char byte = 0;
  size_t done = 0;
  EXPECT_EQ(kOk, file->Seek(1));
  EXPECT_FALSE(fs.PowerIsOut());
  EXPECT_EQ(kOk, file->Read(&byte, 1, &done));
  // Taken after the two calls that succeed. The write, the close, the open and the directory sync
  // follow, which gives before + 4: failed calls count too, while PowerIsOut and Contents do not.
  const int before = fs.CallCount();
  EXPECT_EQ(platform::kGeneralFailure, file->Write("x", 1, &done));
  EXPECT_EQ(0u, done);
  EXPECT_TRUE(fs.PowerIsOut());
  EXPECT_EQ(platform::kGeneralFailure, file->Close());
  std::unique_ptr<File> other;
  EXPECT_EQ(platform::kGeneralFailure, fs.Open("a.dbt", &other));
  EXPECT_EQ(nullptr, other);
  EXPECT_EQ(platform::kGeneralFailure, fs.SyncDirectory("."));
  EXPECT_EQ(before + 4, fs.CallCount());
  EXPECT_EQ("ab", Text(fs.Contents("a.dbt"))) << "the cut call changed nothing";

  fs.Restart();
  EXPECT_FALSE(fs.PowerIsOut());
  EXPECT_EQ(platform::kFileNotOpen, file->Read(&byte, 1, &done)) << "opens end with the power";
  ASSERT_EQ(kOk, fs.Open("a.dbt", &other));
  EXPECT_EQ(kOk, other->Lock(0, 2)) << "no lock survives";
}

TEST_F(PowerCutTest, SameSeedSameOutcome) {
  // Writes 26 single letters without a Sync, so the seed decides how many survive. The directory
  // is synced so that the file itself is there to be read afterwards.
  auto run = [](uint64_t seed) {
    PowerCutFileSystem fs(seed);
    std::unique_ptr<File> file;
    EXPECT_EQ(kOk, fs.Create("a.dbt", &file));
    for (char letter = 'a'; letter <= 'z'; ++letter) {
      size_t done = 0;
      EXPECT_EQ(kOk, file->Write(&letter, 1, &done));
    }
    EXPECT_EQ(kOk, fs.SyncDirectory("."));
    fs.Restart();
    return Text(fs.Contents("a.dbt"));
  };
  for (uint64_t seed = 0; seed < 8; ++seed) {
    SCOPED_TRACE(seed);
    const std::string outcome = run(seed);
    EXPECT_EQ(outcome, run(seed));
    // An outcome of 4 letters must be "abcd"; an empty one is allowed and matches the empty
    // substring.
    EXPECT_EQ(std::string("abcdefghijklmnopqrstuvwxyz").substr(0, outcome.size()), outcome);
  }
}

TEST_F(PowerCutTest, AFileKeepsItsIdentityAndPermissionsAcrossARestart) {
  for (uint64_t seed = 0; seed < 8; ++seed) {
    SCOPED_TRACE(seed);
    PowerCutFileSystem fs(seed);
    auto file = Make(fs, "a.dbt");
    ASSERT_NE(nullptr, file);
    WriteAt(*file, 0, "kept");
    // Set before the Sync, which has to make the permissions durable along with the bytes.
    ASSERT_EQ(kOk, file->SetPermissions(0600));
    ASSERT_EQ(kOk, file->Sync());
    ASSERT_EQ(kOk, fs.SyncDirectory("."));
    platform::FileInfo before;
    ASSERT_EQ(kOk, fs.Stat("a.dbt", &before));
    fs.Restart();
    platform::FileInfo after;
    ASSERT_EQ(kOk, fs.Stat("a.dbt", &after));
    EXPECT_EQ(before.identity, after.identity);
    EXPECT_EQ(0600u, after.permissions);
    EXPECT_EQ("kept", Text(fs.Contents("a.dbt")));
    auto made_after = Make(fs, "b.dbt");
    ASSERT_NE(nullptr, made_after);
    platform::FileInfo other;
    ASSERT_EQ(kOk, made_after->Describe(&other));
    // Identities handed out before the restart must not be used again for new files.
    EXPECT_NE(before.identity, other.identity) << "a file made after the restart is another";
  }
}

TEST_F(PowerCutTest, KeepsTheFileContract) {
  PowerCutFileSystem fs(1);
  fs.SetContents("a.dbt", {'1'});
  fs.SetContents("b.dbt", {'2'});
  EXPECT_EQ(platform::kAccessDenied, fs.Rename("a.dbt", "b.dbt"));
  EXPECT_EQ(platform::kFileNotFound, fs.Rename("c.dbt", "d.dbt"));
  EXPECT_EQ(platform::kFileNotFound, fs.Remove("c.dbt"));
  std::unique_ptr<File> file;
  EXPECT_EQ(platform::kFileNotFound, fs.Open("c.dbt", &file));
  EXPECT_EQ(platform::kPathNotFound, fs.Open("dir/c.dbt", &file));
  ASSERT_EQ(kOk, fs.Open("a.dbt", &file));
  std::unique_ptr<File> second;
  ASSERT_EQ(kOk, fs.Open("a.dbt", &second));
  // Covers bytes 4 to 7, beyond the end of a one-byte file, so the range need not exist. Byte 5
  // then conflicts for the second open.
  EXPECT_EQ(kOk, file->Lock(4, 4));
  EXPECT_EQ(platform::kLockViolation, second->Lock(5, 1));
  char buffer[4] = {};
  size_t done = 0;
  EXPECT_EQ(platform::kShortRead, second->Read(buffer, 4, &done));
  EXPECT_EQ(1u, done);
  EXPECT_EQ(platform::kGeneralFailure, second->Seek(-1));
  EXPECT_EQ(kOk, file->Close());
  EXPECT_EQ(platform::kFileNotOpen, file->Close());
  // Succeeds only because closing the first open released its lock.
  EXPECT_EQ(kOk, second->Lock(5, 1));
}

}  // namespace
}  // namespace memopack::testing
