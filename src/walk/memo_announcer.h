// Tells the old memo file's reader, ahead of a walk over the memo table, of the memos that the
// live records a little further on name, so that a memo lying away from the sweep (a reopened
// call's, far ahead) is on its way from storage when its record is reached
// (MemoReader::Announce). Only the records already in the memo table's read window are looked
// at, so it reads nothing itself, and nothing the walk's outcome depends on changes.
#ifndef MEMOPACK_WALK_MEMO_ANNOUNCER_H_
#define MEMOPACK_WALK_MEMO_ANNOUNCER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "memo/memo_reader.h"
#include "table/records.h"
#include "table/table_sweep.h"

namespace memopack {

class MemoAnnouncer {
 public:
  // Records looked ahead of the walk.
  static constexpr int64_t kRecords = 1024;

  // The sweep of a memo table of `count` records of `record_length` bytes whose MEMOFLD lies at
  // `memo_field`; memos are announced as reads of `buffer_size` bytes. All must outlive it.
  MemoAnnouncer(const TableSweep& memo_table, MemoReader& memos, const FieldPlace& memo_field,
                size_t record_length, int64_t count, size_t buffer_size)
      : memo_table_(memo_table),
        memos_(memos),
        memo_field_(memo_field),
        record_length_(record_length),
        count_(count),
        buffer_size_(buffer_size) {}

  // The walk is at record i: the live records after it, up to kRecords on, as far as the memo
  // table's window holds them (a record not yet there waits for a later call).
  void After(int64_t i);

 private:
  const TableSweep& memo_table_;
  MemoReader& memos_;
  const FieldPlace& memo_field_;
  size_t record_length_;
  int64_t count_;
  size_t buffer_size_;
  int64_t announced_ = 0;  // memo-table records whose memo has been announced
  std::string reference_;  // MEMOFLD of the record being announced
};

}  // namespace memopack

#endif  // MEMOPACK_WALK_MEMO_ANNOUNCER_H_
