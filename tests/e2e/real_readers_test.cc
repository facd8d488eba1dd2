// The real binary against the two dBASE readers of Debian, python3-dbf and python3-dbfread
// (tests/e2e/real_readers.py runs them with /usr/bin/python3): a database that python3-dbf
// wrote, and generated ones whose memos end in the pair 0x1A 0x1A or in either mark, are packed,
// and both readers must then find the same live records in the same order with the same memo
// texts as before, and none of the removed ones.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "sample_db.h"
#include "support/end_to_end.h"
#include "support/temp_dir.h"

namespace memopack {
namespace {

using testing::TempDir;

constexpr char kPython[] = "/usr/bin/python3";
const std::string kScript = std::string(MEMOPACK_SOURCE_DIR) + "/tests/e2e/real_readers.py";

// One record as a reader gives it (real_readers.py: READER TABLE POSITION DELETED KEY [MEMO]).
struct Row {
  std::string reader;
  std::string table;
  int position = 0;
  bool deleted = false;
  std::string key;   // hexadecimal digits of the first field's bytes
  std::string memo;  // hexadecimal digits of the MEMOFLD text, "-" for none
};

bool operator==(const Row& a, const Row& b) {
  return a.key == b.key && a.memo == b.memo && a.deleted == b.deleted;
}

std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << row.reader << " " << row.table << " #" << row.position
             << (row.deleted ? " deleted" : "") << " key " << row.key << " memo of "
             << (row.memo == "-" ? 0 : row.memo.size() / 2) << " bytes";
}

std::string Hex(const std::string& bytes) {
  if (bytes.empty()) return "-";
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 0x0F];
  }
  return hex;
}

// Whether both readers can be run: .ci/run installs them.
std::string ReadersMissing() {
  for (const char* module : {"dbf", "dbfread"}) {
    const std::string check = std::string(kPython) + " -W ignore -c 'import " + module +
                              "' >/dev/null 2>&1";
    if (std::system(check.c_str()) != 0) {
      return std::string("python3-") + (std::string(module) == "dbf" ? "dbf" : "dbfread") +
             " is not installed (.ci/run installs it: apt-get install python3-dbf python3-dbfread)";
    }
  }
  return "";
}

// Runs real_readers.py with the command on the directory; its lines parsed into rows.
bool RunReaders(const std::string& command, const std::string& dir, std::vector<Row>* rows) {
  TempDir out;
  const std::string path = out.Path("rows.txt");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  const int code =
      testing::Wait(testing::StartIn(kPython, dir, {"-W", "ignore", kScript, command, dir}, fd));
  ::close(fd);
  if (code != 0) {
    ADD_FAILURE() << "real_readers.py " << command << " exited with " << code;
    return false;
  }
  std::istringstream lines(testing::ReadFile(path));
  rows->clear();
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    Row row;
    int deleted = 0;
    words >> row.reader >> row.table >> row.position >> deleted >> row.key;
    row.deleted = deleted != 0;
    if (row.table == "memo") words >> row.memo;
    if (!words && !words.eof()) {
      ADD_FAILURE() << "a line real_readers.py should not print: " << line;
      return false;
    }
    rows->push_back(row);
  }
  return true;
}

// The rows of one reader and table, in order, with the live or the deleted ones only.
std::vector<Row> Select(const std::vector<Row>& rows, const std::string& reader,
                        const std::string& table, bool deleted) {
  std::vector<Row> selected;
  for (const Row& row : rows) {
    if (row.reader == reader && row.table == table && row.deleted == deleted) {
      selected.push_back(row);
    }
  }
  return selected;
}

// Compares two lists of rows; names the first one that differs.
void ExpectSameRows(const std::vector<Row>& actual, const std::vector<Row>& expected,
                    const std::string& what) {
  EXPECT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < actual.size() && i < expected.size(); ++i) {
    if (!(actual[i] == expected[i])) {
      ADD_FAILURE() << what << ": record " << i << " is\n  " << actual[i] << "\nnot\n  "
                    << expected[i];
      return;
    }
  }
}

// After a pack: both readers find no deleted record in either table, and each finds the live
// records of both tables in the order and with the texts given.
void ExpectPackedAs(const std::vector<Row>& after, const std::vector<Row>& memo_live,
                    const std::vector<Row>& main_live) {
  for (const char* reader : {"dbf", "dbfread"}) {
    SCOPED_TRACE(reader);
    for (const char* table : {"memo", "main"}) {
      EXPECT_TRUE(Select(after, reader, table, true).empty()) << table << ": a removed record";
    }
    ExpectSameRows(Select(after, reader, "memo", false), memo_live,
                   std::string(reader) + " after the pack, Q5MEMO.DBF");
    ExpectSameRows(Select(after, reader, "main", false), main_live,
                   std::string(reader) + " after the pack, Q5MAIN.DBF");
  }
}

int Pack(const std::string& dir) { return testing::RunIn(MEMOPACK_BINARY, dir); }

TEST(RealReadersTest, ADatabaseWrittenByPython3DbfReadsTheSameAfterThePack) {
  if (const std::string missing = ReadersMissing(); !missing.empty()) FAIL() << missing;
  TempDir data;
  std::vector<Row> written;
  ASSERT_TRUE(RunReaders("write", data.path(), &written));
  const std::vector<Row> memo_live = Select(written, "expect", "memo", false);
  const std::vector<Row> main_live = Select(written, "expect", "main", false);
  ASSERT_GT(memo_live.size(), 10u);
  ASSERT_FALSE(Select(written, "expect", "memo", true).empty()) << "no record marked deleted";

  // Before the pack, both readers read what python3-dbf wrote.
  std::vector<Row> before;
  ASSERT_TRUE(RunReaders("read", data.path(), &before));
  for (const char* reader : {"dbf", "dbfread"}) {
    SCOPED_TRACE(reader);
    ExpectSameRows(Select(before, reader, "memo", false), memo_live, "before the pack");
    ExpectSameRows(Select(before, reader, "main", false), main_live, "before the pack");
  }

  ASSERT_EQ(Pack(data.path()), 0);
  std::vector<Row> after;
  ASSERT_TRUE(RunReaders("read", data.path(), &after));
  ExpectPackedAs(after, memo_live, main_live);
}

TEST(RealReadersTest, GeneratedDatabasesReadTheSameAfterThePack) {
  if (const std::string missing = ReadersMissing(); !missing.empty()) FAIL() << missing;
  for (const auto terminator : {sample::Terminator::kDouble, sample::Terminator::kMixed}) {
    const bool mixed = terminator == sample::Terminator::kMixed;
    SCOPED_TRACE(mixed ? "--terminator mixed" : "--terminator double");
    sample::SampleOptions options;
    options.records = 150;
    options.seed = 31;
    options.marked_percent = 20;
    options.stale_versions = 2;
    options.reopened_percent = 10;
    options.terminator = terminator;
    TempDir data;
    sample::SampleSummary summary;
    std::string error;
    ASSERT_TRUE(sample::GenerateSampleDatabase(options, data.path(), summary, false, error))
        << error;

    // What a pack must leave: the live records' memo texts, in order.
    const std::vector<sample::LiveRecord> live = sample::ExpectedLiveRecords(options);
    std::vector<Row> before;
    ASSERT_TRUE(RunReaders("read", data.path(), &before));
    const std::vector<Row> dbfread_memo = Select(before, "dbfread", "memo", false);
    ASSERT_EQ(dbfread_memo.size(), live.size());
    for (size_t i = 0; i < live.size(); ++i) {
      ASSERT_EQ(dbfread_memo[i].memo, Hex(live[i].text)) << "dbfread before the pack, " << i;
    }
    // python3-dbf reads a memo right when it ends in the pair; those must read the same after.
    const std::vector<Row> dbf_memo = Select(before, "dbf", "memo", false);
    ASSERT_EQ(dbf_memo.size(), live.size());
    std::vector<bool> right(live.size());
    size_t right_count = 0;
    for (size_t i = 0; i < live.size(); ++i) {
      right[i] = dbf_memo[i].memo == dbfread_memo[i].memo;
      right_count += right[i] ? 1 : 0;
    }
    if (mixed) {
      EXPECT_GT(right_count, live.size() / 4);
    } else {
      EXPECT_EQ(right_count, live.size()) << "python3-dbf reads every memo ended by the pair";
    }

    ASSERT_EQ(Pack(data.path()), 0);
    std::vector<Row> after;
    ASSERT_TRUE(RunReaders("read", data.path(), &after));
    for (const char* table : {"memo", "main"}) {
      for (const char* reader : {"dbf", "dbfread"}) {
        EXPECT_TRUE(Select(after, reader, table, true).empty())
            << reader << " " << table << ": a removed record";
      }
    }
    ExpectSameRows(Select(after, "dbfread", "memo", false), dbfread_memo,
                   "dbfread after the pack, Q5MEMO.DBF");
    ExpectSameRows(Select(after, "dbfread", "main", false),
                   Select(before, "dbfread", "main", false), "dbfread after the pack, Q5MAIN.DBF");
    ExpectSameRows(Select(after, "dbf", "main", false), Select(before, "dbf", "main", false),
                   "python3-dbf after the pack, Q5MAIN.DBF");
    const std::vector<Row> dbf_after = Select(after, "dbf", "memo", false);
    ASSERT_EQ(dbf_after.size(), live.size());
    size_t wrong = 0;
    for (size_t i = 0; i < live.size(); ++i) {
      EXPECT_EQ(dbf_after[i].key, dbf_memo[i].key) << i;
      if (right[i] && dbf_after[i].memo != dbf_memo[i].memo && wrong++ == 0) {
        ADD_FAILURE() << "python3-dbf read record " << i << "'s memo right before the pack, "
                      << "not after it:\n  " << dbf_after[i] << "\nnot\n  " << dbf_memo[i];
      }
    }
    EXPECT_EQ(wrong, 0u) << "memos python3-dbf read right before the pack and not after it";
  }
}

}  // namespace
}  // namespace memopack
