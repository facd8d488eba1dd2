// File names that ignore case, as on DOS. Databases copied from DOS media often arrive in another
// spelling ("q5memo.dbf" for "Q5MEMO.DBF"); the program names its files one way and must find
// them either way.
//
// Every name given to Create, Open, OpenReadOnly, OpenOwn, OpenOwnReadOnly, Remove, Rename (both names) and MarkShareable
// is resolved within its directory, by the last component only (the directory part is used as
// written):
//   - an entry spelled exactly as the name is that file;
//   - otherwise the one entry equal to the name ignoring ASCII case is that file;
//   - several such entries and none exact: the name is ambiguous, kAccessDenied;
//   - none at all: the name as written (a missing file, or the spelling of a new one).
// So Create of a name that exists in another spelling empties that file and keeps its spelling.
// Rename refuses (kAccessDenied) a new name that exists in any spelling, except that a file may
// be renamed to another spelling of its own name (a change of case only); a missing file is left
// to the wrapped file system, so it answers kFileNotFound whatever the new name. ListDirectory and
// SyncDirectory pass through unchanged, and so do the exact-name calls (Stat, CreateNew,
// RenameExact, RemoveExact). When the directory cannot be listed, the name is used as
// written and the wrapped file system gives the answer.
//
// Resolution and the call are two steps: a file created meanwhile by another process in another
// spelling is not seen. The wrapped file system's own rules (a rename never replaces) still hold.
#ifndef MEMOPACK_PLATFORM_DOS_NAMES_H_
#define MEMOPACK_PLATFORM_DOS_NAMES_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/forwarding_file_system.h"

namespace memopack::platform {

// Whether two names are the same file name on DOS: equal but for the case of the letters A-Z.
// The one name matcher of the program.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

// Over the forwarding base: only the calls that resolve a name are overridden; the rest pass
// through unchanged.
class DosNameFileSystem : public ForwardingFileSystem {
 public:
  // `base` is not owned and must outlive this object.
  explicit DosNameFileSystem(FileSystem* base) : ForwardingFileSystem(base) {}

  Error Create(std::string_view name, std::unique_ptr<File>* file) override;
  Error Open(std::string_view name, std::unique_ptr<File>* file) override;
  Error OpenReadOnly(std::string_view name, std::unique_ptr<File>* file) override;
  Error OpenOwn(std::string_view name, std::unique_ptr<File>* file) override;
  Error OpenOwnReadOnly(std::string_view name, std::unique_ptr<File>* file) override;
  Error Rename(std::string_view from, std::string_view to) override;
  Error Remove(std::string_view name) override;
  Error MarkShareable(std::string_view name) override;

 private:
  // The spelling under which `name` exists, or `name` itself when no spelling of it exists (or
  // the directory cannot be listed); *found tells which. kAccessDenied when several spellings
  // exist and none is exact.
  Error Resolve(std::string_view name, std::string* resolved, bool* found);
};

}  // namespace memopack::platform

#endif  // MEMOPACK_PLATFORM_DOS_NAMES_H_
