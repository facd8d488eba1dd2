#include "journal/undo_format.h"

#include <algorithm>

#include "journal/undo_coding.h"
#include "platform/coding.h"

namespace memopack::undo {

namespace {

// The UndoNames member of each name slot, in NameSlot order.
constexpr std::array<std::string UndoNames::*, kNameCount> kNameMembers = {
    &UndoNames::main_table, &UndoNames::memo_table, &UndoNames::memo_file,
    &UndoNames::backup,     &UndoNames::temp,       &UndoNames::aside,
    &UndoNames::older_backup,
};

// Slot 6 starts at 88 + 6 * 64 = 472 and ends at 536, where the identities begin.
int NameOffset(int slot) { return kNamesOffset + slot * kNameFieldSize; }

// Chains two runs so that the phase byte stays outside the checksum: for the current version bytes
// 0..11, then the 587 bytes 13..599. Rewriting the phase in place therefore leaves the stored
// checksum valid.
uint32_t HeaderCrc(const HeaderBytes& bytes, int crc_offset) {
  const uint32_t crc = Crc32Extend(0, bytes.data(), kPhaseOffset);
  return Crc32Extend(crc, bytes.data() + kPhaseOffset + 1, crc_offset - kPhaseOffset - 1);
}

void EncodeIdentity(const platform::FileIdentity& identity, uint8_t* dst) {
  EncodeFixed64(dst + kIdentityDeviceOffset, identity.device);
  EncodeFixed64(dst + kIdentityInodeOffset, identity.inode);
}

platform::FileIdentity DecodeIdentity(const uint8_t* src) {
  return {DecodeFixed64(src + kIdentityDeviceOffset), DecodeFixed64(src + kIdentityInodeOffset)};
}

// Bytes 12..15 of the entry are not written here; they keep the zeros of the caller's block.
void EncodeTable(const TableEntry& entry, uint8_t* dst) {
  EncodeFixed64(dst + kEntrySizeOffset, static_cast<uint64_t>(entry.size));
  EncodeFixed32(dst + kEntryCrcOffset, entry.crc);
  EncodeFixed64(dst + kEntryImageOffset, static_cast<uint64_t>(entry.image_offset));
}

TableEntry DecodeTable(const uint8_t* src) {
  TableEntry entry;
  entry.size = static_cast<int64_t>(DecodeFixed64(src + kEntrySizeOffset));
  entry.crc = DecodeFixed32(src + kEntryCrcOffset);
  entry.image_offset = static_cast<int64_t>(DecodeFixed64(src + kEntryImageOffset));
  return entry;
}

// Stores the resolved values: an unset head or tail_from of -1 goes out as the table's size, since
// a stored negative would be refused on decoding.
void EncodeParts(const TableEntry& entry, uint8_t* dst) {
  EncodeFixed64(dst + kPartsHeadOffset, static_cast<uint64_t>(entry.Head()));
  EncodeFixed64(dst + kPartsTailFromOffset, static_cast<uint64_t>(entry.TailFrom()));
}

// The image parts as stored; false when they cannot describe an image of the table.
bool DecodeParts(const uint8_t* src, TableEntry* entry) {
  const auto head = static_cast<int64_t>(DecodeFixed64(src + kPartsHeadOffset));
  const auto tail_from = static_cast<int64_t>(DecodeFixed64(src + kPartsTailFromOffset));
  // entry->size must already be decoded. With size 1000, head 200 and tail_from 700 pass and give
  // an image of 200 + 300 bytes; head 701 is refused. A negative tail_from fails too, being below
  // any head that passed the first test.
  if (head < 0 || head > tail_from || tail_from > entry->size) return false;
  entry->head = head;
  entry->tail_from = tail_from;
  return true;
}

// The checksum does not cover the phase, so this is the check that catches a damaged one: 0x13,
// one bit away from 0x11, is refused.
bool ValidPhase(uint8_t phase) {
  return phase == EncodePhase(JournalPhase::kWalking) ||
         phase == EncodePhase(JournalPhase::kSwapping) ||
         phase == EncodePhase(JournalPhase::kCommitted);
}

}  // namespace

bool NamesFit(const UndoNames& names) {
  for (int slot = 0; slot < kNameCount; ++slot) {
    const std::string& name = names.*kNameMembers[slot];
    if (name.size() > kMaxNameLength) return false;
    if (name.find('\0') != std::string::npos) return false;
    // Names of the data directory's own entries: a journal that names another place is not one
    // this program wrote.
    if (name.find('/') != std::string::npos || name == "." || name == "..") return false;
    const auto kind = static_cast<NameSlot>(slot);
    if (name.empty() && kind != NameSlot::kAside && kind != NameSlot::kOlderBackup) return false;
  }
  return true;
}

HeaderBytes EncodeJournalHeader(const JournalHeader& header) {
  // The zeros serve as the reserved gaps and the padding after each name, and the checksum covers
  // them.
  HeaderBytes bytes{};
  std::copy(kJournalMagic.begin(), kJournalMagic.end(), bytes.begin() + kMagicOffset);
  // The current version is written whatever header.version says, because every offset below
  // belongs to that layout.
  EncodeFixed32(bytes.data() + kJournalVersionOffset, kJournalVersion);
  bytes[kPhaseOffset] = EncodePhase(header.phase);
  bytes[kOlderBackupOffset] = header.had_older_backup ? 1 : 0;
  EncodeTable(header.main_table, bytes.data() + kMainEntryOffset);
  EncodeTable(header.memo_table, bytes.data() + kMemoTableEntryOffset);
  uint8_t* memo = bytes.data() + kMemoFileEntryOffset;
  EncodeFixed64(memo + kMemoSizeOffset, static_cast<uint64_t>(header.memo_file.size));
  EncodeFixed32(memo + kMemoFirstCrcOffset, header.memo_file.first_crc);
  EncodeFixed32(memo + kMemoLastCrcOffset, header.memo_file.last_crc);
  for (int slot = 0; slot < kNameCount; ++slot) {
    const std::string& name = header.names.*kNameMembers[slot];
    uint8_t* field = bytes.data() + NameOffset(slot);
    // Relies on NamesFit: a name of more than 63 bytes would run into the next field, and a length
    // above 255 would not fit this byte.
    field[0] = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), field + 1);
  }
  EncodeIdentity(header.temp_identity, bytes.data() + kTempIdentityOffset);
  EncodeIdentity(header.older_backup_identity, bytes.data() + kOlderBackupIdentityOffset);
  EncodeParts(header.main_table, bytes.data() + kMainPartsOffset);
  EncodeParts(header.memo_table, bytes.data() + kMemoTablePartsOffset);
  // Must stay last, as it covers every field written above except the phase.
  EncodeFixed32(bytes.data() + kHeaderCrcOffset, HeaderCrc(bytes, kHeaderCrcOffset));
  return bytes;
}

bool DecodeJournalHeader(const HeaderBytes& bytes, JournalHeader* header) {
  if (!std::equal(kJournalMagic.begin(), kJournalMagic.end(), bytes.begin() + kMagicOffset)) {
    return false;
  }
  const uint32_t version = DecodeFixed32(bytes.data() + kJournalVersionOffset);
  if (version != kJournalVersion && version != kSecondJournalVersion &&
      version != kFirstJournalVersion) {
    return false;
  }
  const bool first = version == kFirstJournalVersion;
  const bool whole_tables = version != kJournalVersion;
  const int crc_offset = first                              ? kFirstVersionHeaderCrcOffset
                         : version == kSecondJournalVersion ? kSecondVersionHeaderCrcOffset
                                                            : kHeaderCrcOffset;
  if (DecodeFixed32(bytes.data() + crc_offset) != HeaderCrc(bytes, crc_offset)) return false;
  const uint8_t phase = bytes[kPhaseOffset];
  if (!ValidPhase(phase)) return false;
  // Only 0 and 1 are ever encoded, so another value is refused even under a matching checksum.
  if (bytes[kOlderBackupOffset] > 1) return false;

  // Decoded into a local, so the caller's header stays untouched when a later check fails.
  JournalHeader decoded;
  decoded.version = version;
  decoded.phase = static_cast<JournalPhase>(phase);
  decoded.had_older_backup = bytes[kOlderBackupOffset] == 1;
  decoded.main_table = DecodeTable(bytes.data() + kMainEntryOffset);
  decoded.memo_table = DecodeTable(bytes.data() + kMemoTableEntryOffset);
  const uint8_t* memo = bytes.data() + kMemoFileEntryOffset;
  decoded.memo_file.size = static_cast<int64_t>(DecodeFixed64(memo + kMemoSizeOffset));
  decoded.memo_file.first_crc = DecodeFixed32(memo + kMemoFirstCrcOffset);
  decoded.memo_file.last_crc = DecodeFixed32(memo + kMemoLastCrcOffset);
  // In a first-version header the seventh name field would begin at 472, which is where its
  // checksum lies.
  const int name_count = first ? kFirstVersionNameCount : kNameCount;
  for (int slot = 0; slot < name_count; ++slot) {
    const uint8_t* field = bytes.data() + NameOffset(slot);
    // Checked before the copy: a length of 255 in slot 6 would read up to byte 728, beyond the
    // 604-byte array.
    if (field[0] > kMaxNameLength) return false;
    decoded.names.*kNameMembers[slot] = std::string(field + 1, field + 1 + field[0]);
  }
  if (first) {
    // The first version moved the older backup aside from the backup name itself.
    if (decoded.had_older_backup) decoded.names.older_backup = decoded.names.backup;
  } else {
    decoded.temp_identity = DecodeIdentity(bytes.data() + kTempIdentityOffset);
    decoded.older_backup_identity = DecodeIdentity(bytes.data() + kOlderBackupIdentityOffset);
  }

  // The images follow each other from the images offset, as the writer lays them out: the
  // memo table's first, or in the earlier versions the main table's (both whole).
  if (decoded.main_table.size < 0 || decoded.memo_table.size < 0 || decoded.memo_file.size < 0) {
    // A stored size of 2^63 or more turns negative in the cast. It has to be refused before the
    // sizes serve as bounds for the image parts and in ImageLength().
    return false;
  }
  if (whole_tables) {
    for (TableEntry* entry : {&decoded.main_table, &decoded.memo_table}) {
      // With both at the size, ImageLength() is the size plus an empty tail.
      entry->head = entry->size;
      entry->tail_from = entry->size;
    }
  } else if (!DecodeParts(bytes.data() + kMainPartsOffset, &decoded.main_table) ||
             !DecodeParts(bytes.data() + kMemoTablePartsOffset, &decoded.memo_table)) {
    return false;
  }
  const int64_t images = ImagesOffsetOf(version);
  const TableEntry& first_image = whole_tables ? decoded.main_table : decoded.memo_table;
  const TableEntry& second_image = whole_tables ? decoded.memo_table : decoded.main_table;
  // Needs head and tail_from set above. In the current version a memo table image of 3000 bytes
  // must start at 1024 and the main table's at 4024; in the first version a main table of 2000
  // bytes starts at 512 and the memo table at 2512.
  if (first_image.image_offset != images ||
      second_image.image_offset != images + first_image.ImageLength()) {
    return false;
  }
  // Each equality holds exactly when flag and name disagree: flag set with an empty name, or flag
  // clear with a name present.
  if (!NamesFit(decoded.names) || decoded.had_older_backup == decoded.names.aside.empty() ||
      decoded.had_older_backup == decoded.names.older_backup.empty()) {
    return false;
  }
  *header = decoded;
  return true;
}

}  // namespace memopack::undo
