// The real binary on a database whose last call is marked deleted: afterwards a reader that reads
// each table to the end of the file, as some dBASE readers do instead of trusting the header's
// count, finds exactly the calls that were kept, the same number in both tables.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sample_db.h"
#include "support/end_to_end.h"
#include "support/temp_dir.h"
#include "tools/dbase_reader.h"

namespace memopack {
namespace {

using testing::TempDir;
using testing::RunIn;

// The records a reader finds that reads from the header on to the end of the file (or to an
// end-of-file byte where a record would start), whatever the header's count says.
std::vector<std::string> RecordsToTheEnd(const std::string& bytes) {
  const uint32_t header = testing::Little(bytes, 8, 2);
  const uint32_t record = testing::Little(bytes, 10, 2);
  std::vector<std::string> records;
  for (size_t at = header; record > 0 && at + record <= bytes.size(); at += record) {
    if (bytes[at] == '\x1a') break;
    records.push_back(bytes.substr(at, record));
  }
  return records;
}

TEST(TableEndTest, AReaderThatReadsToTheEndFindsOnlyTheKeptCalls) {
  for (const bool clustered : {false, true}) {
    SCOPED_TRACE(clustered ? "marked calls at the front" : "marked calls scattered");
    sample::SampleOptions options;
    options.records = 300;
    options.marked_percent = 15;
    options.clustered = clustered;
    // A database whose last call is marked, and (scattered) others before it too.
    std::vector<bool> marked;
    for (options.seed = 1; options.seed < 500; ++options.seed) {
      marked = sample::MarkedRecords(options);
      if (clustered) {
        marked.back() = true;  // applied below, by hand, to the generated tables
        break;
      }
      if (marked.back()) break;
    }
    ASSERT_TRUE(marked.back());
    TempDir data;
    sample::SampleSummary summary;
    std::string error;
    ASSERT_TRUE(sample::GenerateSampleDatabase(options, data.path(), summary, false, error))
        << error;
    if (clustered) {
      // Mark the last call in both tables as the call-logging program does.
      for (const char* name : {"Q5MAIN.DBF", "Q5MEMO.DBF"}) {
        std::string bytes = testing::ReadWholeFile(data.Path(name));
        const uint32_t header = testing::Little(bytes, 8, 2);
        const uint32_t record = testing::Little(bytes, 10, 2);
        bytes[header + (options.records - 1) * record] = '*';
        FILE* out = std::fopen(data.Path(name).c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
      }
    }
    size_t kept = 0;
    for (const bool m : marked) kept += m ? 0 : 1;

    ASSERT_EQ(RunIn(MEMOPACK_BINARY, data.path()), 0);

    for (const char* name : {"Q5MAIN.DBF", "Q5MEMO.DBF"}) {
      SCOPED_TRACE(name);
      const std::string bytes = testing::ReadWholeFile(data.Path(name));
      const std::vector<std::string> records = RecordsToTheEnd(bytes);
      EXPECT_EQ(records.size(), kept);
      EXPECT_EQ(testing::Little(bytes, 4, 4), kept);
      for (const std::string& record : records) EXPECT_EQ(record[0], ' ');
      const uint32_t header = testing::Little(bytes, 8, 2);
      const uint32_t record = testing::Little(bytes, 10, 2);
      EXPECT_EQ(bytes.size(), header + kept * record + 1);
      EXPECT_EQ(bytes.back(), '\x1a');
    }
  }
}

}  // namespace
}  // namespace memopack
