/*
 * Checks that closed standard descriptors are filled with /dev/null and open ones are left alone.
 * Each case closes or replaces descriptors 0 to 2 in a forked child, so the test program keeps its
 * own. The child reports only through its exit code, which InChild hands back to the parent for
 * the comparison with 0.
 */
#include "platform/descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace memopack::platform {
namespace {

// Each check runs in a child process, whose descriptors the test may close.
int InChild(void (*body)()) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  // A signal can interrupt the wait before the child has ended, so EINTR means wait again.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Adding 128 keeps a child killed by a signal apart from the exit codes 1 to 4.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Compares device numbers, as an open descriptor carries no path to compare.
bool IsDevNull(int fd) {
  struct stat null_info {};
  struct stat info {};
  return ::stat("/dev/null", &null_info) == 0 && ::fstat(fd, &info) == 0 &&
         S_ISCHR(info.st_mode) && info.st_rdev == null_info.st_rdev;
}

TEST(OpenClosedStandardDescriptorsTest, EveryClosedOneIsOpenedOnDevNull) {
  struct Case {
    const char* what;
    void (*body)();
  };
  // Exit codes: 0 right; 1 the call failed; 2 a descriptor is not /dev/null; 3 a file opened
  // afterwards took a standard number; 4 an open one was replaced.
  const Case cases[] = {
      {"standard output", [] {
         ::close(1);
         if (!OpenClosedStandardDescriptors()) ::_exit(1);
         if (!IsDevNull(1)) ::_exit(2);
       }},
      {"standard input and error", [] {
         ::close(0);
         ::close(2);
         if (!OpenClosedStandardDescriptors()) ::_exit(1);
         if (!IsDevNull(0) || !IsDevNull(2)) ::_exit(2);
       }},
      {"all three, then a file", [] {
         ::close(0);
         ::close(1);
         ::close(2);
         if (!OpenClosedStandardDescriptors()) ::_exit(1);
         for (int fd : {0, 1, 2}) {
           if (!IsDevNull(fd)) ::_exit(2);
         }
         // open returns the lowest free number, so 2 or less means a standard one was still free,
         // or that open failed.
         if (::open("/proc/self/exe", O_RDONLY) <= 2) ::_exit(3);
       }},
      {"none closed", [] {
         int pipe_fds[2] = {-1, -1};
         // A pipe on descriptor 1 can be told from /dev/null even when the tests themselves run
         // with output sent there.
         if (::pipe(pipe_fds) != 0 || ::dup2(pipe_fds[1], 1) != 1) ::_exit(1);
         if (!OpenClosedStandardDescriptors()) ::_exit(1);
         if (IsDevNull(1)) ::_exit(4);
         struct stat info {};
         if (::fstat(1, &info) != 0 || !S_ISFIFO(info.st_mode)) ::_exit(4);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(InChild(c.body), 0);
  }
}

}  // namespace
}  // namespace memopack::platform
