// Standard output whose reader has gone (`memopack | head -1`, a closed log pipe): the writes
// fail, and the run goes on to its end as if nobody read it, instead of being killed part-way.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "sample_db.h"
#include "support/temp_dir.h"

namespace memopack {
namespace {

using testing::TempDir;

// Runs the binary in the directory with standard output a pipe that nobody reads; the status
// as waitpid gives it.
int RunWithClosedOutput(const std::string& directory) {
  int ends[2];
  if (::pipe(ends) != 0) return -1;
  ::close(ends[0]);  // the reader is gone before the first write
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
    if (::chdir(directory.c_str()) != 0) ::_exit(120);
    ::execl(MEMOPACK_BINARY, MEMOPACK_BINARY, static_cast<char*>(nullptr));
    ::_exit(121);
  }
  ::close(ends[1]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return status;
}

TEST(OutputGoneTest, ARunWhoseReaderHasGoneStillPacksAndEndsWithItsCode) {
  TempDir data;
  sample::SampleOptions options;
  options.records = 300;
  options.seed = 5;
  options.marked_percent = 20;
  sample::SampleSummary summary;
  std::string error;
  ASSERT_TRUE(sample::GenerateSampleDatabase(options, data.path(), summary, false, error))
      << error;
  const auto old_memo_size = std::filesystem::file_size(data.Path("Q5MEMO.DBT"));

  const int status = RunWithClosedOutput(data.path());

  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(std::filesystem::file_size(data.Path("Q5MEMO.BAK")), old_memo_size);
  EXPECT_LT(std::filesystem::file_size(data.Path("Q5MEMO.DBT")), old_memo_size);
  EXPECT_FALSE(std::filesystem::exists(data.Path("Temp.DBT")));
  EXPECT_FALSE(std::filesystem::exists(data.Path("Q5PACK.JNL")));
}

}  // namespace
}  // namespace memopack
