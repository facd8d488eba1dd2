// What `memopack --check` finds on the way through the data files: the figures, the references
// and memos worth naming, the tables out of step, and where the pack would stop. They come from
// the pack's own walk (walk/linear_pass.h) over the check's file layer (check/check_files.h),
// told to an observer (walk/walk_observer.h): each file read once, in rising order, in the memory
// the pack's walk takes, and nothing written.
#ifndef MEMOPACK_CHECK_CHECK_FIGURES_H_
#define MEMOPACK_CHECK_CHECK_FIGURES_H_

#include <cstdint>
#include <memory>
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
  std::string message;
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

// Walks the tables and the memo file (opened as the pass opens them, through the check's file
// layer) as the pack's walk does, with a work memo file that only counts its size. The handles
// are released at the end without anything written. Shows nothing.
CheckFigures WalkForCheck(std::unique_ptr<TableHandle> main_table,
                          std::unique_ptr<TableHandle> memo_table,
                          std::unique_ptr<MemoHandle> memo_file);

}  // namespace memopack

#endif  // MEMOPACK_CHECK_CHECK_FIGURES_H_
