// The pass's copy of the memo-table record it is at, its fields, the staging of the fields cut to
// their widths, and the boxes and causes of a record or memo that cannot be read. The record and
// its fields (WorkingRecord) are a part of the pass's state (walk/pass_state.h).
#ifndef MEMOPACK_WALK_WORKING_RECORD_H_
#define MEMOPACK_WALK_WORKING_RECORD_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"
#include "screen/screen_attributes.h"
#include "table/table_handle.h"

namespace memopack {

inline constexpr int kFieldNameCount = 21;
inline constexpr int kMemoFieldCount = 7;      // ORIGIN .. MEMOFLD

struct WorkingRecord {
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
};

inline constexpr int kFirstMemoFieldName = 14; // index of ORIGIN in FieldNames
inline constexpr int kMemoFieldIndex = 6;      // MEMOFLD among the seven memo-table fields
inline constexpr int kMemoNameIndex = kFirstMemoFieldName + kMemoFieldIndex;  // name 21

// Widths of the staged strings, in the order ORIGIN .. MEMOFLD.
inline constexpr std::array<size_t, kMemoFieldCount> kStagedWidths = {7, 8, 5, 8, 5, 5, 10};

// The names of the 21 fields the pass works with: FieldNames holds them during the pass.
inline constexpr std::array<std::string_view, kFieldNameCount> kFieldNameTexts = {
    "VENDOR",   "PRODUCT",  "CALLER",    "CUSTOMER",  "ADDRESS",  "CITY",     "STATE",
    "ZIP",      "PHONE",    "HARDWARE",  "SOFTWARE",  "SERIALNO", "PROBLEM",  "CLOSED",
    "ORIGIN",   "STARTDATE", "STARTTIME", "STOPDATE", "STOPTIME", "ELAPSETIME", "MEMOFLD"};

// A memo reference that names no memo: ten blanks.
inline constexpr std::string_view kNoMemoReference = "          ";

// The staged memo reference: a block number right-aligned in 10 characters.
inline std::string& StagedMemoReference(WorkingRecord& record) {
  return record.StagedValues[kMemoFieldIndex];
}
inline const std::string& StagedMemoReference(const WorkingRecord& record) {
  return record.StagedValues[kMemoFieldIndex];
}

void SetFieldNames(WorkingRecord& record);

// Empties the ORIGIN and MEMOFLD values; the other five keep what they hold.
void ClearFieldValues(WorkingRecord& record);

// Each staged string := its value cut to the staged width.
void StageFieldValues(WorkingRecord& record);

// Whether a memo reference names no memo: blanks only (a memo field never filled in).
bool IsBlankReference(std::string_view reference);

// The memo reference that the staging of a MEMOFLD value gives: its first 10 characters.
std::string_view StagedReference(std::string_view memo_field_value);

// Whether the memo table's MEMOFLD can hold the block text that the pass puts into it. PutField
// cuts a value to the field, so a narrower MEMOFLD would lose every new memo reference while the
// run commits: the pass refuses such a table before it writes anything. A table without MEMOFLD
// passes here: its first live record fails at the PutField step. `memo_field_name`: the
// name the pass looks MEMOFLD up by.
bool MemoFieldHoldsBlockText(TableHandle& memo_table, std::string_view memo_field_name);

// The box " - Can`t Get the Memo Field! " for LastStatus: a reference that is not a block number
// is named in the cause line as the memo table's; any other failure is the memo file's.
void ShowMemoFieldBox(const WorkingRecord& record, const ScreenAttributes& screen);

// The file that the walk's step of that message works on: "Temp.DBT" for the append, the memo
// table for reading a record, taking its fields out, putting the reference in and writing the
// record back; empty otherwise.
std::string_view StepFile(std::string_view step_message);

// Notes the open memo table's record count and the records its file holds, as the pass starts,
// for RecordReadCause.
void NoteMemoTableShape(WorkingRecord& record, const TableHandle& memo_table);

// The cause of a step on `file` that failed with `code`: for a short read of the memo table
// whose header counts more records than its file held at the start, "the header counts 2000
// records, the file holds 1200"; otherwise empty (the code's own words).
std::string RecordReadCause(const WorkingRecord& record, std::string_view file, StatusCode code);

}  // namespace memopack

#endif  // MEMOPACK_WALK_WORKING_RECORD_H_
