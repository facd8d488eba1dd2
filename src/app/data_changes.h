// The one place through which the pass changes the files of the data directory: record removals
// and write-backs in the tables, the creation of and appends to the work memo file, and the
// deletes and renames of the close-out. An observer, when one is set, sees every change before
// it is made and may refuse it, and sees its result afterwards.
#ifndef MEMOPACK_APP_DATA_CHANGES_H_
#define MEMOPACK_APP_DATA_CHANGES_H_

#include <span>
#include <string>
#include <string_view>

#include "memo/memo_file.h"
#include "platform/file.h"
#include "platform/file_info.h"
#include "table/status.h"
#include "table/table_handle.h"

namespace memopack {

enum class ChangeKind {
  kRemoveRecord,  // a record taken out of a table; later records move down
  kWriteRecord,   // one record of a table rewritten in place
  kCreateFile,    // a memo file created or emptied
  kAppendMemo,    // a memo appended at the next free block of a memo file
  kDeleteFile,    // a file deleted
  kRenameFile,    // a closed file given a new name
  kWriteBytes,    // a run of bytes written at an offset of a file (records, memos, a header)
  kCutFile,       // a file cut at a length
};

struct DataChange {
  ChangeKind kind;
  std::string_view file;      // the file changed; for a rename its present name
  std::string_view new_name;  // kRenameFile only
  double record = 0;          // kRemoveRecord and kWriteRecord only
  int64_t offset = 0;         // kWriteBytes: the first byte written; kCutFile: the new length
  int64_t length = 0;         // kWriteBytes only: the bytes written
};

class ChangeObserver {
 public:
  virtual ~ChangeObserver() = default;

  // Called before the change is made. A non-zero code refuses it: nothing is changed, the code
  // is the operation's result and stands in LastStatus.
  [[nodiscard]] virtual StatusCode BeforeChange(const DataChange& change) = 0;

  // Called after a change that was not refused, with its result.
  virtual void AfterChange(const DataChange& change, StatusCode result) = 0;
};

class DataChanges {
 public:
  // Without an observer every change is made directly.
  explicit DataChanges(ChangeObserver* observer = nullptr) : observer_(observer) {}

  // A guard, when one is set, may refuse each change before the observer sees it (the undo
  // journal refuses changes it could not undo). Null takes it away.
  void SetGuard(ChangeObserver* guard) { guard_ = guard; }

  // RemoveRecord of the table-file library on the table opened from `file`.
  StatusCode RemoveRecord(std::string_view file, TableHandle& table, double n);

  // WriteRecord of the table-file library on the table opened from `file`.
  StatusCode WriteRecord(std::string_view file, TableHandle& table, double n,
                         std::span<const uint8_t> record);

  // CreateMemoFile of the memo-file library.
  StatusCode CreateMemoFile(std::string_view file);

  // CopyMemo of the memo-file library into `target`, the memo file opened from `target_file`.
  StatusCode CopyMemo(MemoHandle& source, std::string_view source_block_text,
                      std::string_view target_file, MemoHandle& target,
                      std::string& target_block_text, bool* found);

  // Makes a new empty file of exactly that name with at most these permission bits, never
  // opening an existing one, and closes it; *identity receives its identity. The result is the
  // platform's error number as a code; LastStatus is left alone.
  StatusCode CreateNewFile(std::string_view file, uint32_t permissions,
                           platform::FileIdentity* identity);

  // Deletes the file of exactly that name directly through the platform layer. The result is the platform's error
  // number as a code; LastStatus is left alone, the callers look at nothing.
  StatusCode DeleteFile(std::string_view file);

  // Renames a closed file, both names exactly as spelled; a new name that exists is refused
  // with 5. Leaves the code in LastStatus.
  StatusCode RenameFile(std::string_view from, std::string_view to);

  // Writes the bytes at the offset of `target`, the open file of `file`, in one transfer: 0, 101
  // when fewer were stored, or the positioning's or the write's number. Leaves the code in
  // LastStatus.
  StatusCode WriteBytes(std::string_view file, platform::File& target, int64_t offset,
                        std::span<const uint8_t> bytes);

  // Cuts `target`, the open file of `file`, at the length: 0, or the positioning's or the cut's
  // number. Leaves the code in LastStatus.
  StatusCode CutFile(std::string_view file, platform::File& target, int64_t length);

 private:
  // Runs `make` between the observer's two calls, unless the observer refuses the change.
  template <typename Make>
  StatusCode Apply(const DataChange& change, Make make);

  ChangeObserver* observer_;
  ChangeObserver* guard_ = nullptr;
};

}  // namespace memopack

#endif  // MEMOPACK_APP_DATA_CHANGES_H_
