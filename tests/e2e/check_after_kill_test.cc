// memopack --check with the real binary on real files after a pack was killed with SIGKILL, each
// time at a file event (the journal appearing, "Temp.DBT" growing past a size, the older backup
// moved aside, the old memo file leaving its name, the success line written), never after a
// fixed time. The check writes nothing; it names what the next run does with the journal, and
// its figures are those of that run: after a kill part-way, those of the database before the
// killed run (which the undo puts back); after a kill past the commit, those of the run after
// the clean-up. A recovery the next run refuses is the check's stop, with the same box and line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "sample_db.h"
#include "support/end_to_end.h"
#include "support/kill_points.h"
#include "support/temp_dir.h"

namespace memopack {
namespace {

using Json = nlohmann::json;
using testing::CopyAll;
using testing::Files;
using testing::KillAfterOutput;
using testing::KillMidRun;
using testing::OutputOf;
using testing::Names;
using testing::ReadAll;
using testing::ReadFile;
using testing::StartIn;
using testing::TempDir;
using testing::Wait;
using testing::WriteFile;

struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// The binary with the arguments, started in `logs` (outside the data directory), its standard
// output and error into files there, standard input on /dev/null; waited for.
Outcome RunBinary(const TempDir& logs, const std::vector<std::string>& arguments) {
  const std::string out = logs.Path("out");
  const std::string err = logs.Path("err");
  std::vector<char*> argv{const_cast<char*>(MEMOPACK_BINARY)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null < 0 || out_fd < 0 || err_fd < 0 || ::chdir(logs.path().c_str()) != 0) ::_exit(127);
    ::dup2(null, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    ::execv(MEMOPACK_BINARY, argv.data());
    ::_exit(127);
  }
  Outcome outcome;
  outcome.exit_code = Wait(pid);
  outcome.out = ReadFile(out);
  outcome.err = ReadFile(err);
  return outcome;
}

// The object a --json run wrote on standard output (a discarded value when it is not one).
Json ObjectOf(const Outcome& outcome) { return Json::parse(outcome.out, nullptr, false); }

// The report's fields of those names, as one object: what two reports are compared by.
std::string FieldsOf(const Json& report, const std::vector<const char*>& keys) {
  Json fields = Json::object();
  for (const char* key : keys) {
    fields[key] = report.is_object() && report.contains(key) ? report[key] : Json("(missing)");
  }
  return fields.dump();
}

// What a pack does, as both --check and the pack itself report it.
const std::vector<const char*> kFigures = {"records_kept", "records_removed",
                                           "memo_bytes_before", "memo_bytes_after"};
// The same without the memo file's size before: after a committed run the check and the pack
// after the clean-up look at different memo files under that name.
const std::vector<const char*> kPackFigures = {"records_kept", "records_removed",
                                               "memo_bytes_after"};

std::string JournalSeen(const Json& report) {
  if (!report.is_object() || !report["check"].is_object()) return "(no check object)";
  const Json& journal = report["check"]["journal"];
  return journal.is_string() ? journal.get<std::string>() : journal.dump();
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The whole line of `text` that begins with `start`; "" when there is none.
std::string LineStartingWith(const std::string& text, const std::string& start) {
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    if (text.compare(at, start.size(), start) == 0) return text.substr(at, end - at);
    at = end + 1;
  }
  return "";
}

int64_t SizeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

bool Exists(const std::string& path) { return SizeOf(path) >= 0; }

// A pack of `dir` (given as DIR), its standard output on `output` (/dev/null when negative).
pid_t StartPack(const std::string& dir, int output = -1) {
  return StartIn(MEMOPACK_BINARY, dir, {dir}, output);
}

// Everything a pack of `dir` writes to standard output.
std::string OutputOfAPack(const std::string& dir) {
  return OutputOf([&](int out) { return StartPack(dir, out); });
}

// A pack of `dir` killed at `event` (see KillMidRun).
bool KillPackAt(const std::string& original, const std::string& dir,
                const std::function<bool()>& event) {
  return KillMidRun(original, dir, [&] { return StartPack(dir); }, event);
}

class CheckAfterKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.records = 4000;
    options_.seed = 23;
    options_.marked_percent = 5;
    sample::SampleSummary summary;
    std::string error;
    ASSERT_TRUE(sample::GenerateSampleDatabase(options_, original_.path(), summary, false, error))
        << error;
    // An earlier pack's backup: the run moves it aside as Q5MEMO.B00 before its own backup.
    ASSERT_TRUE(WriteFile(original_.Path("Q5MEMO.BAK"), std::string(3000, 'B')));
    memo_size_ = SizeOf(original_.Path("Q5MEMO.DBT"));

    const Outcome check = RunBinary(logs_, {"--check", "--json", original_.path()});
    ASSERT_EQ(check.exit_code, 0) << check.out << check.err;
    original_check_ = ObjectOf(check);
    ASSERT_TRUE(original_check_.is_object()) << check.out;
    ASSERT_EQ(JournalSeen(original_check_), "none");
    ASSERT_TRUE(original_check_["records_removed"].is_number()) << check.out;
    ASSERT_GT(original_check_["records_removed"].get<int64_t>(), 0);
    ASSERT_EQ(original_check_["memo_bytes_before"], memo_size_);

    // One clean pack of a copy: what the check of the original foretold, and the packed size.
    TempDir clean;
    CopyAll(original_.path(), clean.path());
    const Outcome pack = RunBinary(logs_, {"--json", clean.path()});
    ASSERT_EQ(pack.exit_code, 0) << pack.out << pack.err;
    ASSERT_EQ(FieldsOf(ObjectOf(pack), kFigures), FieldsOf(original_check_, kFigures));
    packed_size_ = SizeOf(clean.Path("Q5MEMO.DBT"));
    ASSERT_GT(packed_size_, 512);
  }

  sample::SampleOptions options_;
  TempDir original_;
  TempDir logs_;  // the runs' standard output and error, outside every data directory
  int64_t memo_size_ = 0;
  int64_t packed_size_ = 0;
  Json original_check_;
};

// Killed part-way at each point: the check says the next run undoes the pack first and gives the
// figures of the database as that undo leaves it, which are those of the database before the
// killed run and exactly what the next run then reports; the check changes no file.
TEST_F(CheckAfterKillTest, KilledPartWayTheFiguresAreThoseOfTheRunAfterTheUndo) {
  struct Point {
    const char* name;
    std::function<bool(const std::string& dir)> event;
  };
  const std::string temp = "/Temp.DBT";
  const Point points[] = {
      {"the journal appears",
       [](const std::string& d) { return Exists(d + "/Q5PACK.JNL"); }},
      {"Temp.DBT a quarter written",
       [&](const std::string& d) { return SizeOf(d + temp) >= packed_size_ / 4; }},
      {"Temp.DBT three quarters written",
       [&](const std::string& d) { return SizeOf(d + temp) >= packed_size_ * 3 / 4; }},
      {"the older backup moved aside",
       [](const std::string& d) { return Exists(d + "/Q5MEMO.B00"); }},
      {"the old memo file left its name",
       [](const std::string& d) { return !Exists(d + "/Q5MEMO.DBT"); }},
  };
  int killed = 0;
  bool text_checked = false;
  for (const Point& point : points) {
    SCOPED_TRACE(point.name);
    TempDir run;
    CopyAll(original_.path(), run.path());
    if (!KillPackAt(original_.path(), run.path(), [&] { return point.event(run.path()); })) {
      std::printf("not killed at: %s\n", point.name);
      continue;
    }
    ++killed;
    ASSERT_TRUE(Exists(run.Path("Q5PACK.JNL"))) << "killed with its journal in place";
    const Files before = ReadAll(run.path());

    const Outcome check = RunBinary(logs_, {"--check", "--json", run.path()});
    EXPECT_TRUE(ReadAll(run.path()) == before) << "the check changed a file: "
                                               << Names(ReadAll(run.path()));
    if (!text_checked) {
      text_checked = true;
      const Outcome text = RunBinary(logs_, {"--check", run.path()});
      EXPECT_TRUE(ReadAll(run.path()) == before) << Names(ReadAll(run.path()));
      EXPECT_EQ(text.exit_code, 0) << text.out;
      EXPECT_TRUE(Contains(text.out,
                           "Q5PACK.JNL: an interrupted pack; the next run first undoes it, "
                           "then packs.\n"
                           "The figures below are of the files as that undo leaves them.\n"))
          << text.out;
    }
    const Json seen = ObjectOf(check);
    ASSERT_TRUE(seen.is_object()) << check.out << check.err;
    EXPECT_EQ(JournalSeen(seen), "undo");
    EXPECT_EQ(check.exit_code, 0) << check.err;
    EXPECT_EQ(FieldsOf(seen, kFigures), FieldsOf(original_check_, kFigures))
        << "the figures of the database before the killed run";

    const Outcome next = RunBinary(logs_, {"--json", run.path()});
    ASSERT_EQ(next.exit_code, 0) << next.out << next.err;
    const Json done = ObjectOf(next);
    EXPECT_EQ(done["recovery"], "undone") << next.out;
    EXPECT_EQ(done["memo_bytes_before"], memo_size_) << next.out;
    EXPECT_EQ(FieldsOf(seen, kFigures), FieldsOf(done, kFigures))
        << "the check foretells the next run";
  }
  RecordProperty("killed", killed);
  std::printf("killed at %d of %zu points\n", killed, std::size(points));
  EXPECT_GE(killed, 4) << "most points come before the end of a run of this size";
}

// Killed right after its success line, before its clean-up (the pipe of its standard output
// holds exactly the bytes the run writes up to that line, so its next write blocks and the kill
// comes once the pipe is full): the check says the next run only does the clean-up, and its
// figures are those of the run after that one, which packs.
TEST_F(CheckAfterKillTest, KilledAfterTheCommitTheFiguresAreThoseOfTheRunAfterTheCleanUp) {
  TempDir probe;
  CopyAll(original_.path(), probe.path());
  const std::string output = OutputOfAPack(probe.path());
  const std::string success = "Success! ZORMEK3 Memo Fields Packed.\n";
  const size_t through_success = output.find(success);
  ASSERT_NE(through_success, std::string::npos) << output;
  const size_t written = through_success + success.size();

  TempDir run;
  CopyAll(original_.path(), run.path());
  std::string why;
  ASSERT_TRUE(
      KillAfterOutput(written, [&](int out) { return StartPack(run.path(), out); }, &why))
      << why;
  ASSERT_TRUE(Exists(run.Path("Q5PACK.JNL"))) << "killed before its clean-up";
  const Files before = ReadAll(run.path());

  const Outcome check = RunBinary(logs_, {"--check", "--json", run.path()});

  EXPECT_TRUE(ReadAll(run.path()) == before) << "the check changed a file: "
                                             << Names(ReadAll(run.path()));
  const Json seen = ObjectOf(check);
  ASSERT_TRUE(seen.is_object()) << check.out << check.err;
  EXPECT_EQ(JournalSeen(seen), "clean_up");
  EXPECT_EQ(check.exit_code, 0) << check.err;
  EXPECT_TRUE(seen["records_kept"].is_number()) << check.out;

  const Outcome clean_up = RunBinary(logs_, {"--json", run.path()});
  EXPECT_EQ(clean_up.exit_code, 0) << clean_up.out << clean_up.err;
  EXPECT_EQ(ObjectOf(clean_up)["recovery"], "cleaned_up") << clean_up.out;
  EXPECT_FALSE(Exists(run.Path("Q5PACK.JNL")));

  const Outcome pack = RunBinary(logs_, {"--json", run.path()});
  ASSERT_EQ(pack.exit_code, 0) << pack.out << pack.err;
  EXPECT_EQ(FieldsOf(seen, kPackFigures), FieldsOf(ObjectOf(pack), kPackFigures))
      << "the check foretells the run after the clean-up";
}

// Killed part-way, then another program lengthens the memo table: the undo would no longer put
// back what the run found, so the next run refuses it. The check stops there with the box 552
// and the line the pack itself gives, exits 1 and changes nothing; the pack then refuses
// (exit 3) with that very line.
TEST_F(CheckAfterKillTest, ARecoveryTheNextRunRefusesIsTheStopOfTheCheck) {
  TempDir run;
  CopyAll(original_.path(), run.path());
  ASSERT_TRUE(KillPackAt(original_.path(), run.path(), [&] {
    return SizeOf(run.Path("Temp.DBT")) >= packed_size_ / 4;
  })) << "every run ended before a quarter of its memo file was written";
  ASSERT_TRUE(Exists(run.Path("Q5PACK.JNL")));
  const std::string memo_table = ReadFile(run.Path("Q5MEMO.DBF"));
  ASSERT_FALSE(memo_table.empty());
  ASSERT_TRUE(WriteFile(run.Path("Q5MEMO.DBF"), memo_table + std::string(64, ' ')));
  const Files before = ReadAll(run.path());

  const Outcome check = RunBinary(logs_, {"--check", run.path()});

  EXPECT_TRUE(ReadAll(run.path()) == before) << "the check changed a file: "
                                             << Names(ReadAll(run.path()));
  EXPECT_EQ(check.exit_code, 1) << check.out;
  EXPECT_TRUE(Contains(check.out, "552")) << check.out;
  EXPECT_TRUE(Contains(check.out, "Interrupted Pack Not Undone!")) << check.out;
  const std::string refusal = LineStartingWith(check.out, "Q5MEMO.DBF changed: not undone. Run ");
  ASSERT_FALSE(refusal.empty()) << check.out;
  EXPECT_TRUE(Contains(refusal, "memopack --restore ")) << refusal;
  EXPECT_TRUE(refusal.ends_with("(tables kept as .C00).")) << refusal;

  const Outcome pack = RunBinary(logs_, {run.path()});
  EXPECT_EQ(pack.exit_code, 3) << pack.out << pack.err;
  EXPECT_TRUE(Contains(pack.out, "552")) << pack.out;
  EXPECT_TRUE(Contains(pack.out, refusal)) << "the same line as the check's:\n"
                                           << refusal << "\n" << pack.out;
  EXPECT_TRUE(ReadAll(run.path()) == before) << "the refused recovery touches nothing: "
                                             << Names(ReadAll(run.path()));
}

}  // namespace
}  // namespace memopack
