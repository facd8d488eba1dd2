// The changes the pass makes to the directory's files outside the walk: the creation of the work
// memo file, and the deletes and renames of the set-up and the close-out. The walk changes the
// tables and the work memo file through the libraries (app/linear_pass.h).
#ifndef MEMOPACK_APP_DATA_CHANGES_H_
#define MEMOPACK_APP_DATA_CHANGES_H_

#include <cstdint>
#include <string_view>

#include "platform/file_info.h"
#include "table/status.h"

namespace memopack {

class DataChanges {
 public:
  // CreateMemoFile of the memo-file library.
  StatusCode CreateMemoFile(std::string_view file);

  // Makes a new empty file of exactly that name with at most these permission bits, never
  // opening an existing one, and closes it; *identity receives its identity. The result is the
  // platform's error number as a code; LastStatus is left alone.
  StatusCode CreateNewFile(std::string_view file, uint32_t permissions,
                           platform::FileIdentity* identity);

  // Deletes the file of exactly that name directly through the platform layer. The result is
  // the platform's error number as a code; LastStatus is left alone, the callers look at nothing.
  StatusCode DeleteFile(std::string_view file);

  // Renames a closed file, both names exactly as spelled; a new name that exists is refused
  // with 5. Leaves the code in LastStatus.
  StatusCode RenameFile(std::string_view from, std::string_view to);
};

}  // namespace memopack

#endif  // MEMOPACK_APP_DATA_CHANGES_H_
