// One run at a time per data directory, with the real binary: a run that finds the run lock
// Q5PACK.LCK held ends at once with exit code 1 and touches nothing; two runs started close
// together leave exactly one clean pack; a run started with standard descriptors closed packs
// as usual and writes no text into a data file; on read-only media, where the lock cannot be
// made, no run goes on: one line, exit code 1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sample_db.h"
#include "support/end_to_end.h"
#include "support/temp_dir.h"

namespace memopack {
namespace {

using testing::TempDir;
using testing::CopyAll;
using testing::ExitCodeOf;
using testing::Files;
using testing::Names;
using testing::ReadAll;
using testing::ReadFile;
using testing::Wait;

constexpr char kLockFile[] = "Q5PACK.LCK";
constexpr char kSuccessLine[] = "Success! ZORMEK3 Memo Fields Packed.";
constexpr char kAnotherRunLine[] = "Another memopack is packing this directory";

// How the binary is started: in `dir`, standard output into `output` (a file outside the data
// directory), standard input and error on /dev/null, unless closed.
struct Launch {
  std::string dir;
  std::string output;
  bool close_input = false;
  bool close_output = false;
  bool close_error = false;
};

pid_t Start(const Launch& launch) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    const int out = launch.output.empty()
                        ? ::dup(null)
                        : ::open(launch.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null < 0 || out < 0 || ::chdir(launch.dir.c_str()) != 0) ::_exit(127);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(null, 2);
    ::close(null);
    ::close(out);
    if (launch.close_input) ::close(0);
    if (launch.close_output) ::close(1);
    if (launch.close_error) ::close(2);
    ::execl(MEMOPACK_BINARY, MEMOPACK_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// Waits for the process to end, at most `limit`; a process still running then is killed and
// reported as -1000.
int WaitAtMost(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return ExitCodeOf(status);
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      Wait(pid);
      return -1000;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int RunToTheEnd(const Launch& launch) { return Wait(Start(launch)); }

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class RunLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.records = 5000;
    options_.seed = 14;
    options_.marked_percent = 10;
    sample::SampleSummary summary;
    std::string error;
    ASSERT_TRUE(sample::GenerateSampleDatabase(options_, original_.path(), summary, false, error))
        << error;
    CopyAll(original_.path(), clean_.path());
    ASSERT_EQ(RunToTheEnd({clean_.path(), logs_.Path("clean")}), 0);
    clean_files_ = ReadAll(clean_.path());
    ASSERT_EQ(clean_files_.count(kLockFile), 1u) << Names(clean_files_);
    ASSERT_EQ(clean_files_.at(kLockFile), "");
    original_files_ = ReadAll(original_.path());
  }

  // The tables and both memo files are those of one clean pack; `backup` is what Q5MEMO.BAK holds.
  void ExpectOneCleanPack(const Files& after, const std::string& backup) const {
    for (const char* name : {"Q5MAIN.DBF", "Q5MEMO.DBF", "Q5MEMO.DBT"}) {
      ASSERT_EQ(after.count(name), 1u) << name;
      EXPECT_TRUE(after.at(name) == clean_files_.at(name)) << name;
    }
    ASSERT_EQ(after.count("Q5MEMO.BAK"), 1u);
    EXPECT_TRUE(after.at("Q5MEMO.BAK") == backup);
    EXPECT_EQ(after.size(), clean_files_.size()) << Names(after);  // no journal, no Temp.DBT
  }

  sample::SampleOptions options_;
  TempDir original_;
  TempDir clean_;
  TempDir logs_;  // standard output of the runs, outside every data directory
  Files original_files_;
  Files clean_files_;
};

TEST_F(RunLockTest, ARunFindingTheLockHeldEndsAtOnceWithOneAndTouchesNothing) {
  struct Case {
    const char* what;
    int command;  // the fcntl command the holder takes the lock with
  };
  const Case cases[] = {
      {"an open-file-description lock", F_OFD_SETLK},
      {"a classic record lock", F_SETLK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir run;
    CopyAll(original_.path(), run.path());
    // As a live run holds it: the lock file open, locked for writing, whole. The files are read
    // before: a classic lock goes with the close of any descriptor of the file in this process.
    const int holder = ::open(run.Path(kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(holder, 0);
    const Files before = ReadAll(run.path());
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(holder, c.command, &lock), 0) << std::strerror(errno);

    // Well below the time a waiting run would take: it must not wait at all.
    const int code = WaitAtMost(Start({run.path(), logs_.Path("second")}), std::chrono::seconds(60));
    const std::string output = ReadFile(logs_.Path("second"));
    const Files after = ReadAll(run.path());
    ::close(holder);

    EXPECT_EQ(code, 1) << output;
    EXPECT_TRUE(Contains(output, kAnotherRunLine)) << output;
    EXPECT_FALSE(Contains(output, kSuccessLine)) << output;
    EXPECT_EQ(after, before) << Names(after);
  }
}

TEST_F(RunLockTest, TwoRunsStartedCloseTogetherLeaveExactlyOneCleanPack) {
  const std::string& original_memo_file = original_files_.at("Q5MEMO.DBT");
  const std::string& packed_memo_file = clean_files_.at("Q5MEMO.DBT");
  const uint32_t seed = std::random_device{}();
  std::printf("race offsets seed: %u\n", seed);
  RecordProperty("race_seed", std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int one_refused = 0;
  int both_packed = 0;
  for (int race = 0; race < 20; ++race) {
    // 0 to 300 ms, drawn so that about half the offsets are shorter than one run.
    const double u = unit(random);
    const auto offset = std::chrono::microseconds(static_cast<int64_t>(300000.0 * u * u * u));
    SCOPED_TRACE("race " + std::to_string(race) + ", offset " +
                 std::to_string(offset.count()) + " us");
    TempDir run;
    CopyAll(original_.path(), run.path());
    const std::string first_log = logs_.Path("first" + std::to_string(race));
    const std::string second_log = logs_.Path("second" + std::to_string(race));

    const pid_t first = Start({run.path(), first_log});
    std::this_thread::sleep_for(offset);  // the stagger under test, not a wait for an event
    const pid_t second = Start({run.path(), second_log});
    const int codes[2] = {Wait(first), Wait(second)};
    const std::string outputs[2] = {ReadFile(first_log), ReadFile(second_log)};

    int packed = 0;
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i == 0 ? "first run" : "second run");
      ASSERT_TRUE(codes[i] == 0 || codes[i] == 1) << codes[i] << "\n" << outputs[i];
      if (codes[i] == 0) {
        ++packed;
        EXPECT_TRUE(Contains(outputs[i], kSuccessLine)) << outputs[i];
      } else {
        EXPECT_FALSE(Contains(outputs[i], kSuccessLine)) << outputs[i];
        EXPECT_TRUE(Contains(outputs[i], kAnotherRunLine)) << outputs[i];
      }
    }
    ASSERT_GE(packed, 1);
    const Files after = ReadAll(run.path());
    // Both packed in turn: the second packed the first one's result, so the backup is that.
    ExpectOneCleanPack(after, packed == 2 ? packed_memo_file : original_memo_file);
    (packed == 2 ? both_packed : one_refused) += 1;
  }
  std::printf("one run refused in %d races, both packed in turn in %d\n", one_refused, both_packed);
  RecordProperty("one_refused", one_refused);
  EXPECT_GE(one_refused, 1);  // the runs did overlap
}

TEST_F(RunLockTest, ClosedStandardDescriptorsGiveACorrectPackAndNoTextInAnyDataFile) {
  struct Case {
    const char* what;
    bool close_input;
    bool close_output;
    bool close_error;
  };
  const Case cases[] = {
      {"memopack >&-", false, true, false},
      {"memopack <&- 2>&-", true, false, true},
      {"memopack <&- >&- 2>&-", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir run;
    CopyAll(original_.path(), run.path());
    Launch launch{run.path(), logs_.Path("closed")};
    launch.close_input = c.close_input;
    launch.close_output = c.close_output;
    launch.close_error = c.close_error;

    EXPECT_EQ(RunToTheEnd(launch), 0);

    const Files after = ReadAll(run.path());
    ExpectOneCleanPack(after, original_files_.at("Q5MEMO.DBT"));
    for (const auto& [name, bytes] : after) {
      EXPECT_FALSE(Contains(bytes, "ZORMEK MEMO")) << name;  // the banner
      EXPECT_FALSE(Contains(bytes, kSuccessLine)) << name;
    }
    if (!c.close_output) {
      EXPECT_TRUE(Contains(ReadFile(launch.output), kSuccessLine));
    }
  }
}

// A small file system mounted read-only over a directory (root only).
class ReadOnlyMount {
 public:
  explicit ReadOnlyMount(const std::string& dir) : dir_(dir) {
    if (::geteuid() != 0) {
      reason_ = "mounting a file system needs root";
    } else if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64m") != 0) {
      reason_ = std::string("tmpfs not mounted: ") + std::strerror(errno);
    } else {
      mounted_ = true;
    }
  }
  ~ReadOnlyMount() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }

  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }

  bool MakeReadOnly() {
    return ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64m") == 0;
  }

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string reason_;
};

TEST_F(RunLockTest, OnReadOnlyMediaNoRunGoesOnWithoutTheLockAndNothingChanges) {
  TempDir run;
  ReadOnlyMount media(run.path());
  if (!media.mounted()) GTEST_SKIP() << media.reason();
  CopyAll(original_.path(), run.path());
  ASSERT_TRUE(media.MakeReadOnly()) << std::strerror(errno);
  const Files before = ReadAll(run.path());

  for (const char* argument : {"", "--restore"}) {
    SCOPED_TRACE(argument);
    const std::string log = logs_.Path("read-only");
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(out, 0);
    std::vector<std::string> arguments;
    if (*argument != '\0') arguments.emplace_back(argument);
    const int code = testing::Wait(testing::StartIn(MEMOPACK_BINARY, run.path(), arguments, out));
    ::close(out);

    const std::string output = ReadFile(log);
    // No lock, so no open of a data file at all: one line naming the lock file, exit code 1.
    EXPECT_EQ(code, 1) << output;
    EXPECT_TRUE(Contains(output, "Q5PACK.LCK cannot be made (error 5): no run without it, "
                                 "nothing changed.")) << output;
    EXPECT_FALSE(Contains(output, "Problem Opening DBF's")) << output;
    EXPECT_EQ(ReadAll(run.path()), before);
  }
}

}  // namespace
}  // namespace memopack

namespace memopack {
namespace {

// The lock file is made once, by whichever run comes first, and every later run must open it
// for writing to take its lock. Made with the data directory's read and write bits and group,
// whatever the file-creation mask of the first run, it can be locked by every user who may pack
// there: a lock file of root's made 0644 would leave every later run of the call-logging
// program's own users without the lock (their runs would end at once: "cannot be opened").
TEST_F(RunLockTest, TheLockFileTakesTheDataDirectorysRightsSoEveryUserWhoMayPackCanLockIt) {
  const bool root = ::geteuid() == 0;
  const struct {
    mode_t mode;
    gid_t group;  // given to the directory when the test runs as root
  } cases[] = {{0777, 0}, {02770, 100}, {0755, 0}, {0750, 100}};
  const mode_t mask = ::umask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode));
    TempDir base;
    const std::string dir = base.Path("data");
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    CopyAll(original_.path(), dir);
    if (root) {
      ASSERT_EQ(::chown(dir.c_str(), 0, c.group), 0);
    }
    ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);
    struct stat directory {};
    ASSERT_EQ(::stat(dir.c_str(), &directory), 0);

    EXPECT_EQ(RunToTheEnd({dir, logs_.Path("rights")}), 0) << ReadFile(logs_.Path("rights"));
    EXPECT_FALSE(Contains(ReadFile(logs_.Path("rights")), "Q5PACK.LCK cannot be"));
    struct stat lock {};
    ASSERT_EQ(::stat((dir + "/" + kLockFile).c_str(), &lock), 0);
    EXPECT_EQ(lock.st_mode & 0777, directory.st_mode & 0666);
    EXPECT_EQ(lock.st_gid, directory.st_gid);
  }
  ::umask(mask);
}

}  // namespace
}  // namespace memopack
