// memopack --check with the real binary on real files: on generated databases its figures are
// what a real pack of the same directory then does; it writes nothing (every file's bytes and
// modification time, and the directory's listing and its own modification time, stay as they
// were), also in a directory it may not write and on a file system mounted read-only; a pack
// holding the run lock in another process gets exit code 1 at once; and a journal left by a
// killed pack is reported with what the next run does with it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>

#include "sample_db.h"
#include "support/dbase_bytes.h"
#include "support/end_to_end.h"
#include "support/temp_dir.h"

namespace memopack {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// What the check must leave as it was: each entry's bytes, size, mode and modification time,
// and the directory's own modification time (any entry made and removed again changes it).
struct Entry {
  std::string bytes;
  mode_t mode = 0;
  int64_t mtime_ns = 0;
  bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

int64_t MtimeNs(const struct stat& info) {
  return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

Snapshot Take(const std::string& dir) {
  Snapshot all;
  struct stat info {};
  if (::stat(dir.c_str(), &info) == 0) all["."] = Entry{"", info.st_mode, MtimeNs(info)};
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string path = entry.path().string();
    ::lstat(path.c_str(), &info);
    all[entry.path().filename().string()] = Entry{ReadFile(path), info.st_mode, MtimeNs(info)};
  }
  return all;
}

std::string Names(const Snapshot& files) {
  std::string out;
  for (const auto& [name, entry] : files) out += name + " ";
  return out;
}

void CopyAll(const std::string& from, const std::string& to) {
  for (const auto& entry : std::filesystem::directory_iterator(from)) {
    std::filesystem::copy_file(entry.path(), to + "/" + entry.path().filename().string());
  }
}

struct Outcome {
  int exit_code = -1;
  std::string out;
};

// The binary with `option` (empty for a pack) on `dir`, standard output into a file outside it;
// waited for at most `limit` (killed after that: -SIGKILL).
Outcome RunBinary(const std::string& option, const std::string& dir, const std::string& output,
                  std::chrono::seconds limit = std::chrono::seconds(120)) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null < 0 || out < 0) ::_exit(127);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(null, 2);
    if (option.empty()) {
      ::execl(MEMOPACK_BINARY, MEMOPACK_BINARY, dir.c_str(), static_cast<char*>(nullptr));
    } else {
      ::execl(MEMOPACK_BINARY, MEMOPACK_BINARY, option.c_str(), dir.c_str(),
              static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  Outcome outcome;
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  outcome.out = ReadFile(output);
  return outcome;
}

int64_t Grouped(const std::string& text) {
  std::string digits;
  for (const char c : text) {
    if (c != ' ') digits += c;
  }
  return std::stoll(digits);
}

// The figures the check gives for a pack that would succeed.
struct Figures {
  int64_t removed = -1;
  int64_t kept = -1;
  int64_t memo_after = -1;
};

Figures Parse(const std::string& out) {
  Figures f;
  std::smatch m;
  if (std::regex_search(out, m,
                        std::regex("A pack removes ([0-9 ]+) records? from both tables "
                                   "and keeps ([0-9 ]+),"))) {
    f.removed = Grouped(m[1]);
    f.kept = Grouped(m[2]);
  }
  if (std::regex_search(out, m, std::regex("Q5MEMO.DBT: [0-9 ]+ bytes now, ([0-9 ]+) after"))) {
    f.memo_after = Grouped(m[1]);
  }
  return f;
}

int32_t HeaderCount(const std::string& path) {
  const std::string bytes = ReadFile(path);
  if (bytes.size() < 8) return -1;
  uint32_t count = 0;
  for (int i = 0; i < 4; ++i) {
    count |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[4 + i])) << (8 * i);
  }
  return static_cast<int32_t>(count);
}

int64_t SizeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class CheckCommandTest : public ::testing::Test {
 protected:
  static void Generate(const sample::SampleOptions& options, const std::string& dir) {
    sample::SampleSummary summary;
    std::string error;
    ASSERT_TRUE(sample::GenerateSampleDatabase(options, dir, summary, false, error)) << error;
  }

  TempDir logs_;  // standard output of the runs, outside every data directory
};

TEST_F(CheckCommandTest, OnSampleDatabasesTheFiguresAreWhatThePackThenDoes) {
  struct Case {
    const char* what;
    sample::SampleOptions options;
    const char* stop = nullptr;  // the code line a pack stops with, if it does
  };
  const auto with = [](auto change) {
    sample::SampleOptions options;
    options.records = 300;
    options.seed = 11;
    change(options);
    return options;
  };
  const Case cases[] = {
      {"as generated", with([](auto&) {})},
      {"memos out of record order", with([](auto& o) {
         o.reopened_percent = 30;
         o.stale_versions = 3;
       })},
      {"marked records at the front", with([](auto& o) {
         o.clustered = true;
         o.marked_percent = 50;
       })},
      {"double terminators, leftover gaps", with([](auto& o) {
         o.terminator = sample::Terminator::kDouble;
         o.gap_fill = sample::GapFill::kLeftover;
       })},
      {"mixed terminators", with([](auto& o) { o.terminator = sample::Terminator::kMixed; })},
      {"lower-case file names", with([](auto& o) { o.lowercase_file_names = true; })},
      {"lower-case field names", with([](auto& o) { o.lowercase_field_names = true; }),
       "Error #515."},
      {"nothing marked", with([](auto& o) { o.marked_percent = 0; })},
      {"everything marked", with([](auto& o) { o.marked_percent = 100; })},
      {"empty tables", with([](auto& o) { o.records = 0; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Generate(c.options, dir.path());
    const Snapshot before = Take(dir.path());

    const Outcome check = RunBinary("--check", dir.path(), logs_.Path("check"));
    EXPECT_TRUE(Take(dir.path()) == before) << Names(Take(dir.path()));
    const Outcome pack = RunBinary("", dir.path(), logs_.Path("pack"));
    if (c.stop != nullptr) {
      EXPECT_EQ(check.exit_code, 1) << check.out;
      EXPECT_TRUE(Contains(check.out, std::string("with the box ") + c.stop)) << check.out;
      EXPECT_EQ(pack.exit_code, 1) << pack.out;
      EXPECT_TRUE(Contains(pack.out, c.stop)) << pack.out;
      continue;
    }
    EXPECT_EQ(check.exit_code, 0) << check.out;
    EXPECT_TRUE(Contains(check.out, "A pack would succeed.")) << check.out;
    const Figures f = Parse(check.out);
    ASSERT_EQ(pack.exit_code, 0) << pack.out;
    const std::string memo_table = sample::MemoTableName(c.options);
    const std::string memo_file = sample::MemoFileName(c.options);
    EXPECT_EQ(f.kept, HeaderCount(dir.Path(memo_table))) << check.out;
    EXPECT_EQ(f.kept, HeaderCount(dir.Path(sample::MainTableName(c.options))));
    EXPECT_EQ(f.removed, static_cast<int64_t>(c.options.records) - f.kept);
    EXPECT_EQ(f.memo_after, SizeOf(dir.Path(memo_file))) << check.out;
  }
}

// A shape the pack refuses: the check names the code and the box, and the pack then stops with
// them; neither leaves a data file changed.
TEST_F(CheckCommandTest, AMarkedRecordPastTheMainTablesEndIsTheStopOfBoth) {
  sample::SampleOptions options;
  options.records = 60;
  options.marked_percent = 0;
  TempDir dir;
  Generate(options, dir.path());
  // The main table cut to 50 records, and memo-table record 55 marked.
  using testing::GetShort;
  const testing::Bytes main = testing::BytesOf(ReadFile(dir.Path("Q5MAIN.DBF")));
  testing::Bytes memo = testing::BytesOf(ReadFile(dir.Path("Q5MEMO.DBF")));
  testing::Bytes cut(main.begin(), main.begin() + GetShort(main, 8) + 50 * GetShort(main, 10));
  cut.push_back(0x1A);
  testing::PutLong(cut, 4, 50);
  ASSERT_TRUE(WriteFile(dir.Path("Q5MAIN.DBF"), cut));
  memo[GetShort(memo, 8) + 54 * GetShort(memo, 10)] = '*';
  ASSERT_TRUE(WriteFile(dir.Path("Q5MEMO.DBF"), memo));
  const Snapshot before = Take(dir.path());

  const Outcome check = RunBinary("--check", dir.path(), logs_.Path("check"));
  EXPECT_EQ(check.exit_code, 1) << check.out;
  EXPECT_TRUE(Contains(check.out,
                       "A pack would stop at record 55 with the box Error #526. "
                       "\" Record marked but not removed! \":"))
      << check.out;
  EXPECT_TRUE(
      Contains(check.out, "Tables out of step: Q5MAIN.DBF counts 50 records, Q5MEMO.DBF 60."))
      << check.out;
  EXPECT_TRUE(Take(dir.path()) == before);

  const Outcome pack = RunBinary("", dir.path(), logs_.Path("pack"));
  EXPECT_EQ(pack.exit_code, 1) << pack.out;
  EXPECT_TRUE(Contains(pack.out, "Error #526.")) << pack.out;
  EXPECT_TRUE(Contains(pack.out, "Record marked but not removed!")) << pack.out;
  // The cause line under the box is the one the check gives.
  const std::string cause = "Q5MAIN.DBF: a marked record lies past the end of the table";
  EXPECT_TRUE(Contains(pack.out, cause)) << pack.out;
  EXPECT_TRUE(Contains(check.out, cause + "\n")) << check.out;
  for (const char* name : {"Q5MAIN.DBF", "Q5MEMO.DBF", "Q5MEMO.DBT"}) {
    EXPECT_TRUE(ReadFile(dir.Path(name)) == before.at(name).bytes) << name;
  }
}

// Where nothing may be written: a directory without write permission (and files without it), and
// a file system mounted read-only. The check opens everything for reading only, so it runs as in
// a writable directory and gives the same lines.
TEST_F(CheckCommandTest, WhereNothingMayBeWrittenItChecksAsAnywhere) {
  sample::SampleOptions options;
  options.records = 200;
  TempDir original;
  Generate(options, original.path());
  const Outcome reference = RunBinary("--check", original.path(), logs_.Path("reference"));
  ASSERT_EQ(reference.exit_code, 0) << reference.out;

  {
    SCOPED_TRACE("chmod 0555 directory, 0444 files");
    TempDir dir;
    CopyAll(original.path(), dir.path());
    for (const char* name : {"Q5MAIN.DBF", "Q5MEMO.DBF", "Q5MEMO.DBT"}) {
      ASSERT_EQ(::chmod(dir.Path(name).c_str(), 0444), 0);
    }
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    const Snapshot before = Take(dir.path());
    const Outcome check = RunBinary("--check", dir.path(), logs_.Path("chmod"));
    const Snapshot after = Take(dir.path());
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(check.exit_code, 0) << check.out;
    EXPECT_EQ(check.out, reference.out);
    EXPECT_TRUE(after == before) << Names(after);
  }
  {
    SCOPED_TRACE("read-only tmpfs");
    TempDir dir;
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
    if (::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=64m") != 0) {
      GTEST_SKIP() << "tmpfs not mounted: " << std::strerror(errno);
    }
    CopyAll(original.path(), dir.path());
    const bool read_only =
        ::mount("tmpfs", dir.path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64m") == 0;
    const Snapshot before = Take(dir.path());
    const Outcome check = RunBinary("--check", dir.path(), logs_.Path("tmpfs"));
    const Snapshot after = Take(dir.path());
    ::umount2(dir.path().c_str(), MNT_DETACH);
    ASSERT_TRUE(read_only) << std::strerror(errno);
    EXPECT_EQ(check.exit_code, 0) << check.out;
    EXPECT_EQ(check.out, reference.out);
    EXPECT_TRUE(after == before) << Names(after);
  }
}

// A pack in another process holds the run lock: the check says so and ends with 1 at once,
// without waiting for the lock and without reading the data files; both kinds of lock are seen.
TEST_F(CheckCommandTest, APackHoldingTheRunLockEndsTheCheckAtOnceWithOne) {
  sample::SampleOptions options;
  options.records = 50;
  TempDir dir;
  Generate(options, dir.path());
  for (const int command : {F_OFD_SETLK, F_SETLK}) {
    SCOPED_TRACE(command == F_OFD_SETLK ? "open-file-description lock" : "classic record lock");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    int release[2];
    ASSERT_EQ(::pipe(release), 0);
    const std::string lock_file = dir.Path("Q5PACK.LCK");
    const pid_t holder = ::fork();
    if (holder == 0) {
      // As a live pack holds it: the lock file open, locked for writing.
      const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT, 0644);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_len = 1;
      const char answer = fd >= 0 && ::fcntl(fd, command, &lock) == 0 ? 'y' : 'n';
      static_cast<void>(::write(ready[1], &answer, 1));
      char done = 0;
      static_cast<void>(::read(release[0], &done, 1));
      ::_exit(0);
    }
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    const Snapshot before = Take(dir.path());

    const auto start = std::chrono::steady_clock::now();
    const Outcome check =
        RunBinary("--check", dir.path(), logs_.Path("held"), std::chrono::seconds(60));
    const auto took = std::chrono::steady_clock::now() - start;
    const Snapshot after = Take(dir.path());
    static_cast<void>(::write(release[1], "x", 1));
    ::waitpid(holder, nullptr, 0);
    for (const int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);

    EXPECT_EQ(check.exit_code, 1) << check.out;
    EXPECT_EQ(check.out,
              "A pack is running in this directory (Q5PACK.LCK is locked): nothing checked.\n");
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_TRUE(after == before) << Names(after);

    // Released, the same directory checks as usual.
    const Outcome free = RunBinary("--check", dir.path(), logs_.Path("free"));
    EXPECT_EQ(free.exit_code, 0) << free.out;
  }
}

// A pack killed part-way leaves its journal: the check says that the next run first undoes it and
// speaks of the files as the undo leaves them, writes nothing (the journal and the half-done
// files stay as they are), and that run then packs.
TEST_F(CheckCommandTest, AJournalLeftByAKilledPackIsReportedWithWhatTheNextRunDoes) {
  sample::SampleOptions options;
  options.records = 3000;
  options.seed = 5;
  TempDir dir;
  Generate(options, dir.path());
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(127);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::execl(MEMOPACK_BINARY, MEMOPACK_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  bool killed = false;
  for (;;) {
    if (SizeOf(dir.Path("Q5PACK.JNL")) > 0 && SizeOf(dir.Path("Temp.DBT")) > 4096) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      killed = true;
      break;
    }
    if (::waitpid(pid, nullptr, WNOHANG) == pid) break;
    std::this_thread::yield();
  }
  if (!killed) GTEST_SKIP() << "the pack ended before it could be killed part-way";
  const Snapshot before = Take(dir.path());

  const Outcome check = RunBinary("--check", dir.path(), logs_.Path("check"));
  EXPECT_TRUE(Take(dir.path()) == before) << Names(Take(dir.path()));
  EXPECT_TRUE(Contains(check.out,
                       "Q5PACK.JNL: an interrupted pack; the next run first undoes "
                       "it, then packs."))
      << check.out;
  EXPECT_TRUE(Contains(check.out, "The figures below are of the files as that undo leaves them."))
      << check.out;
  // The undo deletes the run's work memo file: the pack after it finds none.
  EXPECT_FALSE(Contains(check.out, "Temp.DBT of an earlier run")) << check.out;

  const Outcome next = RunBinary("", dir.path(), logs_.Path("next"));
  EXPECT_EQ(next.exit_code, 0) << next.out;
  EXPECT_TRUE(Contains(next.out, "An interrupted pack was undone")) << next.out;
}

}  // namespace
}  // namespace memopack
