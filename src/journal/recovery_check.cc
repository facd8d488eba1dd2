#include "journal/recovery_check.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/coding.h"
#include "platform/env.h"
#include "table/table_format.h"

namespace memopack::undo {

using platform::Error;
using platform::kOk;

namespace {

CheckFinding Found(CheckResult result, std::string_view file, Error error = kOk) {
  return CheckFinding{result, std::string(file), error};
}

// Whether a run that found `before` in a table's header could have left `now` there. Removals only
// lower the count, one record at a time from a count of at least 1, so a count that was negative
// (no record can be removed from such a table) can only have stayed as it was.
bool CountTheRunCouldLeave(int32_t before, int32_t now) {
  // With 10 before, the counts 10, 7 and 0 pass while 11 and -1 fail. With -3 before, the second
  // half can hold for no value, so -3 alone passes.
  return now == before || (now >= 0 && now <= before);
}

// Whether the table file's first `n` bytes equal those of its image, the record count excepted.
CheckFinding CompareHeaders(std::string_view name, platform::File& table, platform::File& journal,
                            const TableEntry& entry, int64_t n, ChunkBuffer& buffer) {
  // One half of the buffer takes the table's bytes and the other the image's, so a 64 KiB buffer
  // compares 32 KiB at a time. A buffer of size 0 would leave the loop without progress.
  const auto kHalf = static_cast<int64_t>(buffer.size() / 2);
  uint8_t* now = buffer.data();
  uint8_t* before = buffer.data() + kHalf;
  for (int64_t at = 0; at < n; at += kHalf) {
    const auto piece = static_cast<size_t>(std::min(kHalf, n - at));
    if (const Error e = ReadAt(table, at, now, piece); e != kOk) {
      return Found(CheckResult::kIoError, name, e);
    }
    if (const Error e = ReadAt(journal, entry.image_offset + at, before, piece); e != kOk) {
      return Found(CheckResult::kIoError, kJournalName, e);
    }
    for (size_t i = 0; i < piece; ++i) {
      const int64_t offset = at + static_cast<int64_t>(i);
      // The count bytes are left out here because a run that removed records may have changed
      // them; they are judged as one number below.
      const bool count_byte = offset >= kRecordCountOffset && offset < kRecordCountOffset + 4;
      if (!count_byte && now[i] != before[i]) return Found(CheckResult::kChanged, name);
    }
    // Decoded in the first piece, where both halves hold the start of the table. A fixed part that
    // ends before the count field does has no whole count to judge.
    if (at == 0 && n >= kRecordCountOffset + 4) {
      const auto count_now = static_cast<int32_t>(DecodeFixed32(now + kRecordCountOffset));
      const auto count_before = static_cast<int32_t>(DecodeFixed32(before + kRecordCountOffset));
      if (!CountTheRunCouldLeave(count_before, count_now)) {
        return Found(CheckResult::kChanged, name);
      }
    }
  }
  return Found(CheckResult::kPassed, "");
}

// The bytes of a table that the run never rewrites: its header and field descriptors, as far as
// the table had them.
CheckFinding FixedPartLength(platform::File& journal, const TableEntry& entry, int64_t* n) {
  *n = entry.size;
  if (entry.size < kTableHeaderSize) return Found(CheckResult::kPassed, "");
  // The length is taken from the image, not from the table on disk, which is still unproven at
  // this point. The min below keeps a stated length from reaching past the old end of the table.
  std::array<uint8_t, kTableHeaderSize> header{};
  if (const Error e = ReadAt(journal, entry.image_offset, header.data(), header.size()); e != kOk) {
    return Found(CheckResult::kIoError, kJournalName, e);
  }
  *n = std::min<int64_t>(entry.size, DecodeFixed16(header.data() + kHeaderLengthOffset));
  return Found(CheckResult::kPassed, "");
}

// Collects its result in `finding` instead of returning early, so that once the table is open each
// path reaches CloseFile.
CheckFinding CheckTable(std::string_view name, const TableEntry& entry, platform::File& journal,
                        ChunkBuffer& buffer) {
  std::unique_ptr<platform::File> table;
  if (const Error e = platform::CurrentEnv().files->Open(name, &table); e != kOk) {
    return Found(e == platform::kFileNotFound ? CheckResult::kChanged : CheckResult::kIoError,
                 name, e);
  }
  int64_t size = 0;
  int64_t fixed = 0;
  CheckFinding finding = Found(CheckResult::kPassed, "");
  if (const Error e = table->Size(&size); e != kOk) {
    finding = Found(CheckResult::kIoError, name, e);
  } else if (size > entry.size || (entry.HasGap() && size < entry.TailFrom())) {
    // Nor does the run ever cut the table into the bytes its journal does not hold.
    finding = Found(CheckResult::kChanged, name);
  } else {
    finding = FixedPartLength(journal, entry, &fixed);
  }
  if (finding.result == CheckResult::kPassed) {
    // ReadAt gives all bytes or an error, so a table cut below its fixed part would come out as
    // kIoError; testing the size first reports it as kChanged.
    finding = size < fixed ? Found(CheckResult::kChanged, name)
                           : CompareHeaders(name, *table, journal, entry, fixed, buffer);
  }
  const Error closed = CloseFile(table);
  if (finding.result == CheckResult::kPassed && closed != kOk) {
    finding = Found(CheckResult::kIoError, name, closed);
  }
  return finding;
}

// The swap state from the names present; *memo_at is where the old memo file must stand.
SwapState StateFromNames(const JournalHeader& header, const DirectoryListing& listing,
                         std::string* memo_at) {
  const UndoNames& names = header.names;
  // The aside name counts only when the journal recorded an older backup; without one, a file that
  // happens to stand there says nothing about the swap.
  const bool aside = header.had_older_backup && listing.HasExact(names.aside);
  // With an older backup, a file under the backup name is taken for that older one until the aside
  // name exists. So backup and memo give kBeforeSwap, aside and memo kOlderAside, aside and backup
  // kMemoAtBackup, and all three kNewInPlace.
  const bool backup_is_memo = header.had_older_backup
                                  ? aside && listing.HasExact(names.backup)
                                  : listing.HasExact(names.backup);
  if (!backup_is_memo) {
    *memo_at = names.memo_file;
    return aside ? SwapState::kOlderAside : SwapState::kBeforeSwap;
  }
  *memo_at = names.backup;
  return listing.HasExact(names.memo_file) ? SwapState::kNewInPlace : SwapState::kMemoAtBackup;
}

}  // namespace

CheckFinding OpenJournal(std::string_view name, std::unique_ptr<platform::File>* journal,
                         JournalHeader* header, ChunkBuffer& buffer, bool* present) {
  *present = false;
  std::unique_ptr<platform::File> file;
  if (const Error e = platform::CurrentEnv().files->OpenOwn(name, &file); e != kOk) {
    if (e == platform::kFileNotFound) return Found(CheckResult::kPassed, "");
    return Found(CheckResult::kIoError, name, e);
  }
  *present = true;
  int64_t size = 0;
  if (const Error e = file->Size(&size); e != kOk) {
    return Found(CheckResult::kIoError, name, e);
  }
  HeaderBytes bytes{};
  if (size < kFirstVersionHeaderSize) return Found(CheckResult::kUnreadable, name);
  // A first-version header is shorter; what follows it is not looked at.
  const auto header_bytes = static_cast<size_t>(std::min<int64_t>(size, kJournalHeaderSize));
  if (const Error e = ReadAt(*file, 0, bytes.data(), header_bytes); e != kOk) {
    return Found(CheckResult::kIoError, name, e);
  }
  JournalHeader decoded;
  if (!DecodeJournalHeader(bytes, &decoded) || size != JournalSizeOf(decoded)) {
    return Found(CheckResult::kUnreadable, name);
  }
  // Between the header and the images nothing but zeros was ever written.
  const int64_t header_end = HeaderEndOf(decoded.version);
  const auto padding = static_cast<size_t>(ImagesOffsetOf(decoded.version) - header_end);
  if (padding > buffer.size()) return Found(CheckResult::kUnreadable, name);
  if (const Error e = ReadAt(*file, header_end, buffer.data(), padding); e != kOk) {
    return Found(CheckResult::kIoError, name, e);
  }
  if (std::any_of(buffer.data(), buffer.data() + padding, [](uint8_t b) { return b != 0; })) {
    return Found(CheckResult::kUnreadable, name);
  }
  for (const TableEntry* entry : {&decoded.main_table, &decoded.memo_table}) {
    uint32_t crc = 0;
    if (const Error e = CrcOfBytes(*file, entry->image_offset, entry->ImageLength(), buffer, &crc);
        e != kOk) {
      return Found(CheckResult::kIoError, name, e);
    }
    if (crc != entry->crc) return Found(CheckResult::kUnreadable, name);
  }
  *header = decoded;
  *journal = std::move(file);
  return Found(CheckResult::kPassed, "");
}

CheckFinding CheckDataFiles(const JournalHeader& header, platform::File& journal,
                            ChunkBuffer& buffer, const DirectoryListing& listing,
                            SwapState* state) {
  const UndoNames& names = header.names;
  for (const auto& [name, entry] : {std::pair{&names.main_table, &header.main_table},
                                    std::pair{&names.memo_table, &header.memo_table}}) {
    const CheckFinding finding = CheckTable(*name, *entry, journal, buffer);
    if (finding.result != CheckResult::kPassed) return finding;
  }
  std::string memo_at;
  *state = SwapStateOf(header, listing, &memo_at);
  // The finding names the file that shows a rename took place: the aside name for kOlderAside, the
  // backup name for the two later states.
  if (header.phase == JournalPhase::kWalking && *state != SwapState::kBeforeSwap) {
    return Found(CheckResult::kChanged, *state == SwapState::kOlderAside ? names.aside
                                                                         : names.backup);
  }
  // When neither name holds the old memo file, StateFromNames still points at the memo name, and
  // this test turns that into kChanged before the file is opened.
  if (!listing.HasExact(memo_at)) return Found(CheckResult::kChanged, memo_at);
  return CheckMemoFile(header, memo_at);
}

SwapState SwapStateOf(const JournalHeader& header, const DirectoryListing& listing,
                      std::string* memo_at) {
  return StateFromNames(header, listing, memo_at);
}

CheckFinding CheckTablesCoverGaps(const JournalHeader& header) {
  const UndoNames& names = header.names;
  for (const auto& [name, entry] : {std::pair{&names.main_table, &header.main_table},
                                    std::pair{&names.memo_table, &header.memo_table}}) {
    // An image without a gap leaves out nothing, so such a table passes here even when its file is
    // missing.
    if (!entry->HasGap()) continue;
    platform::FileInfo info;
    const Error e = platform::CurrentEnv().files->Stat(*name, &info);
    if (e == platform::kFileNotFound) return Found(CheckResult::kChanged, *name);
    if (e != kOk) return Found(CheckResult::kIoError, *name, e);
    if (info.size < entry->TailFrom()) return Found(CheckResult::kChanged, *name);
  }
  return Found(CheckResult::kPassed, "");
}

// Takes the name apart from the header because the old memo file may stand under its own name or
// under the backup name.
CheckFinding CheckMemoFile(const JournalHeader& header, std::string_view name) {
  MemoEntry now;
  if (const Error e = FingerprintMemoFile(name, &now); e != kOk) {
    return Found(e == platform::kFileNotFound ? CheckResult::kChanged : CheckResult::kIoError,
                 name, e);
  }
  if (now.size != header.memo_file.size || now.first_crc != header.memo_file.first_crc ||
      now.last_crc != header.memo_file.last_crc) {
    return Found(CheckResult::kChanged, name);
  }
  return Found(CheckResult::kPassed, "");
}

}  // namespace memopack::undo
