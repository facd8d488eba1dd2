#include "walk/data_files.h"

#include <string>
#include <vector>

#include "screen/error_box.h"
#include "screen/messages.h"
#include "screen/show_line.h"
#include "lock/lock.h"
#include "platform/dos_names.h"
#include "platform/env.h"
#include "platform/file_info.h"
#include "platform/file_system.h"
#include "io/status.h"
#include "table/table_file.h"

namespace memopack {

StatusCode OpenDataFilesInto(std::unique_ptr<TableHandle>& main_table,
                             std::unique_ptr<TableHandle>& memo_table,
                             std::unique_ptr<MemoHandle>& memo_file, std::string_view* file) {
  *file = kMainTableName;
  StatusCode code = OpenTable(kMainTableName, kOpenShared, main_table);
  if (!Failed(code)) {
    *file = kMemoTableName;
    code = OpenTable(kMemoTableName, kOpenShared, memo_table);
  }
  if (!Failed(code)) {
    *file = kMemoFileName;
    code = OpenMemoFile(kMemoFileName, kOpenShared, memo_file);
  }
  return code;
}

std::string DataFileRefusal(std::string_view file) {
  platform::FileSystem& files = *platform::CurrentEnv().files;
  std::vector<std::string> entries;
  std::string name(file);
  if (files.ListDirectory(".", &entries) == platform::kOk) {
    for (const std::string& entry : entries) {
      if (platform::SameNameIgnoringCase(entry, file)) name = entry;
    }
  }
  platform::FileInfo info;
  if (files.Stat(name, &info) != platform::kOk) return "";
  switch (info.kind) {
    case platform::FileKind::kRegular: return "";
    case platform::FileKind::kDirectory: return "a directory, not a file";
    case platform::FileKind::kOther: return "not a regular file (a pipe, a device or a socket)";
    case platform::FileKind::kLink: break;
  }
  return "a link not followed: another user's, or not to a regular file";
}

StatusCode OpenDataFiles(DataFiles& files, const ScreenAttributes& screen) {
  ShowStepLine("");
  ShowStepLine(kOpeningFiles);
  std::string_view file;
  LastStatus = OpenDataFilesInto(files.MainTable, files.MemoTable, files.MemoDbt, &file);
  if (Failed(LastStatus)) {
    const std::string refusal = DataFileRefusal(file);
    ShowError(screen, LastStatus, kProblemOpening, file, refusal);
  }
  return LastStatus;
}

void CloseDataFiles(DataFiles& files, const ScreenAttributes& screen) {
  ShowStepLine("");
  ShowStepLine(kClosingFiles);
  if (files.MemoDbt != nullptr) {
    LastStatus = CloseMemoFile(files.MemoDbt);
    if (Failed(LastStatus)) ShowError(screen, LastStatus, kProblemClosing, kMemoFileName);
  }
  LastStatus = CloseTable(files.MainTable);
  if (Failed(LastStatus)) ShowError(screen, LastStatus, kProblemClosing, kMainTableName);
  LastStatus = CloseTable(files.MemoTable);
  if (Failed(LastStatus)) ShowError(screen, LastStatus, kProblemClosing, kMemoTableName);
  ReleaseDataFiles(files);
}

void ReleaseDataFiles(DataFiles& files) {
  files.TempDbt.reset();
  files.MemoDbt.reset();
  files.MainTable.reset();
  files.MemoTable.reset();
}

}  // namespace memopack
