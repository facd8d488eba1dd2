// Other programs' appends are never cut off: the header locks (bytes 4..7) of both tables, which
// programs that follow the lock protocol take while they read a table's header, are taken by the
// run before every cut or header write of a table and from the final check to the end of the
// swap, and under them the tables are checked to be still as the run left them.
//
// The locks are taken Q5MAIN.DBF first, each by single tries with a 1 ms pause, for at most
// kHeaderLockPatienceMs in all; an interrupt ends the wait. They go with the tables' handles (the
// data files closed or released) or with ReleaseHeaderLocks; they are never held across the walk
// itself, so a client that opens a table meanwhile waits only for a cut or the swap. While it
// holds a table's lock the run never opens that table again: with classic record locks (a file
// system that refuses the other kind) the close of a second descriptor would drop the lock.
//
// What is compared: each table's size and on-disk record count with what the run left
// (TablesLeft: noted before the walk, and again under the locks after each of its cuts), that
// on-disk count also with the run's own count of the records it kept, and, in the final check,
// the old memo file's size with the size the run read (the journal's fingerprint; the run never
// writes it). What it cannot see: an edit in place of one record that keeps the sizes and the
// counts; a mark set by another program on a record number the pass has already moved; an
// append made after a cut or after the swap at a record count read before it.
#ifndef MEMOPACK_WALK_FINAL_CHECK_H_
#define MEMOPACK_WALK_FINAL_CHECK_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lock/lock.h"
#include "io/status.h"
#include "walk/data_files.h"

namespace memopack {

// How long the run waits for another program to let go of a header lock.
inline constexpr uint64_t kHeaderLockPatienceMs = 30000;

// Read from the open tables (MainTable, MemoTable): their files' sizes and on-disk counts.
[[nodiscard]] StatusCode TakeTablesLeft(DataFiles& files, TablesLeft* left);

// Takes the header lock of the main table, then of the memo table (LockTableWithin), sharing
// kHeaderLockPatienceMs between them. kOk with both held (a table not opened for shared use
// needs none); otherwise 540 with neither held, *end saying why and *table naming the table
// (kMainTableName or kMemoTableName) whose lock was not taken.
[[nodiscard]] StatusCode HoldHeaderLocks(DataFiles& files, LockWaitEnd* end,
                                         std::string_view* table);

// Lets go of the header locks the tables' handles hold; nothing for a handle that holds none.
void ReleaseHeaderLocks(DataFiles& files);

// Under the locks: whether each table's size and on-disk count are still as `left` says. Any
// other code than kOk: a read failed.
[[nodiscard]] StatusCode CompareWithLeft(DataFiles& files, const TablesLeft& left,
                                         OtherWriters* changed);

// Takes both header locks (HoldHeaderLocks), then compares (CompareWithLeft; the counts in
// `left` also with the handles' own; the old memo file's size). kOk with *changed empty: nothing changed, the locks stay held. kOk with *changed
// naming the files that differ (in the order main table, memo table, memo file), the locks
// still held. Any other code: a lock (*end says why, *table names it) or a read failed.
// `memo_file` and `memo_size` are the old memo file's name and the size read.
[[nodiscard]] StatusCode FinalCheck(DataFiles& files, const TablesLeft& left,
                                    const std::string& main_table, const std::string& memo_table,
                                    const std::string& memo_file, int64_t memo_size,
                                    std::vector<std::string>* changed, LockWaitEnd* end,
                                    std::string_view* table);

}  // namespace memopack

#endif  // MEMOPACK_WALK_FINAL_CHECK_H_
