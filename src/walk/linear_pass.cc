#include "walk/linear_pass.h"

#include <algorithm>
#include <optional>
#include <string>
#include <span>

#include "walk/data_files.h"
#include "screen/error_box.h"
#include "walk/final_check.h"
#include "walk/memo_announcer.h"
#include "screen/messages.h"
#include "walk/pass_state.h"
#include "walk/working_record.h"
#include "memo/memo_appender.h"
#include "memo/memo_file.h"
#include "memo/memo_reader.h"
#include "platform/env.h"
#include "table/records.h"
#include "table/table_format.h"
#include "table/table_sweep.h"

namespace memopack {

namespace {

// The buffers of the walk: the two table sweeps, the old memo file's reader and the new one's
// appender. The walk asks for them all before its first record and stops with 514 when they
// cannot be had.
constexpr size_t kBufferBytes =
    2 * TableSweep::kBufferBytes + MemoReader::kBufferBytes + MemoAppender::kBufferBytes;

// What the walk does with a memo-table record it has read.
enum class RecordBranch {
  kRemove,  // read whole and marked "*": taken out of both tables
  kCopy,    // read whole and live: its memo carried over, the record kept
  kStop,    // not read whole, or its flag is neither blank nor "*": the pass stops
};

// The branch for a record read with `read` whose deletion result is `deletion_result`. For
// kStop, *stop_code is the code the pass stops with: the read's, or kUnplaceableRecord (550)
// for a flag that is neither blank nor "*".
RecordBranch BranchOf(StatusCode read, int16_t deletion_result, StatusCode* stop_code) {
  *stop_code = StatusCode::kOk;
  if (Failed(read) || deletion_result == kRecordUnknown) {
    *stop_code = Failed(read) ? read : StatusCode::kUnplaceableRecord;
    return RecordBranch::kStop;
  }
  return deletion_result == kRecordMarked ? RecordBranch::kRemove : RecordBranch::kCopy;
}

// A live record that did not read whole has had the box " - Can`t Get the Record! " at its
// fetch already.
bool StopShownAtFetch(StatusCode read, int16_t deletion_result) {
  return Failed(read) && deletion_result == kRecordLive;
}

class LinearWalk {
 public:
  LinearWalk(PassState& pass, PassProgress& progress, WalkObserver* observer)
      : pass_(pass),
        progress_(progress),
        observer_(observer),
        memo_(*pass.Files.MemoTable),
        main_(*pass.Files.MainTable),
        old_memos_(*pass.Files.MemoDbt),
        new_memos_(*pass.Files.TempDbt) {}

  bool Run();

 private:
  bool SetUp();
  // The box, or with an observer the observer told of it.
  void Box(StatusCode code, std::string_view message, std::string_view file,
           std::string_view cause = {});
  void MemoFieldBox();
  // The observer told what became of the memo of the record the walk is at.
  void Tell(MemoSeen seen, StatusCode code = StatusCode::kOk, int32_t source_block = 0,
            int64_t text_end = 0);
  // Main-table record i's flag told to the observer, read through the main table's sweep before
  // the walk drops or keeps it; LastStatus is left as it was.
  void LookAtMainRecord(int64_t i, bool memo_live, bool beyond_memo_table);
  bool KeepMainRecordsAfterMemoTable();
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
  bool HoldTablesAsLeft();
  bool EndTables();
  bool Finish();

  PassState& pass_;
  PassProgress& progress_;
  WalkObserver* observer_;  // null for the pack
  int64_t at_ = 0;          // the record the walk is at, for the observer
  TableSweep memo_;
  TableSweep main_;
  MemoReader old_memos_;
  MemoAppender new_memos_;
  bool reserved_ = false;  // the buffers are taken: there may be writes pending

  int64_t memo_count_ = 0;  // memo-table records at the start
  int64_t main_count_ = 0;  // main-table records at the start
  bool memo_field_missing_ = false;
  StatusCode memo_field_status_ = StatusCode::kOk;  // of finding MEMOFLD in the memo table
  FieldPlace memo_field_;  // MEMOFLD in the working record, found once
  std::optional<MemoAnnouncer> announcer_;  // made at the first record
  std::vector<uint8_t> main_record_;  // with an observer: the main-table record looked at
};

void LinearWalk::Box(StatusCode code, std::string_view message, std::string_view file,
                     std::string_view cause) {
  if (observer_ != nullptr) {
    observer_->Box(at_, code, message, file.empty() ? StepFile(message) : file);
    return;
  }
  ShowError(pass_.Screen, code, message, file, cause);
}

void LinearWalk::MemoFieldBox() {
  if (observer_ != nullptr) {
    observer_->Box(at_, LastStatus, kCantGetMemo,
                   LastStatus == StatusCode::kNotFound ? kMemoTableName : kMemoFileName);
    return;
  }
  ShowMemoFieldBox(pass_.Record, pass_.Screen);
}

void LinearWalk::Tell(MemoSeen seen, StatusCode code, int32_t source_block, int64_t text_end) {
  if (observer_ == nullptr || memo_field_missing_) return;
  observer_->Memo(at_, seen, StagedMemoReference(pass_.Record), code, source_block, text_end);
}

void LinearWalk::LookAtMainRecord(int64_t i, bool memo_live, bool beyond_memo_table) {
  if (observer_ == nullptr || i > main_count_) return;
  const StatusCode last = LastStatus;
  int16_t deletion = kRecordUnknown;
  if (Failed(main_.Read(i, main_record_, deletion))) deletion = kRecordUnknown;
  LastStatus = last;
  observer_->MainRecord(i, deletion, memo_live, beyond_memo_table);
}

bool LinearWalk::Stop(std::string_view message, StatusCode code, std::string_view file) {
  pass_.StepMessage = message;
  LastStatus = code;
  const std::string_view named = file.empty() ? StepFile(message) : file;
  Box(LastStatus, pass_.StepMessage, named, RecordReadCause(pass_.Record, named, code));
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
  memo_count_ = HeaderRecordCount(pass_.Files.MemoTable->Header);
  main_count_ = HeaderRecordCount(pass_.Files.MainTable->Header);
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

  const size_t length = std::max<size_t>(RecordLength(pass_.Files.MemoTable->Header), 1);
  if (pass_.Record.ReadBuffer.size() != length) pass_.Record.ReadBuffer.assign(length, 0);
  if (pass_.Record.WorkRecord.size() != length) pass_.Record.WorkRecord.assign(length, 0);
  if (observer_ != nullptr) {
    main_record_.assign(std::max<size_t>(RecordLength(pass_.Files.MainTable->Header), 1), 0);
  }
  // The one field the walk takes out of each record and puts back: found once, not per record.
  memo_field_status_ = PlaceField(*pass_.Files.MemoTable, pass_.Record.FieldNames[kMemoNameIndex],
                                  pass_.Record.WorkRecord.size(), memo_field_);
  memo_field_missing_ = Failed(memo_field_status_);
  return true;
}

// Reads memo-table record i as the record fetch of the one-record-at-a-time walk does (the box
// " - Can`t Get the Record! " for a live record that did not read whole), with its boxes.
// False when a box could not be shown because a pending write failed.
bool LinearWalk::FetchRecord(int64_t i) {
  pass_.Record.ReadStatus = memo_.Read(i, pass_.Record.ReadBuffer, pass_.Record.DeletionResult);
  if (pass_.Record.DeletionResult != kRecordLive) return true;
  if (Failed(pass_.Record.ReadStatus)) {
    if (!FlushWriters()) return false;
    LastStatus = pass_.Record.ReadStatus;
    Box(LastStatus, kCantGetRecord, kMemoTableName,
        RecordReadCause(pass_.Record, kMemoTableName, pass_.Record.ReadStatus));
  }
  std::copy(pass_.Record.ReadBuffer.begin(), pass_.Record.ReadBuffer.end(), pass_.Record.WorkRecord.begin());
  if (memo_field_missing_ && !FlushWriters()) return false;
  TakeMemoField();
  return true;
}

// The fields taken out of the working record, for a walk that reads no field but MEMOFLD: its value taken out of
// the working record, LastStatus the code of that read, and the box when the field is missing.
void LinearWalk::TakeMemoField() {
  if (memo_field_missing_) {
    LastStatus = memo_field_status_;
    Box(LastStatus, kValuesNotGotten, {});
    return;
  }
  GetPlacedField(memo_field_, pass_.Record.WorkRecord, pass_.Record.FieldValues[kMemoFieldIndex]);
  LastStatus = StatusCode::kOk;
}

// Tells the old memo file's reader of the memos that the live records after record i name, as
// far as the records are in the memo table's window already (a record not yet there waits for a
// later call). Reads nothing and changes no state the walk's outcome depends on.
void LinearWalk::AnnounceMemos(int64_t i) {
  if (memo_field_missing_) return;
  if (!announcer_) {
    announcer_.emplace(memo_, old_memos_, memo_field_,
                       static_cast<size_t>(RecordLength(pass_.Files.MemoTable->Header)), memo_count_,
                       pass_.MemoBuffer.size());
  }
  announcer_->After(i);
}

// Takes record i out of both tables, as two removals do.
bool LinearWalk::RemoveRecord(int64_t i) {
  // The undo could not bring back the main-table records before the journal's image.
  if (i < pass_.MainRecordsRemovableFrom) {
    return Fail(kRecordNotRemoved, StatusCode::kUndoNotWritten, kMainTableName);
  }
  if (const StatusCode code = main_.Drop(i); Failed(code)) {
    return Fail(kRecordNotRemoved, code, kMainTableName);
  }
  if (const StatusCode code = memo_.Drop(i); Failed(code)) {
    return Fail(kRecordNotRemoved, code, kMemoTableName);
  }
  if (observer_ != nullptr) observer_->Removed(i);
  progress_.RecordRemoved();
  return true;
}

// The memo read of the record fetch. A reference that does not convert, or a read that fails,
// shows its box and leaves *present false, and the walk goes on; *present is true when the block
// lies inside the old memo file. False only when a pending write failed (its box shown).
bool LinearWalk::FetchMemoText(bool* present) {
  *present = false;
  const std::string& reference = StagedMemoReference(pass_.Record);
  if (IsBlankReference(reference)) {
    LastStatus = StatusCode::kOk;  // a call without a memo
    Tell(MemoSeen::kBlank);
    return true;
  }
  const StatusCode code = old_memos_.Fetch(reference, pass_.MemoBuffer.size(), present);
  if (!Failed(code)) {
    if (!*present) Tell(MemoSeen::kPastEnd, StatusCode::kOk, 0, -1);  // not measured
    return true;
  }
  if (!FlushWriters()) return false;
  LastStatus = code;
  Tell(code == StatusCode::kNotFound ? MemoSeen::kNotABlock : MemoSeen::kUnreadable, code);
  MemoFieldBox();
  return true;
}

// The copy branch for record i: its memo carried over, its new reference put into the working
// record, the record written back, its main-table record kept.
bool LinearWalk::CopyRecord(int64_t i) {
  pass_.StepMessage = kNotGotPutDbt;
  StageFieldValues(pass_.Record);
  if (observer_ != nullptr && !memo_field_missing_) observer_->Live(i);
  std::string& reference = StagedMemoReference(pass_.Record);
  bool present = false;
  if (!FetchMemoText(&present)) return false;
  if (present) {
    bool found = false;
    std::string new_reference;
    const StatusCode code = new_memos_.Carry(old_memos_, reference, new_reference, &found);
    if (Failed(code)) return Fail(kNotGotPutDbt, code);
    Tell(found ? MemoSeen::kCarried : MemoSeen::kPastEnd, StatusCode::kOk,
         new_memos_.last_source_block(), new_memos_.last_text_end());
    reference = found ? new_reference : std::string(kNoMemoReference);
  } else {
    reference = kNoMemoReference;
  }

  pass_.StepMessage = kNotPutBuffer;
  if (memo_field_missing_) return Fail(kNotPutBuffer, SetLast(memo_field_status_));
  PutPlacedField(memo_field_, pass_.Record.WorkRecord, reference);
  LastStatus = StatusCode::kOk;

  pass_.StepMessage = kNotPutDbf;
  if (const StatusCode code = memo_.Rewrite(i, pass_.Record.WorkRecord); Failed(code)) {
    return Fail(kNotPutDbf, code);
  }
  LastStatus = StatusCode::kOk;
  if (const StatusCode code = main_.Keep(i); Failed(code)) {
    return Fail(kRecordNotRemoved, code, kMainTableName);
  }
  IsBlankReference(reference) ? progress_.RecordKeptWithoutMemo() : progress_.RecordKept();
  return true;
}

// Both header locks, and both tables still as the run left them. False when the walk ends here:
// with the box 540 when a lock was refused or held by another program for the whole patience, as
// stopped by an interrupt that ended the wait, or with pass.ChangedByOthers set (no box).
bool LinearWalk::HoldTablesAsLeft() {
  LockWaitEnd end = LockWaitEnd::kTaken;
  std::string_view table;
  if (const StatusCode code = HoldHeaderLocks(pass_.Files, &end, &table); Failed(code)) {
    if (end == LockWaitEnd::kInterrupted && PassInterrupted(pass_)) return false;
    pass_.StepMessage = kRecordNotRemoved;
    LastStatus = code;
    Box(LastStatus, pass_.StepMessage, table,
        end == LockWaitEnd::kTimedOut ? kHeaderLockHeldTooLong : std::string_view{});
    return false;
  }
  OtherWriters changed;
  if (const StatusCode code = CompareWithLeft(pass_.Files, pass_.Left, &changed); Failed(code)) {
    ReleaseHeaderLocks(pass_.Files);
    return Stop(kRecordNotRemoved, code);
  }
  if (changed.Any()) {
    ReleaseHeaderLocks(pass_.Files);
    pass_.ChangedByOthers = changed;
    return false;
  }
  return true;
}

// Under both header locks: each table's last gathered writes (at most a buffer's worth), its end
// and header; then what the run left noted under them.
bool LinearWalk::EndTables() {
  if (!HoldTablesAsLeft()) return false;
  struct Side {
    TableSweep& sweep;
    std::string_view name;
    std::string_view message;
  };
  for (const Side side : {Side{memo_, kMemoTableName, kNotPutDbf},
                          Side{main_, kMainTableName, kRecordNotRemoved}}) {
    if (const StatusCode code = side.sweep.Flush(); Failed(code)) {
      ReleaseHeaderLocks(pass_.Files);
      return Fail(side.message, code);
    }
    if (const StatusCode code = side.sweep.End(); Failed(code)) {
      ReleaseHeaderLocks(pass_.Files);
      return Fail(kRecordNotRemoved, code, side.name);
    }
  }
  const StatusCode noted = TakeTablesLeft(pass_.Files, &pass_.Left);
  ReleaseHeaderLocks(pass_.Files);
  if (Failed(noted)) return Fail(kRecordNotRemoved, noted);
  return true;
}

// The main table's records after the memo table's, then each table's end and header, then the
// new memo file's header. A failure of any of them ends the walk with the
// box of its step.
bool LinearWalk::Finish() {
  at_ = 0;
  if (!KeepMainRecordsAfterMemoTable()) return false;
  if (!EndTables()) return false;
  if (const StatusCode code = new_memos_.Finish(); Failed(code)) return Fail(kNotGotPutDbt, code);
  return true;
}

// The main table's records after the memo table's last, kept as they are. With an observer each is
// looked at first, one after the other, so that each is read once.
bool LinearWalk::KeepMainRecordsAfterMemoTable() {
  const int64_t first = std::max(memo_count_, int64_t{0}) + 1;
  if (observer_ == nullptr) {
    if (const StatusCode code = main_.KeepFrom(first); Failed(code)) {
      return Fail(kRecordNotRemoved, code, kMainTableName);
    }
    return true;
  }
  for (int64_t i = first; i <= main_count_; ++i) {
    LookAtMainRecord(i, false, true);
    if (const StatusCode code = main_.Keep(i); Failed(code)) {
      return Fail(kRecordNotRemoved, code, kMainTableName);
    }
  }
  return true;
}

bool LinearWalk::Run() {
  progress_.Start(HeaderRecordCount(pass_.Files.MemoTable->Header));
  if (!SetUp()) return false;
  const TableHandle& memo_table = *pass_.Files.MemoTable;
  for (int64_t i = 1;
       static_cast<double>(i - memo_.dropped()) <= HeaderRecordCount(memo_table.Header); ++i) {
    if (PassInterrupted(pass_)) return false;
    pass_.Record.RecNo = static_cast<double>(i - memo_.dropped());
    at_ = i;
    if (!FetchRecord(i)) return false;
    AnnounceMemos(i);
    pass_.StepMessage = kRecordNotRemoved;
    StatusCode stop = StatusCode::kOk;
    const RecordBranch branch = BranchOf(pass_.Record.ReadStatus, pass_.Record.DeletionResult, &stop);
    LookAtMainRecord(i, branch == RecordBranch::kCopy, false);
    if (branch == RecordBranch::kRemove && observer_ != nullptr) observer_->Marked(i);
    if (branch == RecordBranch::kStop) {
      LastStatus = stop;
      if (StopShownAtFetch(pass_.Record.ReadStatus, pass_.Record.DeletionResult)) return false;
      return Fail(kCantGetRecord, LastStatus);
    }
    if (branch == RecordBranch::kRemove ? !RemoveRecord(i) : !CopyRecord(i)) return false;
  }
  if (!Finish()) return false;
  LastStatus = StatusCode::kOk;
  progress_.Finish(*pass_.Files.MemoDbt, *pass_.Files.TempDbt);
  return true;
}

}  // namespace

bool WalkMemoTableLinear(PassState& pass, PassProgress& progress) {
  LinearWalk walk(pass, progress, nullptr);
  return walk.Run();
}

bool WalkMemoTableLooking(PassState& pass, PassProgress& progress, WalkObserver& observer) {
  LinearWalk walk(pass, progress, &observer);
  return walk.Run();
}

}  // namespace memopack
