#include "app/linear_pass.h"

#include <algorithm>
#include <string>
#include <span>

#include "app/data_files.h"
#include "app/error_box.h"
#include "app/messages.h"
#include "app/startup.h"
#include "app/working_record.h"
#include "memo/memo_appender.h"
#include "memo/memo_file.h"
#include "memo/memo_reader.h"
#include "platform/env.h"
#include "table/records.h"
#include "table/table_format.h"
#include "table/table_sweep.h"

namespace memopack {

namespace {

// Records looked ahead for memos to announce to the old memo file's reader.
constexpr int64_t kAnnounceRecords = 1024;
// The buffers of the two table sweeps, the old memo file's reader and the new one's appender.
constexpr size_t kBufferBytes =
    2 * TableSweep::kBufferBytes + MemoReader::kBufferBytes + MemoAppender::kBufferBytes;

class LinearWalk {
 public:
  explicit LinearWalk(PassProgress& progress)
      : progress_(progress),
        memo_(*MemoTable),
        main_(*MainTable),
        old_memos_(*MemoDbt),
        new_memos_(*TempDbt) {}

  bool Run();

 private:
  bool SetUp();
  // Shows the step's box with the code and ends the walk (false); Fail first makes the pending
  // writes.
  bool Stop(std::string_view message, StatusCode code, std::string_view file = {});
  bool Fail(std::string_view message, StatusCode code, std::string_view file = {});
  bool FlushWriters();
  bool FetchRecord(int64_t i);
  void TakeMemoField();
  void AnnounceMemos(int64_t i);
  bool RemoveRecord(int64_t i);
  bool FetchMemoText(bool* present);
  bool CopyRecord(int64_t i);
  bool Finish();

  PassProgress& progress_;
  TableSweep memo_;
  TableSweep main_;
  MemoReader old_memos_;
  MemoAppender new_memos_;
  bool reserved_ = false;  // the buffers are taken: there may be writes pending

  int64_t memo_count_ = 0;  // memo-table records at the start
  bool memo_field_missing_ = false;
  StatusCode memo_field_status_ = StatusCode::kOk;  // of finding MEMOFLD in the memo table
  FieldPlace memo_field_;  // MEMOFLD in the working record, found once
  int64_t announced_ = 0;  // memo-table records whose memo has been announced
  std::string announced_reference_;  // MEMOFLD of the record being announced
};

bool LinearWalk::Stop(std::string_view message, StatusCode code, std::string_view file) {
  StepMessage = message;
  LastStatus = code;
  const std::string_view named = file.empty() ? StepFile(message) : file;
  ShowError(StepMessage, named, RecordReadCause(named, code));
  return false;
}

bool LinearWalk::Fail(std::string_view message, StatusCode code, std::string_view file) {
  if (!FlushWriters()) return false;
  return Stop(message, code, file);
}

// The pending writes, made before every box: a write that fails is then the first failure shown,
// as it is when each write is made as its step runs.
bool LinearWalk::FlushWriters() {
  if (!reserved_) return true;  // nothing gathered yet
  if (const StatusCode code = new_memos_.Flush(); Failed(code)) return Stop(kNotGotPutDbt, code);
  if (const StatusCode code = memo_.Flush(); Failed(code)) return Stop(kNotPutDbf, code);
  if (const StatusCode code = main_.Flush(); Failed(code)) {
    return Stop(kRecordNotRemoved, code, kMainTableName);
  }
  return true;
}

bool LinearWalk::SetUp() {
  memo_count_ = HeaderRecordCount(MemoTable->Header);
  if (const StatusCode code = memo_.Start(); Failed(code)) {
    return Stop(kCantGetRecord, code, kMemoTableName);
  }
  if (const StatusCode code = main_.Start(); Failed(code)) {
    return Stop(kCantGetRecord, code, kMainTableName);
  }
  if (const StatusCode code = old_memos_.Start(); Failed(code)) {
    return Stop(kCantGetRecord, code, kMemoFileName);
  }
  if (!platform::CurrentEnv().memory->CanObtain(kBufferBytes)) {
    return Stop(kNotGotPutDbt, StatusCode::kOutOfMemory);
  }
  memo_.Reserve();
  main_.Reserve();
  old_memos_.Reserve();
  new_memos_.Reserve();
  reserved_ = true;

  const size_t length = std::max<size_t>(RecordLength(MemoTable->Header), 1);
  if (ReadBuffer.size() != length) ReadBuffer.assign(length, 0);
  if (WorkRecord.size() != length) WorkRecord.assign(length, 0);
  // The one field the walk takes out of each record and puts back: found once, not per record.
  memo_field_status_ =
      PlaceField(*MemoTable, FieldNames[kMemoNameIndex], WorkRecord.size(), memo_field_);
  memo_field_missing_ = Failed(memo_field_status_);
  return true;
}

// Reads memo-table record i as the record fetch of the one-record-at-a-time walk does (the box
// " - Can`t Get the Record! " for a live record that did not read whole), with its boxes.
// False when a box could not be shown because a pending write failed.
bool LinearWalk::FetchRecord(int64_t i) {
  ReadStatus = memo_.Read(i, ReadBuffer, DeletionResult);
  if (DeletionResult != kRecordLive) return true;
  if (Failed(ReadStatus)) {
    if (!FlushWriters()) return false;
    LastStatus = ReadStatus;
    ShowError(kCantGetRecord, kMemoTableName, RecordReadCause(kMemoTableName, ReadStatus));
  }
  std::copy(ReadBuffer.begin(), ReadBuffer.end(), WorkRecord.begin());
  if (memo_field_missing_ && !FlushWriters()) return false;
  TakeMemoField();
  return true;
}

// The fields taken out of the working record, for a walk that reads no field but MEMOFLD: its value taken out of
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
  const auto record_length = static_cast<size_t>(RecordLength(MemoTable->Header));
  announced_ = std::max(announced_, i);
  for (const int64_t last = std::min(i + kAnnounceRecords, memo_count_); announced_ < last;) {
    const uint8_t* record = memo_.Peek(announced_ + 1);
    if (record == nullptr) return;
    ++announced_;
    const std::span<const uint8_t> bytes(record, record_length);
    if (DeletionResultOf(bytes) != kRecordLive) continue;
    // The reference as the record's fetch and staging would give it.
    GetPlacedField(memo_field_, bytes, announced_reference_);
    const std::string_view staged(announced_reference_);
    old_memos_.Announce(staged.substr(0, kStagedWidths[kMemoFieldIndex]), MemoBuffer().size());
  }
}

// Takes record i out of both tables, as two removals do.
bool LinearWalk::RemoveRecord(int64_t i) {
  // The undo could not bring back the main-table records before the journal's image.
  if (i < MainRecordsRemovableFrom) {
    return Fail(kRecordNotRemoved, StatusCode::kUndoNotWritten, kMainTableName);
  }
  if (const StatusCode code = main_.Drop(i); Failed(code)) {
    return Fail(kRecordNotRemoved, code, kMainTableName);
  }
  if (const StatusCode code = memo_.Drop(i); Failed(code)) {
    return Fail(kRecordNotRemoved, code, kMemoTableName);
  }
  progress_.RecordRemoved();
  return true;
}

// The memo read of the record fetch. A reference that does not convert, or a read that fails,
// shows its box and leaves *present false, and the walk goes on; *present is true when the block
// lies inside the old memo file. False only when a pending write failed (its box shown).
bool LinearWalk::FetchMemoText(bool* present) {
  *present = false;
  if (IsBlankReference(StagedMemoReference())) {
    LastStatus = StatusCode::kOk;  // a call without a memo
    return true;
  }
  const StatusCode code = old_memos_.Fetch(StagedMemoReference(), MemoBuffer().size(), present);
  if (!Failed(code)) return true;
  if (!FlushWriters()) return false;
  LastStatus = code;
  ShowMemoFieldBox();
  return true;
}

// The copy branch for record i: its memo carried over, its new reference put into the working
// record, the record written back, its main-table record kept.
bool LinearWalk::CopyRecord(int64_t i) {
  StepMessage = kNotGotPutDbt;
  StageFieldValues();
  std::string& reference = StagedMemoReference();
  bool present = false;
  if (!FetchMemoText(&present)) return false;
  if (present) {
    bool found = false;
    std::string new_reference;
    const StatusCode code = new_memos_.Carry(old_memos_, reference, new_reference, &found);
    if (Failed(code)) return Fail(kNotGotPutDbt, code);
    reference = found ? new_reference : std::string(kNoMemoReference);
  } else {
    reference = kNoMemoReference;
  }

  StepMessage = kNotPutBuffer;
  if (memo_field_missing_) return Fail(kNotPutBuffer, SetLast(memo_field_status_));
  PutPlacedField(memo_field_, WorkRecord, reference);
  LastStatus = StatusCode::kOk;

  StepMessage = kNotPutDbf;
  if (const StatusCode code = memo_.Rewrite(i, WorkRecord); Failed(code)) {
    return Fail(kNotPutDbf, code);
  }
  LastStatus = StatusCode::kOk;
  if (const StatusCode code = main_.Keep(i); Failed(code)) {
    return Fail(kRecordNotRemoved, code, kMainTableName);
  }
  IsBlankReference(reference) ? progress_.RecordKeptWithoutMemo() : progress_.RecordKept();
  return true;
}

// The main table's records after the memo table's, then each table's end and header, then the
// new memo file's header. A failure of any of them ends the walk with the box of its step.
bool LinearWalk::Finish() {
  if (const StatusCode code = main_.KeepFrom(std::max(memo_count_, int64_t{0}) + 1);
      Failed(code)) {
    return Fail(kRecordNotRemoved, code, kMainTableName);
  }
  struct Side {
    TableSweep& sweep;
    std::string_view name;
    std::string_view message;
  };
  for (const Side side : {Side{memo_, kMemoTableName, kNotPutDbf},
                          Side{main_, kMainTableName, kRecordNotRemoved}}) {
    if (const StatusCode code = side.sweep.Flush(); Failed(code)) return Fail(side.message, code);
    if (const StatusCode code = side.sweep.End(); Failed(code)) {
      return Fail(kRecordNotRemoved, code, side.name);
    }
  }
  if (const StatusCode code = new_memos_.Finish(); Failed(code)) return Fail(kNotGotPutDbt, code);
  return true;
}

bool LinearWalk::Run() {
  progress_.Start(HeaderRecordCount(MemoTable->Header));
  if (!SetUp()) return false;
  for (int64_t i = 1;
       static_cast<double>(i - memo_.dropped()) <= HeaderRecordCount(MemoTable->Header); ++i) {
    if (PassInterrupted()) return false;
    RecNo = static_cast<double>(i - memo_.dropped());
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
  if (!Finish()) return false;
  LastStatus = StatusCode::kOk;
  progress_.Finish(*MemoDbt, *TempDbt);
  return true;
}

}  // namespace

bool WalkMemoTableLinear(PassProgress& progress) {
  LinearWalk walk(progress);
  return walk.Run();
}

}  // namespace memopack
