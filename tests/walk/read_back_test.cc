// The walk never reads back a byte it wrote: every read of a data file or the work memo file
// during the walk finds the bytes as they were before the walk, or bytes the walk has not written.
// That is what lets memopack --check run the same walk with its writes dropped and see what a
// pack sees. The one read after a write is the record count of each table, read under both header
// locks once the table's header is written, to note the tables as the run left them for the
// final check; the walk itself does nothing with it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pass/pack_fixture.h"
#include "pass/pack_memos.h"
#include "io/transfer.h"
#include "platform/forwarding_file_system.h"
#include "walk/linear_pass.h"

namespace memopack::testing {
namespace {

// Remembers, while armed, every byte range written to each file (by the name it was opened
// under), and every read that overlaps one of them.
class ReadBackWatch : public platform::ForwardingFileSystem {
 public:
  struct Range {
    std::string name;
    int64_t from;
    int64_t to;  // one past the last byte
  };

  using ForwardingFileSystem::ForwardingFileSystem;

  bool armed = false;
  std::map<std::string, std::vector<Range>> written;
  std::vector<Range> read_back;

 protected:
  std::unique_ptr<platform::File> WrapFile(std::string_view name,
                                           std::unique_ptr<platform::File> file) override;
};

class WatchedFile : public platform::ForwardingFile {
 public:
  WatchedFile(std::unique_ptr<platform::File> base, ReadBackWatch& watch, std::string name)
      : ForwardingFile(std::move(base)), watch_(watch), name_(std::move(name)) {}

  platform::Error Seek(int64_t position) override {
    position_ = position;
    return base().Seek(position);
  }
  platform::Error Read(void* buffer, size_t n, size_t* done) override {
    const int64_t to = position_ + static_cast<int64_t>(n);
    if (watch_.armed) {
      for (const ReadBackWatch::Range& range : watch_.written[name_]) {
        if (range.from < to && position_ < range.to) {
          watch_.read_back.push_back({name_, position_, to});
          break;
        }
      }
    }
    const platform::Error error = base().Read(buffer, n, done);
    position_ += static_cast<int64_t>(*done);
    return error;
  }
  platform::Error Write(const void* buffer, size_t n, size_t* done) override {
    if (watch_.armed && n > 0) {
      watch_.written[name_].push_back({name_, position_, position_ + static_cast<int64_t>(n)});
    }
    const platform::Error error = base().Write(buffer, n, done);
    position_ += static_cast<int64_t>(*done);
    return error;
  }

 private:
  ReadBackWatch& watch_;
  std::string name_;
  int64_t position_ = 0;
};

std::unique_ptr<platform::File> ReadBackWatch::WrapFile(std::string_view name,
                                                        std::unique_ptr<platform::File> file) {
  return std::make_unique<WatchedFile>(std::move(file), *this, std::string(name));
}

ReadBackWatch* watch = nullptr;

// The pack's walk, watched from its first step to its last.
bool WatchedWalk(PassState& pass, PassProgress& progress) {
  watch->armed = true;
  const bool walked = WalkMemoTableLinear(pass, progress);
  watch->armed = false;
  return walked;
}

class ReadBackTest : public PackFixture {};

// Several MiB of memos, scattered marks and memos named out of order, so that every window and
// writer of the walk refills and writes many times, and main-table records after the memo
// table's last.
Database LargeDatabase() {
  std::vector<Call> calls;
  for (int i = 0; i < 6000; ++i) {
    const std::string text(40 + (i * 37) % 1500, static_cast<char>('a' + i % 26));
    calls.push_back(i % 9 == 4 ? Marked(text) : Live(text));
  }
  Database db = MakeDatabase(calls);
  for (int i = 6001; i <= 6040; ++i) db.main.Record(i % 3 == 0 ? '*' : ' ', MainValues(i));
  return db;
}

TEST_F(ReadBackTest, TheWalkReadsNoByteItWrote) {
  Install(LargeDatabase());
  ReadBackWatch recorder(&files_);
  watch = &recorder;
  {
    const platform::ScopedEnv env(&recorder, &memory_, &clock_);
    DataChanges changes;
    ASSERT_EQ(PackMemos(pass_, changes, WatchedWalk), PackOutcome::kCommitted);
  }
  watch = nullptr;
  // The walk wrote every file it changes, many times over.
  for (const char* name : {"Q5MAIN.DBF", "Q5MEMO.DBF", "Temp.DBT"}) {
    EXPECT_GT(recorder.written[name].size(), 2u) << name;
  }
  // Of the reads that overlap a write, only the record count of each table noted at the end.
  std::map<std::string, int> count_reads;
  for (const ReadBackWatch::Range& read : recorder.read_back) {
    const bool record_count = read.from == 4 && read.to == 8 &&
                              (read.name == "Q5MAIN.DBF" || read.name == "Q5MEMO.DBF");
    EXPECT_TRUE(record_count) << read.name << " read back at " << read.from << ".." << read.to;
    if (record_count) ++count_reads[read.name];
  }
  for (const auto& [name, reads] : count_reads) EXPECT_LE(reads, 1) << name;
}

// The watch itself: a read over bytes written while armed is caught, one beside them is not.
TEST_F(ReadBackTest, TheWatchCatchesAReadOfWrittenBytes) {
  files_.SetContents("a.dbf", Bytes(100, 'x'));
  ReadBackWatch recorder(&files_);
  std::unique_ptr<platform::File> file;
  ASSERT_EQ(recorder.Open("a.dbf", &file), platform::kOk);
  recorder.armed = true;
  ASSERT_EQ(io::WriteAt(*file, 10, "abcd", 4), platform::kOk);
  char bytes[8];
  ASSERT_EQ(io::ReadAt(*file, 14, bytes, 8), platform::kOk);
  EXPECT_TRUE(recorder.read_back.empty());
  ASSERT_EQ(io::ReadAt(*file, 6, bytes, 5), platform::kOk);
  ASSERT_EQ(recorder.read_back.size(), 1u);
  EXPECT_EQ(recorder.read_back[0].from, 6);
}

}  // namespace
}  // namespace memopack::testing
