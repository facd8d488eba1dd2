#include "platform/descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace memopack::platform {

namespace {

bool IsClosed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

// /dev/null under the number `fd`, which is closed.
bool OpenNullAs(int fd) {
  int null = -1;
  do {
    null = ::open("/dev/null", O_RDWR);  // inherited like the descriptor it stands in for
  } while (null < 0 && errno == EINTR);
  if (null < 0) return false;
  if (null == fd) return true;
  // The lower numbers are open already, so the open normally gets `fd` itself.
  int copied = -1;
  do {
    copied = ::dup2(null, fd);
  } while (copied < 0 && errno == EINTR);
  const bool placed = copied == fd;
  if (null > STDERR_FILENO) ::close(null);
  return placed;
}

}  // namespace

bool OpenClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (IsClosed(fd) && !OpenNullAs(fd)) return false;
  }
  return true;
}

}  // namespace memopack::platform
