#include "check/undone_files.h"

#include <algorithm>
#include <utility>

#include "io/transfer.h"
#include "journal/undo_files.h"
#include "platform/dos_names.h"

namespace memopack {

namespace {

using platform::Error;
using platform::kOk;

// A table as its undo writes it back, read only: [0, head) and [tail_from, size) from the
// journal's image, the bytes between from the table itself. Every read positions the file it
// reads, so the tables share the one journal handle.
class UndoneTable : public platform::File {
 public:
  UndoneTable(std::unique_ptr<platform::File> table, platform::File& journal,
              const undo::TableEntry& entry)
      : table_(std::move(table)), journal_(journal), entry_(entry) {}

  Error Seek(int64_t position) override {
    if (position < 0) return platform::kGeneralFailure;
    position_ = position;
    return kOk;
  }

  Error Read(void* buffer, size_t n, size_t* done) override {
    *done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (*done < n && position_ < entry_.size) {
      const int64_t at = position_;
      platform::File* from = &journal_;
      int64_t end = entry_.size;
      int64_t offset = entry_.image_offset + entry_.Head() + (at - entry_.TailFrom());
      if (at < entry_.Head()) {
        end = entry_.Head();
        offset = entry_.image_offset + at;
      } else if (at < entry_.TailFrom()) {
        from = table_.get();
        end = entry_.TailFrom();
        offset = at;
      }
      const size_t want = static_cast<size_t>(std::min<int64_t>(
          static_cast<int64_t>(n - *done), end - at));
      size_t got = 0;
      const Error e = io::ReadAt(*from, offset, out + *done, want, &got);
      *done += got;
      position_ += static_cast<int64_t>(got);
      // Bytes the undo would write back are missing: the file changed under the check.
      if (e == platform::kShortRead) return platform::kGeneralFailure;
      if (e != kOk) return e;
    }
    return *done == n ? kOk : platform::kShortRead;
  }

  Error Write(const void*, size_t, size_t* done) override {
    *done = 0;
    return platform::kAccessDenied;
  }
  Error Truncate() override { return platform::kAccessDenied; }
  Error Size(int64_t* size) override {
    *size = entry_.size;
    return kOk;
  }
  Error Sync() override { return platform::kAccessDenied; }
  Error Close() override { return undo::CloseFile(table_); }
  Error Lock(int64_t, int64_t) override { return platform::kAccessDenied; }
  Error Unlock(int64_t, int64_t) override { return platform::kAccessDenied; }
  Error TestLock(int64_t offset, int64_t length) override {
    return table_ ? table_->TestLock(offset, length) : platform::kFileNotOpen;
  }
  Error Describe(platform::FileInfo* info) override {
    if (!table_) return platform::kFileNotOpen;
    const Error e = table_->Describe(info);
    if (e == kOk) info->size = entry_.size;
    return e;
  }
  Error SetOwner(uint32_t, uint32_t) override { return platform::kAccessDenied; }
  Error SetPermissions(uint32_t) override { return platform::kAccessDenied; }

 private:
  std::unique_ptr<platform::File> table_;
  platform::File& journal_;
  undo::TableEntry entry_;
  int64_t position_ = 0;
};

}  // namespace

UndoneFileSystem::UndoneFileSystem(platform::FileSystem* base, ForeseenJournal journal)
    : ForwardingFileSystem(base),
      header_(journal.header),
      journal_(std::move(journal.journal)),
      memo_at_backup_(journal.state == undo::SwapState::kMemoAtBackup ||
                      journal.state == undo::SwapState::kNewInPlace),
      older_moved_(journal.header.had_older_backup &&
                   journal.state != undo::SwapState::kBeforeSwap) {}

UndoneFileSystem::Seen UndoneFileSystem::Look(std::string_view name, bool exact,
                                              std::string* at) const {
  const undo::UndoNames& names = header_.names;
  const auto is = [&](const std::string& own) {
    return !own.empty() && (exact ? name == own : platform::SameNameIgnoringCase(name, own));
  };
  if (is(names.main_table)) return Seen::kMainTable;
  if (is(names.memo_table)) return Seen::kMemoTable;
  if (is(names.memo_file)) {
    if (!memo_at_backup_) return Seen::kAsIs;
    *at = names.backup;
    return Seen::kElsewhere;
  }
  if (older_moved_ && is(names.older_backup)) {
    *at = names.aside;
    return Seen::kElsewhere;
  }
  if (memo_at_backup_ && is(names.backup)) return Seen::kGone;
  if (is(names.temp) || is(names.aside) || is(names.journal)) return Seen::kGone;
  return Seen::kAsIs;
}

Error UndoneFileSystem::OpenTable(const undo::TableEntry& entry, const std::string& name,
                                  std::unique_ptr<platform::File>* file) {
  if (!journal_) return platform::kFileNotOpen;
  std::unique_ptr<platform::File> table;
  if (const Error e = base().OpenReadOnly(name, &table); e != kOk) return e;
  *file = std::make_unique<UndoneTable>(std::move(table), *journal_, entry);
  return kOk;
}

Error UndoneFileSystem::Opened(OpenCall call, std::string_view name,
                              std::unique_ptr<platform::File>* file) {
  std::string at;
  switch (Look(name, /*exact=*/false, &at)) {
    case Seen::kGone: return platform::kFileNotFound;
    case Seen::kMainTable: return OpenTable(header_.main_table, header_.names.main_table, file);
    case Seen::kMemoTable: return OpenTable(header_.memo_table, header_.names.memo_table, file);
    case Seen::kElsewhere: return (base().*call)(at, file);
    case Seen::kAsIs: break;
  }
  return (base().*call)(name, file);
}

Error UndoneFileSystem::Open(std::string_view name, std::unique_ptr<platform::File>* file) {
  return Opened(&platform::FileSystem::Open, name, file);
}

Error UndoneFileSystem::OpenReadOnly(std::string_view name,
                                     std::unique_ptr<platform::File>* file) {
  return Opened(&platform::FileSystem::OpenReadOnly, name, file);
}

Error UndoneFileSystem::OpenOwn(std::string_view name, std::unique_ptr<platform::File>* file) {
  return Opened(&platform::FileSystem::OpenOwn, name, file);
}

Error UndoneFileSystem::OpenOwnReadOnly(std::string_view name,
                                        std::unique_ptr<platform::File>* file) {
  return Opened(&platform::FileSystem::OpenOwnReadOnly, name, file);
}

Error UndoneFileSystem::ListDirectory(std::string_view directory,
                                      std::vector<std::string>* names) {
  std::vector<std::string> listed;
  if (const Error e = ForwardingFileSystem::ListDirectory(directory, &listed); e != kOk) return e;
  if (directory != undo::kDataDirectory) {
    *names = std::move(listed);
    return kOk;
  }
  std::vector<std::string> undone;
  for (std::string& entry : listed) {
    std::string at;
    if (Look(entry, /*exact=*/true, &at) != Seen::kGone) undone.push_back(std::move(entry));
  }
  const auto add = [&](const std::string& name) {
    if (std::find(undone.begin(), undone.end(), name) == undone.end()) undone.push_back(name);
  };
  if (memo_at_backup_) add(header_.names.memo_file);
  if (older_moved_) add(header_.names.older_backup);
  *names = std::move(undone);
  return kOk;
}

Error UndoneFileSystem::Stat(std::string_view name, platform::FileInfo* info) {
  std::string at;
  switch (Look(name, /*exact=*/true, &at)) {
    case Seen::kGone: return platform::kFileNotFound;
    case Seen::kElsewhere: return ForwardingFileSystem::Stat(at, info);
    case Seen::kMainTable:
    case Seen::kMemoTable: {
      const Error e = ForwardingFileSystem::Stat(name, info);
      if (e == kOk && info->kind == platform::FileKind::kRegular) {
        info->size = name == header_.names.main_table ? header_.main_table.size
                                                      : header_.memo_table.size;
      }
      return e;
    }
    case Seen::kAsIs: break;
  }
  return ForwardingFileSystem::Stat(name, info);
}

}  // namespace memopack
