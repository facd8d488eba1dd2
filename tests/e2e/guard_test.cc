// No run unguarded, with the real binary: without the run lock no pack, recovery or --restore
// runs; no name of the run's own is reached through a link that another user planted; a data
// file's link is followed only when it is the directory owner's; a pipe in a data file's place
// ends the pack and the check at once; and a file under the journal's name that is no journal
// of ours is left alone unless something says a run was interrupted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "sample_db.h"
#include "support/end_to_end.h"
#include "support/temp_dir.h"

namespace memopack {
namespace {

using testing::ExitCodeOf;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr uid_t kNobody = 65534;
constexpr uid_t kThirdUser = 12345;  // neither the running user nor the directory's owner

// What stands under one name, compared whole: kind, bits, owner, and the bytes of a regular
// file or the target of a link.
struct Entry {
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  std::string content;
  friend bool operator==(const Entry&, const Entry&) = default;
};
using Snapshot = std::map<std::string, Entry>;

// The entry itself (a link is not followed; a pipe is never opened); a missing one is absent.
bool Look(const std::string& path, Entry* entry) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return false;
  entry->mode = status.st_mode;
  entry->owner = status.st_uid;
  entry->group = status.st_gid;
  if (S_ISREG(status.st_mode)) entry->content = ReadFile(path);
  if (S_ISLNK(status.st_mode)) {
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    entry->content = n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
  }
  return true;
}

Snapshot Take(const std::string& dir) {
  Snapshot snapshot;
  for (const auto& item : std::filesystem::directory_iterator(dir)) {
    Entry entry;
    if (Look(item.path().string(), &entry)) snapshot[item.path().filename().string()] = entry;
  }
  return snapshot;
}

std::string Listed(const Snapshot& snapshot) {
  std::string text;
  for (const auto& [name, entry] : snapshot) {
    text += name + "(" + std::to_string(entry.mode) + "," + std::to_string(entry.content.size()) +
            ") ";
  }
  return text;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct Ended {
  int code = -1000;  // -1000: still running at the limit, killed
  std::chrono::milliseconds took{0};
  std::string output;  // standard output and standard error
};

// memopack with the arguments (the last one DIR), standard output and error into `log`, as
// `user` through setpriv when given.
pid_t Start(const std::vector<std::string>& arguments, const std::string& log, uid_t user = 0) {
  std::vector<std::string> words;
  if (user != 0) {
    words = {"/usr/bin/setpriv", "--reuid=" + std::to_string(user),
             "--regid=" + std::to_string(user), "--clear-groups"};
  }
  words.emplace_back(MEMOPACK_BINARY);
  words.insert(words.end(), arguments.begin(), arguments.end());
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDONLY);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null < 0 || out < 0) ::_exit(127);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// Waits for the end (the event), at most `limit`: a run still going then is killed.
Ended Finish(pid_t pid, const std::string& log, std::chrono::seconds limit,
             std::chrono::steady_clock::time_point started) {
  Ended ended;
  const auto deadline = started + limit;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      ended.code = ExitCodeOf(status);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ended.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  ended.output = ReadFile(log);
  return ended;
}

Ended RunToTheEnd(const std::vector<std::string>& arguments, const std::string& log, uid_t user = 0) {
  const auto started = std::chrono::steady_clock::now();
  return Finish(Start(arguments, log, user), log, std::chrono::seconds(120), started);
}

class GuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(base_.path().c_str(), 0755);  // so that another user reaches the directories in it
    sample::SampleOptions options;
    options.records = 300;
    options.seed = 29;
    sample::SampleSummary summary;
    std::string error;
    ASSERT_TRUE(sample::GenerateSampleDatabase(options, original_.path(), summary, false, error))
        << error;
  }

  // A fresh data directory with the sample database and an empty lock file, as a directory
  // packed once before holds it (so that a run that writes nothing leaves it exactly so).
  std::string NewDirectory(const std::string& name, bool with_lock_file = true) {
    const std::string dir = base_.Path(name);
    std::filesystem::create_directory(dir);
    testing::CopyAll(original_.path(), dir);
    if (with_lock_file) {
      EXPECT_TRUE(WriteFile(dir + "/Q5PACK.LCK", std::string()));
    }
    return dir;
  }

  // Everything in the directory, and every file of it, given to `user`; the directory 0777 when
  // `open_to_all`.
  static void GiveTo(const std::string& dir, uid_t user, bool open_to_all) {
    ASSERT_EQ(::chown(dir.c_str(), user, user), 0);
    ASSERT_EQ(::chmod(dir.c_str(), open_to_all ? 0777 : 0755), 0);
    for (const auto& item : std::filesystem::directory_iterator(dir)) {
      ASSERT_EQ(::lchown(item.path().c_str(), user, user), 0);
    }
  }

  std::string Log(const std::string& name) const { return logs_.Path(name); }

  TempDir base_;
  TempDir original_;
  TempDir logs_;
};

// What stands where the lock file belongs, made in `dir`; `outside` holds a link's target.
enum class LockBlocker { kDirectory, kLink, kPipe, kNotWritable };

void PlaceLockBlocker(LockBlocker blocker, const std::string& dir, const std::string& outside) {
  const std::string lock = dir + "/Q5PACK.LCK";
  std::filesystem::remove(lock);
  switch (blocker) {
    case LockBlocker::kDirectory: ASSERT_EQ(::mkdir(lock.c_str(), 0755), 0); break;
    case LockBlocker::kLink: ASSERT_EQ(::symlink(outside.c_str(), lock.c_str()), 0); break;
    case LockBlocker::kPipe: ASSERT_EQ(::mkfifo(lock.c_str(), 0666), 0); break;
    case LockBlocker::kNotWritable:
      ASSERT_TRUE(WriteFile(lock, std::string()));
      ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);  // root's: the runs of nobody cannot write it
      break;
  }
}

TEST_F(GuardTest, WithoutTheRunLockNoPackRecoveryOrRestoreRunsAndNothingChanges) {
  const bool root = ::geteuid() == 0;
  const struct {
    const char* what;
    LockBlocker blocker;
  } blockers[] = {
      {"a directory", LockBlocker::kDirectory},
      {"a link", LockBlocker::kLink},
      {"a pipe", LockBlocker::kPipe},
      {"a lock file the running user cannot write", LockBlocker::kNotWritable},
  };
  const struct {
    const char* what;
    bool interrupted;  // a journal and a work file of an interrupted run stand beside
    const char* argument;
  } runs[] = {
      {"a pack", false, nullptr},
      {"a recovery", true, nullptr},
      {"--restore", true, "--restore"},
  };
  const std::string outside = base_.Path("outside-target");
  ASSERT_TRUE(WriteFile(outside, std::string("not a lock file")));
  Entry outside_before;
  ASSERT_TRUE(Look(outside, &outside_before));
  int case_number = 0;
  for (const auto& blocker : blockers) {
    for (const auto& run : runs) {
      SCOPED_TRACE(std::string(blocker.what) + ", " + run.what);
      const bool as_nobody = blocker.blocker == LockBlocker::kNotWritable;
      if (as_nobody && !root) {
        std::printf("skipped: %s needs root (setpriv to nobody)\n", blocker.what);
        continue;
      }
      const std::string dir = NewDirectory("lock" + std::to_string(case_number++));
      if (run.interrupted) {
        // The journal of a run that was killed, cut short: a recovery refuses it with 552.
        ASSERT_TRUE(WriteFile(dir + "/Q5PACK.JNL", std::string("Q5PKJNL\x1A", 8) + "cut short"));
        ASSERT_TRUE(WriteFile(dir + "/Temp.DBT", std::string(513, '\0')));
      }
      PlaceLockBlocker(blocker.blocker, dir, outside);
      if (as_nobody) {
        GiveTo(dir, kNobody, false);
        ASSERT_EQ(::chown((dir + "/Q5PACK.LCK").c_str(), 0, 0), 0);
      }
      const Snapshot before = Take(dir);

      std::vector<std::string> arguments;
      if (run.argument != nullptr) arguments.emplace_back(run.argument);
      arguments.push_back(dir);
      const Ended ended = RunToTheEnd(arguments, Log("lock"), as_nobody ? kNobody : 0);

      EXPECT_EQ(ended.code, 1) << ended.output;
      EXPECT_TRUE(Contains(ended.output, "Q5PACK.LCK ")) << ended.output;
      EXPECT_TRUE(Contains(ended.output, "no run without it, nothing changed.")) << ended.output;
      EXPECT_FALSE(Contains(ended.output, "Error #")) << ended.output;
      const Snapshot after = Take(dir);
      EXPECT_TRUE(after == before) << Listed(before) << "\n" << Listed(after);
      Entry outside_after;
      ASSERT_TRUE(Look(outside, &outside_after));
      EXPECT_TRUE(outside_after == outside_before);
    }
  }
}

TEST_F(GuardTest, WithADirectoryForTheLockTwoRunsStartedCloseTogetherBothEndWithOne) {
  const std::string dir = NewDirectory("two");
  PlaceLockBlocker(LockBlocker::kDirectory, dir, "");
  const Snapshot before = Take(dir);

  const auto first_started = std::chrono::steady_clock::now();
  const pid_t first = Start({dir}, Log("first"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the stagger under test
  const auto second_started = std::chrono::steady_clock::now();
  const pid_t second = Start({dir}, Log("second"));
  const Ended ended[2] = {
      Finish(first, Log("first"), std::chrono::seconds(120), first_started),
      Finish(second, Log("second"), std::chrono::seconds(120), second_started)};

  for (const Ended& run : ended) {
    EXPECT_EQ(run.code, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, "Q5PACK.LCK is a directory: no run without it, nothing "
                                     "changed.")) << run.output;
  }
  EXPECT_TRUE(Take(dir) == before);
}

// The names of the run's own, each replaced by a link that the owner of the directory planted.
TEST_F(GuardTest, LinksPlantedInTheirOwnDirectoryByAnotherUserReachNothingOutsideIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting links as another user needs root";
  const std::string outside = base_.Path("root-only");
  ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
  const char* own_names[] = {"Q5PACK.LCK", "Q5PACK.JNL", "Q5PACK.NEW", "Temp.DBT",
                             "Q5MEMO.BAK", "Q5MEMO.B00"};
  int case_number = 0;
  for (const char* name : own_names) {
    for (const bool target_exists : {false, true}) {
      SCOPED_TRACE(std::string(name) + (target_exists ? ", to a file" : ", to nothing"));
      const std::string target =
          outside + "/planted" + std::to_string(case_number);
      if (target_exists) {
        ASSERT_TRUE(WriteFile(target, std::string("root's own bytes")));
        ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
      }
      const std::string dir = NewDirectory("links" + std::to_string(case_number++));
      std::filesystem::remove(dir + "/" + name);
      ASSERT_EQ(::symlink(target.c_str(), (dir + "/" + name).c_str()), 0);
      GiveTo(dir, kNobody, false);  // the link too: nobody planted it in nobody's directory
      const Snapshot before = Take(dir);
      const Snapshot outside_before = Take(outside);
      Entry target_before;
      const bool existed = Look(target, &target_before);

      const Ended ended = RunToTheEnd({dir}, Log("links"));

      EXPECT_EQ(ended.code, 1) << ended.output;
      EXPECT_TRUE(Contains(ended.output, name)) << ended.output;
      EXPECT_TRUE(Take(dir) == before) << ended.output;
      Entry target_after;
      EXPECT_EQ(Look(target, &target_after), existed);
      if (existed) {
        EXPECT_TRUE(target_after == target_before);
      }
      EXPECT_TRUE(Take(outside) == outside_before) << "nothing appears or changes outside";
    }
  }
}

TEST_F(GuardTest, ADataFileLinkIsFollowedOnlyWhenTheDirectoryOwnerMadeIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "links of other users need root";
  const struct {
    const char* what;
    uid_t link_owner;
    bool packs;
  } cases[] = {
      {"a link of a user who is neither the runner nor the directory's owner", kThirdUser, false},
      {"a link of the directory's owner", kNobody, true},
  };
  int case_number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The table that the link names, in a directory of its own (root's).
    const std::string elsewhere = base_.Path("elsewhere" + std::to_string(case_number));
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
    const std::string table = elsewhere + "/Q5MAIN.DBF";
    const std::string dir = NewDirectory("datalink" + std::to_string(case_number++));
    std::filesystem::rename(dir + "/Q5MAIN.DBF", table);
    Entry table_before;
    ASSERT_TRUE(Look(table, &table_before));
    ASSERT_EQ(::symlink(table.c_str(), (dir + "/Q5MAIN.DBF").c_str()), 0);
    GiveTo(dir, kNobody, true);
    ASSERT_EQ(::lchown((dir + "/Q5MAIN.DBF").c_str(), c.link_owner, c.link_owner), 0);
    const Snapshot before = Take(dir);

    const Ended ended = RunToTheEnd({dir}, Log("datalink"));

    Entry table_after;
    ASSERT_TRUE(Look(table, &table_after));
    if (c.packs) {
      EXPECT_EQ(ended.code, 0) << ended.output;
      EXPECT_NE(table_after.content, table_before.content) << "packed through the link";
      Entry link;
      ASSERT_TRUE(Look(dir + "/Q5MAIN.DBF", &link));
      EXPECT_TRUE(S_ISLNK(link.mode));
    } else {
      EXPECT_EQ(ended.code, 1) << ended.output;
      EXPECT_TRUE(Contains(ended.output, "Q5MAIN.DBF: a link not followed")) << ended.output;
      EXPECT_TRUE(table_after == table_before);
      EXPECT_TRUE(Take(dir) == before);
    }
  }
}

TEST_F(GuardTest, APipeInThePlaceOfADataFileEndsThePackAndTheCheckAtOnce) {
  int case_number = 0;
  for (const char* name : {"Q5MAIN.DBF", "Q5MEMO.DBF", "Q5MEMO.DBT"}) {
    for (const char* argument : {"", "--check"}) {
      SCOPED_TRACE(std::string(name) + " " + argument);
      const std::string dir = NewDirectory("pipe" + std::to_string(case_number++));
      std::filesystem::remove(dir + "/" + name);
      ASSERT_EQ(::mkfifo((dir + "/" + name).c_str(), 0666), 0);
      const Snapshot before = Take(dir);
      std::vector<std::string> arguments;
      if (*argument != '\0') arguments.emplace_back(argument);
      arguments.push_back(dir);

      const auto started = std::chrono::steady_clock::now();
      // An open that waited for a writer would never end: the limit is far above "at once".
      const Ended ended = Finish(Start(arguments, Log("pipe")), Log("pipe"),
                                 std::chrono::seconds(30), started);

      EXPECT_EQ(ended.code, 1) << ended.output;
      EXPECT_LT(ended.took.count(), 10000) << "the open must not wait";
      EXPECT_TRUE(Contains(ended.output, std::string(name) + ": not a regular file"))
          << ended.output;
      EXPECT_TRUE(Take(dir) == before);
    }
  }
}

TEST_F(GuardTest, AJournalThatIsNotOursIsLeftAloneUnlessARunWasInterrupted) {
  const struct {
    const char* what;
    int kind;  // 0 a directory, 1 random bytes, 2 an empty file
  } journals[] = {{"a directory", 0}, {"random bytes", 1}, {"an empty file", 2}};
  int case_number = 0;
  for (const auto& journal : journals) {
    for (const bool trace : {false, true}) {
      for (const char* argument : {"", "--restore"}) {
        SCOPED_TRACE(std::string(journal.what) + (trace ? ", a Temp.DBT beside it, " : ", ") +
                     argument);
        const std::string dir = NewDirectory("journal" + std::to_string(case_number++));
        const std::string path = dir + "/Q5PACK.JNL";
        if (journal.kind == 0) {
          ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        }
        if (journal.kind == 1) {
          std::string bytes;
          uint32_t state = 2029u + static_cast<uint32_t>(case_number);
          for (int i = 0; i < 4096; ++i) {
            state = state * 1664525u + 1013904223u;
            bytes.push_back(static_cast<char>(state >> 24));
          }
          ASSERT_TRUE(WriteFile(path, bytes));
        }
        if (journal.kind == 2) {
          ASSERT_TRUE(WriteFile(path, std::string()));
        }
        if (trace) {
          ASSERT_TRUE(WriteFile(dir + "/Temp.DBT", std::string(513, '\0')));
        }
        const Snapshot before = Take(dir);
        std::vector<std::string> arguments;
        if (*argument != '\0') arguments.emplace_back(argument);
        arguments.push_back(dir);

        const Ended ended = RunToTheEnd(arguments, Log("journal"));

        EXPECT_TRUE(Take(dir) == before) << ended.output;
        if (!trace) {
          EXPECT_EQ(ended.code, 1) << ended.output;
          EXPECT_TRUE(Contains(ended.output, "Q5PACK.JNL is not a journal of memopack: nothing "
                                             "changed. Move it out of the way."))
              << ended.output;
          EXPECT_FALSE(Contains(ended.output, "again")) << ended.output;
          EXPECT_FALSE(Contains(ended.output, "Error #")) << ended.output;
        } else {
          EXPECT_EQ(ended.code, 3) << ended.output;
          if (*argument == '\0') {
            EXPECT_TRUE(Contains(ended.output, "Error #552.")) << ended.output;
          }
          EXPECT_FALSE(Contains(ended.output, "not a journal of memopack")) << ended.output;
        }
      }
    }
  }
}

}  // namespace
}  // namespace memopack
