#include "check/check_walk.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "walk/data_files.h"
#include "walk/memo_announcer.h"
#include "screen/messages.h"
#include "walk/pass_rules.h"
#include "walk/pass_state.h"
#include "walk/working_record.h"
#include "memo/memo_format.h"
#include "memo/memo_layout.h"
#include "memo/memo_reader.h"
#include "platform/env.h"
#include "table/records.h"
#include "table/table_format.h"
#include "table/table_sweep.h"

namespace memopack {

void RecordTally::Add(int64_t record, std::string_view what) {
  if (count++ == 0) {
    first = record;
    detail = std::string(what);
  }
}

namespace {

// Records the table's file holds whole.
int64_t RecordsHeld(const TableHandle& table) {
  int64_t size = 0;
  const int64_t length = RecordLength(table.Header);
  const int64_t header = HeaderLength(table.Header);
  if (table.DataFile == nullptr || table.DataFile->Size(&size) != platform::kOk || length <= 0 ||
      size <= header) {
    return 0;
  }
  return (size - header) / length;
}

class CheckWalk {
 public:
  CheckWalk(TableHandle& main_table, TableHandle& memo_table, MemoHandle& memo_file)
      : main_table_(main_table),
        memo_table_(memo_table),
        main_(main_table),
        memo_(memo_table),
        memos_(memo_file),
        memo_file_(memo_file) {}

  CheckFigures Run();

 private:
  bool SetUp();
  // The pass stops here with the box of `message` and `code`; `file` empty: the file the step
  // works on. False, to end the walk.
  bool Stop(std::string_view message, StatusCode code, int64_t record, std::string_view file = {});
  void LookAtMainRecord(int64_t i, bool memo_live);
  bool Remove(int64_t i);
  bool Copy(int64_t i);
  bool CarryMemo(int64_t i, const std::string& reference);

  TableHandle& main_table_;
  TableHandle& memo_table_;
  TableSweep main_;
  TableSweep memo_;
  MemoReader memos_;
  MemoHandle& memo_file_;
  MemoLayout layout_;
  CheckFigures figures_;
  int64_t main_start_count_ = 0;
  std::vector<uint8_t> record_;
  std::vector<uint8_t> main_record_;
  FieldPlace memo_field_;
  StatusCode memo_field_status_ = StatusCode::kOk;
  std::string value_;
  std::optional<MemoAnnouncer> announcer_;  // when MEMOFLD is found
};

bool CheckWalk::Stop(std::string_view message, StatusCode code, int64_t record,
                     std::string_view file) {
  PassStop stop;
  stop.code = code;
  stop.message = message;
  stop.file = std::string(file.empty() ? StepFile(message) : file);
  stop.record = record;
  figures_.stop = stop;
  return false;
}

bool CheckWalk::SetUp() {
  figures_.main_count = HeaderRecordCount(main_table_.Header);
  figures_.memo_count = HeaderRecordCount(memo_table_.Header);
  figures_.main_held = RecordsHeld(main_table_);
  figures_.memo_held = RecordsHeld(memo_table_);
  main_start_count_ = figures_.main_count;
  if (memo_file_.MemoFile->Size(&figures_.memo_size) != platform::kOk) figures_.memo_size = 0;
  if (const StatusCode code = memo_.Start(); Failed(code)) {
    return Stop(kCantGetRecord, code, 0, kMemoTableName);
  }
  if (const StatusCode code = main_.Start(); Failed(code)) {
    return Stop(kCantGetRecord, code, 0, kMainTableName);
  }
  if (const StatusCode code = memos_.Start(); Failed(code)) {
    return Stop(kCantGetRecord, code, 0, kMemoFileName);
  }
  if (!platform::CurrentEnv().memory->CanObtain(kWalkBufferBytes)) {
    return Stop(kNotGotPutDbt, StatusCode::kOutOfMemory, 0);
  }
  memo_.Reserve();
  main_.Reserve();
  memos_.Reserve();
  record_.assign(std::max<size_t>(RecordLength(memo_table_.Header), 1), 0);
  main_record_.assign(std::max<size_t>(RecordLength(main_table_.Header), 1), 0);
  memo_field_status_ =
      PlaceField(memo_table_, kFieldNameTexts[kMemoNameIndex], record_.size(), memo_field_);
  // As the pass does: the memos of the records ahead are announced to the reader.
  if (!Failed(memo_field_status_)) {
    announcer_.emplace(memo_, memos_, memo_field_, RecordLength(memo_table_.Header),
                       figures_.memo_count, kMemoBufferBytes);
  }
  return true;
}

// Main-table record i, where the memo table has a record i of its own: its flag counted, read
// through the main table's sweep before the walk drops or keeps it.
void CheckWalk::LookAtMainRecord(int64_t i, bool memo_live) {
  if (i > main_start_count_) return;
  int16_t deletion = kRecordUnknown;
  if (Failed(main_.Read(i, main_record_, deletion)) || deletion != kRecordMarked) return;
  ++figures_.main_marked;
  if (memo_live) ++figures_.marked_in_main_only;
}

bool CheckWalk::Remove(int64_t i) {
  ++figures_.memo_marked;
  if (const StatusCode code = main_.Drop(i); Failed(code)) {
    return Stop(kRecordNotRemoved, code, i, kMainTableName);
  }
  if (const StatusCode code = memo_.Drop(i); Failed(code)) {
    return Stop(kRecordNotRemoved, code, i, kMemoTableName);
  }
  ++figures_.removed;
  return true;
}

// The memo of a live record whose reference names a block inside the memo file: measured as the
// appender measures it, and placed in the new memo file.
bool CheckWalk::CarryMemo(int64_t i, const std::string& reference) {
  int32_t block = 0;
  if (!ParseBlockText(reference, block)) return Stop(kNotGotPutDbt, StatusCode::kNotFound, i);
  const int64_t offset = BlockOffset(block);
  int64_t length = 0;
  int mark = 1;
  bool present = false;
  if (const StatusCode code = memos_.MeasureText(offset, &length, &mark, &present);
      Failed(code)) {
    return Stop(kNotGotPutDbt, code, i);
  }
  if (!present) {
    figures_.past_end.Add(i, "block " + std::to_string(block));
    ++figures_.kept_without_memo;
    return true;
  }
  int32_t new_block = 0;
  if (const StatusCode code = layout_.Place(length, mark, &new_block); Failed(code)) {
    return Stop(kNotGotPutDbt, code, i);
  }
  if (offset + length >= figures_.memo_size) {
    figures_.no_end_mark.Add(i, "block " + std::to_string(block));
  }
  return true;
}

bool CheckWalk::Copy(int64_t i) {
  // The field cannot be put back: the pass stops at the first live record.
  if (Failed(memo_field_status_)) return Stop(kNotPutBuffer, memo_field_status_, i);
  GetPlacedField(memo_field_, record_, value_);
  const std::string reference(StagedReference(value_));
  ++figures_.kept;
  if (IsBlankReference(reference)) {
    figures_.blank.Add(i, "");
    ++figures_.kept_without_memo;
    return true;
  }
  bool present = false;
  const StatusCode fetched = memos_.Fetch(reference, kMemoBufferBytes, &present);
  if (fetched == StatusCode::kNotFound) {
    figures_.not_a_block.Add(i, "\"" + reference + "\"");
    ++figures_.kept_without_memo;
    return true;
  }
  if (Failed(fetched)) {
    figures_.unreadable_memo.Add(i, "error " + std::to_string(static_cast<int>(fetched)));
    ++figures_.kept_without_memo;
    return true;
  }
  if (!present) {
    figures_.past_end.Add(i, "block " + reference.substr(reference.find_first_not_of(' ')));
    ++figures_.kept_without_memo;
    return true;
  }
  return CarryMemo(i, reference);
}

CheckFigures CheckWalk::Run() {
  if (!SetUp()) return figures_;
  for (int64_t i = 1;
       static_cast<double>(i - memo_.dropped()) <= HeaderRecordCount(memo_table_.Header); ++i) {
    int16_t deletion = kRecordUnknown;
    const StatusCode read = memo_.Read(i, record_, deletion);
    if (announcer_) announcer_->After(i);
    StatusCode stop = StatusCode::kOk;
    const RecordBranch branch = BranchOf(read, deletion, &stop);
    LookAtMainRecord(i, branch == RecordBranch::kCopy);
    if (branch == RecordBranch::kStop) {
      Stop(kCantGetRecord, stop, i);
      return figures_;
    }
    if (!(branch == RecordBranch::kRemove ? Remove(i) : Copy(i))) return figures_;
  }
  // The main table's records after the memo table's are kept as they are.
  for (int64_t i = std::max<int64_t>(figures_.memo_count, 0) + 1; i <= main_start_count_; ++i) {
    LookAtMainRecord(i, false);
    ++figures_.main_beyond_memo;
  }
  figures_.new_memo_size = layout_.file_size();
  figures_.new_next_block = layout_.next_block();
  figures_.walked = true;
  return figures_;
}

}  // namespace

CheckFigures WalkForCheck(TableHandle& main_table, TableHandle& memo_table, MemoHandle& memo_file) {
  CheckWalk walk(main_table, memo_table, memo_file);
  return walk.Run();
}

}  // namespace memopack
