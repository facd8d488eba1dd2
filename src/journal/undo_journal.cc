#include "journal/undo_journal.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "journal/run_names.h"
#include "journal/undo_files.h"
#include "platform/coding.h"
#include "platform/dos_names.h"
#include "platform/env.h"
#include "table/table_format.h"

namespace memopack {

using platform::Error;
using platform::kOk;

namespace {

platform::FileSystem& Files() { return *platform::CurrentEnv().files; }

constexpr int kAsideCandidates = 100;

// The stem of the backup name followed by ".B00" .. ".B99", in the backup name's spelling: the
// first that no file of the directory has, in any case; empty when all are taken.
std::string ChooseAsideName(std::string_view backup, const undo::DirectoryListing& listing) {
  const std::string stem(backup.substr(0, backup.find('.')));
  for (int i = 0; i < kAsideCandidates; ++i) {
    std::array<char, 8> extension{};
    std::snprintf(extension.data(), extension.size(), ".B%02d", i);
    const std::string name = SpelledLike(backup, stem + extension.data());
    if (!listing.Has(name)) return name;
  }
  return "";
}

// The identity, kind and rights of the file opened under the name (a symbolic link followed).
Error DescribeByName(std::string_view name, platform::FileInfo* info) {
  std::unique_ptr<platform::File> file;
  if (const Error e = Files().Open(name, &file); e != kOk) return e;
  const Error described = file->Describe(info);
  const Error closed = undo::CloseFile(file);
  return described != kOk ? described : closed;
}

// The layout of a table as its 32-byte header gives it; `valid` false when the file is too short
// for a header.
struct TableLayout {
  bool valid = false;
  int64_t header_length = 0;
  int64_t record_length = 0;
  int64_t count = 0;
};

TableLayout LayoutOf(const uint8_t* header) {
  TableLayout layout;
  layout.valid = true;
  layout.count = static_cast<int32_t>(DecodeFixed32(header + kRecordCountOffset));
  layout.header_length = DecodeFixed16(header + kHeaderLengthOffset);
  layout.record_length = DecodeFixed16(header + kRecordLengthOffset);
  return layout;
}

// Finds, in the memo table's bytes as a copy streams them, the first record whose deletion
// flag is not blank: the first the pass may remove (or stop at). Records whose flag lies past
// the bytes seen count as such a record. Without a usable layout it answers record 1.
class FirstMarkedScan {
 public:
  static constexpr int64_t kNone = -1;

  // Every piece, in order from offset 0.
  void See(int64_t offset, const uint8_t* bytes, size_t n) {
    const int64_t end = offset + static_cast<int64_t>(n);
    if (!layout_.valid && offset == 0 && n >= static_cast<size_t>(kTableHeaderSize)) {
      layout_ = LayoutOf(bytes);
    }
    if (!layout_.valid || found_ != kNone || layout_.record_length <= 0) return;
    for (; next_ <= layout_.count; ++next_) {
      const int64_t flag = layout_.header_length + (next_ - 1) * layout_.record_length;
      if (flag >= end) return;
      if (flag >= offset && bytes[flag - offset] != kLiveFlag) {
        found_ = next_;
        return;
      }
    }
  }

  // Once every byte was seen: the record number, or kNone when every counted record is live.
  int64_t FirstMarked() const {
    if (!layout_.valid || layout_.record_length <= 0 ||
        layout_.header_length < kTableHeaderSize) {
      return 1;
    }
    if (found_ != kNone) return found_;
    return next_ <= layout_.count ? next_ : kNone;
  }

 private:
  TableLayout layout_;
  int64_t next_ = 1;
  int64_t found_ = kNone;
};

// The bytes of the main table that the journal keeps: its header and field descriptors, and
// everything from record `first_marked` on (nothing after the header when kNone).
void ChooseMainParts(const uint8_t* header, int64_t first_marked, undo::TableEntry* entry) {
  if (entry->size < kTableHeaderSize) {
    entry->head = entry->tail_from = entry->size;  // whole
    return;
  }
  const TableLayout layout = LayoutOf(header);
  entry->head = std::min(entry->size, std::max<int64_t>(kTableHeaderSize, layout.header_length));
  int64_t tail_from = entry->size;
  if (first_marked != FirstMarkedScan::kNone) {
    tail_from = layout.header_length < kTableHeaderSize
                    ? entry->head
                    : layout.header_length + (first_marked - 1) * layout.record_length;
  }
  entry->tail_from = std::clamp(tail_from, entry->head, entry->size);
}

// The bytes the draft has copied, told to the caller's progress after each piece. The total
// counts both tables whole until the main table's image is chosen; then it is that image's.
struct DraftCount {
  const undo::CopyProgress& progress;
  int64_t main_size = 0;
  int64_t total = 0;
  int64_t copied = 0;

  void Tell() const {
    if (progress) progress(copied, total);
  }
  void Copied(size_t n) {
    copied += static_cast<int64_t>(n);
    Tell();
  }
  void Expect(int64_t change) { total = std::max(copied, total + change); }
  undo::PieceSeen Seen() {
    if (!progress) return nullptr;
    return [this](int64_t, const uint8_t*, size_t n) { Copied(n); };
  }
};

// Copies the memo table whole into the draft at entry->image_offset, filling in its entry;
// *first_marked receives the first record the pass may remove.
Error CopyMemoTable(std::string_view name, platform::File& draft, undo::ChunkBuffer& buffer,
                    const undo::StopAsked& stop, DraftCount& count, undo::TableEntry* entry,
                    int64_t* first_marked) {
  std::unique_ptr<platform::File> table;
  if (const Error e = Files().Open(name, &table); e != kOk) return e;
  FirstMarkedScan scan;
  Error error = table->Size(&entry->size);
  if (error == kOk) {
    entry->head = entry->tail_from = entry->size;
    entry->crc = 0;
    error = undo::CopyBytes(*table, 0, draft, entry->image_offset, entry->size, buffer,
                            &entry->crc, [&](int64_t offset, const uint8_t* bytes, size_t n) {
                              scan.See(offset, bytes, n);
                              count.Copied(n);
                            }, stop);
  }
  *first_marked = scan.FirstMarked();
  const Error closed = undo::CloseFile(table);
  return error != kOk ? error : closed;
}

// Copies the main table's head and tail into the draft at entry->image_offset, filling in its
// entry.
Error CopyMainTable(std::string_view name, platform::File& draft, undo::ChunkBuffer& buffer,
                    const undo::StopAsked& stop, DraftCount& count, int64_t first_marked,
                    undo::TableEntry* entry, TableLayout* layout) {
  std::unique_ptr<platform::File> table;
  if (const Error e = Files().Open(name, &table); e != kOk) return e;
  std::array<uint8_t, kTableHeaderSize> header{};
  Error error = table->Size(&entry->size);
  if (error == kOk && entry->size >= kTableHeaderSize) {
    error = undo::ReadAt(*table, 0, header.data(), header.size());
  }
  if (error == kOk) {
    ChooseMainParts(header.data(), first_marked, entry);
    if (entry->size >= kTableHeaderSize) *layout = LayoutOf(header.data());
    entry->crc = 0;
    // The whole main table was counted; only its image is copied.
    count.Expect(entry->Head() + (entry->size - entry->TailFrom()) - count.main_size);
    error = undo::CopyBytes(*table, 0, draft, entry->image_offset, entry->Head(), buffer,
                            &entry->crc, count.Seen(), stop);
  }
  if (error == kOk) {
    error = undo::CopyBytes(*table, entry->TailFrom(), draft, entry->image_offset + entry->Head(),
                            entry->size - entry->TailFrom(), buffer, &entry->crc, count.Seen(),
                            stop);
  }
  const Error closed = undo::CloseFile(table);
  return error != kOk ? error : closed;
}

// The draft, made new with no wider bits than the tables (read and write bits only). The tables
// are looked at first so that the draft never holds their bytes under wider rights. `stop` is
// asked between the pieces and before the header and the flush: true ends the draft there.
Error WriteDraft(undo::JournalHeader& header, undo::ChunkBuffer& buffer,
                 const undo::StopAsked& stop, const undo::CopyProgress& progress,
                 platform::FileIdentity* identity, TableLayout* main_layout) {
  const auto stopped = [&] { return stop && stop(); };
  platform::FileInfo main;
  platform::FileInfo memo;
  if (const Error e = DescribeByName(header.names.main_table, &main); e != kOk) return e;
  if (const Error e = DescribeByName(header.names.memo_table, &memo); e != kOk) return e;
  const uint32_t permissions = main.permissions & memo.permissions & platform::kReadWriteMask;
  DraftCount count{progress, main.size, memo.size + main.size};
  // The draft's name is this program's own scratch name: a draft left by an unfinished write is
  // never needed (no data file is changed before the journal has its name).
  platform::FileInfo stale;
  if (Files().Stat(header.names.journal_draft, &stale) == kOk) {
    if (const Error e = undo::RemoveIfPresent(header.names.journal_draft); e != kOk) return e;
  }
  std::unique_ptr<platform::File> draft;
  if (const Error e = Files().CreateNew(header.names.journal_draft, permissions, &draft);
      e != kOk) {
    return e;
  }
  platform::FileInfo drafted;
  Error error = draft->Describe(&drafted);
  if (error != kOk) {
    // Made a moment ago, exclusively, and not yet known by its identity.
    static_cast<void>(undo::CloseFile(draft));
    static_cast<void>(Files().RemoveExact(header.names.journal_draft));
    return error;
  }
  *identity = drafted.identity;
  // The memo table first: its copy finds the first record the pass may remove, which says how
  // much of the main table the journal must keep.
  int64_t first_marked = 1;
  header.memo_table.image_offset = undo::kImagesOffset;
  count.Tell();
  error = CopyMemoTable(header.names.memo_table, *draft, buffer, stop, count,
                        &header.memo_table, &first_marked);
  if (error == kOk) {
    header.main_table.image_offset = undo::kImagesOffset + header.memo_table.ImageLength();
    error = CopyMainTable(header.names.main_table, *draft, buffer, stop, count, first_marked,
                          &header.main_table, main_layout);
  }
  if (error == kOk && stopped()) error = platform::kGeneralFailure;
  if (error == kOk) {
    std::array<uint8_t, undo::kImagesOffset> block{};  // the header, padded to the images
    const undo::HeaderBytes bytes = undo::EncodeJournalHeader(header);
    std::copy(bytes.begin(), bytes.end(), block.begin());
    error = undo::WriteAt(*draft, 0, block.data(), block.size());
  }
  if (error == kOk && stopped()) error = platform::kGeneralFailure;
  if (error == kOk) error = draft->Sync();
  const Error closed = undo::CloseFile(draft);
  if (error == kOk && closed == kOk && stopped()) return platform::kGeneralFailure;
  return error != kOk ? error : closed;
}

// Everything Begin needs to know before it writes: the names, the identities of the work file
// and the older backup, and the memo file's fingerprint and rights.
bool Prepare(const undo::UndoNames& names, undo::JournalHeader* header,
             platform::FileInfo* memo_file) {
  undo::DirectoryListing listing;
  if (listing.Read() != kOk || listing.Has(names.journal)) return false;
  header->names = names;
  if (header->names.older_backup.empty() && listing.HasExact(names.backup)) {
    header->names.older_backup = names.backup;
  }
  header->had_older_backup = !header->names.older_backup.empty();
  header->names.aside =
      header->had_older_backup ? ChooseAsideName(header->names.backup, listing) : "";
  if (header->had_older_backup && header->names.aside.empty()) return false;
  if (!undo::NamesFit(header->names)) return false;
  if (undo::IdentityOf(names.temp, &header->temp_identity) != kOk) return false;
  if (header->had_older_backup &&
      undo::IdentityOf(header->names.older_backup, &header->older_backup_identity) != kOk) {
    return false;
  }
  if (DescribeByName(names.memo_file, memo_file) != kOk) return false;
  return undo::FingerprintMemoFile(names.memo_file, &header->memo_file) == kOk;
}

// Makes an empty file of exactly that name, never an existing one, with at most these bits;
// *identity receives its identity. A file that this call made but could not describe or close is
// not left behind half made.
StatusCode CreateNewWorkFile(std::string_view name, uint32_t permissions,
                             platform::FileIdentity* identity) {
  std::unique_ptr<platform::File> made;
  if (const Error e = Files().CreateNew(name, permissions, &made); e != kOk) {
    return e;
  }
  platform::FileInfo info;
  const Error described = made->Describe(&info);
  const Error closed = undo::CloseFile(made);
  if (described == kOk) *identity = info.identity;
  if (described != kOk || closed != kOk) static_cast<void>(Files().RemoveExact(name));
  return described != kOk ? described : closed;
}

}  // namespace

std::string OwnFilesInTheWay(const undo::UndoNames& names, bool* stale_temp) {
  *stale_temp = false;
  // The words for what stands under a name of the run's own: "" for a regular file or nothing.
  const auto in_the_way = [](std::string_view name) -> std::string {
    platform::FileInfo info;
    if (Files().Stat(name, &info) != kOk || info.kind == platform::FileKind::kRegular) return "";
    return std::string(name) +
           (info.kind == platform::FileKind::kLink ? " is a symbolic link" : " is not a regular file") +
           ": nothing changed. Move it away.";
  };
  std::vector<std::string> own = {names.older_backup, names.journal_draft};
  // Every aside name an older backup might take, as the directory spells it.
  undo::DirectoryListing listing;
  if (listing.Read() == kOk) {
    for (const std::string& entry : listing.Names()) {
      if (undo::IsAsideName(names.backup, entry)) own.push_back(entry);
    }
  }
  for (const std::string& name : own) {
    if (name.empty()) continue;
    if (std::string line = in_the_way(name); !line.empty()) return line;
  }
  if (std::string line = in_the_way(names.temp); !line.empty()) return line;
  platform::FileInfo stale;
  *stale_temp = Files().Stat(names.temp, &stale) == kOk;
  return "";
}

Preparation PrepareOwnFiles(const undo::UndoNames& names) {
  Preparation done;
  const auto refuse = [&](const std::string& line) {
    done.result = PrepareResult::kRefused;
    done.line = line;
    return done;
  };
  const auto failed = [&](StatusCode code) {
    done.result = PrepareResult::kWorkFileFailed;
    done.code = code;
    return done;
  };
  bool stale_temp = false;
  if (const std::string in_the_way = OwnFilesInTheWay(names, &stale_temp); !in_the_way.empty()) {
    return refuse(in_the_way);
  }
  if (stale_temp) {
    if (const StatusCode code = Files().RemoveExact(names.temp);
        Failed(code) && code != StatusCode::kFileNotFound) {
      return refuse(names.temp + " of an earlier run cannot be removed (error " +
                    std::to_string(static_cast<int>(code)) + "): nothing changed.");
    }
    if (const Error e = undo::SyncDataDirectory(); e != kOk) return failed(e);
  }
  platform::FileInfo memo;
  if (const Error e = DescribeByName(names.memo_file, &memo); e != kOk) {
    return failed(e);
  }
  if (const StatusCode code = CreateNewWorkFile(
          names.temp, memo.permissions & platform::kReadWriteMask, &done.temp_identity);
      Failed(code)) {
    return failed(code);
  }
  return done;
}

StatusCode UndoJournal::Begin(const undo::UndoNames& names, std::unique_ptr<UndoJournal>* journal,
                              const undo::StopAsked& stop, const undo::CopyProgress& progress) {
  journal->reset();
  undo::JournalHeader header;
  platform::FileInfo memo_file;
  undo::ChunkBuffer buffer;
  if (!Prepare(names, &header, &memo_file) || !buffer.Obtain()) {
    return StatusCode::kUndoNotWritten;
  }
  platform::FileIdentity identity;
  bool kept = false;
  TableLayout main_layout;
  if (WriteDraft(header, buffer, stop, progress, &identity, &main_layout) != kOk) {
    if (identity.Known()) {
      static_cast<void>(undo::RemoveOwnFile(names.journal_draft, identity, &kept));
    }
    return StatusCode::kUndoNotWritten;
  }
  if (Files().RenameExact(names.journal_draft, names.journal) != kOk) {
    static_cast<void>(undo::RemoveOwnFile(names.journal_draft, identity, &kept));
    return StatusCode::kUndoNotWritten;
  }
  if (undo::SyncDataDirectory() != kOk) {
    // Complete and flushed, so a journal that stays would only restore the same bytes.
    if (undo::RemoveOwnFile(names.journal, identity, &kept) == kOk) {
      static_cast<void>(undo::SyncDataDirectory());
    }
    return StatusCode::kUndoNotWritten;
  }
  journal->reset(new UndoJournal(header, memo_file, identity));
  (*journal)->main_header_length_ = main_layout.header_length;
  (*journal)->main_record_length_ = main_layout.record_length;
  return StatusCode::kOk;
}

int64_t UndoJournal::HoldsMainRecordsFrom() const {
  const undo::TableEntry& main = header_.main_table;
  if (!main.HasGap() || main_record_length_ <= 0) return 1;
  // The first record that starts at or after the kept tail.
  const int64_t from = main.TailFrom() - main_header_length_;
  return from <= 0 ? 1 : (from + main_record_length_ - 1) / main_record_length_ + 1;
}

Error UndoJournal::RecordPhase(undo::JournalPhase phase) {
  std::unique_ptr<platform::File> file;
  if (const Error e = Files().OpenOwn(header_.names.journal, &file); e != kOk) return e;
  const uint8_t code = undo::EncodePhase(phase);
  Error error = undo::WriteAt(*file, undo::kPhaseOffset, &code, 1);
  if (error == kOk) error = file->Sync();
  const Error closed = undo::CloseFile(file);
  if (error == kOk) error = closed;
  if (error == kOk) header_.phase = phase;
  return error;
}

StatusCode UndoJournal::DirectRename(std::string_view from, std::string_view to) {
  return Files().RenameExact(from, to);
}

StatusCode UndoJournal::GiveWorkFileTheMemoRights() {
  std::unique_ptr<platform::File> work;
  if (const Error e = Files().OpenOwn(header_.names.temp, &work); e != kOk) return e;
  platform::FileInfo info;
  Error error = work->Describe(&info);
  if (error == kOk && info.identity != header_.temp_identity) error = platform::kAccessDenied;
  if (error == kOk && (info.owner != memo_file_.owner || info.group != memo_file_.group)) {
    // Only a privileged process may give a file away; the group alone may still be allowed.
    if (work->SetOwner(memo_file_.owner, memo_file_.group) != kOk) {
      static_cast<void>(work->SetOwner(info.owner, memo_file_.group));
    }
  }
  // After the owner: a change of owner may clear the set-user and set-group bits.
  if (error == kOk) error = work->SetPermissions(memo_file_.permissions);
  const Error closed = undo::CloseFile(work);
  return error != kOk ? error : closed;
}

StatusCode UndoJournal::BeginSwap(const RenameCall& rename) {
  if (const Error e = RecordPhase(undo::JournalPhase::kSwapping); e != kOk) {
    return e;
  }
  if (!header_.had_older_backup) return StatusCode::kOk;
  return RenameDurably(header_.names.older_backup, header_.names.aside, rename);
}

StatusCode UndoJournal::RenameDurably(std::string_view from, std::string_view to,
                                      const RenameCall& rename) {
  if (const StatusCode code = rename(from, to); Failed(code)) return code;
  return undo::SyncDataDirectory();
}

StatusCode UndoJournal::Commit(platform::File* main_table, platform::File* memo_table) {
  const undo::UndoNames& names = header_.names;
  const std::pair<const std::string*, platform::File*> files[] = {
      {&names.main_table, main_table}, {&names.memo_table, memo_table}, {&names.memo_file, nullptr}};
  for (const auto& [name, open] : files) {
    if (open != nullptr) {
      if (const Error e = open->Sync(); e != kOk) return e;
      continue;
    }
    std::unique_ptr<platform::File> file;
    if (const Error e = Files().Open(*name, &file); e != kOk) return e;
    const Error synced = file->Sync();
    const Error closed = undo::CloseFile(file);
    if (synced != kOk || closed != kOk) return synced != kOk ? synced : closed;
  }
  if (const Error e = undo::SyncDataDirectory(); e != kOk) return e;
  return RecordPhase(undo::JournalPhase::kCommitted);
}

RecoveryReport UndoJournal::FinishCleanUp() {
  return FinishCommittedRun(header_, journal_identity_);
}

RecoveryReport UndoJournal::Undo() { return UndoThisRun(); }

StatusCode UndoJournal::Discard() {
  bool kept = false;
  if (const Error e = undo::RemoveOwnFile(header_.names.temp, header_.temp_identity, &kept);
      e != kOk) {
    return e;
  }
  if (const Error e = undo::RemoveOwnFile(header_.names.journal, journal_identity_, &kept);
      e != kOk) {
    return e;
  }
  return undo::SyncDataDirectory();
}

}  // namespace memopack
