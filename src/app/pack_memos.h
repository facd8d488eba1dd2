// The packing pass: the program's one job.
#ifndef MEMOPACK_APP_PACK_MEMOS_H_
#define MEMOPACK_APP_PACK_MEMOS_H_

#include <string>

#include "app/data_changes.h"

namespace memopack {

enum class PackOutcome {
  kCommitted,  // the packed files are in place
  kNotPacked,  // the pack did not happen
};

// The message of the step being run; the error box shows it when the step fails.
inline std::string StepMessage;

// Opens the data files, walks the memo table, removing every record marked deleted from both
// tables and carrying the memo of every live record to "Temp.DBT", then swaps the memo files in
// the close-out. The first failing step shows its error box and ends the pass: the handles still
// held are then released without writing anything more and the cursor stays hidden. kCommitted
// only when the swap succeeded and the new memo file opened.
PackOutcome PackMemos();

// The same, with every change to a data file made through `changes`.
PackOutcome PackMemos(DataChanges& changes);

}  // namespace memopack

#endif  // MEMOPACK_APP_PACK_MEMOS_H_
