// The sample-database generator's output, read back by the independent reader of
// dbase_reader.h.
#include "sample_db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tools/dbase_reader.h"

namespace memopack::sample {
namespace {

using memopack::testing::DbfTable;
using memopack::testing::DbtMemo;
using memopack::testing::DecodeTable;
using memopack::testing::MemoAt;
using memopack::testing::ReadWholeFile;
using memopack::testing::TempDir;
using memopack::testing::WalkMemos;

// One column of a layout. ExpectLayout compares by index, so the order of the entries matters as
// much as their names, types and lengths.
struct ExpectedField {
  const char* name;
  char type;
  int length;
};

// The layouts the call-logging program's files have.
const std::vector<ExpectedField> kMainLayout = {
    {"VENDOR", 'C', 20},   {"PRODUCT", 'C', 20},  {"CALLER", 'C', 25},   {"CUSTOMER", 'C', 30},
    {"ADDRESS", 'C', 30},  {"CITY", 'C', 20},     {"STATE", 'C', 2},     {"ZIP", 'C', 10},
    {"PHONE", 'C', 14},    {"HARDWARE", 'C', 25}, {"SOFTWARE", 'C', 25}, {"SERIALNO", 'C', 15},
    {"PROBLEM", 'C', 30},  {"CLOSED", 'L', 1},
};
// MEMOFLD is the last column, so a record's bytes before it hold everything except the memo
// reference. ReopeningLeavesTheOtherContentAsItWas relies on this when it compares records up to
// kMemoFieldOffset.
const std::vector<ExpectedField> kMemoLayout = {
    {"ORIGIN", 'C', 7},   {"STARTDATE", 'D', 8},  {"STARTTIME", 'C', 5}, {"STOPDATE", 'D', 8},
    {"STOPTIME", 'C', 5}, {"ELAPSETIME", 'C', 5}, {"MEMOFLD", 'M', 10},
};

// One generated database and its three files as bytes.
struct Generated {
  // Kept with the output so that tests can recompute the expected texts with MemoText from the
  // very options that made the files.
  SampleOptions options;
  SampleSummary summary;
  std::string main_bytes;
  std::string memo_table_bytes;
  std::string memo_file;
  DbfTable main;
  DbfTable memo;
  // The next free block from the first four bytes of the memo file, low byte first. It stays 0
  // when the file is shorter than that, and WalkMemos then finds nothing.
  std::uint32_t next_free = 0;
};

// Generates a database in `dir` and reads all three files back from disk, so the tests judge the
// written bytes and not the generator's own account. The caller must keep `dir` alive only while
// this runs, since the result holds copies of everything.
Generated Generate(const SampleOptions& options, const TempDir& dir) {
  Generated g;
  g.options = options;
  std::string error;
  // ASSERT_TRUE cannot be used in a function that returns a value, so a failure is recorded and
  // the code runs on. If a table file is then missing, ReadWholeFile returns an empty string and
  // DecodeTable throws at its first byte.
  EXPECT_TRUE(GenerateSampleDatabase(options, dir.path(), g.summary, true, error)) << error;
  g.main_bytes = ReadWholeFile(dir.Path(MainTableName(options)));
  g.memo_table_bytes = ReadWholeFile(dir.Path(MemoTableName(options)));
  g.memo_file = ReadWholeFile(dir.Path(MemoFileName(options)));
  g.main = DecodeTable(g.main_bytes);
  g.memo = DecodeTable(g.memo_table_bytes);
  // Little reads with at(), which would throw on a shorter file.
  if (g.memo_file.size() >= 4) g.next_free = testing::Little(g.memo_file, 0, 4);
  return g;
}

// Sets only the size and the seed. The other options keep their defaults, among them two stale
// versions, which is where counts such as 70 * 3 memos come from.
SampleOptions Options(std::uint32_t records, std::uint64_t seed) {
  SampleOptions options;
  options.records = records;
  options.seed = seed;
  return options;
}

// The block number a MEMOFLD value names: ten characters, blanks then digits, no other byte.
std::uint32_t BlockOf(const std::string& memofld) {
  EXPECT_EQ(memofld.size(), 10u);
  // For "      4096" the first digit is at index 6, leaving "4096", which becomes block 4096.
  const std::size_t first_digit = memofld.find_first_not_of(' ');
  EXPECT_NE(first_digit, std::string::npos) << "blank MEMOFLD";
  // Block 0 is the memo file's header and never a memo, so 0 can stand for "no block". It also
  // keeps substr from throwing on npos.
  if (first_digit == std::string::npos) return 0;
  const std::string digits = memofld.substr(first_digit);
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << '"' << memofld << '"';
  return static_cast<std::uint32_t>(std::stoul(digits));
}

// Checks the header, descriptors, record count and end of a decoded table against a layout. The
// ASSERT in it leaves only this function, so the calling test goes on after a mismatch.
void ExpectLayout(const DbfTable& table, const std::vector<ExpectedField>& layout,
                  std::uint8_t version, std::uint32_t count, bool lower_case) {
  EXPECT_EQ(table.version, version);
  EXPECT_EQ(table.count, count);
  // A 32-byte header, 32 bytes per field and the closing 0x0D. The 14 main fields give 32 + 448 +
  // 1 = 481, the 7 memo fields 32 + 224 + 1 = 257.
  EXPECT_EQ(table.header_length, 32 + 32 * layout.size() + 1);
  // Starts at 1 for the deletion flag that precedes the first field in each record.
  int record_length = 1;
  for (const ExpectedField& f : layout) record_length += f.length;
  EXPECT_EQ(table.record_length, static_cast<std::uint32_t>(record_length));
  EXPECT_TRUE(table.descriptor_end);
  // Must be fatal, because the loop below indexes the decoded fields by the layout's positions.
  ASSERT_EQ(table.fields.size(), layout.size());
  for (std::size_t i = 0; i < layout.size(); ++i) {
    std::string name = layout[i].name;
    if (lower_case) std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    EXPECT_EQ(table.fields[i].name, name);
    EXPECT_EQ(table.fields[i].type, layout[i].type) << name;
    EXPECT_EQ(table.fields[i].length, layout[i].length) << name;
  }
  // Not the same check as the header count above: DecodeTable stops early when a record would run
  // past the end of the file, so a truncated table shows up here.
  EXPECT_EQ(table.records.size(), count);
  EXPECT_EQ(table.trailer, "\x1A") << "one end-of-file byte after the last record";
  EXPECT_GE(table.month, 1);
  EXPECT_LE(table.month, 12);
  EXPECT_GE(table.day, 1);
  EXPECT_LE(table.day, 31);
}

// Every line of a help-desk text ends with CR LF; the bytes are printable ASCII otherwise.
void ExpectCrLfText(const std::string& text) {
  // Guards the substr below, where size() - 2 would wrap around for a shorter text.
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Each half of a line break is checked from its own side: a CR must be followed by LF and an
    // LF preceded by CR. A pair therefore passes both checks, and either byte alone fails one.
    if (c == '\r') {
      ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at " << i;
    } else if (c == '\n') {
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
    } else {
      // Accepts 0x20 to 0x7E. This also rules out 0x1A, which MemoAt would take for the end of the
      // memo, and zero, which WalkMemos takes for an unused block when it comes first.
      ASSERT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << int{c} << " at " << i;
    }
  }
}

TEST(SampleDatabaseTest, TablesHaveTheCallLoggingLayout) {
  for (bool lower_case : {false, true}) {
    SCOPED_TRACE(lower_case ? "lower-case field names" : "upper-case field names");
    TempDir dir;
    SampleOptions options = Options(120, 7);
    options.lowercase_field_names = lower_case;
    const Generated g = Generate(options, dir);
    ExpectLayout(g.main, kMainLayout, 0x03, 120, lower_case);
    ExpectLayout(g.memo, kMemoLayout, 0x83, 120, lower_case);
    // The main fields add up to 267 bytes and the memo fields to 48; the deletion flag makes 268
    // and 49. These literal sizes check the layout tables above as well as the generator.
    EXPECT_EQ(g.main.records.front().size(), 268u);
    EXPECT_EQ(g.memo.records.front().size(), 49u);
    // Both tables carry the same date of last update.
    EXPECT_EQ(g.main_bytes.substr(1, 3), g.memo_table_bytes.substr(1, 3));
    EXPECT_EQ(g.main_bytes.size(), g.summary.main_table_bytes);
    EXPECT_EQ(g.memo_table_bytes.size(), g.summary.memo_table_bytes);
    EXPECT_EQ(g.memo_file.size(), g.summary.memo_file_bytes);
  }
}

// The values are the defaults exchanged, so a generator that ignored either option or mixed up the
// two tables would fail.
TEST(SampleDatabaseTest, VersionBytesFollowTheOptions) {
  TempDir dir;
  SampleOptions options = Options(3, 1);
  options.main_version = 0x83;
  options.memo_version = 0x03;
  const Generated g = Generate(options, dir);
  EXPECT_EQ(g.main.version, 0x83);
  EXPECT_EQ(g.memo.version, 0x03);
}

TEST(SampleDatabaseTest, FieldValuesAreFilledToTheirWidths) {
  TempDir dir;
  const Generated g = Generate(Options(60, 11), dir);
  for (std::size_t i = 0; i < g.memo.records.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i + 1));
    for (const char* date_field : {"STARTDATE", "STOPDATE"}) {
      const std::string date = g.memo.Value(i, date_field);
      EXPECT_EQ(date.find_first_not_of("0123456789"), std::string::npos) << date;
      // Dates are eight digits with the year first, so comparing them as text orders them by time.
      // The same holds for the start and stop comparison below.
      EXPECT_GE(date, "19930101");
    }
    EXPECT_LE(g.memo.Value(i, "STARTDATE"), g.memo.Value(i, "STOPDATE"));
    for (const char* time_field : {"STARTTIME", "STOPTIME", "ELAPSETIME"}) {
      const std::string time = g.memo.Value(i, time_field);
      EXPECT_TRUE(time.size() == 5 && time[2] == ':') << time;
    }
    // Seven blanks are the full width of ORIGIN, so this says the field is not empty.
    EXPECT_NE(g.memo.Value(i, "ORIGIN"), "       ");
    EXPECT_NE(g.main.Value(i, "CALLER")[0], ' ');
    const std::string closed = g.main.Value(i, "CLOSED");
    EXPECT_TRUE(closed == "T" || closed == "F") << closed;
  }
}

TEST(SampleDatabaseTest, MarkedRecordsCarryTheSameFlagInBothTables) {
  struct Case {
    std::uint32_t records;
    unsigned percent;
    bool clustered;
  };
  for (const Case c : {Case{200, 25, false}, Case{200, 25, true}, Case{37, 0, false},
                       Case{37, 100, false}, Case{9, 50, true}}) {
    SCOPED_TRACE(std::to_string(c.records) + " records, " + std::to_string(c.percent) + "%" +
                 (c.clustered ? " clustered" : " scattered"));
    TempDir dir;
    SampleOptions options = Options(c.records, 3);
    options.marked_percent = c.percent;
    options.clustered = c.clustered;
    const Generated g = Generate(options, dir);
    // Rounds to the nearest record, halves upwards: 9 records at 50% give (450 + 50) / 100 = 5,
    // and 200 at 25% give 5050 / 100 = 50.
    const std::uint32_t wanted = (c.records * c.percent + 50) / 100;
    std::uint32_t marked = 0;
    std::uint32_t last_marked = 0;
    bool scattered = false;
    for (std::uint32_t i = 0; i < c.records; ++i) {
      const char flag = g.memo.records[i][0];
      ASSERT_TRUE(flag == ' ' || flag == '*') << "record " << i + 1;
      EXPECT_EQ(g.main.records[i][0], flag) << "record " << i + 1;
      if (flag == '*') {
        ++marked;
        // While every record so far is marked, the record number equals the running count. With
        // flags "* *", the second mark is record 3 but marked is only 2, so a live record came
        // before it.
        if (i + 1 != marked) scattered = true;  // a live record lies before this one
        last_marked = i + 1;
      }
    }
    EXPECT_EQ(marked, wanted);
    EXPECT_EQ(g.summary.marked, wanted);
    if (c.clustered) {
      // There are `wanted` marks in all and the last is on record `wanted`, so the marks fill
      // exactly the first records. With none wanted both numbers are 0.
      EXPECT_EQ(last_marked, wanted) << "marked records come first";
    } else if (wanted > 0 && wanted < c.records) {
      // With no record marked, or all of them, no mark can follow a live record, so those cases
      // are left out.
      EXPECT_TRUE(scattered);
    }
    // MarkedRecords works from the options alone and must agree with the flags actually written to
    // the table.
    const std::vector<bool> marks = MarkedRecords(options);
    for (std::uint32_t i = 0; i < c.records; ++i) EXPECT_EQ(marks[i], g.memo.records[i][0] == '*');
  }
}

TEST(SampleDatabaseTest, EveryMemoFieldNamesItsLiveMemo) {
  for (Terminator terminator : {Terminator::kSingle, Terminator::kDouble, Terminator::kMixed}) {
    SCOPED_TRACE(static_cast<int>(terminator));
    TempDir dir;
    SampleOptions options = Options(150, 5);
    options.terminator = terminator;
    const Generated g = Generate(options, dir);
    std::set<std::uint32_t> blocks;
    std::set<int> terminator_counts;
    for (std::uint32_t i = 0; i < g.memo.records.size(); ++i) {
      SCOPED_TRACE("record " + std::to_string(i + 1));
      const std::uint32_t block = BlockOf(g.memo.Value(i, "MEMOFLD"));
      ASSERT_GE(block, 1u);
      ASSERT_LT(block, g.next_free);
      // insert reports false for a block already in the set, so two records sharing one memo are
      // caught.
      EXPECT_TRUE(blocks.insert(block).second) << "block " << block << " named twice";
      const DbtMemo memo = MemoAt(g.memo_file, block);
      EXPECT_EQ(memo.text.find('\0'), std::string::npos);
      ExpectCrLfText(memo.text);
      // Record numbers start at 1 and versions at 0, so with N stale versions the live text is
      // version N. The block named by the record must hold that text and not an earlier one.
      EXPECT_EQ(memo.text, MemoText(options, i + 1, options.stale_versions));
      ASSERT_TRUE(memo.terminators == 1 || memo.terminators == 2) << memo.terminators;
      terminator_counts.insert(memo.terminators);
    }
    // The whole set is compared, so the mixed setting has to produce both counts among the 150
    // live memos; it would fail if every memo happened to get the same one.
    const std::set<int> expected_counts = terminator == Terminator::kSingle   ? std::set<int>{1}
                                          : terminator == Terminator::kDouble ? std::set<int>{2}
                                                                              : std::set<int>{1, 2};
    EXPECT_EQ(terminator_counts, expected_counts);
  }
}

TEST(SampleDatabaseTest, MemoFileHeaderAndEndAgreeWithTheMemos) {
  for (Terminator terminator : {Terminator::kSingle, Terminator::kDouble}) {
    SCOPED_TRACE(static_cast<int>(terminator));
    TempDir dir;
    SampleOptions options = Options(80, 9);
    options.terminator = terminator;
    const Generated g = Generate(options, dir);
    // After the four-byte block number, the rest of the 512-byte header block is zero.
    EXPECT_EQ(g.memo_file.substr(4, 508), std::string(508, '\0'));
    EXPECT_EQ(static_cast<std::int32_t>(g.next_free), g.summary.next_free_block);
    const std::vector<DbtMemo> memos = WalkMemos(g.memo_file, g.next_free);
    // Each record has its stale versions and one live memo, 80 * 3 = 240 by default. The walk
    // finds memos by their sizes alone, so a wrongly placed memo upsets this count.
    ASSERT_EQ(memos.size(), 80u * (options.stale_versions + 1));
    // The file ends right after the last memo's terminator, which lies in the block before the
    // next free one (or leaves it as the unused block after a memo that fills its blocks).
    const DbtMemo& last = memos.back();
    // A 100-byte text in block 10 with one terminator ends at 5120 + 101 = 5221, between 9 * 512
    // and 11 * 512 for a next free block of 11. A 511-byte text ends at 5632 exactly, and the
    // lower bound of next_free - 2 still admits 12 as the next free block.
    const std::size_t end = last.block * 512ULL + last.text.size() + last.terminators;
    EXPECT_EQ(g.memo_file.size(), end);
    EXPECT_LE(end, g.next_free * 512ULL);
    EXPECT_GT(end, (g.next_free - 2) * 512ULL);
    for (const DbtMemo& memo : memos) {
      EXPECT_EQ(memo.terminators, terminator == Terminator::kSingle ? 1 : 2) << memo.block;
    }
  }
}

TEST(SampleDatabaseTest, StaleVersionsPrecedeTheLiveOneAndInterleave) {
  for (unsigned stale : {0u, 1u, 3u}) {
    SCOPED_TRACE("stale versions " + std::to_string(stale));
    TempDir dir;
    SampleOptions options = Options(100, 21);
    options.stale_versions = stale;
    const Generated g = Generate(options, dir);
    const std::vector<DbtMemo> memos = WalkMemos(g.memo_file, g.next_free);
    ASSERT_EQ(memos.size(), 100u * (stale + 1));
    // One text can occur in several blocks, so each text keeps a list. WalkMemos goes through the
    // file in ascending order, which makes the front of a list the lowest block.
    std::map<std::string, std::vector<std::uint32_t>> blocks_of_text;
    std::map<std::uint32_t, std::size_t> index_of_block;
    for (std::size_t i = 0; i < memos.size(); ++i) {
      blocks_of_text[memos[i].text].push_back(memos[i].block);
      index_of_block[memos[i].block] = i;
    }
    bool interleaved = false;
    for (std::uint32_t n = 1; n <= 100; ++n) {
      SCOPED_TRACE("record " + std::to_string(n));
      const std::uint32_t live = BlockOf(g.memo.Value(n - 1, "MEMOFLD"));
      ASSERT_EQ(index_of_block.count(live), 1u) << "MEMOFLD does not name a memo start";
      std::string earlier;
      // Starts at the live block, so with no stale versions the range searched below is empty and
      // nothing counts as interleaved.
      std::uint32_t first_block = live;
      for (std::uint32_t v = 0; v < stale; ++v) {
        const std::string text = MemoText(options, n, v);
        // Equal sizes are allowed: a later version must not be shorter, but it need not have
        // grown.
        EXPECT_LE(text.size(), MemoText(options, n, v + 1).size());
        EXPECT_EQ(MemoText(options, n, stale).compare(0, text.size(), text), 0)
            << "an earlier version is a prefix of the live text";
        const auto found = blocks_of_text.find(text);
        ASSERT_NE(found, blocks_of_text.end()) << "version " << v << " missing";
        const std::uint32_t block = found->second.front();
        EXPECT_LT(block, live) << "version " << v << " after the live one";
        first_block = std::min(first_block, block);
      }
      // Another record's memo between this record's first version and its live one.
      std::set<std::string> own_texts;
      for (std::uint32_t v = 0; v <= stale; ++v) own_texts.insert(MemoText(options, n, v));
      // Looks only at memos strictly between the first version and the live one, by position in
      // the walk and not by block number. The record's own intermediate versions are excluded
      // through own_texts.
      for (std::size_t i = index_of_block[first_block] + 1; i < index_of_block[live]; ++i) {
        if (own_texts.count(memos[i].text) == 0) interleaved = true;
      }
    }
    // One record with a foreign memo in between is enough for the whole database. Without stale
    // versions there must be none, which also shows that the search does not report interleaving
    // by mistake.
    EXPECT_EQ(interleaved, stale > 0);
  }
}

TEST(SampleDatabaseTest, MemoSizesCoverBlockBoundariesAndLongTexts) {
  // With one 0x1A, texts of 511 and 1023 bytes fill their last block exactly; with the pair, the
  // pair of such a text is split across two blocks.
  for (const Terminator terminator : {Terminator::kSingle, Terminator::kDouble}) {
    SCOPED_TRACE(terminator == Terminator::kSingle ? "single" : "double");
    TempDir dir;
    SampleOptions options = Options(200, 13);
    options.marked_percent = 0;
    options.terminator = terminator;
    const Generated g = Generate(options, dir);
    std::set<std::size_t> boundary_lengths;
    std::size_t over_one_block = 0, over_4k = 0, over_8k = 0;
    for (std::uint32_t i = 0; i < 200; ++i) {
      const std::uint32_t block = BlockOf(g.memo.Value(i, "MEMOFLD"));
      const DbtMemo memo = MemoAt(g.memo_file, block);
      if ((memo.text.size() + 1) % 512 == 0) {
        boundary_lengths.insert(memo.text.size());
        // The first 0x1A is the last byte of a block; the pair's second one starts the next.
        const std::size_t stop = block * 512ULL + memo.text.size();
        EXPECT_EQ(g.memo_file.at(stop), '\x1A');
        if (terminator == Terminator::kDouble) {
          EXPECT_EQ(g.memo_file.at(stop + 1), '\x1A');
        }
      }
      if (memo.text.size() > 512) ++over_one_block;
      if (memo.text.size() > 4096) ++over_4k;
      if (memo.text.size() > 8192) ++over_8k;
    }
    EXPECT_EQ(boundary_lengths.count(511), 1u);
    EXPECT_EQ(boundary_lengths.count(1023), 1u);
    EXPECT_GT(over_one_block, over_4k);
    EXPECT_GT(over_4k, over_8k);
    EXPECT_GE(over_8k, 2u);
  }
}

TEST(SampleDatabaseTest, GapBytesAreZerosOrLeftovers) {
  for (GapFill fill : {GapFill::kZeros, GapFill::kLeftover}) {
    SCOPED_TRACE(fill == GapFill::kZeros ? "zeros" : "leftover");
    TempDir dir;
    SampleOptions options = Options(50, 17);
    options.gap_fill = fill;
    const Generated g = Generate(options, dir);
    std::size_t gap_bytes = 0, nonzero = 0;
    for (const MemoPlacement& p : g.summary.placements) {
      const DbtMemo memo = MemoAt(g.memo_file, p.block);
      // The length checks are fatal because the gap's start is computed from these numbers; a
      // wrong length would make the loop below inspect memo text.
      ASSERT_EQ(memo.text.size(), p.text_length);
      ASSERT_EQ(memo.terminators, p.terminator_length);
      const std::size_t end = p.block * 512ULL + p.text_length + p.terminator_length;
      // Rounds up to the next block boundary: an end at 5221 gives 5632, while an end already on a
      // boundary leaves no gap. The file size caps it because the file stops right after the last
      // memo, without padding.
      const std::size_t next = std::min<std::size_t>(((end + 511) / 512) * 512, g.memo_file.size());
      for (std::size_t at = end; at < next; ++at) {
        ++gap_bytes;
        if (g.memo_file[at] != '\0') ++nonzero;
        // MemoAt counts the whole run of 0x1A after a text, so such a byte at the start of a gap
        // would be counted as another terminator.
        ASSERT_NE(g.memo_file[at], '\x1A') << "a gap byte would look like a terminator";
      }
    }
    // Without this the zero-fill case could pass with no gap byte examined.
    ASSERT_GT(gap_bytes, 0u);
    if (fill == GapFill::kZeros) {
      EXPECT_EQ(nonzero, 0u);
    } else {
      // Only more than half have to be non-zero, which leaves room for zero bytes among the
      // leftovers.
      EXPECT_GT(nonzero, gap_bytes / 2);
    }
  }
}

TEST(SampleDatabaseTest, PlacementsDescribeTheMemoFile) {
  TempDir dir;
  const Generated g = Generate(Options(70, 23), dir);
  ASSERT_EQ(g.summary.placements.size(), 70u * 3);
  std::map<std::uint32_t, std::int32_t> live_block;
  // Starting from 0 also requires the first memo to lie beyond the header block. Since each block
  // must exceed the one before, no block can be listed twice.
  std::int32_t previous = 0;
  for (const MemoPlacement& p : g.summary.placements) {
    EXPECT_GT(p.block, previous) << "placements in file order";
    previous = p.block;
    EXPECT_EQ(MemoAt(g.memo_file, p.block).text, MemoText(g.options, p.record, p.version));
    // The highest version number is the live one; the stale ones before it are not what MEMOFLD
    // should name.
    if (p.version == g.options.stale_versions) live_block[p.record] = p.block;
  }
  // The map is keyed by record, so 70 entries mean that every record has a live placement. The
  // loop below can then use operator[] without adding entries.
  ASSERT_EQ(live_block.size(), 70u);
  for (std::uint32_t n = 1; n <= 70; ++n) {
    EXPECT_EQ(BlockOf(g.memo.Value(n - 1, "MEMOFLD")), static_cast<std::uint32_t>(live_block[n]));
  }
}

TEST(SampleDatabaseTest, ExpectedLiveRecordsMatchTheFiles) {
  TempDir dir;
  SampleOptions options = Options(90, 29);
  options.marked_percent = 30;
  const Generated g = Generate(options, dir);
  const std::vector<LiveRecord> live = ExpectedLiveRecords(options);
  // Counts live records only, while i runs over all of them. If record 2 is marked, record 3 is
  // compared with live[1].
  std::size_t k = 0;
  for (std::uint32_t i = 0; i < 90; ++i) {
    if (g.memo.records[i][0] == '*') continue;
    // Fatal, since the lines below would otherwise index past the end when the list is too short.
    // A list that is too long is caught by the comparison after the loop.
    ASSERT_LT(k, live.size());
    EXPECT_EQ(live[k].record, i + 1);
    EXPECT_EQ(live[k].main_record, g.main.records[i]);
    EXPECT_EQ(live[k].memo_record, g.memo.records[i]);
    EXPECT_EQ(live[k].text, MemoAt(g.memo_file, BlockOf(g.memo.Value(i, "MEMOFLD"))).text);
    ++k;
  }
  EXPECT_EQ(k, live.size());
  EXPECT_EQ(live.size(), 90u - g.summary.marked);
}

// Records whose live memo lies after the live memo of a record logged at least `distance`
// records later: with ordinary edits no version of a call comes that late.
std::size_t LiveMemosOutOfOrder(const Generated& g, std::uint32_t distance) {
  std::vector<std::uint32_t> live;
  for (std::uint32_t i = 0; i < g.memo.records.size(); ++i) {
    live.push_back(BlockOf(g.memo.Value(i, "MEMOFLD")));
  }
  std::size_t out_of_order = 0;
  // The starting value is above every block number, so the last `distance` records, which have
  // nothing far enough behind them, are never counted.
  std::uint32_t lowest_after = UINT32_MAX;  // lowest live block of the records from n + distance
  // Runs from the last record down to the first, so lowest_after grows by one record per step and
  // the whole count takes a single pass. With distance 2 and live blocks 9, 3, 5, 4, the first
  // record compares 9 with min(5, 4) = 4 and is counted; the second compares 3 with 4 and is not.
  // The result is 1.
  for (std::size_t n = live.size(); n-- > 0;) {
    if (n + distance < live.size()) lowest_after = std::min(lowest_after, live[n + distance]);
    if (live[n] > lowest_after) ++out_of_order;
  }
  return out_of_order;
}

TEST(SampleDatabaseTest, ReopenedCallsPutLiveMemosOutOfRecordOrder) {
  struct Case {
    unsigned reopened_percent;
    std::size_t least, most;  // records out of order, of 400
  };
  // No reopening must give exactly 0, which shows that ordinary edits stay within the distance
  // used below. The other bounds are wide, so they do not fix an exact number for this seed.
  for (const Case c : {Case{0, 0, 0}, Case{30, 40, 160}, Case{100, 100, 400}}) {
    SCOPED_TRACE("reopened " + std::to_string(c.reopened_percent) + "%");
    TempDir dir;
    SampleOptions options = Options(400, 53);
    options.reopened_percent = c.reopened_percent;
    options.marked_percent = 10;
    const Generated g = Generate(options, dir);
    // With 400 records and a distance of 100, only the first 300 can count as out of order.
    const std::size_t out_of_order = LiveMemosOutOfOrder(g, 100);
    EXPECT_GE(out_of_order, c.least);
    EXPECT_LE(out_of_order, c.most);
    // Still a memo file in use: every version once, every MEMOFLD naming the live text, which
    // comes after the record's stale versions.
    const std::vector<DbtMemo> memos = WalkMemos(g.memo_file, g.next_free);
    ASSERT_EQ(memos.size(), 400u * (options.stale_versions + 1));
    std::map<std::uint32_t, std::string> text_at;
    for (const DbtMemo& memo : memos) text_at[memo.block] = memo.text;
    // Block of each version, by record and version number.
    std::map<std::uint32_t, std::map<std::uint32_t, std::int32_t>> block_of;
    for (const MemoPlacement& p : g.summary.placements) block_of[p.record][p.version] = p.block;
    for (std::uint32_t n = 1; n <= 400; ++n) {
      SCOPED_TRACE("record " + std::to_string(n));
      const std::uint32_t live = BlockOf(g.memo.Value(n - 1, "MEMOFLD"));
      // operator[] gives an empty text when `live` is not the start of a memo, so a reference into
      // the middle of one fails here.
      EXPECT_EQ(text_at[live], MemoText(options, n, options.stale_versions));
      EXPECT_EQ(block_of[n][options.stale_versions], static_cast<std::int32_t>(live));
      for (std::uint32_t v = 0; v < options.stale_versions; ++v) {
        EXPECT_LT(block_of[n][v], static_cast<std::int32_t>(live)) << "version " << v;
      }
    }
    // What a pack must leave follows the records, not the memo file.
    const std::vector<LiveRecord> expected = ExpectedLiveRecords(options);
    // Fatal, because expected[k] below is indexed without a further bounds check.
    ASSERT_EQ(expected.size(), 400u - g.summary.marked);
    std::size_t k = 0;
    for (std::uint32_t i = 0; i < 400; ++i) {
      if (g.memo.records[i][0] == '*') continue;
      EXPECT_EQ(expected[k].record, i + 1);
      EXPECT_EQ(expected[k].memo_record, g.memo.records[i]);
      EXPECT_EQ(expected[k].text, text_at[BlockOf(g.memo.Value(i, "MEMOFLD"))]);
      ++k;
    }
  }
}

TEST(SampleDatabaseTest, ShuffledLiveMemosAreOutOfRecordOrderOnlyNearby) {
  TempDir ordinary_dir, shuffled_dir;
  SampleOptions options = Options(2000, 67);
  options.marked_percent = 10;
  options.clustered = true;
  const Generated ordinary = Generate(options, ordinary_dir);
  options.shuffle_mib = 1;
  const Generated shuffled = Generate(options, shuffled_dir);
  ASSERT_GT(shuffled.memo_file.size(), std::size_t{6} << 20);  // several times the distance
  // Out of record order: many live memos lie after that of a record logged 100 calls later...
  EXPECT_EQ(LiveMemosOutOfOrder(ordinary, 100), 0u);
  EXPECT_GE(LiveMemosOutOfOrder(shuffled, 100), 500u);
  // ...but each within about a MiB of where it lies in record order.
  ASSERT_EQ(shuffled.memo.records.size(), ordinary.memo.records.size());
  std::int64_t furthest = 0;
  for (std::uint32_t i = 0; i < shuffled.memo.records.size(); ++i) {
    const std::int64_t moved =
        (std::int64_t{BlockOf(shuffled.memo.Value(i, "MEMOFLD"))} -
         std::int64_t{BlockOf(ordinary.memo.Value(i, "MEMOFLD"))}) * 512;
    furthest = std::max(furthest, moved);
    EXPECT_GE(moved, -(std::int64_t{1} << 20)) << "record " << i + 1;
    EXPECT_LE(moved, std::int64_t{3} << 19) << "record " << i + 1;
  }
  EXPECT_GE(furthest, std::int64_t{1} << 19);
  // The same calls, texts and marks (the marked ones first), every version once.
  EXPECT_TRUE(ordinary.main_bytes == shuffled.main_bytes);
  for (std::uint32_t i = 0; i < 200; ++i) EXPECT_EQ(shuffled.memo.records[i][0], '*');
  EXPECT_EQ(shuffled.memo.records[200][0], ' ');
  const std::vector<DbtMemo> memos = WalkMemos(shuffled.memo_file, shuffled.next_free);
  ASSERT_EQ(memos.size(), 2000u * (options.stale_versions + 1));
  std::map<std::uint32_t, std::string> text_at;
  for (const DbtMemo& memo : memos) text_at[memo.block] = memo.text;
  for (std::uint32_t n = 1; n <= 2000; n += 7) {
    EXPECT_EQ(text_at[BlockOf(shuffled.memo.Value(n - 1, "MEMOFLD"))],
              MemoText(options, n, options.stale_versions))
        << "record " << n;
  }
  const std::vector<LiveRecord> expected = ExpectedLiveRecords(options);
  ASSERT_EQ(expected.size(), 1800u);
  EXPECT_EQ(expected.front().record, 201u);
  EXPECT_EQ(expected.front().memo_record, shuffled.memo.records[200]);
}

TEST(SampleDatabaseTest, ReopeningLeavesTheOtherContentAsItWas) {
  TempDir ordinary_dir, reopened_dir;
  SampleOptions options = Options(120, 61);
  const Generated ordinary = Generate(options, ordinary_dir);
  // Nothing but this option changes between the two runs, seed included, so any other difference
  // in content comes from reopening.
  options.reopened_percent = 50;
  const Generated reopened = Generate(options, reopened_dir);
  // Comparing inside EXPECT_TRUE keeps a failure from printing whole files, as EXPECT_EQ would.
  EXPECT_TRUE(ordinary.main_bytes == reopened.main_bytes);
  // Shows that the option took effect; otherwise the comparisons below could pass on two identical
  // databases.
  EXPECT_TRUE(ordinary.memo_file != reopened.memo_file);
  ASSERT_EQ(ordinary.memo.records.size(), reopened.memo.records.size());
  for (std::size_t i = 0; i < ordinary.memo.records.size(); ++i) {
    // The same record apart from the memo reference, and the same live text.
    EXPECT_EQ(ordinary.memo.records[i].substr(0, kMemoFieldOffset),
              reopened.memo.records[i].substr(0, kMemoFieldOffset));
    // Block numbers may differ between the runs, so each text is looked up through its own table's
    // reference in its own memo file.
    EXPECT_EQ(MemoAt(ordinary.memo_file, BlockOf(ordinary.memo.Value(i, "MEMOFLD"))).text,
              MemoAt(reopened.memo_file, BlockOf(reopened.memo.Value(i, "MEMOFLD"))).text);
  }
}

TEST(SampleDatabaseTest, SameSeedSameBytesOtherSeedOtherBytes) {
  TempDir first, second, third;
  SampleOptions options = Options(60, 41);
  options.terminator = Terminator::kMixed;
  // The same options go to two different directories, so the output must depend on neither the
  // place nor an earlier run in this process. The mixed terminator setting brings the choice of
  // terminator count into the comparison.
  const Generated a = Generate(options, first);
  const Generated b = Generate(options, second);
  EXPECT_TRUE(a.main_bytes == b.main_bytes);
  EXPECT_TRUE(a.memo_table_bytes == b.memo_table_bytes);
  EXPECT_TRUE(a.memo_file == b.memo_file);
  options.seed = 42;
  const Generated c = Generate(options, third);
  EXPECT_FALSE(a.main_bytes == c.main_bytes);
  EXPECT_FALSE(a.memo_table_bytes == c.memo_table_bytes);
  EXPECT_FALSE(a.memo_file == c.memo_file);
  // The seed also decides which records are marked, not just their contents.
  EXPECT_NE(MarkedRecords(Options(60, 41)), MarkedRecords(Options(60, 42)));
}

TEST(SampleDatabaseTest, EmptyDatabaseIsAFreshOne) {
  TempDir dir;
  const Generated g = Generate(Options(0, 1), dir);
  ExpectLayout(g.main, kMainLayout, 0x03, 0, false);
  ExpectLayout(g.memo, kMemoLayout, 0x83, 0, false);
  // The header block names block 1 as the next free one, low byte first, with zeros after it.
  // Block 1 then holds a single 0x1A, giving 512 + 1 = 513 bytes.
  std::string fresh(513, '\0');
  fresh[0] = 1;
  fresh[512] = '\x1A';
  EXPECT_TRUE(g.memo_file == fresh);
}

TEST(SampleDatabaseTest, LowerCaseFileNames) {
  TempDir dir;
  SampleOptions options = Options(5, 1);
  options.lowercase_file_names = true;
  EXPECT_EQ(MainTableName(options), "q5main.dbf");
  EXPECT_EQ(MemoTableName(options), "q5memo.dbf");
  EXPECT_EQ(MemoFileName(options), "q5memo.dbt");
  const Generated g = Generate(options, dir);
  EXPECT_EQ(g.main.count, 5u);
  EXPECT_EQ(g.memo.count, 5u);
  EXPECT_GT(g.memo_file.size(), 512u);
  // This relies on a case-sensitive file system; elsewhere the lower-case table would be found
  // under this name too.
  EXPECT_FALSE(std::filesystem::exists(dir.Path("Q5MAIN.DBF")));
}

TEST(SampleDatabaseTest, RefusesAMissingDirectoryAndOptionsOutOfRange) {
  SampleSummary summary;
  std::string error;
  EXPECT_FALSE(GenerateSampleDatabase(Options(3, 1), "/nonexistent-memopack-dir", summary, false,
                                      error));
  EXPECT_NE(error.find("Q5MAIN.DBF"), std::string::npos) << error;
  TempDir dir;
  SampleOptions options = Options(3, 1);
  options.marked_percent = 101;
  error.clear();
  EXPECT_FALSE(GenerateSampleDatabase(options, dir.path(), summary, false, error));
  EXPECT_FALSE(error.empty());
  options.marked_percent = 10;
  options.reopened_percent = 101;
  error.clear();
  EXPECT_FALSE(GenerateSampleDatabase(options, dir.path(), summary, false, error));
  EXPECT_FALSE(error.empty());
  options.reopened_percent = 0;
  options.shuffle_mib = kMaxShuffleMib + 1;
  error.clear();
  EXPECT_FALSE(GenerateSampleDatabase(options, dir.path(), summary, false, error));
  EXPECT_FALSE(error.empty());
}

TEST(SampleDatabaseTest, BlockNumberTextIsRightAligned) {
  EXPECT_EQ(BlockNumberText(1), "         1");
  EXPECT_EQ(BlockNumberText(4096), "      4096");
  // The largest signed 32-bit value has ten digits and fills the MEMOFLD width exactly, with no
  // blank in front.
  EXPECT_EQ(BlockNumberText(2147483647), "2147483647");
}

}  // namespace
}  // namespace memopack::sample
