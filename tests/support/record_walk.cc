#include "app/pass_state.h"
#include "support/record_walk.h"

#include "app/final_check.h"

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
void FitRecordBuffers(PassState& pass) {
  const size_t length = std::max<size_t>(RecordLength(pass.MemoTable->Header), 1);
  if (pass.ReadBuffer.size() != length) pass.ReadBuffer.assign(length, 0);
  if (pass.WorkRecord.size() != length) pass.WorkRecord.assign(length, 0);
}

// Takes record RecNo out of the main table, then out of the memo table. *table names the one
// whose removal failed.
StatusCode RemoveMarkedRecord(PassState& pass, std::string_view* table) {
  *table = kMainTableName;
  LastStatus = RemoveRecord(*pass.MainTable, pass.RecNo);
  if (Failed(LastStatus)) return LastStatus;
  *table = kMemoTableName;
  LastStatus = RemoveRecord(*pass.MemoTable, pass.RecNo);
  return LastStatus;
}

// Carries the live record's memo to "Temp.DBT" and writes the record back with its new memo
// reference. A record whose memo cannot be read, or whose read brings no byte, gets no memo
// reference and nothing is appended for it. Leaves the failed step's message in StepMessage.
StatusCode CopyLiveRecord(PassState& pass) {
  pass.StepMessage = kNotGotPutDbt;
  StageFieldValues(pass);
  std::string& reference = StagedMemoReference(pass);
  if (FetchMemoText(pass)) {
    bool found = false;
    std::string new_reference;
    LastStatus = CopyMemo(*pass.MemoDbt, reference, *pass.TempDbt, new_reference, &found);
    if (Failed(LastStatus)) return LastStatus;
    reference = found ? new_reference : std::string(kNoMemoReference);
  } else {
    reference = kNoMemoReference;
  }

  pass.StepMessage = kNotPutBuffer;
  char type = 0;
  LastStatus = PutField(*pass.MemoTable, pass.FieldNames[kMemoNameIndex], pass.WorkRecord,
                        reference, type);
  if (Failed(LastStatus)) return LastStatus;

  pass.StepMessage = kNotPutDbf;
  LastStatus = WriteRecord(*pass.MemoTable, pass.RecNo, pass.WorkRecord);
  return LastStatus;
}

}  // namespace

void GetFieldValues(PassState& pass) {
  char type = 0;
  for (int i = 0; i < kMemoFieldCount; ++i) {
    LastStatus = GetField(*pass.MemoTable, pass.FieldNames[kFirstMemoFieldName + i],
                          pass.WorkRecord, type, pass.FieldValues[i]);
  }
  if (Failed(LastStatus)) {
    ShowError(pass, LastStatus, kValuesNotGotten, kMemoTableName,
              LastStatus == StatusCode::kNotFound ? "the table has no field MEMOFLD" : "");
  }
}

void FetchMemoRecord(PassState& pass) {
  FitRecordBuffers(pass);
  pass.ReadStatus =
      SetLast(ReadRecord(*pass.MemoTable, pass.RecNo, pass.ReadBuffer, pass.DeletionResult));
  if (pass.DeletionResult != kRecordLive) return;
  if (Failed(pass.ReadStatus)) {
    ShowError(pass, LastStatus, kCantGetRecord, kMemoTableName,
              RecordReadCause(pass, kMemoTableName, pass.ReadStatus));
  }
  std::copy(pass.ReadBuffer.begin(), pass.ReadBuffer.end(), pass.WorkRecord.begin());
  GetFieldValues(pass);
}

bool FetchMemoText(PassState& pass) {
  if (IsBlankReference(StagedMemoReference(pass))) {
    LastStatus = StatusCode::kOk;
    return false;
  }
  size_t bytes_read = 0;
  LastStatus = ReadMemo(*pass.MemoDbt, pass.MemoBuffer, StagedMemoReference(pass), &bytes_read);
  if (Failed(LastStatus)) {
    ShowMemoFieldBox(pass);
    return false;
  }
  return bytes_read > 0;
}

bool WalkMemoTable(PassState& pass, PassProgress& progress) {
  progress.Start(HeaderRecordCount(pass.MemoTable->Header));
  for (double n = 1.0; n <= HeaderRecordCount(pass.MemoTable->Header); n += 1.0) {
    if (PassInterrupted(pass)) return false;
    pass.RecNo = n;
    FetchMemoRecord(pass);
    pass.StepMessage = kRecordNotRemoved;
    if (Failed(pass.ReadStatus) || pass.DeletionResult == kRecordUnknown) {
      // The record cannot be placed in either branch. The fetch has shown the box for a failed
      // read of a blank-flagged record; every other case gets it here.
      const bool shown = Failed(pass.ReadStatus) && pass.DeletionResult == kRecordLive;
      LastStatus = Failed(pass.ReadStatus) ? pass.ReadStatus : StatusCode::kUnplaceableRecord;
      if (!shown) {
        ShowError(pass, LastStatus, kCantGetRecord, kMemoTableName,
                  RecordReadCause(pass, kMemoTableName, LastStatus));
      }
      return false;
    }
    if (pass.DeletionResult == kRecordMarked) {
      std::string_view table;
      if (Failed(RemoveMarkedRecord(pass, &table))) {
        ShowError(pass, LastStatus, pass.StepMessage, table,
                  RecordReadCause(pass, table, LastStatus));
        return false;
      }
      n -= 1.0;
      progress.RecordRemoved();
    } else if (Failed(CopyLiveRecord(pass))) {
      const std::string_view file = StepFile(pass.StepMessage);
      ShowError(pass, LastStatus, pass.StepMessage, file, RecordReadCause(pass, file, LastStatus));
      return false;
    } else if (IsBlankReference(StagedMemoReference(pass))) {
      progress.RecordKeptWithoutMemo();
    } else {
      progress.RecordKept();
    }
  }
  if (PassInterrupted(pass)) return false;
  progress.Finish(*pass.MemoDbt, *pass.TempDbt);
  // The reference runs alone: what it left is what the files hold now.
  LastStatus = TakeTablesLeft(pass, &pass.Left);
  return !Failed(LastStatus);
}

}  // namespace memopack::testing
