#include "table/table_sweep.h"

#include <algorithm>
#include <cstdint>

#include "table/records.h"
#include "table/table_end.h"
#include "table/table_file.h"
#include "table/table_format.h"

namespace memopack {

StatusCode TableSweep::Start() {
  header_length_ = HeaderLength(table_.Header);
  record_length_ = RecordLength(table_.Header);
  start_count_ = HeaderRecordCount(table_.Header);
  return table_.DataFile->Size(&size_);
}

void TableSweep::Reserve() {
  read_buffer_.resize(kSweepBufferBytes);
  write_buffer_.resize(kSweepBufferBytes);
  window_.emplace(*table_.DataFile, size_, read_buffer_, false);
  writer_.emplace(*table_.DataFile, write_buffer_);
}

void TableSweep::StartWriting(int64_t n) {
  if (writing_) return;
  writer_->StartAt(Position(n));
  writing_ = true;
}

StatusCode TableSweep::MoveReadCode(int64_t from, int64_t to) const {
  // A record that does not lie wholly in the file gives a short read; its position past the
  // 32-bit range, a refused seek.
  if (Position(to + 1) <= size_) return StatusCode::kOk;
  int64_t first = from;
  if (record_length_ > 0) first = std::max(from, (size_ - header_length_) / record_length_ + 1);
  if (Position(first) > INT32_MAX) return platform::kGeneralFailure;
  return platform::kShortRead;
}

StatusCode TableSweep::Read(int64_t i, std::span<uint8_t> record, int16_t& deletion_result) {
  const auto length = static_cast<size_t>(record_length_);
  const int64_t n = i - dropped_;
  table_.CurrentRecord = static_cast<double>(n);
  StatusCode status = StatusCode::kOk;
  const int64_t position = Position(i);
  size_t available = 0;
  if (int32_t seek = 0; !RecordPosition(table_.Header, static_cast<double>(n), &seek)) {
    status = platform::kGeneralFailure;  // no seek reaches it, as for ReadRecord
  } else if (status = window_->Ensure(position, length); !Failed(status)) {
    available = std::min(length, window_->Available(position));
    if (available > 0) std::copy_n(window_->Data(position), available, record.begin());
    if (available < length) status = platform::kShortRead;
  }
  std::fill_n(record.begin() + static_cast<std::ptrdiff_t>(available), length - available,
              uint8_t{0});
  deletion_result = DeletionResultOf(record);
  return SetLast(status);
}

const uint8_t* TableSweep::Peek(int64_t i) const {
  const int64_t position = Position(i);
  if (window_->Available(position) < static_cast<size_t>(record_length_)) return nullptr;
  return window_->Data(position);
}

StatusCode TableSweep::Drop(int64_t i) {
  const int64_t n = i - dropped_;
  if (const StatusCode refused = CheckRemoval(table_, static_cast<double>(n)); Failed(refused)) {
    return SetLast(refused);
  }
  if (static_cast<double>(n) < table_.RecordCount && !moved_) {
    // The first removal that moves records reads every record after it.
    if (const StatusCode code = MoveReadCode(n + 1, start_count_ - dropped_); Failed(code)) {
      return SetLast(code);
    }
    moved_ = true;
    StartWriting(n);
  }
  // A last record removed where it stands is gone with the end of the file that End writes.
  LowerRecordCount(table_);
  ++dropped_;
  return StatusCode::kOk;
}

StatusCode TableSweep::Rewrite(int64_t i, std::span<const uint8_t> record) {
  const int64_t n = i - dropped_;
  StartWriting(n);
  const StatusCode written = writer_->Append(record.data(), static_cast<size_t>(record_length_));
  table_.CurrentRecord = static_cast<double>(n);
  table_.HeaderDirty = 1;
  return SetLast(written);
}

StatusCode TableSweep::Keep(int64_t i) {
  // While nothing is written, a record that stays stands where it is.
  if (!writing_ || i > start_count_) return StatusCode::kOk;
  const auto length = static_cast<size_t>(record_length_);
  const int64_t position = Position(i);
  StatusCode code = window_->Ensure(position, length);
  if (!Failed(code) && window_->Available(position) < length) {
    code = platform::kShortRead;
  }
  if (!Failed(code) && length > 0) code = writer_->Append(window_->Data(position), length);
  return SetLast(code);
}

StatusCode TableSweep::KeepFrom(int64_t first) {
  // Records of no bytes need no move, however many the header claims.
  if (!writing_ || record_length_ == 0) return StatusCode::kOk;
  for (int64_t i = std::max<int64_t>(first, 1); i <= start_count_; ++i) {
    if (const StatusCode kept = Keep(i); Failed(kept)) return kept;
  }
  return StatusCode::kOk;
}

StatusCode TableSweep::Flush() { return writer_->Flush(); }

StatusCode TableSweep::End() {
  if (dropped_ == 0 && !moved_) return StatusCode::kOk;
  if (dropped_ != 0) {
    if (const StatusCode ended = EndTableAfter(table_, table_.RecordCount); Failed(ended)) {
      return SetLast(ended);
    }
  }
  // The header goes out here, under the header locks the caller holds, and never again at the
  // close: another program that appends once the locks are let go writes its own count, which a
  // second copy of ours written later would take back.
  const StatusCode written = WriteTableHeader(table_);
  if (!Failed(written)) table_.HeaderDirty = 0;
  return written;
}

}  // namespace memopack
