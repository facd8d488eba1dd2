// The state of one run of the packer, as one object: the settings of the screen, the handles of
// the data files, the memo-table record the walk is at with its fields, the step being run and
// the bound of the walk's removals. RunMain owns it; the pass (app/pack_memos.h), its walk
// (app/linear_pass.h), its close-out (app/close_out.h) and the error box are handed it.
#ifndef MEMOPACK_APP_PASS_STATE_H_
#define MEMOPACK_APP_PASS_STATE_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "memo/memo_file.h"
#include "platform/status.h"
#include "table/table_handle.h"

namespace memopack {

inline constexpr uint8_t kPassAttribute = 0x71;   // blue on light grey
inline constexpr uint8_t kErrorAttribute = 0x6F;  // bright white on brown
inline constexpr int32_t kMemoBufferBytes = 4096;

// The tables as the run last left them: each file's size and the record count its header holds
// on disk (app/final_check.h).
struct TablesLeft {
  int64_t main_size = 0;
  int64_t memo_table_size = 0;
  int32_t main_count = 0;
  int32_t memo_table_count = 0;
};

// The tables that another program changed since the run last left them.
struct OtherWriters {
  bool main_table = false;
  bool memo_table = false;
  bool Any() const { return main_table || memo_table; }
};

inline constexpr int kFieldNameCount = 21;
inline constexpr int kMemoFieldCount = 7;      // ORIGIN .. MEMOFLD

struct PassState {
  // Attribute of standard output during the pass, and of the error box's title and message;
  // InitSettings sets them to kPassAttribute and kErrorAttribute.
  uint8_t PassAttr = 0;
  uint8_t ErrorAttr = 0;

  // Holds one memo on its way from the old memo file to the new one. Empty until the main block
  // has checked the memory and obtained it (kMemoBufferBytes bytes); it then lives until the end.
  std::vector<uint8_t> MemoBuffer;

  // The data files (app/data_files.h); null while the file is not open.
  std::unique_ptr<TableHandle> MainTable;
  std::unique_ptr<TableHandle> MemoTable;
  std::unique_ptr<MemoHandle> MemoDbt;  // the close-out gives it the new memo file
  std::unique_ptr<MemoHandle> TempDbt;  // "Temp.DBT", open with OpenMode 0 during the walk

  // The working record (app/working_record.h).
  std::array<std::string, kFieldNameCount> FieldNames;
  std::array<std::string, kMemoFieldCount> FieldValues;   // full field widths
  std::array<std::string, kMemoFieldCount> StagedValues;  // cut to kStagedWidths
  // One memo-table record as read, and the working copy that GetField reads, PutField changes
  // and WriteRecord writes back. Both hold the memo table's RecordLength bytes (at least one).
  std::vector<uint8_t> ReadBuffer;
  std::vector<uint8_t> WorkRecord;
  double RecNo = 0;             // memo-table record the pass is at
  int16_t DeletionResult = 0;   // of the last read: 0 blank, 1 "*", -1 anything else
  StatusCode ReadStatus = StatusCode::kOk;  // code of the last record read
  // The memo table as the pass found it (NoteMemoTableShape): its header's count and the records
  // its file holds.
  int64_t CountedRecords = 0;
  int64_t HeldRecords = 0;

  // The message of the step being run; the error box shows it when the step fails.
  std::string StepMessage;

  // The first main-table record the walk may remove: the undo journal holds the main table only
  // from the record first marked when it was written (UndoJournal::HoldsMainRecordsFrom). A
  // record before it, marked since by another program, is not removed: the walk stops with
  // kUndoNotWritten and the run is undone. 1 outside a pass.
  int64_t MainRecordsRemovableFrom = 1;

  // Set when PassInterrupted stopped the pass; cleared at the start of every pass.
  bool StoppedForInterrupt = false;

  // The tables as the run last left them: noted before the walk and, under both header locks,
  // after each cut and header write of the walk; the final check compares with it.
  TablesLeft Left;
  // Set when the walk, before a cut, found a table changed since: the walk stops without a box
  // and the run is undone with the changed tables kept. Cleared at the start of every pass.
  OtherWriters ChangedByOthers;
};

// A safe point of the pass: true when a SIGINT or SIGTERM has asked the pass to stop (and then
// pass.StoppedForInterrupt is set). The pass then ends here as after a failed step, without a
// box. Interrupts are deferred (not acted on by the process) for the whole of PackMemos.
[[nodiscard]] bool PassInterrupted(PassState& pass);

}  // namespace memopack

#endif  // MEMOPACK_APP_PASS_STATE_H_
