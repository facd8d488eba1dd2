#include "app/pass_state.h"
#include "support/record_walk.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "app/data_files.h"
#include "app/error_box.h"
#include "app/messages.h"
#include "app/working_record.h"
#include "memo/memo_file.h"
#include "table/records.h"
#include "table/removal.h"
#include "table/table_format.h"

namespace memopack::testing {

namespace {

// Sizes both record buffers for the memo table's records; allocates only when the length changes.
void FitRecordBuffers() {
  const size_t length = std::max<size_t>(RecordLength(MemoTable->Header), 1);
  if (ReadBuffer.size() != length) ReadBuffer.assign(length, 0);
  if (WorkRecord.size() != length) WorkRecord.assign(length, 0);
}

// Takes record RecNo out of the main table, then out of the memo table. *table names the one
// whose removal failed.
StatusCode RemoveMarkedRecord(std::string_view* table) {
  *table = kMainTableName;
  LastStatus = RemoveRecord(*MainTable, RecNo);
  if (Failed(LastStatus)) return LastStatus;
  *table = kMemoTableName;
  LastStatus = RemoveRecord(*MemoTable, RecNo);
  return LastStatus;
}

// Carries the live record's memo to "Temp.DBT" and writes the record back with its new memo
// reference. A record whose memo cannot be read, or whose read brings no byte, gets no memo
// reference and nothing is appended for it. Leaves the failed step's message in StepMessage.
StatusCode CopyLiveRecord() {
  StepMessage = kNotGotPutDbt;
  StageFieldValues();
  std::string& reference = StagedMemoReference();
  if (FetchMemoText()) {
    bool found = false;
    std::string new_reference;
    LastStatus = CopyMemo(*MemoDbt, reference, *TempDbt, new_reference, &found);
    if (Failed(LastStatus)) return LastStatus;
    reference = found ? new_reference : std::string(kNoMemoReference);
  } else {
    reference = kNoMemoReference;
  }

  StepMessage = kNotPutBuffer;
  char type = 0;
  LastStatus = PutField(*MemoTable, FieldNames[kMemoNameIndex], WorkRecord, reference, type);
  if (Failed(LastStatus)) return LastStatus;

  StepMessage = kNotPutDbf;
  LastStatus = WriteRecord(*MemoTable, RecNo, WorkRecord);
  return LastStatus;
}

}  // namespace

void GetFieldValues() {
  char type = 0;
  for (int i = 0; i < kMemoFieldCount; ++i) {
    LastStatus = GetField(*MemoTable, FieldNames[kFirstMemoFieldName + i], WorkRecord, type,
                          FieldValues[i]);
  }
  if (Failed(LastStatus)) {
    ShowError(LastStatus, kValuesNotGotten, kMemoTableName,
              LastStatus == StatusCode::kNotFound ? "the table has no field MEMOFLD" : "");
  }
}

void FetchMemoRecord() {
  FitRecordBuffers();
  ReadStatus = SetLast(ReadRecord(*MemoTable, RecNo, ReadBuffer, DeletionResult));
  if (DeletionResult != kRecordLive) return;
  if (Failed(ReadStatus)) {
    ShowError(LastStatus, kCantGetRecord, kMemoTableName,
              RecordReadCause(kMemoTableName, ReadStatus));
  }
  std::copy(ReadBuffer.begin(), ReadBuffer.end(), WorkRecord.begin());
  GetFieldValues();
}

bool FetchMemoText() {
  if (IsBlankReference(StagedMemoReference())) {
    LastStatus = StatusCode::kOk;
    return false;
  }
  size_t bytes_read = 0;
  LastStatus = ReadMemo(*MemoDbt, MemoBuffer(), StagedMemoReference(), &bytes_read);
  if (Failed(LastStatus)) {
    ShowMemoFieldBox();
    return false;
  }
  return bytes_read > 0;
}

bool WalkMemoTable(PassProgress& progress) {
  progress.Start(HeaderRecordCount(MemoTable->Header));
  for (double n = 1.0; n <= HeaderRecordCount(MemoTable->Header); n += 1.0) {
    if (PassInterrupted()) return false;
    RecNo = n;
    FetchMemoRecord();
    StepMessage = kRecordNotRemoved;
    if (Failed(ReadStatus) || DeletionResult == kRecordUnknown) {
      // The record cannot be placed in either branch. The fetch has shown the box for a failed
      // read of a blank-flagged record; every other case gets it here.
      const bool shown = Failed(ReadStatus) && DeletionResult == kRecordLive;
      LastStatus = Failed(ReadStatus) ? ReadStatus : StatusCode::kUnplaceableRecord;
      if (!shown) {
        ShowError(LastStatus, kCantGetRecord, kMemoTableName,
                  RecordReadCause(kMemoTableName, LastStatus));
      }
      return false;
    }
    if (DeletionResult == kRecordMarked) {
      std::string_view table;
      if (Failed(RemoveMarkedRecord(&table))) {
        ShowError(LastStatus, StepMessage, table, RecordReadCause(table, LastStatus));
        return false;
      }
      n -= 1.0;
      progress.RecordRemoved();
    } else if (Failed(CopyLiveRecord())) {
      const std::string_view file = StepFile(StepMessage);
      ShowError(LastStatus, StepMessage, file, RecordReadCause(file, LastStatus));
      return false;
    } else if (IsBlankReference(StagedMemoReference())) {
      progress.RecordKeptWithoutMemo();
    } else {
      progress.RecordKept();
    }
  }
  if (PassInterrupted()) return false;
  progress.Finish(*MemoDbt, *TempDbt);
  return true;
}

}  // namespace memopack::testing
