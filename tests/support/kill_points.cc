#include "support/kill_points.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include "support/end_to_end.h"

namespace memopack::testing {

bool KillAt(pid_t pid, const std::function<bool()>& event) {
  for (;;) {
    if (event()) {
      ::kill(pid, SIGKILL);
      Wait(pid);
      return true;
    }
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::yield();
  }
}

bool KillMidRun(const std::string& original, const std::string& dir,
                const std::function<pid_t()>& start, const std::function<bool()>& event) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const pid_t pid = start();
    if (pid <= 0) return false;
    if (KillAt(pid, event)) return true;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::filesystem::remove_all(entry.path());
    }
    CopyAll(original, dir);
  }
  return false;
}

std::string OutputOf(const std::function<pid_t(int output)>& start) {
  int fds[2];
  if (::pipe(fds) != 0) return "";
  const pid_t pid = start(fds[1]);
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t got; pid > 0 && (got = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (got > 0) out.append(buffer, static_cast<size_t>(got));
    if (got < 0 && errno != EINTR) break;
  }
  ::close(fds[0]);
  if (pid > 0) Wait(pid);
  return out;
}

bool KillAfterOutput(size_t written, const std::function<pid_t(int output)>& start,
                     std::string* why) {
  int fds[2];
  if (::pipe(fds) != 0) {
    *why = "no pipe";
    return false;
  }
  const int capacity = ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
  bool killed = false;
  if (capacity < static_cast<int>(written)) {
    *why = "the output does not fit one small pipe";
  } else {
    // Filled from this side so that the run's own bytes end exactly at the full mark.
    const std::string filler(static_cast<size_t>(capacity) - written, '.');
    const pid_t pid = ::write(fds[1], filler.data(), filler.size()) ==
                              static_cast<ssize_t>(filler.size())
                          ? start(fds[1])
                          : -1;
    for (; pid > 0;) {
      int queued = 0;
      if (::ioctl(fds[0], FIONREAD, &queued) != 0) {
        ::kill(pid, SIGKILL);
        Wait(pid);
        break;
      }
      if (queued >= capacity) {
        ::kill(pid, SIGKILL);
        Wait(pid);
        killed = true;
        break;
      }
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) break;
      std::this_thread::yield();
    }
    if (!killed) *why = pid > 0 ? "the run ended without blocking on its output" : "not started";
  }
  ::close(fds[0]);
  ::close(fds[1]);
  return killed;
}

}  // namespace memopack::testing
