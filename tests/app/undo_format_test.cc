// The journal's header encoding: known checksums, a round trip, and every damage detected.
#include "app/undo_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/undo_coding.h"

namespace memopack::undo {
namespace {

// A header that DecodeJournalHeader accepts and the other tests start from. The older backup flag
// and the aside name belong together: one without the other is refused.
JournalHeader SampleHeader() {
  JournalHeader header;
  header.phase = JournalPhase::kSwapping;
  header.had_older_backup = true;
  header.names.aside = "Q5MEMO.B00";
  header.main_table = {1234, 0xDEADBEEF, kImagesOffset};
  // The memo table's image starts right where the main table's 1234 bytes end; the decoder refuses
  // any overlap.
  header.memo_table = {777, 0x01020304, kImagesOffset + 1234};
  // The size is above 4294967295, so a field cut to 32 bits would not survive the round trip.
  header.memo_file = {5120000000, 0xA1B2C3D4, 0x11223344};
  return header;
}

// Compares field by field without stopping at the first difference. A field added to JournalHeader
// has to be added here too, or the round trip no longer covers it.
void ExpectSame(const JournalHeader& a, const JournalHeader& b) {
  EXPECT_EQ(a.phase, b.phase);
  EXPECT_EQ(a.had_older_backup, b.had_older_backup);
  for (const auto& [x, y] : {std::pair{&a.main_table, &b.main_table},
                             std::pair{&a.memo_table, &b.memo_table}}) {
    EXPECT_EQ(x->size, y->size);
    EXPECT_EQ(x->crc, y->crc);
    EXPECT_EQ(x->image_offset, y->image_offset);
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
}

TEST(UndoCodingTest, CrcMatchesTheStandardCheckValues) {
  const std::string check = "123456789";
  const auto* bytes = reinterpret_cast<const uint8_t*>(check.data());
  // The published check value of CRC-32C for these nine digits.
  EXPECT_EQ(Crc32Extend(0, bytes, check.size()), 0xE3069283u);
  EXPECT_EQ(Crc32Extend(0, bytes, 0), 0u);
  // Extending in pieces gives the checksum of the whole.
  EXPECT_EQ(Crc32Extend(Crc32Extend(0, bytes, 4), bytes + 4, 5), 0xE3069283u);
}

// Bit by bit, as the polynomial defines it: the check on the table-driven version.
uint32_t BitwiseCrc32(const std::vector<uint8_t>& bytes) {
  // Starts from all ones and inverts at the end, so an empty input gives ~0xFFFFFFFF = 0, the same
  // as Crc32Extend(0, bytes, 0).
  uint32_t c = 0xFFFFFFFFu;
  for (const uint8_t byte : bytes) {
    c ^= byte;
    // Works from the low bit up: a bit that is set shifts out and folds in the bit-reversed
    // Castagnoli polynomial, a clear one only shifts.
    for (int bit = 0; bit < 8; ++bit) c = (c & 1u) != 0 ? 0x82F63B78u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

// The vector grows by one byte at the end of each turn, so it holds exactly length bytes at the
// top. The portable version is checked on its own as well, whichever way Crc32Extend computes its
// result.
TEST(UndoCodingTest, CrcOfEveryLengthAndSplitMatchesTheBitwiseDefinition) {
  std::vector<uint8_t> bytes;
  uint32_t state = 12345;
  for (size_t length = 0; length <= 70; ++length) {
    SCOPED_TRACE(length);
    const uint32_t expected = BitwiseCrc32(bytes);
    EXPECT_EQ(Crc32Extend(0, bytes.data(), bytes.size()), expected);
    EXPECT_EQ(detail::Crc32Portable(0, bytes.data(), bytes.size()), expected);
    // Steps of 3 put the cut at changing alignments: length 7 is split at 0, 3 and 6. A split at 0
    // also passes an empty first piece.
    for (size_t split = 0; split <= length; split += 3) {
      EXPECT_EQ(Crc32Extend(Crc32Extend(0, bytes.data(), split), bytes.data() + split,
                            length - split),
                expected);
      EXPECT_EQ(detail::Crc32Portable(detail::Crc32Portable(0, bytes.data(), split),
                                      bytes.data() + split, length - split),
                expected);
    }
    // A generator with a fixed seed, so a failure repeats with the same bytes; unsigned overflow
    // wraps as intended. The byte comes from bits 16 to 23, since the low bits of such a generator
    // repeat after a short period.
    state = state * 1103515245u + 12345u;
    bytes.push_back(static_cast<uint8_t>(state >> 16));
  }
}

TEST(UndoCodingTest, FixedWidthValuesAreLittleEndian) {
  uint8_t bytes[8] = {};
  EncodeFixed32(bytes, 0x04030201u);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[3], 4);
  EXPECT_EQ(DecodeFixed32(bytes), 0x04030201u);
  EncodeFixed64(bytes, 0x0807060504030201ull);
  EXPECT_EQ(bytes[7], 8);
  EXPECT_EQ(DecodeFixed64(bytes), 0x0807060504030201ull);
  // Reads just the first two of the eight bytes, 01 and 02, lowest first.
  EXPECT_EQ(DecodeFixed16(bytes), 0x0201);
}

// A round trip alone would still pass if encoder and decoder moved a field together, so the raw
// bytes are also read at their offsets.
TEST(UndoFormatTest, HeaderRoundTripsAndSitsAtItsOffsets) {
  const JournalHeader header = SampleHeader();
  const HeaderBytes bytes = EncodeJournalHeader(header);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 7), "Q5PKJNL");
  EXPECT_EQ(bytes[7], 0x1A);
  EXPECT_EQ(DecodeFixed32(bytes.data() + kJournalVersionOffset), kJournalVersion);
  EXPECT_EQ(bytes[kPhaseOffset], 0x22);
  EXPECT_EQ(bytes[kOlderBackupOffset], 1);
  EXPECT_EQ(DecodeFixed64(bytes.data() + kMainEntryOffset + kEntrySizeOffset), 1234u);
  EXPECT_EQ(DecodeFixed64(bytes.data() + kMemoFileEntryOffset + kMemoSizeOffset), 5120000000u);
  // Name fields have a fixed size and are found by slot number; each starts with a length byte,
  // here 10 for Q5MEMO.B00, and the characters follow.
  const int aside = kNamesOffset + static_cast<int>(NameSlot::kAside) * kNameFieldSize;
  EXPECT_EQ(bytes[aside], 10);
  EXPECT_EQ(std::string(bytes.begin() + aside + 1, bytes.begin() + aside + 11), "Q5MEMO.B00");

  JournalHeader decoded;
  ASSERT_TRUE(DecodeJournalHeader(bytes, &decoded));
  ExpectSame(decoded, header);
}

TEST(UndoFormatTest, PhaseRewrittenInPlaceStillDecodes) {
  HeaderBytes bytes = EncodeJournalHeader(SampleHeader());
  for (JournalPhase phase :
       {JournalPhase::kWalking, JournalPhase::kSwapping, JournalPhase::kCommitted}) {
    // The checksum is not computed again: the phase byte lies outside it, so a phase change is a
    // write of this one byte.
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
    // The lowest and the highest bit, each flipped in a fresh copy so that one byte is wrong at a
    // time. At the phase byte 0x22 becomes 0x23 or 0xA2, and neither is a valid code.
    for (uint8_t flip : {0x01, 0x80}) {
      HeaderBytes bytes = good;
      bytes[offset] ^= flip;
      JournalHeader decoded;
      EXPECT_FALSE(DecodeJournalHeader(bytes, &decoded));
    }
  }
}

TEST(UndoFormatTest, ConsistentButImpossibleHeadersAreRefused) {
  struct Case {
    const char* what;
    void (*mangle)(JournalHeader&);
  };
  const Case cases[] = {
      {"phase out of range", [](JournalHeader& h) { h.phase = static_cast<JournalPhase>(7); }},
      {"main image misplaced", [](JournalHeader& h) { h.main_table.image_offset = 600; }},
      {"memo image overlapping", [](JournalHeader& h) { h.memo_table.image_offset -= 1; }},
      {"older backup without aside name", [](JournalHeader& h) { h.names.aside = ""; }},
      {"aside name without older backup", [](JournalHeader& h) { h.had_older_backup = false; }},
      {"negative size", [](JournalHeader& h) { h.memo_file.size = -1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JournalHeader header = SampleHeader();
    // Changed before encoding, so the checksum fits the bad values and only the decoder's checks
    // on the fields can refuse them. The overlapping case moves the memo image back by one, onto
    // the last byte of the main image.
    c.mangle(header);
    JournalHeader decoded;
    EXPECT_FALSE(DecodeJournalHeader(EncodeJournalHeader(header), &decoded));
  }
}

TEST(UndoFormatTest, NamesMustFitTheirFields) {
  UndoNames names;
  EXPECT_TRUE(NamesFit(names));
  // The longest name allowed; one more character below no longer fits.
  names.aside = std::string(kMaxNameLength, 'A');
  EXPECT_TRUE(NamesFit(names));
  names.aside += "A";
  EXPECT_FALSE(NamesFit(names));
  // Back to the default names, so that only the empty one can be the cause of the refusal.
  names = UndoNames{};
  names.temp = "";
  EXPECT_FALSE(NamesFit(names));
  names = UndoNames{};
  // The explicit length keeps the zero byte and the X after it; without it the string would end at
  // Q5, an ordinary short name.
  names.backup = std::string("Q5\0X", 4);
  EXPECT_FALSE(NamesFit(names));
}

}  // namespace
}  // namespace memopack::undo
