// The files of an interrupted pack as its undo will leave them, for `memopack --check`: the next
// run first undoes that pack, then packs what the undo left, so the check looks at that, not at
// the half-done files.
//
// Over the data directory's file system, read only, once the look ahead has foreseen the undo
// (ForeseenJournal, journal/recovery.h):
//   each table        read as the undo writes it back: the journal's image of its head, the bytes
//                     the run never rewrote (between the head and where the image's tail starts)
//                     from the table itself, then the image of its tail; as long as before the run
//   the memo file     the old memo file, under whichever name the swap left it
//   the backup        an older backup moved aside, when the swap had moved it, under its own name
//                     again; no backup when the old memo file stood there and none was moved
//   the work memo file, the aside name, the journal
//                     gone (the undo deletes or renames them)
// Everything else passes through. The look ahead has checked the journal's images and that the
// files are ones the run could have left; the view trusts both, so a file changed in between
// is read as it is now.
#ifndef MEMOPACK_CHECK_UNDONE_FILES_H_
#define MEMOPACK_CHECK_UNDONE_FILES_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "journal/recovery.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/forwarding_file_system.h"

namespace memopack {

class UndoneFileSystem : public platform::ForwardingFileSystem {
 public:
  // `base` is not owned and must outlive this object and every file opened through it; the
  // journal's open file is taken over, and the tables are read from it.
  UndoneFileSystem(platform::FileSystem* base, ForeseenJournal journal);

  platform::Error Open(std::string_view name, std::unique_ptr<platform::File>* file) override;
  platform::Error OpenReadOnly(std::string_view name,
                               std::unique_ptr<platform::File>* file) override;
  platform::Error OpenOwn(std::string_view name, std::unique_ptr<platform::File>* file) override;
  platform::Error OpenOwnReadOnly(std::string_view name,
                                  std::unique_ptr<platform::File>* file) override;
  platform::Error ListDirectory(std::string_view directory,
                                std::vector<std::string>* names) override;
  platform::Error Stat(std::string_view name, platform::FileInfo* info) override;

 private:
  // What a name stands for once the undo is done.
  enum class Seen { kAsIs, kGone, kMainTable, kMemoTable, kElsewhere };
  // Names as a case-ignoring open takes them; `exact` for the calls that take a name as spelled.
  // kElsewhere sets *at to the name the file stands under now.
  Seen Look(std::string_view name, bool exact, std::string* at) const;
  using OpenCall = platform::Error (platform::FileSystem::*)(std::string_view,
                                                            std::unique_ptr<platform::File>*);
  // The open `call` of the file the name stands for; a table is opened read only, whatever the
  // call, and read as the undo writes it back.
  platform::Error Opened(OpenCall call, std::string_view name,
                         std::unique_ptr<platform::File>* file);
  platform::Error OpenTable(const undo::TableEntry& entry, const std::string& name,
                            std::unique_ptr<platform::File>* file);

  undo::JournalHeader header_;
  std::unique_ptr<platform::File> journal_;  // the one the look ahead checked
  bool memo_at_backup_;  // the old memo file stands under the backup name
  bool older_moved_;     // an older backup stands under the aside name
};

}  // namespace memopack

#endif  // MEMOPACK_CHECK_UNDONE_FILES_H_
