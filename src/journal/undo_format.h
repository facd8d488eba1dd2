// The undo journal of a pack run: what is needed to put the data files back as they were before
// the run. It lives in the data directory under kJournalName. It is written in full under
// kJournalDraftName, flushed, and only then given its name, so a file under kJournalName is
// always complete; afterwards only its phase words are rewritten in place.
//
// File layout (all numbers little-endian; kJournalVersion):
//   [0, kJournalHeaderSize)        the header below
//   [kImagesOffset, ...)           the image of the memo table, then that of the main table,
//                                  each at the offset its table entry names
// A table's image holds what the run may rewrite of it: its first `head` bytes (the header with
// its record count, and the field descriptors), then its bytes from `tail_from` to its end. The
// bytes between were never rewritten by the run: of the main table the records before the first
// one marked in the memo table when the run began (the pass refuses any change there); every
// live record of the memo table gets a new MEMOFLD, so its image is the whole table (head and
// tail_from both its size). The memo file is never copied: the run only reads it and renames it,
// so its entry holds a fingerprint by which it is recognised under whichever name it stands.
#ifndef MEMOPACK_JOURNAL_UNDO_FORMAT_H_
#define MEMOPACK_JOURNAL_UNDO_FORMAT_H_

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_info.h"

namespace memopack::undo {

inline constexpr std::string_view kJournalName = "Q5PACK.JNL";
inline constexpr std::string_view kJournalDraftName = "Q5PACK.NEW";  // while being written

inline constexpr std::array<uint8_t, 8> kJournalMagic = {'Q', '5', 'P', 'K', 'J', 'N', 'L', 0x1A};
inline constexpr uint32_t kJournalVersion = 3;
// Journals of the first version are still read: they lack the older backup's own spelling and
// the identities, and their images start at kFirstVersionImagesOffset. Those of the first and
// the second version hold both tables whole, the main table's image first.
inline constexpr uint32_t kFirstJournalVersion = 1;
inline constexpr uint32_t kSecondJournalVersion = 2;

// Header.
inline constexpr int kMagicOffset = 0;            // 8 bytes: kJournalMagic
inline constexpr int kJournalVersionOffset = 8;   // 4: kJournalVersion
inline constexpr int kPhaseOffset = 12;           // 1: JournalPhase, the one byte rewritten in
                                                  // place (a one-byte write lands whole or not)
                                                  // 13..19: zero
inline constexpr int kOlderBackupOffset = 20;     // 1: 1 when an older backup existed, else 0
                                                  // 21..23: zero
inline constexpr int kMainEntryOffset = 24;       // table entry: the main table
inline constexpr int kMemoTableEntryOffset = 48;  // table entry: the memo table
inline constexpr int kMemoFileEntryOffset = 72;   // memo entry: the memo file
inline constexpr int kNamesOffset = 88;           // kNameCount name fields, in NameSlot order
inline constexpr int kTempIdentityOffset = 536;   // identity: the work memo file this run made
inline constexpr int kOlderBackupIdentityOffset = 552;  // identity: the older backup, or zero
inline constexpr int kMainPartsOffset = 568;      // image parts: the main table
inline constexpr int kMemoTablePartsOffset = 584; // image parts: the memo table
inline constexpr int kHeaderCrcOffset = 600;      // 4: CRC-32C of bytes [0, 12) and [13, 600)
inline constexpr int kJournalHeaderSize = 604;
inline constexpr int64_t kImagesOffset = 1024;    // the first table image

// Image parts (kImagePartsSize bytes), from the third version on.
inline constexpr int kPartsHeadOffset = 0;      // 8: the table's first bytes kept (`head`)
inline constexpr int kPartsTailFromOffset = 8;  // 8: where the kept tail starts (`tail_from`)
inline constexpr int kImagePartsSize = 16;

// The second version: no image parts, the checksum right after the identities.
inline constexpr int kSecondVersionHeaderCrcOffset = 568;
inline constexpr int kSecondVersionHeaderSize = 572;

// The first version: kFirstVersionNameCount names (no kOlderBackup slot), no identities.
inline constexpr int kFirstVersionHeaderCrcOffset = 472;
inline constexpr int kFirstVersionHeaderSize = 476;
inline constexpr int64_t kFirstVersionImagesOffset = 512;
inline constexpr int kFirstVersionNameCount = 6;

// Identity (kIdentitySize bytes).
inline constexpr int kIdentityDeviceOffset = 0;  // 8: the device number
inline constexpr int kIdentityInodeOffset = 8;   // 8: the inode number
inline constexpr int kIdentitySize = 16;

// Table entry (kTableEntrySize bytes).
inline constexpr int kEntrySizeOffset = 0;    // 8: the table's size in bytes before the run
inline constexpr int kEntryCrcOffset = 8;     // 4: CRC-32C of its image
                                              // 12..15: zero
inline constexpr int kEntryImageOffset = 16;  // 8: journal offset of its image
inline constexpr int kTableEntrySize = 24;

// Memo entry (kMemoEntrySize bytes).
inline constexpr int kMemoSizeOffset = 0;      // 8: the memo file's size before the run
inline constexpr int kMemoFirstCrcOffset = 8;  // 4: CRC-32C of its first min(512, size) bytes
inline constexpr int kMemoLastCrcOffset = 12;  // 4: CRC-32C of its last min(512, size) bytes
inline constexpr int kMemoEntrySize = 16;
inline constexpr int kFingerprintBlock = 512;

// Name field (kNameFieldSize bytes): 1 byte length, then the name, zero-filled.
inline constexpr int kNameFieldSize = 64;
inline constexpr size_t kMaxNameLength = kNameFieldSize - 1;
enum class NameSlot : int {
  kMainTable, kMemoTable, kMemoFile, kBackup, kTemp, kAside, kOlderBackup
};
inline constexpr int kNameCount = 7;

// Where the run stands; each phase is flushed to disk before the first step that needs it. The
// codes lie four bits apart, so a damaged phase byte never reads as another phase.
enum class JournalPhase : uint8_t {
  kWalking = 0x11,    // tables may be changed, the work memo file grows; no file renamed yet
  kSwapping = 0x22,   // renames of the close-out may have happened, each flushed as it was made
  kCommitted = 0x44,  // the packed files are in place and flushed; only clean-up is left
};

// The names the run uses, relative to the current directory (the data directory).
struct UndoNames {
  std::string main_table = "Q5MAIN.DBF";
  std::string memo_table = "Q5MEMO.DBF";
  std::string memo_file = "Q5MEMO.DBT";
  std::string backup = "Q5MEMO.BAK";
  std::string temp = "Temp.DBT";
  std::string aside;         // where an older backup stands during the swap; empty when none
  std::string older_backup;  // the older backup's own spelling; empty when there is none
  // Not stored: the journal's own names, as resolved when the run started.
  std::string journal = std::string(kJournalName);
  std::string journal_draft = std::string(kJournalDraftName);
};

struct TableEntry {
  int64_t size = 0;
  uint32_t crc = 0;
  int64_t image_offset = 0;
  // The image: bytes [0, head) of the table, then bytes [tail_from, size). A whole copy has both
  // at the size; a negative value stands for the size (the encoder stores the size).
  int64_t head = -1;
  int64_t tail_from = -1;

  int64_t Head() const { return head < 0 ? size : head; }
  int64_t TailFrom() const { return tail_from < 0 ? size : tail_from; }
  int64_t ImageLength() const { return Head() + (size - TailFrom()); }
  // Whether bytes of the table lie between the head and the tail that the journal does not hold.
  bool HasGap() const { return TailFrom() > Head(); }
};

struct MemoEntry {
  int64_t size = 0;
  uint32_t first_crc = 0;
  uint32_t last_crc = 0;
};

struct JournalHeader {
  uint32_t version = kJournalVersion;  // as read; a first-version journal knows no identity
  JournalPhase phase = JournalPhase::kWalking;
  bool had_older_backup = false;
  TableEntry main_table;
  TableEntry memo_table;
  MemoEntry memo_file;
  UndoNames names;
  platform::FileIdentity temp_identity;          // unknown in a first-version journal
  platform::FileIdentity older_backup_identity;  // unknown there too, and without older backup
};

using HeaderBytes = std::array<uint8_t, kJournalHeaderSize>;

// Where the first table image starts in a journal of that version.
constexpr int64_t ImagesOffsetOf(uint32_t version) {
  return version == kFirstJournalVersion ? kFirstVersionImagesOffset : kImagesOffset;
}

// Where the header of a journal of that version ends (what follows up to the images is zero).
constexpr int64_t HeaderEndOf(uint32_t version) {
  return version == kFirstJournalVersion    ? kFirstVersionHeaderSize
         : version == kSecondJournalVersion ? kSecondVersionHeaderSize
                                            : kJournalHeaderSize;
}

// The journal's size: the end of its last image.
inline int64_t JournalSizeOf(const JournalHeader& header) {
  return std::max(header.main_table.image_offset + header.main_table.ImageLength(),
                  header.memo_table.image_offset + header.memo_table.ImageLength());
}

// Whether every name fits a name field, is a name of the data directory's own (no "/", not "."
// or ".."), and none but the aside and older backup names is empty.
bool NamesFit(const UndoNames& names);

// The header as stored. The names must fit (NamesFit).
HeaderBytes EncodeJournalHeader(const JournalHeader& header);

// The phase byte, as stored at kPhaseOffset.
constexpr uint8_t EncodePhase(JournalPhase phase) { return static_cast<uint8_t>(phase); }

// Decodes a stored header of this version or of the first two; false when it is not one that
// EncodeJournalHeader (or an earlier version's) could have written (wrong magic or version, a
// checksum or phase check that fails, an entry or image part out of place). A first-version
// header fills in the older backup's spelling from the backup name and leaves the identities
// unknown. Only the first HeaderEndOf(version) bytes of `bytes` are read. The tables of an
// earlier version are whole copies (head and tail_from at the size).
bool DecodeJournalHeader(const HeaderBytes& bytes, JournalHeader* header);

}  // namespace memopack::undo

#endif  // MEMOPACK_JOURNAL_UNDO_FORMAT_H_
