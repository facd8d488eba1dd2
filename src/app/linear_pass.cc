#include "app/linear_pass.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "app/data_files.h"
#include "app/error_box.h"
#include "app/linear_io.h"
#include "app/messages.h"
#include "app/startup.h"
#include "app/working_record.h"
#include "memo/memo_file.h"
#include "memo/memo_format.h"
#include "platform/env.h"
#include "table/records.h"
#include "table/support.h"
#include "table/table_format.h"

namespace memopack {

namespace {

// The reads of one memo transfer, as the memo library makes them.
constexpr size_t kMemoChunk = kCopyChunkBytes;
// Records looked ahead for memos to announce to the old memo file's reader.
constexpr int64_t kAnnounceRecords = 1024;
constexpr int kBufferCount = 6;  // a read window and a writer per table, and for the memo files
// All of them, the old memo file's reader with its larger window and its side buffer.
constexpr size_t kBufferBytes =
    (kBufferCount - 1) * kLinearBufferBytes + kMemoWindowBytes + kMemoSideBytes;

bool CanObtain(size_t bytes) { return platform::CurrentEnv().memory->CanObtain(bytes); }

// The layout of one table as it was opened, and its size.
struct TableShape {
  int64_t header_length = 0;
  int64_t record_length = 0;
  int64_t size = 0;

  int64_t Position(int64_t n) const { return header_length + (n - 1) * record_length; }
};

// The code of the first record of from..to that a removal cannot read to move it down: a short
// read for one that does not lie wholly in the file (a refused seek when its position passes the
// 32-bit range); kOk when all of them do.
StatusCode MoveReadCode(const TableShape& table, int64_t from, int64_t to) {
  if (table.Position(to + 1) <= table.size) return StatusCode::kOk;
  int64_t first = from;
  if (table.record_length > 0) {
    first = std::max(from, (table.size - table.header_length) / table.record_length + 1);
  }
  if (table.Position(first) > INT32_MAX) return FromPlatform(platform::kGeneralFailure);
  return FromPlatform(platform::kShortRead);
}

// Whether a memo text ends inside the bytes: *length gets the bytes before the first 0x00 or
// 0x1A, or all of them.
bool FindTerminator(const uint8_t* bytes, size_t n, size_t* length) {
  const void* sub = std::memchr(bytes, kMemoTerminator, n);
  const size_t limit = sub != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(sub) - bytes)
                                      : n;
  const void* zero = std::memchr(bytes, 0x00, limit);
  *length = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes)
                            : limit;
  return *length < n;
}

class LinearWalk {
 public:
  LinearWalk(DataChanges& changes, PassProgress& progress)
      : changes_(changes), progress_(progress), buffers_(kBufferCount) {}

  bool Run();

 private:
  bool SetUp();
  // Shows the step's box with the code and ends the walk (false); Fail first makes the pending
  // writes.
  bool Stop(std::string_view message, StatusCode code);
  bool Fail(std::string_view message, StatusCode code);
  bool FlushWriters();
  bool FetchRecord(int64_t i);
  void TakeMemoField();
  void AnnounceMemos(int64_t i);
  bool RemoveRecord(int64_t i);
  bool CopyRecord(int64_t i);
  bool FetchMemoText(bool* present);
  bool CarryMemo(std::string& reference, bool* found);
  bool MoveMainRecord(int64_t i);
  bool FinishTables();
  bool FinishTable(std::string_view name, TableHandle& table, SequentialWriter& writer,
                   bool moved, std::string_view message);
  bool FinishMemoFile();

  DataChanges& changes_;
  PassProgress& progress_;
  std::vector<std::vector<uint8_t>> buffers_;
  std::vector<uint8_t> side_buffer_;  // of the old memo file's reader

  TableShape memo_shape_;
  TableShape main_shape_;
  int64_t memo_count_ = 0;  // memo-table records at the start
  int64_t main_count_ = 0;  // main-table records at the start
  std::unique_ptr<ReadWindow> memo_records_;
  std::unique_ptr<ReadWindow> main_records_;
  std::unique_ptr<MemoReader> old_memos_;
  std::unique_ptr<SequentialWriter> memo_writer_;
  std::unique_ptr<SequentialWriter> main_writer_;
  std::unique_ptr<SequentialWriter> temp_writer_;

  int64_t removed_ = 0;
  int64_t kept_ = 0;
  bool memo_moved_ = false;       // a removal from the memo table moved records down
  bool main_moved_ = false;       // a removal from the main table moved records down
  bool memo_last_removed_ = false;  // the memo table's last record was removed where it stood
  std::vector<uint8_t> memo_last_;  // that record's bytes
  bool memo_field_missing_ = false;
  StatusCode memo_field_status_ = StatusCode::kOk;  // of finding MEMOFLD in the memo table
  FieldPlace memo_field_;  // MEMOFLD in the working record, found once
  int64_t announced_ = 0;  // memo-table records whose memo has been announced
  int32_t next_block_ = 1;  // of "Temp.DBT"
  bool appended_ = false;
};

bool LinearWalk::Stop(std::string_view message, StatusCode code) {
  StepMessage = message;
  LastStatus = code;
  ShowError(StepMessage);
  return false;
}

bool LinearWalk::Fail(std::string_view message, StatusCode code) {
  if (!FlushWriters()) return false;
  return Stop(message, code);
}

// The pending writes, made before every box: a write that fails is then the first failure shown,
// as it is in the one-record-at-a-time pass, which makes each write when its step runs.
bool LinearWalk::FlushWriters() {
  if (temp_writer_ == nullptr) return true;  // nothing gathered yet
  if (const StatusCode code = temp_writer_->Flush(); Failed(code)) {
    return Stop(kNotGotPutDbt, code);
  }
  if (const StatusCode code = memo_writer_->Flush(); Failed(code)) return Stop(kNotPutDbf, code);
  if (const StatusCode code = main_writer_->Flush(); Failed(code)) {
    return Stop(kRecordNotRemoved, code);
  }
  return true;
}

bool LinearWalk::SetUp() {
  const auto shape = [](const TableHandle& table) {
    return TableShape{HeaderLength(table.Header), RecordLength(table.Header), 0};
  };
  memo_shape_ = shape(*MemoTable);
  main_shape_ = shape(*MainTable);
  memo_count_ = HeaderRecordCount(MemoTable->Header);
  main_count_ = HeaderRecordCount(MainTable->Header);
  int64_t memo_file_size = 0;
  for (const auto& [file, size] : {std::pair{MemoTable->DataFile.get(), &memo_shape_.size},
                                   std::pair{MainTable->DataFile.get(), &main_shape_.size},
                                   std::pair{MemoDbt->MemoFile.get(), &memo_file_size}}) {
    if (const platform::Error error = file->Size(size); error != platform::kOk) {
      return Stop(kCantGetRecord, FromPlatform(error));
    }
  }
  if (!CanObtain(kBufferBytes)) return Stop(kNotGotPutDbt, StatusCode::kOutOfMemory);
  for (std::vector<uint8_t>& buffer : buffers_) buffer.resize(kLinearBufferBytes);
  buffers_[2].resize(kMemoWindowBytes);
  side_buffer_.resize(kMemoSideBytes);
  memo_records_ =
      std::make_unique<ReadWindow>(*MemoTable->DataFile, memo_shape_.size, buffers_[0], false);
  main_records_ =
      std::make_unique<ReadWindow>(*MainTable->DataFile, main_shape_.size, buffers_[1], false);
  old_memos_ = std::make_unique<MemoReader>(*MemoDbt->MemoFile, memo_file_size, buffers_[2],
                                            side_buffer_);
  memo_writer_ = std::make_unique<SequentialWriter>(changes_, kMemoTableName,
                                                    *MemoTable->DataFile, buffers_[3]);
  main_writer_ = std::make_unique<SequentialWriter>(changes_, kMainTableName,
                                                    *MainTable->DataFile, buffers_[4]);
  temp_writer_ = std::make_unique<SequentialWriter>(changes_, kTempFileName, *TempDbt->MemoFile,
                                                    buffers_[5]);
  memo_writer_->StartAt(memo_shape_.Position(1));
  temp_writer_->StartAt(BlockOffset(1));
  next_block_ = TempDbt->NextBlock;

  const size_t length = std::max<size_t>(memo_shape_.record_length, 1);
  if (ReadBuffer.size() != length) ReadBuffer.assign(length, 0);
  if (WorkRecord.size() != length) WorkRecord.assign(length, 0);
  // The one field the walk takes out of each record and puts back: found once, not per record.
  memo_field_status_ =
      PlaceField(*MemoTable, FieldNames[kMemoNameIndex], WorkRecord.size(), memo_field_);
  memo_field_missing_ = Failed(memo_field_status_);
  return true;
}

// Reads memo-table record i (it stands at i - removed_ now) as the record fetch of the working
// record does, with its boxes. False when a box could not be shown because a pending write failed.
bool LinearWalk::FetchRecord(int64_t i) {
  const auto record_length = static_cast<size_t>(memo_shape_.record_length);
  const int64_t n = i - removed_;
  MemoTable->CurrentRecord = static_cast<double>(n);
  StatusCode status = StatusCode::kOk;
  const int64_t position = memo_shape_.Position(i);
  size_t available = 0;
  if (memo_shape_.Position(n) > INT32_MAX) {
    status = FromPlatform(platform::kGeneralFailure);
  } else if (status = memo_records_->Ensure(position, record_length); !Failed(status)) {
    available = std::min(record_length, memo_records_->Available(position));
    if (available > 0) {
      std::copy_n(memo_records_->Data(position), available, ReadBuffer.begin());
    }
    if (available < record_length) status = FromPlatform(platform::kShortRead);
  }
  // The bytes that did not arrive read as zero.
  std::fill_n(ReadBuffer.begin() + static_cast<std::ptrdiff_t>(available), record_length - available,
              uint8_t{0});
  DeletionResult = ReadBuffer[0] == kLiveFlag      ? kRecordLive
                   : ReadBuffer[0] == kDeletedFlag ? kRecordMarked
                                                   : kRecordUnknown;
  ReadStatus = SetLast(status);
  if (DeletionResult != kRecordLive) return true;
  if (Failed(ReadStatus)) {
    if (!FlushWriters()) return false;
    LastStatus = ReadStatus;
    ShowError(kCantGetRecord);
  }
  std::copy(ReadBuffer.begin(), ReadBuffer.end(), WorkRecord.begin());
  if (memo_field_missing_ && !FlushWriters()) return false;
  TakeMemoField();
  return true;
}

// What GetFieldValues does for the walk, which reads no field but MEMOFLD: its value taken out of
// the working record, LastStatus the code of that read, and the box when the field is missing.
void LinearWalk::TakeMemoField() {
  if (memo_field_missing_) {
    LastStatus = memo_field_status_;
    ShowError(kValuesNotGotten);
    return;
  }
  GetPlacedField(memo_field_, WorkRecord, FieldValues[kMemoFieldIndex]);
  LastStatus = StatusCode::kOk;
}

// Tells the old memo file's reader of the memos that the live records after record i name, as
// far as the records are in the memo table's window already (a record not yet there waits for a
// later call). Reads nothing and changes no state the walk's outcome depends on.
void LinearWalk::AnnounceMemos(int64_t i) {
  if (memo_field_missing_) return;
  const auto record_length = static_cast<size_t>(memo_shape_.record_length);
  const size_t width = std::min<size_t>(memo_field_.length, 10);
  const size_t wanted = std::min(MemoBuffer().size(), static_cast<size_t>(MaxMemoBytes));
  announced_ = std::max(announced_, i);
  for (const int64_t last = std::min(i + kAnnounceRecords, memo_count_); announced_ < last;) {
    const int64_t position = memo_shape_.Position(announced_ + 1);
    if (memo_records_->Available(position) < record_length) return;
    ++announced_;
    const uint8_t* record = memo_records_->Data(position);
    std::array<char, 10> text{};
    std::copy_n(record + memo_field_.offset, width, text.begin());
    int32_t block = 0;
    if (record[0] == kLiveFlag && ParseBlockText(std::string_view(text.data(), width), block) &&
        block >= 0) {
      old_memos_->Announce(BlockOffset(block), wanted);
    }
  }
}

// Takes record i out of both tables where it stands now, as two removals do.
bool LinearWalk::RemoveRecord(int64_t i) {
  const int64_t n = i - removed_;
  struct Side {
    TableHandle& table;
    const TableShape& shape;
    int64_t count;
    bool& moved;
  };
  for (Side side : {Side{*MainTable, main_shape_, main_count_, main_moved_},
                    Side{*MemoTable, memo_shape_, memo_count_, memo_moved_}}) {
    const double count = side.table.RecordCount;
    if (!(static_cast<double>(n) >= 1.0 && static_cast<double>(n) <= count)) {
      return Fail(kRecordNotRemoved, StatusCode::kRemoveOutOfRange);
    }
    if (!CanObtain(static_cast<size_t>(side.shape.record_length))) {
      return Fail(kRecordNotRemoved, StatusCode::kOutOfMemory);
    }
    if (static_cast<double>(n) < count && !side.moved) {
      // The first removal that moves records reads every record after it.
      const StatusCode code = MoveReadCode(side.shape, n + 1, side.count - removed_);
      if (Failed(code)) return Fail(kRecordNotRemoved, code);
      side.moved = true;
      if (&side.table == MainTable.get()) main_writer_->StartAt(main_shape_.Position(n));
    } else if (static_cast<double>(n) == count && &side.table == MemoTable.get()) {
      memo_last_removed_ = true;
      memo_last_.assign(ReadBuffer.begin(),
                        ReadBuffer.begin() + static_cast<std::ptrdiff_t>(memo_shape_.record_length));
    } else if (static_cast<double>(n) == count && side.moved) {
      // The main table's last record stays where it stands, behind the counted records.
      if (!MoveMainRecord(i)) return false;
    }
    side.table.RecordCount = count - 1.0;
    const auto header_count = static_cast<uint32_t>(HeaderRecordCount(side.table.Header));
    SetHeaderRecordCount(side.table.Header, static_cast<int32_t>(header_count - 1u));
  }
  ++removed_;
  progress_.RecordRemoved();
  return true;
}

// Copies main-table record i to the write position.
bool LinearWalk::MoveMainRecord(int64_t i) {
  const auto record_length = static_cast<size_t>(main_shape_.record_length);
  const int64_t position = main_shape_.Position(i);
  StatusCode code = main_records_->Ensure(position, record_length);
  if (!Failed(code) && main_records_->Available(position) < record_length) {
    code = FromPlatform(platform::kShortRead);
  }
  if (!Failed(code) && record_length > 0) {
    code = main_writer_->Append(main_records_->Data(position), record_length);
  }
  if (Failed(code)) return Fail(kRecordNotRemoved, code);
  return true;
}

// The memo read of the record fetch. A reference that does not convert, or a read that fails,
// shows its box and leaves *present false, and the walk goes on; *present is true when the block
// lies inside the old memo file. False only when a pending write failed (its box shown).
bool LinearWalk::FetchMemoText(bool* present) {
  *present = false;
  StatusCode code = StatusCode::kOk;
  int32_t block = 0;
  if (MaxMemoBytes < kMinMemoBytes) {
    code = StatusCode::kOutOfMemory;
  } else if (MemoDbt->State == kStateOpening) {
    code = StatusCode::kMemoOpening;
  } else if (!ParseBlockText(StagedMemoReference(), block) || block < 0) {
    code = StatusCode::kNotFound;
  } else {
    const int64_t offset = BlockOffset(block);
    const size_t wanted = std::min(MemoBuffer().size(), static_cast<size_t>(MaxMemoBytes));
    code = old_memos_->Ensure(offset, wanted);
    *present = !Failed(code) && offset < old_memos_->size() && wanted > 0;
  }
  LastStatus = code;
  if (!Failed(code)) return true;
  *present = false;
  if (!FlushWriters()) return false;
  LastStatus = code;
  ShowError(kCantGetMemo);
  return true;
}

// Carries the memo that the staged reference names to the end of "Temp.DBT", as CopyMemo does:
// measured first, then copied, then the next free block advanced. *found is false when the block
// lies past the end of the old memo file.
bool LinearWalk::CarryMemo(std::string& reference, bool* found) {
  *found = false;
  int32_t source_block = 0;
  if (MemoDbt->State == kStateOpening || TempDbt->State == kStateOpening) {
    return Fail(kNotGotPutDbt, StatusCode::kMemoOpening);
  }
  if (!ParseBlockText(StagedMemoReference(), source_block) || source_block < 0) {
    return Fail(kNotGotPutDbt, StatusCode::kNotFound);
  }
  if (!CanObtain(kCopyChunkBytes)) return Fail(kNotGotPutDbt, StatusCode::kOutOfMemory);
  const int64_t from = BlockOffset(source_block);
  int64_t length = 0;
  for (int64_t position = from;; position += static_cast<int64_t>(kMemoChunk)) {
    if (const StatusCode read = old_memos_->Ensure(position, kMemoChunk); Failed(read)) {
      return Fail(kNotGotPutDbt, read);
    }
    const size_t available = std::min(kMemoChunk, old_memos_->Available(position));
    if (position == from && available == 0) return true;  // nothing there: no memo
    size_t text = 0;
    const bool ended = FindTerminator(old_memos_->Data(position), available, &text);
    length += static_cast<int64_t>(text);
    if (ended || available < kMemoChunk) break;
  }
  *found = true;

  if (!CanObtain(kMemoHeaderSize)) return Fail(kNotGotPutDbt, StatusCode::kOutOfMemory);
  const int32_t block = next_block_;
  const int64_t next = int64_t{block} + (length + 1) / kMemoBlockSize + 1;
  if (next > kLastBlock) return Fail(kNotGotPutDbt, StatusCode::kMemoFileFull);
  StatusCode code = temp_writer_->PadTo(BlockOffset(block));
  for (int64_t done = 0; !Failed(code) && done < length;) {
    const int64_t position = from + done;
    const auto wanted = static_cast<size_t>(std::min<int64_t>(length - done, kLinearBufferBytes / 2));
    code = old_memos_->Ensure(position, wanted);
    const size_t k = std::min(wanted, old_memos_->Available(position));
    if (!Failed(code) && k == 0) code = FromPlatform(platform::kShortRead);
    if (!Failed(code)) code = temp_writer_->Append(old_memos_->Data(position), k);
    done += static_cast<int64_t>(k);
  }
  const uint8_t terminator = kMemoTerminator;
  if (!Failed(code)) code = temp_writer_->Append(&terminator, 1);
  if (Failed(code)) return Fail(kNotGotPutDbt, code);
  reference = BlockText(block);
  next_block_ = static_cast<int32_t>(next);
  TempDbt->NextBlock = next_block_;
  appended_ = true;
  if (!CanObtain(kMemoHeaderSize)) return Fail(kNotGotPutDbt, StatusCode::kOutOfMemory);
  LastStatus = StatusCode::kOk;
  return true;
}

// The copy branch for record i: its memo carried over, its new reference put into the working
// record, the record written at the write position, its main-table record moved down.
bool LinearWalk::CopyRecord(int64_t i) {
  StepMessage = kNotGotPutDbt;
  std::string& reference = StagedMemoReference();
  reference.assign(FieldValues[kMemoFieldIndex], 0, kStagedWidths[kMemoFieldIndex]);
  bool present = false;
  if (!FetchMemoText(&present)) return false;
  if (present) {
    bool found = false;
    std::string new_reference;
    if (!CarryMemo(new_reference, &found)) return false;
    reference = found ? new_reference : std::string(kNoMemoReference);
  } else {
    reference = kNoMemoReference;
  }

  StepMessage = kNotPutBuffer;
  if (memo_field_missing_) return Fail(kNotPutBuffer, SetLast(memo_field_status_));
  PutPlacedField(memo_field_, WorkRecord, reference);
  LastStatus = StatusCode::kOk;

  StepMessage = kNotPutDbf;
  const StatusCode written = memo_writer_->Append(
      WorkRecord.data(), static_cast<size_t>(memo_shape_.record_length));
  MemoTable->CurrentRecord = static_cast<double>(i - removed_);
  MemoTable->HeaderDirty = 1;
  if (Failed(written)) return Fail(kNotPutDbf, written);
  LastStatus = StatusCode::kOk;
  if (main_moved_ && i <= main_count_ && !MoveMainRecord(i)) return false;
  ++kept_;
  progress_.RecordKept();
  return true;
}

// The counted records' end: the end-of-file byte and the cut after records that moved (neither
// failure is reported, as a removal does not report them), then the header when a record was
// removed.
bool LinearWalk::FinishTable(std::string_view name, TableHandle& table, SequentialWriter& writer,
                             bool moved, std::string_view message) {
  if (const StatusCode code = writer.Flush(); Failed(code)) return Fail(message, code);
  if (moved) {
    const uint8_t eof = kEndOfFileByte;
    const int64_t end = writer.position();
    if (!Failed(changes_.WriteBytes(name, *table.DataFile, end, std::span(&eof, 1)))) {
      (void)changes_.CutFile(name, *table.DataFile, end + 1);
    }
    table.HeaderDirty = 1;
  }
  if (removed_ > 0) {
    const StatusCode code = changes_.WriteBytes(name, *table.DataFile, 0, table.Header);
    if (Failed(code)) return Fail(kRecordNotRemoved, code);
  }
  return true;
}

bool LinearWalk::FinishTables() {
  // Records of no bytes (a table without fields) need no move, however many the header claims.
  if (main_moved_ && main_shape_.record_length > 0) {
    for (int64_t i = std::max(memo_count_, int64_t{0}) + 1; i <= main_count_; ++i) {
      if (!MoveMainRecord(i)) return false;
    }
  }
  if (memo_moved_ && memo_last_removed_) {
    if (const StatusCode code = memo_writer_->Append(memo_last_.data(), memo_last_.size());
        Failed(code)) {
      return Fail(kNotPutDbf, code);
    }
  }
  return FinishTable(kMemoTableName, *MemoTable, *memo_writer_, memo_moved_, kNotPutDbf) &&
         FinishTable(kMainTableName, *MainTable, *main_writer_, main_moved_, kRecordNotRemoved);
}

// The new memo file's header, once every memo is in it.
bool LinearWalk::FinishMemoFile() {
  if (const StatusCode code = temp_writer_->Flush(); Failed(code)) {
    return Fail(kNotGotPutDbt, code);
  }
  if (!appended_) return true;
  std::array<uint8_t, kMemoHeaderSize> header{};
  LongToBytes(next_block_, header.data() + kNextBlockOffset);
  const StatusCode code = changes_.WriteBytes(kTempFileName, *TempDbt->MemoFile, 0, header);
  if (Failed(code)) return Fail(kNotGotPutDbt, code);
  return true;
}

bool LinearWalk::Run() {
  progress_.Start(HeaderRecordCount(MemoTable->Header));
  if (!SetUp()) return false;
  for (int64_t i = 1; static_cast<double>(i - removed_) <= HeaderRecordCount(MemoTable->Header);
       ++i) {
    if (PassInterrupted()) return false;
    RecNo = static_cast<double>(i - removed_);
    if (!FetchRecord(i)) return false;
    AnnounceMemos(i);
    StepMessage = kRecordNotRemoved;
    if (Failed(ReadStatus) || DeletionResult == kRecordUnknown) {
      const bool shown = Failed(ReadStatus) && DeletionResult == kRecordLive;
      LastStatus = Failed(ReadStatus) ? ReadStatus : StatusCode::kUnplaceableRecord;
      if (shown) return false;
      return Fail(kCantGetRecord, LastStatus);
    }
    if (DeletionResult == kRecordMarked ? !RemoveRecord(i) : !CopyRecord(i)) return false;
  }
  if (!FinishTables() || !FinishMemoFile()) return false;
  LastStatus = StatusCode::kOk;
  progress_.Finish(*MemoDbt, *TempDbt);
  return true;
}

}  // namespace

bool WalkMemoTableLinear(DataChanges& changes, PassProgress& progress) {
  LinearWalk walk(changes, progress);
  return walk.Run();
}

PackOutcome PackMemosLinear() {
  DataChanges changes;
  return PackMemosLinear(changes);
}

PackOutcome PackMemosLinear(DataChanges& changes) {
  return PackMemos(changes, WalkMemoTableLinear);
}

}  // namespace memopack
