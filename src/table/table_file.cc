#include "table/table_file.h"

#include "io/transfer.h"
#include "platform/env.h"
#include "table/field_directory.h"
#include "table/table_format.h"
#include "table/table_lock.h"

namespace memopack {

namespace {

bool IsShared(int16_t open_mode) { return open_mode == kOpenShared || open_mode == kOpenSharedAlt; }

platform::Error ReadHeader(TableHandle& table) {
  return io::ReadAt(*table.DataFile, 0, table.Header.data(), table.Header.size());
}

// Writes at the file's current position, so the caller must first move it to 0, as CloseTable
// does.
platform::Error WriteHeaderBytes(TableHandle& table) {
  size_t done = 0;
  return table.DataFile->Write(table.Header.data(), table.Header.size(), &done);
}

// Steps 4 to 12 of an open: everything between obtaining the handle and the clean-up.
StatusCode OpenInto(std::string_view file_name, int16_t open_mode, TableHandle& table) {
  MarkShareableFor(file_name, open_mode);
  if (const platform::Error open = platform::CurrentEnv().files->Open(file_name, &table.DataFile);
      open != platform::kOk) {
    return open;
  }
  if (IsShared(open_mode)) {
    // LockTable passes both fields on to LockHeader, so they are set before the first lock call.
    table.ShareMode = ShareModeFor(open_mode);
    table.LockFlags = 0;
    static_cast<void>(LockTable(table, kLockWait));
  }
  // The read code is held back until after the unlock, so that a failed read does not leave the
  // header locked.
  const platform::Error read = ReadHeader(table);
  if (IsShared(open_mode)) static_cast<void>(LockTable(table, kUnlock));
  if (read != platform::kOk) return read;
  // The mask drops the top bit: 0x83 gives 3 and passes, 0x8B gives 11 and is refused.
  if ((table.Header[kVersionOffset] & kVersionMask) != kVersion3) return StatusCode::kNotDbase3;

  table.CurrentRecord = 0;
  table.State = kStateOpen;
  table.RecordCount = HeaderRecordCount(table.Header);
  // Mode 0 skipped the locked branch above, so this is where its ShareMode is set.
  table.ShareMode = ShareModeFor(open_mode);
  table.LockFlags = 0;
  // A failure here returns with State already set to open; OpenTable's clean-up resets it.
  const StatusCode built = BuildFieldDirectory(table);
  table.HeaderDirty = 0;
  return built;
}

}  // namespace

StatusCode OpenTable(std::string_view file_name, int16_t open_mode,
                     std::unique_ptr<TableHandle>& handle) {
  if (!platform::CurrentEnv().memory->CanObtain(sizeof(TableHandle))) {
    return SetLast(StatusCode::kOutOfMemory);
  }
  handle = std::make_unique<TableHandle>();
  const StatusCode code = OpenInto(file_name, open_mode, *handle);
  if (Failed(code)) {
    // There may be no file to close when Open itself failed. The close's code is dropped so that
    // the caller sees why the open failed.
    if (handle->DataFile) static_cast<void>(handle->DataFile->Close());
    handle->Fields.clear();
    handle->FieldOffsets.clear();
    handle->State = kStateClosed;
    handle.reset();
  }
  return SetLast(code);
}

StatusCode CloseTable(std::unique_ptr<TableHandle>& handle) {
  if (!handle || handle->State != kStateOpen || !handle->DataFile) {
    return SetLast(StatusCode::kTableNotOpen);
  }
  TableHandle& table = *handle;
  // WriteHeaderBytes relies on this position. The seek is made for an unchanged header too, so its
  // failure can stop any close.
  if (const platform::Error seek = table.DataFile->Seek(0); seek != platform::kOk) {
    return SetLast(seek);
  }
  if (table.HeaderDirty != 0) {
    if (const platform::Error write = WriteHeaderBytes(table); write != platform::kOk) {
      return SetLast(write);
    }
  }
  // From here the handle is released even if the close fails. The code is kept in a local because
  // reset destroys what `table` refers to.
  const platform::Error close = table.DataFile->Close();
  table.State = kStateClosed;
  table.FieldOffsets.clear();
  table.Fields.clear();
  handle.reset();
  return SetLast(close);
}

StatusCode WriteTableHeader(TableHandle& handle) {
  if (handle.State != kStateOpen || !handle.DataFile) return SetLast(StatusCode::kTableNotOpen);
  return SetLast(
      io::WriteAt(*handle.DataFile, 0, handle.Header.data(), handle.Header.size()));
}

StatusCode WriteTableHeader(std::unique_ptr<TableHandle>& handle) {
  if (!handle) return SetLast(StatusCode::kTableNotOpen);
  return WriteTableHeader(*handle);
}

}  // namespace memopack
