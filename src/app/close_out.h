// The end of the pass: the old memo file is kept under the backup name, the work file takes its
// place, and the new memo file must open.
#ifndef MEMOPACK_APP_CLOSE_OUT_H_
#define MEMOPACK_APP_CLOSE_OUT_H_

#include <string>
#include <string_view>

#include "app/data_changes.h"
#include "app/pack_memos.h"

namespace memopack {

// The base's characters before its first "." (the whole base when it has none), followed by
// the extension: StemName("Q5MEMO", ".BAK") is "Q5MEMO.BAK".
std::string StemName(std::string_view base, std::string_view extension);

// Closes both memo files, deletes an old backup, renames "Q5MEMO.DBT" to the backup name and
// "Temp.DBT" to "Q5MEMO.DBT", and opens the new file. On success it shows the success line and
// closes the data files and shows the cursor. A failed close or rename shows the box
// " Trouble on the Close Out! " and ends there; a new file that does not open shows nothing and
// the tables are still closed. kCommitted only when the new memo file is in place and opened.
PackOutcome CloseOut(DataChanges& changes);

}  // namespace memopack

#endif  // MEMOPACK_APP_CLOSE_OUT_H_
