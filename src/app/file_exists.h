// The existence test of the pass.
#ifndef MEMOPACK_APP_FILE_EXISTS_H_
#define MEMOPACK_APP_FILE_EXISTS_H_

#include <string_view>

namespace memopack {

// True when the file opens as an existing file for reading and writing; the file is closed again
// at once (that close's result is not looked at). LastStatus holds the open's result: 0, or the
// platform's error number (2 for a missing file). A file that exists but does not open for
// reading and writing counts as absent.
bool FileExists(std::string_view name);

}  // namespace memopack

#endif  // MEMOPACK_APP_FILE_EXISTS_H_
