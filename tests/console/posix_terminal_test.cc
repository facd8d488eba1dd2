// The real terminal layer on real file descriptors: the key test reads nothing, and an
// interrupt puts the terminal back.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>

#include "console/terminal_renderer.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace memopack {
namespace {

// Makes `fd` stand for standard input for its lifetime.
class ScopedStandardInput {
 public:
  explicit ScopedStandardInput(int fd) : saved_(::dup(STDIN_FILENO)) {
    ::dup2(fd, STDIN_FILENO);
  }
  ~ScopedStandardInput() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

TEST(PosixTerminalTest, KeyWaitingReadsNothing) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    ScopedStandardInput input(fds[0]);
    platform::Terminal& terminal = platform::PosixTerminal();
    EXPECT_FALSE(terminal.KeyWaiting());
    ASSERT_EQ(::write(fds[1], "k", 1), 1);
    EXPECT_TRUE(terminal.KeyWaiting());
    EXPECT_TRUE(terminal.KeyWaiting());
    terminal.WaitForKey();  // returns at once: the key waits
    char key = 0;
    ASSERT_EQ(::read(STDIN_FILENO, &key, 1), 1);  // the key is still there
    EXPECT_EQ(key, 'k');
    EXPECT_FALSE(terminal.KeyWaiting());
    ::close(fds[1]);
    EXPECT_TRUE(terminal.KeyWaiting());  // end of input answers like a key
  }
  ::close(fds[0]);
}

TEST(PosixTerminalTest, NoInputAtAllAnswersLikeAKey) {
  const int null_fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(null_fd, 0);
  {
    ScopedStandardInput input(null_fd);
    EXPECT_TRUE(platform::PosixTerminal().KeyWaiting());
    platform::PosixTerminal().WaitForKey();
  }
  ::close(null_fd);
}

// In the child of a death test: standard output goes to standard error, where the test can see
// the bytes written on the way out.
void PrepareWithOutputOnStandardError() {
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  platform::PosixTerminal().Prepare(kEscLeaveTerminal);
  std::fputs("prepared;", stderr);
}

TEST(InterruptDeathTest, OutsideADeferralTheTerminalIsPutBackAndTheExitCodeIsOne) {
  EXPECT_EXIT(
      {
        PrepareWithOutputOnStandardError();
        std::raise(SIGINT);
        std::fputs("still running", stderr);
        std::exit(3);
      },
      ::testing::ExitedWithCode(1), "prepared;\x1b\\[0m\x1b\\[\\?25h$");
}

TEST(InterruptDeathTest, SigtermToo) {
  EXPECT_EXIT(
      {
        PrepareWithOutputOnStandardError();
        std::raise(SIGTERM);
        std::exit(3);
      },
      ::testing::ExitedWithCode(1), "\x1b\\[\\?25h");
}

TEST(InterruptDeathTest, ADeferredInterruptIsOnlyRecordedASecondOneEnds) {
  EXPECT_EXIT(
      {
        PrepareWithOutputOnStandardError();
        platform::ClearInterruptRequest();
        platform::ScopedInterruptDeferral deferral;
        std::raise(SIGINT);
        if (!platform::InterruptRequested()) std::exit(4);
        std::fputs("recorded;", stderr);
        std::raise(SIGINT);
        std::exit(3);
      },
      ::testing::ExitedWithCode(1), "prepared;recorded;\x1b\\[0m\x1b\\[\\?25h$");
}

TEST(InterruptDeathTest, AfterRestoreNothingIsWrittenOnTheWayOut) {
  EXPECT_EXIT(
      {
        PrepareWithOutputOnStandardError();
        platform::PosixTerminal().Restore();
        std::fputs("restored;", stderr);
        std::raise(SIGINT);
        std::exit(3);
      },
      ::testing::ExitedWithCode(1), "prepared;restored;$");
}

TEST(InterruptDeathTest, ExitWithoutRestorePutsTheTerminalBack) {
  EXPECT_EXIT(
      {
        PrepareWithOutputOnStandardError();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "prepared;\x1b\\[0m\x1b\\[\\?25h$");
}

}  // namespace
}  // namespace memopack
