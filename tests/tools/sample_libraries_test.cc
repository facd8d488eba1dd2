// Sample databases read back through the table and memo libraries: what the generator writes is
// what the packer will be given.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "memo/memo_file.h"
#include "sample_db.h"
#include "support/temp_dir.h"
#include "table/table.h"
#include "tools/dbase_reader.h"

namespace memopack {
namespace {

using sample::SampleOptions;
using testing::TempDir;

// Each test calls Generate() first, which fills the temporary directory and keeps the options and
// the summary; the files are then found through Path().
class SampleThroughLibrariesTest : public ::testing::Test {
 protected:
  void Generate(const SampleOptions& options) {
    options_ = options;
    std::string error;
    ASSERT_TRUE(sample::GenerateSampleDatabase(options, dir_.path(), summary_, false, error))
        << error;
  }
  std::string Path(const std::string& name) const { return dir_.Path(name); }

  TempDir dir_;
  SampleOptions options_;
  sample::SampleSummary summary_;
};

TEST_F(SampleThroughLibrariesTest, TablesOpenAndEveryFieldReadsBack) {
  SampleOptions options;
  options.records = 120;
  options.seed = 31;
  options.marked_percent = 30;
  Generate(options);
  const std::vector<bool> marks = sample::MarkedRecords(options);
  struct TableCase {
    std::string name;
    const sample::FieldSpec* fields;
    std::size_t field_count;
    std::size_t record_length;
  };
  for (const TableCase& t :
       {TableCase{sample::MainTableName(options), sample::kMainFields, sample::kMainFieldCount,
                  sample::kMainRecordLength},
        TableCase{sample::MemoTableName(options), sample::kMemoFields, sample::kMemoFieldCount,
                  sample::kMemoRecordLength}}) {
    SCOPED_TRACE(t.name);
    // The same bytes are decoded a second time by the test reader, which gives the loop below
    // expected values that do not come from the table library.
    const std::string bytes = testing::ReadWholeFile(Path(t.name));
    const testing::DbfTable reader = testing::DecodeTable(bytes);
    std::unique_ptr<TableHandle> table;
    ASSERT_EQ(OpenTable(Path(t.name), 0, table), StatusCode::kOk);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->RecordCount, 120.0);
    EXPECT_EQ(table->FieldCount, t.field_count);
    std::vector<std::uint8_t> buffer(t.record_length);
    // The library counts records from 1, while marks and the reader count from 0, so record 1 is
    // checked against marks[0] and row 0.
    for (std::uint32_t n = 1; n <= 120; ++n) {
      SCOPED_TRACE("record " + std::to_string(n));
      std::int16_t deletion = 99;
      ASSERT_EQ(ReadRecord(*table, n, buffer, deletion), StatusCode::kOk);
      EXPECT_EQ(deletion, marks[n - 1] ? kRecordMarked : kRecordLive);
      for (std::size_t f = 0; f < t.field_count; ++f) {
        char type = '?';
        std::string value;
        ASSERT_EQ(GetField(*table, t.fields[f].name, buffer, type, value), StatusCode::kOk)
            << t.fields[f].name;
        EXPECT_EQ(type, t.fields[f].type);
        EXPECT_EQ(value, reader.Value(n - 1, t.fields[f].name));
      }
    }
    std::int16_t deletion = 0;
    EXPECT_EQ(ReadRecord(*table, 121, buffer, deletion), StatusCode::kRecordOutOfRange);
    EXPECT_EQ(CloseTable(table), StatusCode::kOk);
  }
}

TEST_F(SampleThroughLibrariesTest, EveryLiveMemoReadsAndCopiesWhole) {
  SampleOptions options;
  // TargetLength() gives records 21, 29, 58, 66, 95, 103, 132 and 140 more than 4096 bytes, so 150
  // records leave several candidates for the long branch even after some are marked.
  options.records = 150;
  options.seed = 37;
  // With mixed terminators and leftover bytes in the gaps, other text can follow a memo's end, so
  // a read or copy that misses the terminator shows up as a wrong text.
  options.terminator = sample::Terminator::kMixed;
  options.gap_fill = sample::GapFill::kLeftover;
  Generate(options);
  const std::vector<sample::LiveRecord> live = sample::ExpectedLiveRecords(options);
  ASSERT_FALSE(live.empty());

  std::unique_ptr<MemoHandle> source;
  ASSERT_EQ(OpenMemoFile(Path(sample::MemoFileName(options)), 0, source), StatusCode::kOk);
  EXPECT_EQ(source->NextBlock, summary_.next_free_block);
  const std::string target_name = Path("Temp.DBT");
  ASSERT_EQ(CreateMemoFile(target_name), StatusCode::kOk);
  std::unique_ptr<MemoHandle> target;
  ASSERT_EQ(OpenMemoFile(target_name, 0, target), StatusCode::kOk);

  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(MaxMemoBytes));
  std::vector<std::string> new_blocks;
  std::size_t over_4k = 0;
  for (const sample::LiveRecord& record : live) {
    SCOPED_TRACE("record " + std::to_string(record.record));
    // The block number is the last field, so everything from its offset to the end of the record
    // is the text to pass on.
    const std::string block_text = record.memo_record.substr(sample::kMemoFieldOffset);
    std::size_t read = 0;
    ASSERT_EQ(ReadMemo(*source, buffer, block_text, &read), StatusCode::kOk);
    const std::string head(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(read));
    // A text shorter than the bytes read must be followed at once by its terminator: a 4095-byte
    // text in a 4096-byte read leaves exactly one byte for 0x1A. Otherwise the read holds nothing
    // but text and is compared as a prefix.
    if (record.text.size() < head.size()) {
      EXPECT_EQ(head.substr(0, record.text.size() + 1), record.text + '\x1A');
    } else {
      ++over_4k;
      EXPECT_EQ(head, record.text.substr(0, head.size()));
    }
    std::string new_block;
    bool found = false;
    ASSERT_EQ(CopyMemo(*source, block_text, *target, new_block, &found), StatusCode::kOk);
    EXPECT_TRUE(found);
    new_blocks.push_back(new_block);
  }
  // Fails if no text went through the prefix branch above, since the copies would then prove
  // little about long memos.
  EXPECT_GT(over_4k, 0u);
  EXPECT_EQ(CloseMemoFile(target), StatusCode::kOk);
  EXPECT_EQ(CloseMemoFile(source), StatusCode::kOk);

  const std::string copied = testing::ReadWholeFile(target_name);
  for (std::size_t i = 0; i < live.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(live[i].record));
    // new_blocks has one entry per live record in the same order, because the loop above pushes
    // once or ends the test; stoul skips any leading blanks in the number.
    const testing::DbtMemo memo =
        testing::MemoAt(copied, static_cast<std::uint32_t>(std::stoul(new_blocks[i])));
    EXPECT_EQ(memo.text, live[i].text);
    EXPECT_GE(memo.terminators, 1);
  }
}

}  // namespace
}  // namespace memopack
