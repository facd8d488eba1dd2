// The changes the pass makes to the directory's files outside the walk and the journal: the work
// memo file's header and the renames of the close-out. The walk changes the tables and the work
// memo file through the libraries (walk/linear_pass.h).
#ifndef MEMOPACK_PASS_DATA_CHANGES_H_
#define MEMOPACK_PASS_DATA_CHANGES_H_

#include <string_view>

#include "io/status.h"

namespace memopack {

class DataChanges {
 public:
  // CreateMemoFile of the memo-file library.
  StatusCode CreateMemoFile(std::string_view file);

  // Renames a closed file, both names exactly as spelled; a new name that exists is refused
  // with 5. Leaves the code in LastStatus.
  StatusCode RenameFile(std::string_view from, std::string_view to);
};

}  // namespace memopack

#endif  // MEMOPACK_PASS_DATA_CHANGES_H_
