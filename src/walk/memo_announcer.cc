#include "walk/memo_announcer.h"

#include <algorithm>
#include <span>

#include "walk/working_record.h"

namespace memopack {

void MemoAnnouncer::After(int64_t i) {
  announced_ = std::max(announced_, i);
  for (const int64_t last = std::min(i + kRecords, count_); announced_ < last;) {
    const uint8_t* record = memo_table_.Peek(announced_ + 1);
    if (record == nullptr) return;
    ++announced_;
    const std::span<const uint8_t> bytes(record, record_length_);
    if (DeletionResultOf(bytes) != kRecordLive) continue;
    // The reference as the record's fetch and staging would give it.
    GetPlacedField(memo_field_, bytes, reference_);
    memos_.Announce(StagedReference(reference_), buffer_size_);
  }
}

}  // namespace memopack
