/*
 * Keeps copies of both tables and a fingerprint of the memo file on disk, so that a run which
 * fails or dies can be undone. The journal is built under a draft name and renamed once flushed,
 * so its final name stands only for a complete one. After that a single phase byte in it changes,
 * and each step is flushed before the next one relies on it. Deleting the journal is the last
 * step, both after a commit and after a discard.
 */
#include "app/undo_journal.h"

#include <array>
#include <cstdio>

#include "app/undo_files.h"
#include "platform/env.h"

namespace memopack {

using platform::Error;
using platform::kOk;

namespace {

platform::FileSystem& Files() { return *platform::CurrentEnv().files; }

constexpr int kAsideCandidates = 100;

// The stem of the backup name followed by ".B00" .. ".B99": the first that no file of the
// directory has, in any case; empty when all are taken.
std::string ChooseAsideName(std::string_view backup, const undo::DirectoryListing& listing) {
  // A name without a dot is its own stem. With a stem of ABC, and ABC.B00 already in the listing,
  // the result is ABC.B01.
  const std::string stem(backup.substr(0, backup.find('.')));
  for (int i = 0; i < kAsideCandidates; ++i) {
    std::array<char, 8> extension{};
    std::snprintf(extension.data(), extension.size(), ".B%02d", i);
    const std::string name = stem + extension.data();
    if (!listing.Has(name)) return name;
  }
  return "";
}

// Copies one table into the draft at entry->image_offset and fills in its size and checksum.
Error CopyTable(std::string_view name, platform::File& draft, undo::ChunkBuffer& buffer,
                undo::TableEntry* entry) {
  std::unique_ptr<platform::File> table;
  if (const Error e = Files().Open(name, &table); e != kOk) return e;
  Error error = table->Size(&entry->size);
  if (error == kOk) {
    error = undo::CopyBytes(*table, 0, draft, entry->image_offset, entry->size, buffer,
                            &entry->crc);
  }
  // The file is closed even when the copy failed, and the copy's error then wins. A close error
  // counts only when everything before it succeeded.
  const Error closed = undo::CloseFile(table);
  return error != kOk ? error : closed;
}

// Writes the images first and the header last, because the header carries the sizes and checksums
// that CopyTable finds out while copying.
Error WriteDraft(undo::JournalHeader& header, undo::ChunkBuffer& buffer) {
  std::unique_ptr<platform::File> draft;
  if (const Error e = Files().Create(undo::kJournalDraftName, &draft); e != kOk) return e;
  header.main_table.image_offset = undo::kImagesOffset;
  Error error = CopyTable(header.names.main_table, *draft, buffer, &header.main_table);
  if (error == kOk) {
    // The second image follows the first without a gap: a main table of 1000 bytes puts it at
    // kImagesOffset + 1000. The main table must therefore be copied first, as that sets its size.
    header.memo_table.image_offset = undo::kImagesOffset + header.main_table.size;
    error = CopyTable(header.names.memo_table, *draft, buffer, &header.memo_table);
  }
  if (error == kOk) {
    std::array<uint8_t, undo::kImagesOffset> block{};  // the header, padded to the images
    const undo::HeaderBytes bytes = undo::EncodeJournalHeader(header);
    std::copy(bytes.begin(), bytes.end(), block.begin());
    error = undo::WriteAt(*draft, 0, block.data(), block.size());
  }
  // The contents must reach the disk before Begin renames the draft, or a crash could leave the
  // journal's name on a partly written file.
  if (error == kOk) error = draft->Sync();
  const Error closed = undo::CloseFile(draft);
  return error != kOk ? error : closed;
}

// Everything Begin needs to know before it writes: the names and the memo file's fingerprint.
bool Prepare(const undo::UndoNames& names, undo::JournalHeader* header) {
  undo::DirectoryListing listing;
  // An existing journal stops the run here, before the draft is created, so the only record of an
  // interrupted run survives.
  if (listing.Read() != kOk || listing.Has(undo::kJournalName)) return false;
  header->names = names;
  header->had_older_backup = listing.Has(names.backup);
  header->names.aside = header->had_older_backup ? ChooseAsideName(names.backup, listing) : "";
  // An empty aside name is normal without an older backup. With one, it means that all 100
  // candidates are taken.
  if (header->had_older_backup && header->names.aside.empty()) return false;
  if (!undo::NamesFit(header->names)) return false;
  return undo::FingerprintMemoFile(names.memo_file, &header->memo_file) == kOk;
}

}  // namespace

StatusCode UndoJournal::Begin(const undo::UndoNames& names,
                              std::unique_ptr<UndoJournal>* journal) {
  journal->reset();
  undo::JournalHeader header;
  undo::ChunkBuffer buffer;
  // Nothing is on disk yet at this point, so this failure has no draft to remove.
  if (!Prepare(names, &header) || !buffer.Obtain()) return StatusCode::kUndoNotWritten;
  if (WriteDraft(header, buffer) != kOk) {
    static_cast<void>(undo::RemoveIfPresent(undo::kJournalDraftName));  // best effort
    return StatusCode::kUndoNotWritten;
  }
  if (Files().Rename(undo::kJournalDraftName, undo::kJournalName) != kOk) {
    static_cast<void>(undo::RemoveIfPresent(undo::kJournalDraftName));  // best effort
    return StatusCode::kUndoNotWritten;
  }
  if (undo::SyncDataDirectory() != kOk) {
    // Complete and flushed, so a journal that stays would only restore the same bytes.
    if (undo::RemoveIfPresent(undo::kJournalName) == kOk) {
      static_cast<void>(undo::SyncDataDirectory());
    }
    return StatusCode::kUndoNotWritten;
  }
  journal->reset(new UndoJournal(header));
  return StatusCode::kOk;
}

// Overwrites the phase byte in place and leaves the rest of the journal alone. The copy in header_
// follows only after write, flush and close have all succeeded, so after an error the disk may
// already hold the new phase while header_ still has the old one.
Error UndoJournal::RecordPhase(undo::JournalPhase phase) {
  std::unique_ptr<platform::File> file;
  if (const Error e = Files().Open(undo::kJournalName, &file); e != kOk) return e;
  const uint8_t code = undo::EncodePhase(phase);
  Error error = undo::WriteAt(*file, undo::kPhaseOffset, &code, 1);
  if (error == kOk) error = file->Sync();
  const Error closed = undo::CloseFile(file);
  if (error == kOk) error = closed;
  if (error == kOk) header_.phase = phase;
  return error;
}

StatusCode UndoJournal::DirectRename(std::string_view from, std::string_view to) {
  return FromPlatform(Files().Rename(from, to));
}

// The phase goes to disk before any name moves, so a crash during the renames leaves a journal
// that already says kSwapping.
StatusCode UndoJournal::BeginSwap(const RenameCall& rename) {
  if (const Error e = RecordPhase(undo::JournalPhase::kSwapping); e != kOk) {
    return FromPlatform(e);
  }
  if (!header_.had_older_backup) return StatusCode::kOk;
  return RenameDurably(header_.names.backup, header_.names.aside, rename);
}

StatusCode UndoJournal::RenameDurably(std::string_view from, std::string_view to,
                                      const RenameCall& rename) {
  if (const StatusCode code = rename(from, to); Failed(code)) return code;
  return FromPlatform(undo::SyncDataDirectory());
}

// The order matters: if the phase were recorded before the data and the directory were flushed, a
// crash could leave a journal that says kCommitted over files that never fully reached the disk.
StatusCode UndoJournal::Commit() {
  const undo::UndoNames& names = header_.names;
  for (const std::string* name : {&names.main_table, &names.memo_table, &names.memo_file}) {
    std::unique_ptr<platform::File> file;
    if (const Error e = Files().Open(*name, &file); e != kOk) return FromPlatform(e);
    const Error synced = file->Sync();
    const Error closed = undo::CloseFile(file);
    if (synced != kOk || closed != kOk) return FromPlatform(synced != kOk ? synced : closed);
  }
  if (const Error e = undo::SyncDataDirectory(); e != kOk) return FromPlatform(e);
  return FromPlatform(RecordPhase(undo::JournalPhase::kCommitted));
}

// The aside file goes first, and its removal is flushed, because the journal is what records its
// name. RemoveIfPresent lets a repeated call pass when an earlier one got only that far.
StatusCode UndoJournal::FinishCleanUp() {
  if (header_.had_older_backup) {
    if (const Error e = undo::RemoveIfPresent(header_.names.aside); e != kOk) {
      return FromPlatform(e);
    }
    if (const Error e = undo::SyncDataDirectory(); e != kOk) return FromPlatform(e);
  }
  if (const Error e = Files().Remove(undo::kJournalName); e != kOk) return FromPlatform(e);
  return FromPlatform(undo::SyncDataDirectory());
}

// Hands over nothing from header_, so the undo does not depend on what this object remembers.
RecoveryReport UndoJournal::Undo() { return UndoThisRun(); }

StatusCode UndoJournal::Discard() {
  if (const Error e = Files().Remove(undo::kJournalName); e != kOk) return FromPlatform(e);
  return FromPlatform(undo::SyncDataDirectory());
}

}  // namespace memopack
