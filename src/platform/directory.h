// The data directory of the run. The program works on names relative to the current directory,
// so entering the directory once, at the start, resolves its name once: every later name means a
// file in that same directory, whatever happens to the path afterwards.
#ifndef MEMOPACK_PLATFORM_DIRECTORY_H_
#define MEMOPACK_PLATFORM_DIRECTORY_H_

#include <string>
#include <string_view>

namespace memopack::platform {

enum class EnterResult {
  kEntered,
  kMissing,         // nothing of that name (or a part of the path is missing)
  kNotADirectory,   // the name is a file, or a part of the path is not a directory
  kDenied,          // no permission to enter it
  kFailed,          // any other failure
};

// Makes the directory the current directory of the process. On failure nothing changes.
[[nodiscard]] EnterResult EnterDirectory(std::string_view path);

// The absolute path of the current directory, as the system spells it; empty when it cannot be
// had (the directory was removed, a part of the path cannot be read).
std::string CurrentDirectoryPath();

}  // namespace memopack::platform

#endif  // MEMOPACK_PLATFORM_DIRECTORY_H_
