// Other programs' appends while the real binary packs: a second process that follows the tables'
// protocol (the header lock, bytes 4..7, while it reads the header; then the record written at
// the count it read and the count rewritten) appends one record to a table at several points of
// the pass. The run either commits with that record in the packed table, or is undone with it
// kept (in the table, or in the .C00 copy of the table it changed); never exit code 0 without
// it. And a holder of the header lock that never lets go: the run ends after 30 seconds with
// exit code 1, nothing changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "support/dbase_bytes.h"
#include "support/end_to_end.h"
#include "support/temp_dir.h"

namespace memopack {
namespace {

using testing::Bytes;
using testing::Files;
using testing::ReadAll;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

// Tables of `records` calls without memos, every fourth one marked from the second on.
void WriteTables(const std::string& dir, int records) {
  testing::TableBytes main(testing::MainFields());
  testing::TableBytes memo(testing::MemoFields());
  for (int i = 1; i <= records; ++i) {
    main.Record(' ', testing::MainValues(i));
    memo.Record(i % 4 == 2 ? '*' : ' ', testing::MemoValues(i, testing::kBlankReference));
  }
  ASSERT_TRUE(testing::WriteFile(dir + "/Q5MAIN.DBF", main.Build()));
  ASSERT_TRUE(testing::WriteFile(dir + "/Q5MEMO.DBF", memo.Build()));
  ASSERT_TRUE(testing::WriteFile(dir + "/Q5MEMO.DBT", testing::NewMemoFileBytes()));
}

bool LockHeader(int fd, short type, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 4;
  lock.l_len = 4;
  return ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0;
}

// The client, in a process of its own: waits for the header lock, reads the header, lets go,
// then writes one record of `mark` bytes at the count it read, the end-of-file byte after it,
// and the count plus one. Exit code 0 once it has appended.
pid_t StartClient(const std::string& table, char mark) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int fd = ::open(table.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) ::_exit(2);
  uint8_t header[12];
  if (!LockHeader(fd, F_WRLCK, true)) ::_exit(3);
  if (::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) ::_exit(4);
  static_cast<void>(LockHeader(fd, F_UNLCK, false));
  const uint32_t count = header[4] | header[5] << 8 | header[6] << 16 |
                         static_cast<uint32_t>(header[7]) << 24;
  const size_t header_length = header[8] | header[9] << 8;
  const size_t record_length = header[10] | header[11] << 8;
  char record[512];
  if (record_length > sizeof record - 1 || record_length == 0) ::_exit(5);
  record[0] = ' ';
  std::memset(record + 1, mark, record_length - 1);
  record[record_length] = 0x1A;
  const off_t at = static_cast<off_t>(header_length + count * record_length);
  if (::pwrite(fd, record, record_length + 1, at) != static_cast<ssize_t>(record_length + 1)) {
    ::_exit(6);
  }
  const uint32_t raised = count + 1;
  const uint8_t bytes[4] = {static_cast<uint8_t>(raised), static_cast<uint8_t>(raised >> 8),
                            static_cast<uint8_t>(raised >> 16), static_cast<uint8_t>(raised >> 24)};
  if (::pwrite(fd, bytes, 4, 4) != 4) ::_exit(7);
  ::close(fd);
  ::_exit(0);
}

// Whether a table holds, among its counted records, one of `mark` bytes.
bool HoldsRecordOf(const std::string& table, char mark) {
  if (table.size() < 12) return false;
  const Bytes bytes = testing::BytesOf(table);
  const size_t count = static_cast<uint32_t>(testing::GetLong(bytes, 4));
  const size_t header = testing::GetShort(bytes, 8);
  const size_t length = testing::GetShort(bytes, 10);
  const std::string record = " " + std::string(length - 1, mark);
  for (size_t i = 0; i < count && header + (i + 1) * length <= table.size(); ++i) {
    if (table.compare(header + i * length, length, record) == 0) return true;
  }
  return false;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

int64_t SizeOf(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? -1 : static_cast<int64_t>(size);
}

// Whether the process has ended; its exit code in *code.
bool Ended(pid_t pid, int* code) {
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) != pid) return false;
  *code = testing::ExitCodeOf(status);
  return true;
}

class AppendsTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteTables(original_.path(), 150000); }

  void Reset(const TempDir& data) const {
    for (const auto& entry : std::filesystem::directory_iterator(data.path())) {
      std::filesystem::remove_all(entry.path());
    }
    testing::CopyAll(original_.path(), data.path());
  }

  TempDir original_;
};

TEST_F(AppendsTest, AClientsAppendAtAnyPointIsPackedOrKeptNeverCutOff) {
  struct Point {
    const char* name;
    std::function<bool(const TempDir&)> reached;
  };
  const Point points[] = {
      {"the journal drafted", [](const TempDir& d) { return Exists(d.Path("Q5PACK.NEW")); }},
      {"the journal named", [](const TempDir& d) { return Exists(d.Path("Q5PACK.JNL")); }},
      {"the walk writing", [](const TempDir& d) { return SizeOf(d.Path("Temp.DBT")) > 512; }},
      {"the memo table cut",
       [this](const TempDir& d) {
         return SizeOf(d.Path("Q5MEMO.DBF")) != SizeOf(original_.Path("Q5MEMO.DBF"));
       }},
      {"the swap", [](const TempDir& d) { return Exists(d.Path("Q5MEMO.BAK")); }},
      {"the run's end", [](const TempDir&) { return false; }},
  };
  int committed = 0;
  int undone = 0;
  for (const char* table : {"Q5MAIN.DBF", "Q5MEMO.DBF"}) {
    for (const Point& point : points) {
      SCOPED_TRACE(std::string(table) + ", " + point.name);
      TempDir data;
      Reset(data);
      const char mark = table[3] == 'A' ? 'M' : 'N';
      const pid_t run = testing::StartIn(MEMOPACK_BINARY, data.path());
      ASSERT_GT(run, 0);
      int code = -100;
      bool ended = false;
      const auto until = Clock::now() + std::chrono::seconds(120);
      while (!(ended = Ended(run, &code)) && !point.reached(data) && Clock::now() < until) {
        std::this_thread::yield();
      }
      const pid_t client = StartClient(data.Path(table), mark);
      ASSERT_GT(client, 0);
      EXPECT_EQ(testing::Wait(client), 0) << "the client could not append";
      if (!ended) code = testing::Wait(run);
      const Files after = ReadAll(data.path());
      std::printf("%s, client at %s: exit code %d\n", table, point.name, code);

      ASSERT_TRUE(code == 0 || code == 1) << "exit code " << code << ": " << testing::Names(after);
      const bool in_table = HoldsRecordOf(after.at(table), mark);
      if (code == 0) {
        ++committed;
        EXPECT_TRUE(in_table) << "committed without their record";
        EXPECT_EQ(after.count("Q5PACK.JNL"), 0u);
        continue;
      }
      ++undone;
      const std::string copy = std::string(table).substr(0, 6) + ".C00";
      const bool in_copy = after.count(copy) != 0 && HoldsRecordOf(after.at(copy), mark);
      EXPECT_TRUE(in_table || in_copy) << "undone without their record: " << testing::Names(after);
      EXPECT_EQ(after.count("Q5PACK.JNL"), 0u);
      EXPECT_EQ(after.count("Temp.DBT"), 0u);
    }
  }
  std::printf("%d committed with the record, %d undone with it kept\n", committed, undone);
}

// The header lock of a table taken by another program once the run has opened the files, and
// never given back: the run's first cut waits 30 seconds, then the box 540 names the table, the
// run is undone and the exit code is 1.
TEST_F(AppendsTest, AHolderThatNeverLetsGoEndsTheRunAfterThirtySecondsWithNothingChanged) {
  TempDir data;
  Reset(data);
  const Files before = ReadAll(data.path());
  TempDir logs;  // the run's output, beside the data directory but never shared with another run
  const std::string output = logs.Path("holder.out");
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(out, 0);
  const pid_t run = testing::StartIn(MEMOPACK_BINARY, data.path(), {}, out);
  ::close(out);
  ASSERT_GT(run, 0);
  int code = -100;
  const auto until = Clock::now() + std::chrono::seconds(120);
  while (!Exists(data.Path("Q5PACK.NEW")) && !Exists(data.Path("Q5PACK.JNL")) &&
         !Ended(run, &code) && Clock::now() < until) {
    std::this_thread::yield();
  }
  ASSERT_EQ(code, -100) << "the run ended before the holder took the lock";
  const int holder = ::open(data.Path("Q5MEMO.DBF").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_TRUE(LockHeader(holder, F_WRLCK, true));
  const auto taken = Clock::now();
  code = testing::Wait(run);
  const auto waited = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - taken);
  ::close(holder);
  const std::string text = testing::ReadFile(output);
  std::filesystem::remove(output);

  EXPECT_EQ(code, 1) << text;
  EXPECT_GE(waited.count(), 29) << text;
  EXPECT_LE(waited.count(), 60) << text;
  EXPECT_NE(text.find("Error #540."), std::string::npos) << text;
  EXPECT_NE(text.find("Q5MEMO.DBF: another program held its header lock for 30 seconds"),
            std::string::npos)
      << text;
  Files after = ReadAll(data.path());
  EXPECT_EQ(after["Q5PACK.LCK"], "");
  after.erase("Q5PACK.LCK");
  EXPECT_TRUE(after == before) << testing::Names(after);
}

}  // namespace
}  // namespace memopack
