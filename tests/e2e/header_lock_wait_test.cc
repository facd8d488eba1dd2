// The real binary waiting for another program's header lock (bytes 4..7 of a table, held by this
// test process through an open-file-description lock, as a running client of the call-logging
// program would while it reads the header): a SIGINT, SIGTERM, SIGHUP or SIGQUIT ends the wait
// well within 200 ms, the exit code is 1, one line says that nothing was changed and no data file
// is touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "sample_db.h"
#include "support/end_to_end.h"
#include "support/temp_dir.h"

namespace memopack {
namespace {

using testing::TempDir;
using testing::ExitCodeOf;
using testing::Files;
using testing::ReadDataFiles;
using testing::ReadFile;
using Clock = std::chrono::steady_clock;

// The one line of a run stopped before its first change.
constexpr char kStopped[] = "Stopped: nothing was changed.";

// How long a signal may take to end the wait, from its sending to the line of the stopped pass.
constexpr auto kSignalBound = std::chrono::milliseconds(200);

// The binary in `dir`, standard output into `output`, with every stopping signal in its default
// state (a test run under nohup would otherwise hand SIGHUP on ignored).
pid_t Start(const std::string& dir, const std::string& output) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(signal, SIG_DFL);
    const int null = ::open("/dev/null", O_RDWR);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null < 0 || out < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(null, 2);
    ::execl(MEMOPACK_BINARY, MEMOPACK_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// Whether the process has ended; its exit code (or -signal) in *code.
bool Ended(pid_t pid, int* code) {
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) != pid) return false;
  *code = ExitCodeOf(status);
  return true;
}

// Whether the process sits in a sleep (the pause between two tries of a lock).
bool Sleeping(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  in >> number;
  return number == SYS_clock_nanosleep || number == SYS_nanosleep;
}

// Polls until the condition holds or the limit has passed.
template <typename Condition>
bool Within(std::chrono::milliseconds limit, Condition condition) {
  const auto until = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

TEST(HeaderLockWaitTest, ASignalEndsTheWaitForAnotherProgramsHeaderLockWithinTheBound) {
  TempDir original;
  sample::SampleOptions options;
  options.records = 200;
  options.seed = 17;
  sample::SampleSummary summary;
  std::string error;
  ASSERT_TRUE(sample::GenerateSampleDatabase(options, original.path(), summary, false, error))
      << error;
  TempDir logs;

  for (const char* table : {"Q5MAIN.DBF", "Q5MEMO.DBF"}) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
      SCOPED_TRACE(std::string(table) + ", " + strsignal(signal));
      TempDir run;
      for (const auto& entry : std::filesystem::directory_iterator(original.path())) {
        std::filesystem::copy_file(entry.path(), run.Path(entry.path().filename().string()));
      }
      const Files before = ReadDataFiles(run.path());
      // Held as a client holds it while it reads the header: bytes 4..7, by an open of its own.
      const int holder = ::open(run.Path(table).c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(holder, 0);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = 4;
      lock.l_len = 4;
      ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &lock), 0) << std::strerror(errno);

      const std::string output = logs.Path("run");
      const pid_t pid = Start(run.path(), output);
      ASSERT_GT(pid, 0);
      int code = 0;
      // The event: the opening of the files has begun, and the program pauses between tries.
      const bool waiting = Within(std::chrono::seconds(60), [&] {
        return ReadFile(output).find("Please Wait - Opening Files") != std::string::npos &&
               Sleeping(pid);
      });
      const bool ended_early = Ended(pid, &code);
      if (!waiting || ended_early) {
        if (!ended_early) ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(holder);
        FAIL() << "never waited for the lock: " << ReadFile(output);
      }
      // Still waiting a moment later: the lock, not something else, holds it.
      ASSERT_FALSE(Within(std::chrono::milliseconds(50), [&] { return Ended(pid, &code); }));

      // The wait has ended once the run says it stopped; the process then ends on its way out.
      const auto sent = Clock::now();
      ASSERT_EQ(::kill(pid, signal), 0);
      const bool stopped = Within(std::chrono::seconds(30), [&] {
        return ReadFile(output).find(kStopped) != std::string::npos;
      });
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
      const bool ended = Within(std::chrono::seconds(30), [&] { return Ended(pid, &code); });
      const auto exited =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
      if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
      const Files after = ReadDataFiles(run.path());
      ::close(holder);

      ASSERT_TRUE(stopped && ended) << "the signal did not end the wait";
      std::printf("%s, %s: wait ended %lld ms, process %lld ms after the signal\n", table,
                  strsignal(signal), static_cast<long long>(took.count()),
                  static_cast<long long>(exited.count()));
      EXPECT_LE(took, kSignalBound);
      EXPECT_EQ(code, 1) << ReadFile(output);
      const std::string text = ReadFile(output);
      // One line: the run had changed nothing.
      EXPECT_NE(text.find(kStopped), std::string::npos) << text;
      EXPECT_EQ(text.find(kStopped), text.rfind(kStopped)) << text;
      EXPECT_EQ(text.find("Interrupted"), std::string::npos) << text;
      EXPECT_EQ(text.find("Nothing was changed"), std::string::npos) << text;
      EXPECT_EQ(text.find("Success!"), std::string::npos) << text;
      EXPECT_TRUE(after == before);
    }
  }
}

}  // namespace
}  // namespace memopack
