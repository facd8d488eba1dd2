// The real binary killed with SIGKILL part-way through a pack of a generated database, each time
// at a file event (the undo journal appearing, "Temp.DBT" growing past a size, the old memo file
// leaving its name), never after a fixed time. The next run recovers and packs: the tables and
// the memo file are then exactly those of one clean run. A pack that finished before the event
// was seen is accepted as it is.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>
#include <sys/ioctl.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "sample_db.h"
#include "support/end_to_end.h"
#include "support/kill_points.h"
#include "support/temp_dir.h"

namespace memopack {
namespace {

using testing::TempDir;
using testing::CopyAll;
using testing::Files;
using testing::KillAfterOutput;
using testing::KillAt;
using testing::KillMidRun;
using testing::OutputOf;
using testing::Names;
using testing::ReadDataFiles;
using testing::ReadFile;
using testing::RunIn;
using testing::StartIn;
using testing::Wait;
using testing::WriteFile;

// The binary started in `dir`, its standard input and output on /dev/null.
pid_t Start(const std::string& dir) { return StartIn(MEMOPACK_BINARY, dir); }

int RunToTheEnd(const std::string& dir) { return RunIn(MEMOPACK_BINARY, dir); }

int64_t SizeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

bool Exists(const std::string& path) { return SizeOf(path) >= 0; }

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.records = 1500;
    options_.seed = 8;
    options_.marked_percent = 3;
    sample::SampleSummary summary;
    std::string error;
    ASSERT_TRUE(sample::GenerateSampleDatabase(options_, original_.path(), summary, false, error))
        << error;
    ASSERT_TRUE(WriteFile(original_.Path("Q5MEMO.BAK"), std::string(3000, 'B')));
    // One clean run for reference.
    CopyAll(original_.path(), clean_.path());
    ASSERT_EQ(RunToTheEnd(clean_.path()), 0);
    clean_files_ = ReadDataFiles(clean_.path());
    ASSERT_EQ(clean_files_.count("Q5PACK.JNL"), 0u) << Names(clean_files_);
  }

  sample::SampleOptions options_;
  TempDir original_;
  TempDir clean_;
  Files clean_files_;
};

TEST_F(CrashTest, KilledAtAFileEventThenTheNextRunGivesTheCleanResult) {
  const int64_t packed_size = static_cast<int64_t>(clean_files_.at("Q5MEMO.DBT").size());
  struct Point {
    const char* name;
    std::function<bool(const TempDir&)> event;
  };
  const Point points[] = {
      {"the journal draft appears", [](const TempDir& d) { return Exists(d.Path("Q5PACK.NEW")); }},
      {"the journal appears", [](const TempDir& d) { return Exists(d.Path("Q5PACK.JNL")); }},
      {"Temp.DBT a quarter written",
       [&](const TempDir& d) { return SizeOf(d.Path("Temp.DBT")) >= packed_size / 4; }},
      {"Temp.DBT three quarters written",
       [&](const TempDir& d) { return SizeOf(d.Path("Temp.DBT")) >= packed_size * 3 / 4; }},
      {"the older backup moved aside",
       [](const TempDir& d) { return Exists(d.Path("Q5MEMO.B00")); }},
      {"the old memo file left its name",
       [](const TempDir& d) { return !Exists(d.Path("Q5MEMO.DBT")); }},
  };
  int killed = 0;
  for (const Point& point : points) {
    SCOPED_TRACE(point.name);
    TempDir run;
    CopyAll(original_.path(), run.path());
    const pid_t pid = Start(run.path());
    ASSERT_GT(pid, 0);
    if (KillAt(pid, [&] { return point.event(run); })) ++killed;

    const int recovered = RunToTheEnd(run.path());

    EXPECT_EQ(recovered, 0);
    Files after = ReadDataFiles(run.path());
    // The tables and the memo file are the clean run's; the backup is the memo file before this
    // run, or the packed one when the killed run had committed and this one packed again.
    for (const char* name : {"Q5MAIN.DBF", "Q5MEMO.DBF", "Q5MEMO.DBT"}) {
      EXPECT_TRUE(after[name] == clean_files_.at(name)) << name;
    }
    EXPECT_TRUE(after["Q5MEMO.BAK"] == clean_files_.at("Q5MEMO.BAK") ||
                after["Q5MEMO.BAK"] == clean_files_.at("Q5MEMO.DBT"));
    EXPECT_EQ(after.size(), clean_files_.size()) << Names(after);
  }
  RecordProperty("killed", killed);
  std::printf("killed at %d of the points\n", killed);
  EXPECT_GE(killed, 3);  // most points come before the end of a run of this size
}

}  // namespace
}  // namespace memopack

namespace memopack {
namespace {

// The binary started in `dir` with its standard output on the write end `out` of a pipe.
pid_t StartWithOutput(const std::string& dir, int out) {
  return StartIn(MEMOPACK_BINARY, dir, {}, out);
}

// Everything the binary writes to standard output in a run in `dir`.
std::string OutputOfARun(const std::string& dir) {
  return OutputOf([&](int out) { return StartWithOutput(dir, out); });
}

// Killed right after its success line, before its clean-up: the pipe of its standard output
// holds exactly as many bytes as the run writes up to that line, so its next write blocks; the
// kill comes once the pipe is full. The next run finds a committed journal, does only the
// clean-up, and stops: the backup is still the memo file before the pack.
TEST_F(CrashTest, KilledAfterTheSuccessLineTheNextRunOnlyFinishesAndStops) {
  TempDir probe;
  CopyAll(original_.path(), probe.path());
  const std::string output = OutputOfARun(probe.path());
  const std::string success = "Success! ZORMEK3 Memo Fields Packed.\n";
  const size_t through_success = output.find(success);
  ASSERT_NE(through_success, std::string::npos) << output;
  const size_t written = through_success + success.size();

  TempDir run;
  CopyAll(original_.path(), run.path());
  std::string why;
  ASSERT_TRUE(KillAfterOutput(written, [&](int out) { return StartWithOutput(run.path(), out); },
                              &why))
      << why;
  ASSERT_TRUE(Exists(run.Path("Q5PACK.JNL"))) << "killed before its clean-up";

  const std::string next = OutputOfARun(run.path());

  EXPECT_NE(next.find("The last pack had finished"), std::string::npos) << next;
  EXPECT_EQ(next.find("Opening Files"), std::string::npos) << "nothing packed a second time";
  const Files after = ReadDataFiles(run.path());
  EXPECT_EQ(after.size(), clean_files_.size()) << Names(after);
  for (const auto& [name, bytes] : clean_files_) {
    EXPECT_TRUE(after.count(name) != 0 && after.at(name) == bytes) << name;
  }
}

}  // namespace
}  // namespace memopack

namespace memopack {
namespace {

int RunRestoreIn(const std::string& dir) { return RunIn(MEMOPACK_BINARY, dir, {"--restore"}); }

// Killed mid-pass, then another program rewrites the main table's header: the next run refuses
// (exit 3) and touches nothing; --restore puts the database back as before the killed run and
// keeps the main table as it was under Q5MAIN.C00.
TEST_F(CrashTest, KilledThenChangedThenRestorePutsTheDatabaseBack) {
  const int64_t packed_size = static_cast<int64_t>(clean_files_.at("Q5MEMO.DBT").size());
  TempDir run;
  CopyAll(original_.path(), run.path());
  const Files original = ReadDataFiles(run.path());
  ASSERT_TRUE(KillMidRun(
      original_.path(), run.path(), [&] { return Start(run.path()); },
      [&] { return SizeOf(run.Path("Temp.DBT")) >= packed_size / 2; }))
      << "every run ended before half its memo file was written";
  std::string main = ReadFile(run.Path("Q5MAIN.DBF"));
  main[1] = 99;  // the header's date, as another program would rewrite it
  ASSERT_TRUE(WriteFile(run.Path("Q5MAIN.DBF"), main));
  const Files changed = ReadDataFiles(run.path());

  EXPECT_EQ(RunToTheEnd(run.path()), 3);
  EXPECT_TRUE(ReadDataFiles(run.path()) == changed) << "the refused recovery touches nothing";

  EXPECT_EQ(RunRestoreIn(run.path()), 0);

  Files after = ReadDataFiles(run.path());
  EXPECT_TRUE(after["Q5MAIN.C00"] == main);
  EXPECT_EQ(after.count("Q5MEMO.C00"), 1u);
  after.erase("Q5MAIN.C00");
  after.erase("Q5MEMO.C00");
  EXPECT_EQ(after.size(), original.size()) << Names(after);
  EXPECT_TRUE(after == original) << Names(after);
  EXPECT_EQ(RunToTheEnd(run.path()), 0) << "and packs as usual then";
}

}  // namespace
}  // namespace memopack

namespace memopack {
namespace {

// A second process (this test) appends a memo to the old memo file once the run's walk has
// begun. The run's final check finds the memo file longer than it read: it undoes its own work
// and exits 1, with their memo kept and the tables as before. A run that passed its check
// before the append committed (an append after the swap is beyond what the check can see).
TEST(OtherWriterTest, AMemoAppendedDuringThePassIsKeptAndTheRunUndone) {
  sample::SampleOptions options;
  options.records = 20000;
  options.seed = 11;
  options.marked_percent = 10;
  TempDir source;
  sample::SampleSummary summary;
  std::string error;
  ASSERT_TRUE(sample::GenerateSampleDatabase(options, source.path(), summary, false, error))
      << error;
  const Files original = ReadDataFiles(source.path());
  const std::string theirs(512, 'N');
  int undone = 0;
  for (int attempt = 0; attempt < 10 && undone == 0; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    TempDir run;
    CopyAll(source.path(), run.path());
    const pid_t pid = Start(run.path());
    ASSERT_GT(pid, 0);
    bool appended = false;
    int status = 0;
    bool ended = false;
    while (!appended) {
      // The walk has begun: the journal (which read the memo file's size) is there, and the
      // new memo file holds more than its header.
      if (Exists(run.Path("Q5PACK.JNL")) && SizeOf(run.Path("Temp.DBT")) > 513) {
        const int fd = ::open(run.Path("Q5MEMO.DBT").c_str(), O_WRONLY | O_APPEND);
        if (fd >= 0) {
          appended = ::write(fd, theirs.data(), theirs.size()) ==
                     static_cast<ssize_t>(theirs.size());
          ::close(fd);
        }
        break;
      }
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
      std::this_thread::yield();
    }
    const int code = ended ? (WIFEXITED(status) ? WEXITSTATUS(status) : -1) : Wait(pid);
    if (!appended) continue;
    const Files after = ReadDataFiles(run.path());
    if (code == 1) {
      ++undone;
      EXPECT_TRUE(after.at("Q5MEMO.DBT") == original.at("Q5MEMO.DBT") + theirs)
          << "their memo kept";
      EXPECT_TRUE(after.at("Q5MAIN.DBF") == original.at("Q5MAIN.DBF"));
      EXPECT_TRUE(after.at("Q5MEMO.DBF") == original.at("Q5MEMO.DBF"));
      EXPECT_EQ(after.size(), original.size()) << Names(after);
    } else {
      EXPECT_EQ(code, 0);
    }
  }
  EXPECT_GE(undone, 1) << "no append landed during a pass";
}

}  // namespace
}  // namespace memopack

namespace memopack {
namespace {

// The binary started in `from` with the arguments, its standard output and error to `log`.
pid_t StartFrom(const std::string& from, const std::vector<std::string>& arguments,
                const std::string& log) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null < 0 || out < 0 || ::chdir(from.c_str()) != 0) ::_exit(127);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    std::vector<char*> argv{const_cast<char*>(MEMOPACK_BINARY)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(MEMOPACK_BINARY, argv.data());
    ::_exit(127);
  }
  return pid;
}

// Run from another directory with the database's DIR (one with a blank in its name): killed
// mid-pass, then a change. The refused recovery's line names the command to type where the user
// is, DIR included and quoted for the shell, and that very command restores the database; the
// run lock stays in DIR and nothing lands where the command was typed.
TEST_F(CrashTest, FromAnotherDirectoryTheLineNamesTheCommandWithItsDirectory) {
  const int64_t packed_size = static_cast<int64_t>(clean_files_.at("Q5MEMO.DBT").size());
  TempDir base;
  TempDir here;
  TempDir logs;
  const std::string dir = base.Path("call data");
  ASSERT_TRUE(std::filesystem::create_directory(dir));
  CopyAll(original_.path(), dir);
  const Files original = ReadDataFiles(dir);
  const std::string log = logs.Path("out");
  ASSERT_TRUE(KillMidRun(
      original_.path(), dir, [&] { return StartFrom(here.path(), {dir}, log); },
      [&] { return SizeOf(dir + "/Temp.DBT") >= packed_size / 2; }))
      << "every run ended before half its memo file was written";
  std::string main = ReadFile(dir + "/Q5MAIN.DBF");
  main[1] = 99;  // the header's date, as another program would rewrite it
  ASSERT_TRUE(WriteFile(dir + "/Q5MAIN.DBF", main));

  EXPECT_EQ(Wait(StartFrom(here.path(), {dir}, log)), 3);
  const std::string refused = ReadFile(log);
  const std::string restore = "memopack --restore '" + dir + "'";
  EXPECT_NE(refused.find("Run " + restore + " (tables kept as .C00)."), std::string::npos)
      << refused;
  EXPECT_TRUE(std::filesystem::is_empty(here.path())) << "the lock file lands in DIR";

  EXPECT_EQ(Wait(StartFrom(here.path(), {"--restore", dir}, log)), 0) << ReadFile(log);
  Files after = ReadDataFiles(dir);
  EXPECT_TRUE(after["Q5MAIN.C00"] == main);
  after.erase("Q5MAIN.C00");
  after.erase("Q5MEMO.C00");
  EXPECT_TRUE(after == original) << Names(after);
  EXPECT_TRUE(std::filesystem::is_empty(here.path()));
}

}  // namespace
}  // namespace memopack
