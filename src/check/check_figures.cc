#include "check/check_figures.h"

#include <string>
#include <utility>

#include "check/check_files.h"
#include "screen/messages.h"
#include "screen/progress.h"
#include "walk/data_files.h"
#include "walk/final_check.h"
#include "walk/linear_pass.h"
#include "walk/pass_state.h"
#include "walk/walk_observer.h"
#include "walk/working_record.h"
#include "table/records.h"
#include "table/table_format.h"

namespace memopack {

void RecordTally::Add(int64_t record, std::string_view what) {
  if (count++ == 0) {
    first = record;
    detail = std::string(what);
  }
}

namespace {

// The size of a memo file just made: its header block and the 0x1A at block 1.
constexpr int64_t kNewMemoFileBytes = 513;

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

PassStop StopAt(int64_t record, StatusCode code, std::string_view message,
                std::string_view file) {
  PassStop stop;
  stop.code = code;
  stop.message = std::string(message);
  stop.file = std::string(file);
  stop.record = record;
  return stop;
}

// The figures, from what the walk tells. The walk ends right after the box of the step that
// stops it, so the last box it hands over is the pack's stop when the walk ends early.
class FigureObserver : public WalkObserver {
 public:
  explicit FigureObserver(CheckFigures& figures) : f_(figures) {}

  const std::optional<PassStop>& last_box() const { return last_box_; }

  void Box(int64_t record, StatusCode code, std::string_view message,
           std::string_view file) override {
    last_box_ = StopAt(record, code, message, file);
  }

  void MainRecord(int64_t, int16_t deletion, bool memo_live, bool beyond_memo_table) override {
    if (beyond_memo_table) ++f_.main_beyond_memo;
    if (deletion != kRecordMarked) return;
    ++f_.main_marked;
    if (memo_live) ++f_.marked_in_main_only;
  }

  void Marked(int64_t) override { ++f_.memo_marked; }
  void Removed(int64_t) override { ++f_.removed; }
  void Live(int64_t) override { ++f_.kept; }

  void Memo(int64_t i, MemoSeen seen, std::string_view reference, StatusCode code,
            int32_t source_block, int64_t text_end) override {
    switch (seen) {
      case MemoSeen::kBlank: f_.blank.Add(i, ""); break;
      case MemoSeen::kNotABlock: f_.not_a_block.Add(i, "\"" + std::string(reference) + "\""); break;
      case MemoSeen::kUnreadable:
        f_.unreadable_memo.Add(i, "error " + std::to_string(static_cast<int>(code)));
        break;
      case MemoSeen::kPastEnd: {
        const size_t digits = reference.find_first_not_of(' ');
        f_.past_end.Add(i, "block " + (text_end < 0 && digits != std::string_view::npos
                                           ? std::string(reference.substr(digits))
                                           : std::to_string(source_block)));
        break;
      }
      case MemoSeen::kCarried:
        if (text_end >= f_.memo_size) f_.no_end_mark.Add(i, "block " + std::to_string(source_block));
        return;
    }
    ++f_.kept_without_memo;
  }

 private:
  CheckFigures& f_;
  std::optional<PassStop> last_box_;
};

// The work memo file as the pass's set-up leaves it: made new and opened with OpenMode 0.
std::unique_ptr<MemoHandle> WorkMemoFile() {
  auto handle = std::make_unique<MemoHandle>();
  handle->MemoFile = std::make_unique<WorkMemoCounter>(kNewMemoFileBytes);
  handle->State = kStateOpen;
  handle->NextBlock = 1;
  handle->ShareMode = 1;
  return handle;
}

PassStop LineStop(std::string line) {
  PassStop stop;
  stop.line = std::move(line);
  return stop;
}

}  // namespace

CheckFigures WalkForCheck(std::unique_ptr<TableHandle> main_table,
                          std::unique_ptr<TableHandle> memo_table,
                          std::unique_ptr<MemoHandle> memo_file) {
  CheckFigures f;
  f.main_count = HeaderRecordCount(main_table->Header);
  f.memo_count = HeaderRecordCount(memo_table->Header);
  f.main_held = RecordsHeld(*main_table);
  f.memo_held = RecordsHeld(*memo_table);
  if (memo_file->MemoFile->Size(&f.memo_size) != platform::kOk) f.memo_size = 0;

  // The run's state as the pass's set-up leaves it for its walk.
  PassState pass;
  pass.Files.MainTable = std::move(main_table);
  pass.Files.MemoTable = std::move(memo_table);
  pass.Files.MemoDbt = std::move(memo_file);
  pass.Files.TempDbt = WorkMemoFile();
  SetFieldNames(pass.Record);
  ClearFieldValues(pass.Record);
  pass.MemoBuffer.assign(kMemoBufferBytes, 0);
  if (const StatusCode code = TakeTablesLeft(pass.Files, &pass.Left); Failed(code)) {
    f.stop = StopAt(0, code, kCantGetRecord, StepFile(kCantGetRecord));
    ReleaseDataFiles(pass.Files);
    return f;
  }
  pass.Left.main_count = static_cast<int32_t>(f.main_count);
  pass.Left.memo_table_count = static_cast<int32_t>(f.memo_count);
  NoteMemoTableShape(pass.Record, *pass.Files.MemoTable);

  PassProgress progress(pass.Screen.PassAttr, /*drawn=*/false);
  FigureObserver observer(f);
  if (WalkMemoTableLooking(pass, progress, observer)) {
    f.walked = true;
    if (pass.Files.TempDbt->MemoFile->Size(&f.new_memo_size) != platform::kOk) {
      f.new_memo_size = 0;
    }
    f.new_next_block = pass.Files.TempDbt->NextBlock;
  } else if (pass.ChangedByOthers.Any()) {
    f.stop = LineStop(std::string(pass.ChangedByOthers.main_table ? kMainTableName
                                                                  : kMemoTableName) +
                      " was changed by another program during the check: check again.");
  } else if (pass.StoppedForInterrupt || !observer.last_box()) {
    f.stop = LineStop("the check was interrupted.");
  } else {
    f.stop = observer.last_box();
  }
  ReleaseDataFiles(pass.Files);
  return f;
}

}  // namespace memopack
