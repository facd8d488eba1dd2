// The final check of a pass, before the swap: whether another program changed a data file while
// the pass ran. It runs with the header lock (bytes 4..7) of both tables held, so that programs
// that follow the lock protocol wait while it runs and until the swap is done (the locks go with
// the tables' handles, when the data files are closed or released).
//
// What it compares: each table's size and on-disk record count with what the run left when its
// walk ended (WalkEnd), that on-disk count also with the run's own count of the records it kept,
// and the old memo file's size with the size the run read (the journal's
// fingerprint; the run never writes it). What it cannot see: an edit in place of one record that
// keeps the sizes and the counts; a change the pass itself overwrote during its walk; a client
// that keeps writing to the old memo file after the swap.
#ifndef MEMOPACK_APP_FINAL_CHECK_H_
#define MEMOPACK_APP_FINAL_CHECK_H_

#include <cstdint>
#include <string>
#include <vector>

#include "app/pass_state.h"
#include "table/status.h"

namespace memopack {

// The tables as the walk left them.
struct WalkEnd {
  int64_t main_size = 0;
  int64_t memo_table_size = 0;
  int32_t main_count = 0;
  int32_t memo_table_count = 0;
};

// Read from the open tables (MainTable, MemoTable) right after the walk.
[[nodiscard]] StatusCode TakeWalkEnd(PassState& pass, WalkEnd* end);

// Takes both tables' header locks, waiting while another program holds one, then compares.
// kOk with *changed empty: nothing changed, the locks stay held. kOk with *changed naming the
// files that differ (in the order main table, memo table, memo file). Any other code: a lock or
// a read failed. `memo_file` and `memo_size` are the old memo file's name and the size read.
[[nodiscard]] StatusCode FinalCheck(PassState& pass, const WalkEnd& end,
                                    const std::string& main_table, const std::string& memo_table,
                                    const std::string& memo_file, int64_t memo_size,
                                    std::vector<std::string>* changed);

}  // namespace memopack

#endif  // MEMOPACK_APP_FINAL_CHECK_H_
