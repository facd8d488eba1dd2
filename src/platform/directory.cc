#include "platform/directory.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace memopack::platform {

namespace {

EnterResult FromErrno(int error_number) {
  switch (error_number) {
    case ENOENT: return EnterResult::kMissing;
    case ENOTDIR: return EnterResult::kNotADirectory;
    case EACCES:
    case EPERM: return EnterResult::kDenied;
    default: return EnterResult::kFailed;
  }
}

}  // namespace

EnterResult EnterDirectory(std::string_view path) {
  const std::string name(path);
  // c_str() ends at the first NUL, so without this test a name with a NUL inside would enter the
  // directory named by the part before it.
  if (name.empty() || name.find('\0') != std::string::npos) return EnterResult::kMissing;
  struct stat status {};
  if (::stat(name.c_str(), &status) != 0) return FromErrno(errno);
  if (!S_ISDIR(status.st_mode)) return EnterResult::kNotADirectory;
  if (::chdir(name.c_str()) != 0) return FromErrno(errno);
  return EnterResult::kEntered;
}

std::string CurrentDirectoryPath() {
  std::string path(256, '\0');
  for (;;) {
    if (::getcwd(path.data(), path.size()) != nullptr) {
      path.resize(std::char_traits<char>::length(path.c_str()));
      return path;
    }
    if (errno != ERANGE || path.size() >= (size_t{1} << 20)) return "";
    path.resize(path.size() * 2);
  }
}

}  // namespace memopack::platform
