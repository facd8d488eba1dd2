// The file services of the data directory. Names are relative to the current directory (or
// absolute); every call returns 0 or a DOS-style error number (platform/error.h).
#ifndef MEMOPACK_PLATFORM_FILE_SYSTEM_H_
#define MEMOPACK_PLATFORM_FILE_SYSTEM_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/file_info.h"

namespace memopack::platform {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Creates the file for reading and writing, emptying an existing regular file of that name;
  // a symbolic link or anything else under the name is refused, never followed or emptied.
  // *file is set only on success.
  [[nodiscard]] virtual Error Create(std::string_view name, std::unique_ptr<File>* file) = 0;

  // Opens an existing file for reading and writing; other processes may open it meanwhile for
  // any access. *file is set only on success. The open never waits (a pipe without a writer, a
  // device) and gives only a regular file: anything else under the name is kAccessDenied. A
  // symbolic link under the name is followed only when it belongs to the running user or to the
  // owner of the directory that holds it (the rule of protected symbolic links in shared
  // directories), and only to a regular file that is not a link itself; any other link is
  // kAccessDenied.
  [[nodiscard]] virtual Error Open(std::string_view name, std::unique_ptr<File>* file) = 0;

  // Opens an existing file for reading only, so that it opens where the file or the directory
  // may not be written (read-only media, no write permission); other processes may open it
  // meanwhile for any access. A file system without such an open gives its Open: the caller
  // only reads through the file. *file is set only on success.
  [[nodiscard]] virtual Error OpenReadOnly(std::string_view name, std::unique_ptr<File>* file) {
    return Open(name, file);
  }

  // Open and OpenReadOnly of a file of this program's own (its lock, journal, scratch files):
  // never through a symbolic link, whoever owns it (kPathNotFound for a link), and only a
  // regular file (kAccessDenied for anything else), without waiting. A file system without
  // links gives its Open and OpenReadOnly.
  [[nodiscard]] virtual Error OpenOwn(std::string_view name, std::unique_ptr<File>* file) {
    return Open(name, file);
  }
  [[nodiscard]] virtual Error OpenOwnReadOnly(std::string_view name,
                                              std::unique_ptr<File>* file) {
    return OpenReadOnly(name, file);
  }

  // Gives a closed file a new name. Never replaces a file: a new name that exists gives
  // kAccessDenied and changes nothing; a missing file gives kFileNotFound.
  [[nodiscard]] virtual Error Rename(std::string_view from, std::string_view to) = 0;

  // Deletes the file directly (no shell, no command interpreter).
  [[nodiscard]] virtual Error Remove(std::string_view name) = 0;

  // The names of the entries of a directory, without "." and "..", in no particular order.
  [[nodiscard]] virtual Error ListDirectory(std::string_view directory,
                                            std::vector<std::string>* names) = 0;

  // Flushes the directory's entries (creates, renames, deletes) to stable storage.
  [[nodiscard]] virtual Error SyncDirectory(std::string_view directory) = 0;

  // Exact names. The calls below take a name as spelled, whatever the file system wrapped
  // around them does with names: they never look for another spelling of it.

  // What stands under the name itself (a symbolic link is described, not followed).
  // kFileNotFound when nothing does.
  [[nodiscard]] virtual Error Stat(std::string_view name, FileInfo* info) = 0;

  // Creates a new empty file for reading and writing with at most these permission bits (the
  // process's file-creation mask may take more away). Never opens or empties an existing entry:
  // kAccessDenied when the name is taken. *file is set only on success.
  [[nodiscard]] virtual Error CreateNew(std::string_view name, uint32_t permissions,
                                        std::unique_ptr<File>* file) = 0;

  // Rename, with both names exact: never replaces, kAccessDenied when `to` exists.
  [[nodiscard]] virtual Error RenameExact(std::string_view from, std::string_view to) = 0;

  // Remove of exactly this name.
  [[nodiscard]] virtual Error RemoveExact(std::string_view name) = 0;

  // Marks the file shareable for network file servers. On this platform there is no such mark:
  // it answers 0 and never stops an open.
  [[nodiscard]] virtual Error MarkShareable(std::string_view name) = 0;
};

}  // namespace memopack::platform

#endif  // MEMOPACK_PLATFORM_FILE_SYSTEM_H_
