// Replays every committed input of the four fuzz targets, the seeds and the kept crash
// reproducers (fuzz/corpus/<target>/, subfolders included), through the targets' own checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "support/dbase_bytes.h"
#include "support/end_to_end.h"

namespace memopack::fuzz {
namespace {

namespace fs = std::filesystem;

// A distinct type lets the replay loop catch failed properties alone; any other exception leaves
// the test body, so the remaining files of that target are not replayed.
struct PropertyFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Unwinds out of the target at the first failed property, so the rest of that input's run is
// skipped.
[[noreturn]] void Throw(const std::string& message) { throw PropertyFailed(message); }

std::vector<fs::path> CorpusFiles(const std::string& target) {
  const fs::path root = fs::path(MEMOPACK_SOURCE_DIR) / "fuzz" / "corpus" / target;
  std::vector<fs::path> files;
  // A missing folder gives an empty list here, where the iterator would throw; the test then fails
  // on the empty list.
  if (!fs::is_directory(root)) return files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  // Directory iteration order is unspecified; sorting keeps the replay order the same between
  // runs.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> ReadAll(const fs::path& path) {
  return testing::BytesOf(testing::ReadFile(path.string()));
}

class CorpusReplay : public ::testing::TestWithParam<const char*> {
 protected:
  CorpusReplay() { SetFailureHandler(Throw); }
  ~CorpusReplay() override { SetFailureHandler(nullptr); }
};

int (*EntryFor(const std::string& target))(const uint8_t*, size_t) {
  if (target == "table") return MemopackFuzzTable;
  if (target == "memo") return MemopackFuzzMemo;
  if (target == "journal") return MemopackFuzzJournal;
  return MemopackFuzzPack;
}

TEST_P(CorpusReplay, EveryInputKeepsEveryProperty) {
  const std::string target = GetParam();
  const std::vector<fs::path> files = CorpusFiles(target);
  // Without this, a target with no inputs would pass with nothing replayed.
  ASSERT_FALSE(files.empty()) << "no committed inputs for the " << target << " target";
  const auto entry = EntryFor(target);
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.string());
    const std::vector<uint8_t> input = ReadAll(path);
    try {
      entry(input.data(), input.size());
    } catch (const PropertyFailed& failure) {
      // Not fatal, so the loop goes on and one run reports every failing file.
      ADD_FAILURE() << failure.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, CorpusReplay, ::testing::Values("table", "memo", "pack", "journal"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// The replay catches what the targets report: a property broken on purpose is seen.
TEST(CorpusReplayDriver, AFailedPropertyIsReported) {
  // This test has no fixture, so it installs and clears the handler itself.
  SetFailureHandler(Throw);
  EXPECT_THROW(Check(false, "on purpose"), PropertyFailed);
  EXPECT_THROW(CheckEqual(1, 2, "on purpose"), PropertyFailed);
  EXPECT_NO_THROW(CheckEqual(3, 3, "equal"));
  SetFailureHandler(nullptr);
}

}  // namespace
}  // namespace memopack::fuzz
