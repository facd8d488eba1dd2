// The three data files of the call-logging database in the current directory, and the handles
// through which the pass works on them for the whole run (DataFiles: the run's, in PassState).
#ifndef MEMOPACK_WALK_DATA_FILES_H_
#define MEMOPACK_WALK_DATA_FILES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "memo/memo_file.h"
#include "platform/status.h"
#include "screen/screen_attributes.h"
#include "table/table_handle.h"

namespace memopack {

inline constexpr std::string_view kMainTableName = "Q5MAIN.DBF";
inline constexpr std::string_view kMemoTableName = "Q5MEMO.DBF";
inline constexpr std::string_view kMemoFileName = "Q5MEMO.DBT";
inline constexpr std::string_view kMemoBaseName = "Q5MEMO";  // stem of the memo and backup names
inline constexpr std::string_view kTempFileName = "Temp.DBT";  // the work memo file of the pass

// The handles of the data files and of the work memo file; null while the file is not open.
struct DataFiles {
  std::unique_ptr<TableHandle> MainTable;
  std::unique_ptr<TableHandle> MemoTable;
  std::unique_ptr<MemoHandle> MemoDbt;  // the close-out gives it the new memo file
  std::unique_ptr<MemoHandle> TempDbt;  // "Temp.DBT", open with OpenMode 0 during the walk
};

// The tables as the run last left them: each file's size and the record count its header holds
// on disk (walk/final_check.h).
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

// Opens the main table, the memo table and the memo file into the handles given, all with
// OpenMode 1, in that order, stopping at the first failure: *file then names the file that did
// not open. Shows nothing. Returns the code of the last open.
StatusCode OpenDataFilesInto(std::unique_ptr<TableHandle>& main_table,
                             std::unique_ptr<TableHandle>& memo_table,
                             std::unique_ptr<MemoHandle>& memo_file, std::string_view* file);

// Why a data file that did not open was refused, in words, when the entry under its name says it
// (as the file layer finds the name, in any spelling): "a directory, not a file", "not a regular
// file (a pipe, a device or a socket)", or for a symbolic link "a link not followed: another
// user's, or not to a regular file". Empty when the entry says nothing more than the code does.
std::string DataFileRefusal(std::string_view file);

// Shows an empty line and " Please Wait - Opening Files ", then opens the main table, the memo
// table and the memo file, all with OpenMode 1, stopping at the first failure. On a failure the
// error box "Problem Opening DBF's" is shown; the files opened before it stay open (see
// ReleaseDataFiles). The boxes are drawn in `screen`'s ErrorAttr. Returns LastStatus.
StatusCode OpenDataFiles(DataFiles& files, const ScreenAttributes& screen);

// Shows an empty line and " Please Wait - Closing Files ", then closes the memo file (when open)
// and the two tables, each close running whatever the one before did; every failed close shows
// the box "Problem Closing DBF's.". A handle whose close failed before its file was closed is
// released without writing anything more.
void CloseDataFiles(DataFiles& files, const ScreenAttributes& screen);

// Releases every handle still held (the data files and "Temp.DBT") without writing anything, as
// the operating system closes the files of a program that ends: headers are not written back.
void ReleaseDataFiles(DataFiles& files);

}  // namespace memopack

#endif  // MEMOPACK_WALK_DATA_FILES_H_
