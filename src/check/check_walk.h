// The walk of `memopack --check`: what the pack's walk would do with the tables and the memo file
// as they are, found by the same library operations and the same rules (walk/pass_rules.h), with
// nothing written. The tables are read through their sweeps (table/table_sweep.h: Read, and Drop,
// which refuses as a removal would and lowers only the counts in the handle), the memos through
// the pass's windowed reader (memo/memo_reader.h: Fetch and MeasureText), and the new memo file is
// laid out by the appender's rule (memo/memo_layout.h). Each file is read once, in rising order,
// in the memory the pass's walk takes.
#ifndef MEMOPACK_CHECK_CHECK_WALK_H_
#define MEMOPACK_CHECK_CHECK_WALK_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "memo/memo_file.h"
#include "io/status.h"
#include "table/table_handle.h"

namespace memopack {

// Where and how the pack would stop: the code and the message of the box it would show, the file
// the box names, and the memo-table record (its number now) at which it would stop (0: before
// the walk). A stop without a box (a refusal with a line of its own) has an empty message and
// the line in `line`.
struct PassStop {
  StatusCode code = StatusCode::kOk;
  std::string_view message;
  std::string file;
  int64_t record = 0;
  std::string cause;  // the cause line's words, when the step knows more than the code's own
  std::string line;
};

// Records of one kind: how many, and the first one (its number now, and what it holds).
struct RecordTally {
  int64_t count = 0;
  int64_t first = 0;
  std::string detail;

  void Add(int64_t record, std::string_view what);
};

struct CheckFigures {
  int64_t main_count = 0;  // as each table's header counts its records
  int64_t memo_count = 0;
  int64_t main_held = 0;   // records each file holds whole
  int64_t memo_held = 0;
  int64_t main_marked = 0;       // main-table records read and marked "*"
  int64_t memo_marked = 0;       // memo-table records the walk saw marked
  int64_t marked_in_main_only = 0;  // main record marked, its memo-table record live: kept
  int64_t kept = 0;              // memo-table records the pack would keep, each with its main
                                 // record
  int64_t main_beyond_memo = 0;  // main-table records after the memo table's last: kept as they
                                 // are
  int64_t kept_without_memo = 0;  // of those, the ones whose MEMOFLD would be blank
  int64_t removed = 0;
  int64_t memo_size = 0;         // of the memo file now
  int64_t new_memo_size = 0;     // of the new memo file, once every record was seen
  int32_t new_next_block = 0;
  RecordTally blank;            // live records whose MEMOFLD is blank
  RecordTally not_a_block;      // MEMOFLD not a block number: the box " - Can`t Get the Memo
                                // Field! " at that record, which keeps no memo
  RecordTally past_end;         // MEMOFLD names a block at or past the memo file's end
  RecordTally unreadable_memo;  // the memo read failed (its box; the record keeps no memo)
  RecordTally no_end_mark;      // the memo runs to the end of the memo file without a terminator
  std::optional<PassStop> stop;  // the walk's stop, when the pack would stop in it
  bool walked = false;           // the walk ran to the end of the memo table
};

// Walks the open tables and memo file (opened as the pass opens them). The handles' counts and
// CurrentRecord change as the pass's would; their files are only read. Shows nothing; LastStatus
// is left as the last operation set it.
CheckFigures WalkForCheck(TableHandle& main_table, TableHandle& memo_table, MemoHandle& memo_file);

}  // namespace memopack

#endif  // MEMOPACK_CHECK_CHECK_WALK_H_
