// The journal's header encoding: known checksums, a round trip, and every damage detected.
#include "journal/undo_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "journal/undo_coding.h"
#include "platform/coding.h"

#include <algorithm>
#include <iterator>

namespace memopack::undo {
namespace {

// A valid header of mostly distinct values, so that a field stored in another's place shows up
// after decoding. The tests below mangle copies of it one field at a time, which works only while
// the sample itself keeps the decoder's rules. Its main image follows the 777 bytes of the memo
// table's image and is 97 + (1234 - 637) = 694 bytes long. Whoever changes a number here must
// carry it into the offset checks and the mangled cases.
JournalHeader SampleHeader() {
  JournalHeader header;
  header.phase = JournalPhase::kSwapping;
  header.had_older_backup = true;
  header.names.aside = "Q5MEMO.B00";
  header.names.older_backup = "q5memo.bak";
  // An identity is a device number followed by an inode number: the offset test reads
  // 0x1112131415161718 back as the inode, and the 7 of the next line as the device.
  header.temp_identity = {0x0102030405060708, 0x1112131415161718};
  header.older_backup_identity = {7, 0xFFFFFFFFFFFFFFF0};
  // The memo table's image whole, first; of the main table its 97 header bytes and its bytes
  // from 637 on.
  header.memo_table = {777, 0x01020304, kImagesOffset, 777, 777};
  header.main_table = {1234, 0xDEADBEEF, kImagesOffset + 777, 97, 637};
  // 5120000000 lies above 2^32 = 4294967296, so a size cut to 32 bits would come back as 825032704
  // and fail the comparison.
  header.memo_file = {5120000000, 0xA1B2C3D4, 0x11223344};
  return header;
}

// Compares field by field with EXPECT, so one run shows every field that differs. A field added to
// JournalHeader has to be added here too, or the round trip says nothing about it.
void ExpectSame(const JournalHeader& a, const JournalHeader& b) {
  EXPECT_EQ(a.phase, b.phase);
  EXPECT_EQ(a.had_older_backup, b.had_older_backup);
  // Pairs of pointers rather than of entries: x comes from a and y from b, and the same five
  // checks serve both tables without copying an entry.
  for (const auto& [x, y] : {std::pair{&a.main_table, &b.main_table},
                             std::pair{&a.memo_table, &b.memo_table}}) {
    EXPECT_EQ(x->size, y->size);
    EXPECT_EQ(x->crc, y->crc);
    EXPECT_EQ(x->image_offset, y->image_offset);
    EXPECT_EQ(x->Head(), y->Head());
    EXPECT_EQ(x->TailFrom(), y->TailFrom());
  }
  EXPECT_EQ(a.memo_file.size, b.memo_file.size);
  EXPECT_EQ(a.memo_file.first_crc, b.memo_file.first_crc);
  EXPECT_EQ(a.memo_file.last_crc, b.memo_file.last_crc);
  EXPECT_EQ(a.names.main_table, b.names.main_table);
  EXPECT_EQ(a.names.memo_table, b.names.memo_table);
  EXPECT_EQ(a.names.memo_file, b.names.memo_file);
  EXPECT_EQ(a.names.backup, b.names.backup);
  EXPECT_EQ(a.names.temp, b.names.temp);
  EXPECT_EQ(a.names.aside, b.names.aside);
  EXPECT_EQ(a.names.older_backup, b.names.older_backup);
  EXPECT_EQ(a.temp_identity, b.temp_identity);
  EXPECT_EQ(a.older_backup_identity, b.older_backup_identity);
  EXPECT_EQ(a.version, b.version);
}

// 0xE3069283 is the published CRC-32C result for the digits 1 to 9. The running value passed in
// and out is the finished checksum, so a new one starts from 0 and no bytes leave it at 0.
TEST(UndoCodingTest, CrcMatchesTheStandardCheckValues) {
  const std::string check = "123456789";
  const auto* bytes = reinterpret_cast<const uint8_t*>(check.data());
  EXPECT_EQ(Crc32Extend(0, bytes, check.size()), 0xE3069283u);
  EXPECT_EQ(Crc32Extend(0, bytes, 0), 0u);
  // Extending in pieces gives the checksum of the whole.
  EXPECT_EQ(Crc32Extend(Crc32Extend(0, bytes, 4), bytes + 4, 5), 0xE3069283u);
}

// Bit by bit, as the polynomial defines it: the check on the table-driven version.
uint32_t BitwiseCrc32(const std::vector<uint8_t>& bytes) {
  // Starting from all ones and inverting at the end gives 0 for no bytes at all, which is what
  // Crc32Extend answers for an empty range.
  uint32_t c = 0xFFFFFFFFu;
  for (const uint8_t byte : bytes) {
    c ^= byte;
    // Works from the lowest bit upwards, hence the shift to the right and the bit-reversed form of
    // the CRC-32C polynomial.
    for (int bit = 0; bit < 8; ++bit) c = (c & 1u) != 0 ? 0x82F63B78u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

// In the turn for a given length the vector holds exactly that many bytes, because the next byte
// is appended at the end of the loop. Crc32Extend and the portable version must both agree with
// the bitwise one, in one call and in two.
TEST(UndoCodingTest, CrcOfEveryLengthAndSplitMatchesTheBitwiseDefinition) {
  std::vector<uint8_t> bytes;
  uint32_t state = 12345;
  for (size_t length = 0; length <= 70; ++length) {
    SCOPED_TRACE(length);
    const uint32_t expected = BitwiseCrc32(bytes);
    EXPECT_EQ(Crc32Extend(0, bytes.data(), bytes.size()), expected);
    EXPECT_EQ(detail::Crc32Portable(0, bytes.data(), bytes.size()), expected);
    // Steps of 3 let the second piece start at varying distances from an 8-byte boundary: for
    // length 70 the splits are 0, 3, 6 and so on up to 69.
    for (size_t split = 0; split <= length; split += 3) {
      EXPECT_EQ(Crc32Extend(Crc32Extend(0, bytes.data(), split), bytes.data() + split,
                            length - split),
                expected);
      EXPECT_EQ(detail::Crc32Portable(detail::Crc32Portable(0, bytes.data(), split),
                                      bytes.data() + split, length - split),
                expected);
    }
    // A fixed seed gives the same bytes in each run, so a failure can be repeated. Bits 16 to 23
    // are taken because the low bits of such a generator repeat after a few steps.
    state = state * 1103515245u + 12345u;
    bytes.push_back(static_cast<uint8_t>(state >> 16));
  }
}

// Encoding and decoding back would succeed in either byte order, so single bytes are looked at as
// well. The 16-bit read takes the first two bytes, 01 and 02, and gives 0x0201.
TEST(UndoCodingTest, FixedWidthValuesAreLittleEndian) {
  uint8_t bytes[8] = {};
  EncodeFixed32(bytes, 0x04030201u);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[3], 4);
  EXPECT_EQ(DecodeFixed32(bytes), 0x04030201u);
  EncodeFixed64(bytes, 0x0807060504030201ull);
  EXPECT_EQ(bytes[7], 8);
  EXPECT_EQ(DecodeFixed64(bytes), 0x0807060504030201ull);
  EXPECT_EQ(DecodeFixed16(bytes), 0x0201);
}

// The raw bytes are checked before the round trip, because an encoder and a decoder that swap the
// same two fields would still agree with each other.
TEST(UndoFormatTest, HeaderRoundTripsAndSitsAtItsOffsets) {
  const JournalHeader header = SampleHeader();
  const HeaderBytes bytes = EncodeJournalHeader(header);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 7), "Q5PKJNL");
  EXPECT_EQ(bytes[7], 0x1A);
  EXPECT_EQ(DecodeFixed32(bytes.data() + kJournalVersionOffset), kJournalVersion);
  // The phase is stored as a code of its own, 0x22 for kSwapping, which is what lets a flipped bit
  // be told from another phase.
  EXPECT_EQ(bytes[kPhaseOffset], 0x22);
  EXPECT_EQ(bytes[kOlderBackupOffset], 1);
  EXPECT_EQ(DecodeFixed64(bytes.data() + kMainEntryOffset + kEntrySizeOffset), 1234u);
  EXPECT_EQ(DecodeFixed64(bytes.data() + kMemoFileEntryOffset + kMemoSizeOffset), 5120000000u);
  const int aside = kNamesOffset + static_cast<int>(NameSlot::kAside) * kNameFieldSize;
  // A name field is a length byte followed by the characters: 10 for "Q5MEMO.B00", with the text
  // in the ten bytes after it.
  EXPECT_EQ(bytes[aside], 10);
  EXPECT_EQ(std::string(bytes.begin() + aside + 1, bytes.begin() + aside + 11), "Q5MEMO.B00");
  const int older = kNamesOffset + static_cast<int>(NameSlot::kOlderBackup) * kNameFieldSize;
  EXPECT_EQ(std::string(bytes.begin() + older + 1, bytes.begin() + older + 11), "q5memo.bak");
  EXPECT_EQ(DecodeFixed64(bytes.data() + kTempIdentityOffset + kIdentityInodeOffset),
            0x1112131415161718u);
  EXPECT_EQ(DecodeFixed64(bytes.data() + kOlderBackupIdentityOffset + kIdentityDeviceOffset), 7u);
  EXPECT_EQ(DecodeFixed64(bytes.data() + kMainPartsOffset + kPartsHeadOffset), 97u);
  EXPECT_EQ(DecodeFixed64(bytes.data() + kMainPartsOffset + kPartsTailFromOffset), 637u);
  EXPECT_EQ(DecodeFixed64(bytes.data() + kMemoTablePartsOffset + kPartsTailFromOffset), 777u);

  JournalHeader decoded;
  ASSERT_TRUE(DecodeJournalHeader(bytes, &decoded));
  ExpectSame(decoded, header);
}

// A run moves to its next phase by overwriting this one byte, with no new checksum. If the phase
// were brought under the checksum, the turns for kWalking and kCommitted would fail here.
TEST(UndoFormatTest, PhaseRewrittenInPlaceStillDecodes) {
  HeaderBytes bytes = EncodeJournalHeader(SampleHeader());
  for (JournalPhase phase :
       {JournalPhase::kWalking, JournalPhase::kSwapping, JournalPhase::kCommitted}) {
    bytes[kPhaseOffset] = EncodePhase(phase);
    JournalHeader decoded;
    ASSERT_TRUE(DecodeJournalHeader(bytes, &decoded));
    EXPECT_EQ(decoded.phase, phase);
  }
}

// Padding and the slack of the name fields included: every byte is under the checksum, except
// the phase byte, whose codes no flipped bit turns into one another.
TEST(UndoFormatTest, EveryDamagedByteIsDetected) {
  const HeaderBytes good = EncodeJournalHeader(SampleHeader());
  for (int offset = 0; offset < kJournalHeaderSize; ++offset) {
    SCOPED_TRACE("byte " + std::to_string(offset));
    // Lowest and highest bit, each on a fresh copy. For the phase byte that makes 0x22 into 0x23
    // or 0xA2, neither of which is a phase code.
    for (uint8_t flip : {0x01, 0x80}) {
      HeaderBytes bytes = good;
      bytes[offset] ^= flip;
      JournalHeader decoded;
      EXPECT_FALSE(DecodeJournalHeader(bytes, &decoded));
    }
  }
}

// Each mangled header is encoded anew, so its checksum is right and the refusal has to come from
// the decoder's checks on the values.
TEST(UndoFormatTest, ConsistentButImpossibleHeadersAreRefused) {
  struct Case {
    const char* what;
    void (*mangle)(JournalHeader&);
  };
  // The rules behind the cases: images follow one another without gap or overlap, head <=
  // tail_from <= size (638 is past 637, and 1235 past 1234), and an older backup comes with both
  // its own name and an aside name, or with neither flag nor aside name.
  const Case cases[] = {
      {"phase out of range", [](JournalHeader& h) { h.phase = static_cast<JournalPhase>(7); }},
      {"main image misplaced", [](JournalHeader& h) { h.main_table.image_offset = 600; }},
      {"main image overlapping", [](JournalHeader& h) { h.main_table.image_offset -= 1; }},
      {"memo image misplaced", [](JournalHeader& h) { h.memo_table.image_offset += 1; }},
      {"memo head past its tail", [](JournalHeader& h) { h.memo_table.tail_from = 700; }},
      {"head past the tail", [](JournalHeader& h) { h.main_table.head = 638; }},
      {"tail past the end", [](JournalHeader& h) { h.main_table.tail_from = 1235; }},
      {"older backup without aside name", [](JournalHeader& h) { h.names.aside = ""; }},
      {"aside name without older backup", [](JournalHeader& h) { h.had_older_backup = false; }},
      {"older backup without its name", [](JournalHeader& h) { h.names.older_backup = ""; }},
      {"negative size", [](JournalHeader& h) { h.memo_file.size = -1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JournalHeader header = SampleHeader();
    c.mangle(header);
    JournalHeader decoded;
    EXPECT_FALSE(DecodeJournalHeader(EncodeJournalHeader(header), &decoded));
  }
}

// A journal of the first version, as that version wrote it: 476 header bytes, six names, the
// checksum at 472, images from 512, no identities.
HeaderBytes FirstVersionHeader(bool older_backup) {
  // Starts as zeros, so the fields not set below, the padding and the slack behind the names are
  // zero when the checksum is taken.
  HeaderBytes bytes{};
  const uint8_t magic[] = {'Q', '5', 'P', 'K', 'J', 'N', 'L', 0x1A};
  std::copy(std::begin(magic), std::end(magic), bytes.begin());
  bytes[8] = 1;
  bytes[12] = 0x22;
  bytes[20] = older_backup ? 1 : 0;
  // Writes the low byte first whatever the host's byte order. Offsets in this function are plain
  // numbers, so a change to the current layout's constants cannot move this old one.
  const auto put64 = [&](int at, uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  // Here the main table's image comes first, the reverse of SampleHeader's order: 100 bytes from
  // 512 end at 612, where the memo table's begin.
  put64(24, 100);        // main table: 100 bytes
  put64(24 + 16, 512);   // at 512
  put64(48, 60);         // memo table: 60 bytes
  put64(48 + 16, 612);   // right after it
  put64(72, 2048);       // memo file size
  const char* names[] = {"Q5MAIN.DBF", "Q5MEMO.DBF", "Q5MEMO.DBT", "Q5MEMO.BAK", "Temp.DBT",
                         older_backup ? "Q5MEMO.B00" : ""};
  // Six fields of 64 bytes from 88 end at 88 + 384 = 472, just where the checksum sits. An empty
  // name leaves a zero length byte and copies nothing.
  for (int slot = 0; slot < 6; ++slot) {
    const std::string name = names[slot];
    bytes[88 + 64 * slot] = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), bytes.begin() + 88 + 64 * slot + 1);
  }
  // Covers bytes 0 to 11 and 13 to 471, leaving out the phase byte at 12 as the current format
  // does.
  uint32_t crc = Crc32Extend(0, bytes.data(), 12);
  crc = Crc32Extend(crc, bytes.data() + 13, 472 - 13);
  for (int i = 0; i < 4; ++i) bytes[472 + i] = static_cast<uint8_t>(crc >> (8 * i));
  return bytes;
}

TEST(UndoFormatTest, FirstVersionJournalIsReadWithoutIdentities) {
  for (bool older : {false, true}) {
    SCOPED_TRACE(older ? "older backup" : "no older backup");
    HeaderBytes bytes = FirstVersionHeader(older);
    // What follows its header in such a file (its images) is never read as header.
    for (size_t i = kFirstVersionHeaderSize; i < bytes.size(); ++i) bytes[i] = 0x5A;
    JournalHeader decoded;
    ASSERT_TRUE(DecodeJournalHeader(bytes, &decoded));
    EXPECT_EQ(decoded.version, kFirstJournalVersion);
    EXPECT_EQ(decoded.phase, JournalPhase::kSwapping);
    EXPECT_EQ(decoded.main_table.image_offset, kFirstVersionImagesOffset);
    EXPECT_EQ(decoded.memo_table.size, 60);
    EXPECT_EQ(decoded.names.backup, "Q5MEMO.BAK");
    // This version has no field for the older backup's own name, so the decoder fills in the
    // backup name when the flag is set.
    EXPECT_EQ(decoded.names.older_backup, older ? "Q5MEMO.BAK" : "");
    EXPECT_EQ(decoded.names.aside, older ? "Q5MEMO.B00" : "");
    EXPECT_FALSE(decoded.temp_identity.Known());
    EXPECT_FALSE(decoded.older_backup_identity.Known());

    // Field 3 starts at 88 + 3 * 64 = 280 and its ten characters end at 290, so byte 300 belongs
    // to no name.
    bytes[300] ^= 1;  // a name's slack: under the first version's checksum too
    EXPECT_FALSE(DecodeJournalHeader(bytes, &decoded));
  }
  HeaderBytes later = FirstVersionHeader(false);
  later[8] = 3;  // a version this program does not know
  JournalHeader decoded;
  EXPECT_FALSE(DecodeJournalHeader(later, &decoded));
}

TEST(UndoFormatTest, NamesMustFitTheirFields) {
  UndoNames names;
  EXPECT_TRUE(NamesFit(names));
  names.aside = std::string(kMaxNameLength, 'A');
  EXPECT_TRUE(NamesFit(names));
  names.aside += "A";
  EXPECT_FALSE(NamesFit(names));
  names = UndoNames{};
  names.temp = "";
  EXPECT_FALSE(NamesFit(names));
  names = UndoNames{};
  names.backup = std::string("Q5\0X", 4);
  EXPECT_FALSE(NamesFit(names));
  // Only entries of the data directory itself.
  for (const char* elsewhere : {"../Q5MAIN.DBF", "/etc/passwd", "sub/Q5MEMO.BAK", ".", ".."}) {
    SCOPED_TRACE(elsewhere);
    names = UndoNames{};
    names.main_table = elsewhere;
    EXPECT_FALSE(NamesFit(names));
    names = UndoNames{};
    names.aside = elsewhere;
    EXPECT_FALSE(NamesFit(names));
  }
}

// A header whose checksum holds but that names a file outside the data directory is refused.
TEST(UndoFormatTest, AHeaderNamingAnotherDirectoryDoesNotDecode) {
  JournalHeader header;
  header.memo_table.image_offset = kImagesOffset;
  header.main_table.image_offset = kImagesOffset;  // both images empty
  HeaderBytes bytes = EncodeJournalHeader(header);
  JournalHeader decoded;
  ASSERT_TRUE(DecodeJournalHeader(bytes, &decoded));
  const std::string elsewhere = "../Q5MEMO.DBT";
  uint8_t* field = bytes.data() + kNamesOffset + 2 * kNameFieldSize;  // the memo file's name
  std::fill_n(field, kNameFieldSize, uint8_t{0});
  field[0] = static_cast<uint8_t>(elsewhere.size());
  std::copy(elsewhere.begin(), elsewhere.end(), field + 1);
  const uint32_t crc = Crc32Extend(Crc32Extend(0, bytes.data(), kPhaseOffset),
                                   bytes.data() + kPhaseOffset + 1,
                                   kHeaderCrcOffset - kPhaseOffset - 1);
  EncodeFixed32(bytes.data() + kHeaderCrcOffset, crc);
  EXPECT_FALSE(DecodeJournalHeader(bytes, &decoded));
}

}  // namespace
}  // namespace memopack::undo
