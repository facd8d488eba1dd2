// -q/--quiet and --json with the real binary on real files, for cron and scripts: --quiet
// writes nothing when a pack goes well and only what went wrong, on standard error, when it
// fails, in a log and in a real terminal (tmux); --json writes exactly one object on standard
// output, which python3's json module reads strictly and whose fields are checked one by one
// here for a pack, a refused pack, a pass stopped and undone, --check, a refused recovery and
// --restore; a directory whose name holds the byte 0xE9 gives valid JSON with its bytes in
// dir_hex.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "sample_db.h"
#include "support/end_to_end.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace memopack {
namespace {

using Json = nlohmann::json;
using testing::CopyAll;
using testing::Files;
using testing::Quote;
using testing::ReadAll;
using testing::ReadDataFiles;
using testing::ReadFile;
using testing::TempDir;
using testing::TmuxSession;
using testing::WriteFile;

struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

int ExitOf(int raw) { return (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1; }

// The binary with the arguments (quoted for sh), standard output and error into files of their
// own, standard input on /dev/null.
Outcome RunBinary(const std::string& arguments) {
  TempDir logs;
  const std::string command = Quote(MEMOPACK_BINARY) + " " + arguments + " > " +
                              Quote(logs.Path("out")) + " 2> " + Quote(logs.Path("err")) +
                              " < /dev/null";
  Outcome outcome;
  outcome.exit_code = ExitOf(std::system(command.c_str()));
  outcome.out = ReadFile(logs.Path("out"));
  outcome.err = ReadFile(logs.Path("err"));
  return outcome;
}

// Whether python3's json module reads the text as one JSON object, strictly: UTF-8, nothing
// before or after it but the final line feed.
bool PythonReadsOneObject(const std::string& text) {
  TempDir scratch;
  if (!WriteFile(scratch.Path("report"), text)) return false;
  const std::string command =
      "/usr/bin/python3 -c 'import json, sys\n"
      "raw = open(sys.argv[1], \"rb\").read()\n"
      "assert raw.endswith(b\"\\n\") and raw.count(b\"\\n\") == 1\n"
      "assert isinstance(json.loads(raw.decode(\"utf-8\", \"strict\")), dict)' " +
      Quote(scratch.Path("report"));
  return ExitOf(std::system(command.c_str())) == 0;
}

// The object on standard output, read by python3 first, then parsed for its fields.
Json ObjectOf(const Outcome& outcome) {
  EXPECT_TRUE(PythonReadsOneObject(outcome.out)) << outcome.out;
  return Json::parse(outcome.out, nullptr, false);
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

int64_t SizeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

constexpr char kNothingChanged[] =
    "Nothing was changed: the files are as they were before the run.";

class ScriptOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.records = 80;
    options_.marked_percent = 25;
    options_.seed = 5;
    sample::SampleSummary summary;
    std::string error;
    ASSERT_TRUE(sample::GenerateSampleDatabase(options_, original_.path(), summary, false, error))
        << error;
    CopyAll(original_.path(), data_.path());
    before_ = ReadAll(data_.path());
    dir_ = std::filesystem::canonical(data_.path()).string();
  }

  // The data directory's files but the run lock's.
  Files DataFiles() const { return ReadDataFiles(data_.path()); }

  // A marked record past the end of the main table: the walk stops there with the box 526
  // once the live records before it were written back, and the run is undone.
  void CutTheMainTableBeforeAMarkedRecord() {
    const std::vector<bool> marked = sample::MarkedRecords(options_);
    uint32_t first_marked = 0;
    for (uint32_t n = 6; n <= marked.size() && first_marked == 0; ++n) {
      if (marked[n - 1]) first_marked = n;
    }
    ASSERT_GT(first_marked, 6u);
    std::string main = before_.at("Q5MAIN.DBF");
    const uint32_t kept = first_marked - 1;
    main.resize(sample::kMainHeaderLength + kept * sample::kMainRecordLength);
    main += '\x1A';
    for (int i = 0; i < 4; ++i) main[4 + i] = static_cast<char>((kept >> (8 * i)) & 0xFF);
    ASSERT_TRUE(WriteFile(data_.Path("Q5MAIN.DBF"), main));
  }

  sample::SampleOptions options_;
  TempDir original_;
  TempDir data_;
  Files before_;
  std::string dir_;  // data_ as the system names it
};

TEST_F(ScriptOutputTest, QuietWritesNothingOnAGoodPackAndOnlyTheCauseOnAFailedOneInALog) {
  const Outcome good = RunBinary("-q " + Quote(data_.path()));
  EXPECT_EQ(good.exit_code, 0);
  EXPECT_EQ(good.out, "");
  EXPECT_EQ(good.err, "");
  EXPECT_EQ(ReadFile(data_.Path("Q5MEMO.BAK")), before_.at("Q5MEMO.DBT")) << "it packed";

  TempDir empty;
  const Outcome failed = RunBinary(Quote(empty.path()) + " --quiet");
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_NE(failed.err.find("\nQ5MAIN.DBF: no such file\n"), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find("Error #  2."), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find(std::string(kNothingChanged) + "\n"), std::string::npos);
  for (const char* step : {"ZORMEK MEMO", "Please Wait", "\x1b", "\a"}) {
    EXPECT_EQ(failed.err.find(step), std::string::npos) << step;
  }

  // Both outputs in one log: the cause once.
  TempDir logs;
  const std::string command = Quote(MEMOPACK_BINARY) + " -q " + Quote(empty.path()) + " > " +
                              Quote(logs.Path("log")) + " 2>&1 < /dev/null";
  EXPECT_EQ(ExitOf(std::system(command.c_str())), 1);
  const std::string log = ReadFile(logs.Path("log"));
  const size_t first = log.find("Q5MAIN.DBF: no such file");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("Q5MAIN.DBF: no such file", first + 1), std::string::npos) << log;
}

TEST_F(ScriptOutputTest, QuietInATerminalDrawsNothingAndShowsOnlyTheCause) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  TempDir logs;
  {
    TmuxSession tmux(TmuxSession::Quote(MEMOPACK_BINARY) + " -q " + TmuxSession::Quote(dir_),
                     logs.path());
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.WaitForExit());
    EXPECT_EQ(tmux.ExitCode(), 0);
    EXPECT_EQ(tmux.CaptureText().find_first_not_of(" \n"), std::string::npos)
        << tmux.CaptureText();
    EXPECT_TRUE(tmux.CursorVisible());
    EXPECT_EQ(ReadFile(data_.Path("Q5MEMO.BAK")), before_.at("Q5MEMO.DBT")) << "it packed";
  }
  TempDir empty;
  {
    TmuxSession tmux(TmuxSession::Quote(MEMOPACK_BINARY) + " -q " +
                         TmuxSession::Quote(empty.path()),
                     logs.path());
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.WaitForExit());
    EXPECT_EQ(tmux.ExitCode(), 1);
    const std::string screen = tmux.CaptureText();
    EXPECT_NE(screen.find("Q5MAIN.DBF: no such file"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("ZORMEK"), std::string::npos) << screen;
    EXPECT_EQ(tmux.Row(1).find("ERROR WITH DBF FILES"), 1u) << "plain lines from the top";
  }
  {
    // Standard output on the terminal, standard error in a file: the terminal stays empty.
    TmuxSession tmux(TmuxSession::Quote(MEMOPACK_BINARY) + " -q " +
                         TmuxSession::Quote(empty.path()) + " 2> " +
                         TmuxSession::Quote(logs.Path("err")),
                     logs.path());
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.WaitForExit());
    EXPECT_EQ(tmux.ExitCode(), 1);
    EXPECT_EQ(tmux.CaptureText().find_first_not_of(" \n"), std::string::npos)
        << tmux.CaptureText();
    EXPECT_NE(ReadFile(logs.Path("err")).find("Q5MAIN.DBF: no such file\n"), std::string::npos);
  }
}

TEST_F(ScriptOutputTest, JsonOfAPackGivesItsTotalsAndTheLinesGoToStandardError) {
  const Outcome run = RunBinary("--json " + Quote(data_.path()));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const Json report = ObjectOf(run);
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report["command"], "pack");
  EXPECT_EQ(report["dir"], dir_);
  EXPECT_EQ(report["dir_hex"], Hex(dir_));
  EXPECT_EQ(report["outcome"], "packed");
  EXPECT_EQ(report["exit_code"], 0);
  EXPECT_TRUE(report["seconds"].is_number());
  EXPECT_GE(report["seconds"].get<double>(), 0.0);
  EXPECT_EQ(report["interrupted"], false);
  EXPECT_EQ(report["records_kept"], 60);
  EXPECT_EQ(report["records_removed"], 20);
  EXPECT_EQ(report["records_without_memo"], 0);
  EXPECT_EQ(report["memo_bytes_before"], before_.at("Q5MEMO.DBT").size());
  EXPECT_EQ(report["memo_bytes_after"], SizeOf(data_.Path("Q5MEMO.DBT")));
  EXPECT_TRUE(report["stopped"].is_null());
  EXPECT_TRUE(report["recovery"].is_null());
  EXPECT_EQ(report["kept_copies"], Json::array());
  EXPECT_EQ(report["left_behind"], Json::array());
  EXPECT_EQ(report["boxes"], Json::array());
  EXPECT_EQ(report["lines"], Json::array());
  EXPECT_TRUE(report["check"].is_null());
  // The human lines, plain, on standard error.
  EXPECT_NE(run.err.find("Success! ZORMEK3 Memo Fields Packed.\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Records kept 60, removed 20."), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
}

TEST_F(ScriptOutputTest, JsonOfARefusedPackSaysWhyAndNothingIsTouched) {
  // The memo file in two spellings: refused before anything is opened, with a line.
  ASSERT_TRUE(WriteFile(data_.Path("q5memo.dbt"), "someone's file"));
  const Files two = ReadAll(data_.path());
  const Outcome refused = RunBinary("--json -q " + Quote(data_.path()));
  EXPECT_EQ(refused.exit_code, 1);
  const Json report = ObjectOf(refused);
  EXPECT_EQ(report["outcome"], "not_packed");
  EXPECT_EQ(report["exit_code"], 1);
  EXPECT_TRUE(report["records_kept"].is_null());
  EXPECT_TRUE(report["memo_bytes_before"].is_null());
  ASSERT_TRUE(report["stopped"].is_object());
  EXPECT_TRUE(report["stopped"]["code"].is_null());
  EXPECT_TRUE(report["stopped"]["message"].is_null());
  const std::string line = report["stopped"]["line"];
  EXPECT_NE(line.find("Q5MEMO.DBT"), std::string::npos) << line;
  EXPECT_NE(line.find("q5memo.dbt"), std::string::npos) << line;
  EXPECT_EQ(report["lines"], Json::array({line}));
  EXPECT_EQ(refused.err, line + "\n") << "with -q only what went wrong";
  Files after = ReadAll(data_.path());
  after.erase("Q5PACK.LCK");
  Files expected = two;
  expected.erase("Q5PACK.LCK");
  EXPECT_TRUE(after == expected);

  // No data files at all: the box of the open.
  TempDir empty;
  const Json box = ObjectOf(RunBinary("--json " + Quote(empty.path())));
  EXPECT_EQ(box["outcome"], "not_packed");
  EXPECT_EQ(box["stopped"]["code"], 2);
  EXPECT_EQ(box["stopped"]["message"], "Problem Opening DBF's");
  EXPECT_EQ(box["stopped"]["file"], "Q5MAIN.DBF");
  EXPECT_EQ(box["stopped"]["cause"], "Q5MAIN.DBF: no such file");
  EXPECT_EQ(box["stopped"]["line"], kNothingChanged);
  EXPECT_EQ(box["boxes"].size(), 1u);
}

TEST_F(ScriptOutputTest, JsonOfAPassStoppedByADamagedRecordAndUndone) {
  CutTheMainTableBeforeAMarkedRecord();
  const Files damaged = DataFiles();
  const Outcome run = RunBinary(Quote(data_.path()) + " --json");
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_TRUE(DataFiles() == damaged) << "undone byte for byte";
  const Json report = ObjectOf(run);
  EXPECT_EQ(report["outcome"], "not_packed");
  EXPECT_EQ(report["exit_code"], 1);
  EXPECT_EQ(report["interrupted"], false);
  EXPECT_TRUE(report["records_kept"].is_null());
  EXPECT_TRUE(report["records_removed"].is_null());
  ASSERT_TRUE(report["stopped"].is_object());
  EXPECT_EQ(report["stopped"]["code"], 526);
  EXPECT_EQ(report["stopped"]["message"], " Record marked but not removed! ");
  const std::string cause = report["stopped"]["cause"];
  EXPECT_NE(run.err.find(cause + "\n"), std::string::npos) << "the cause line on stderr: " << cause;
  EXPECT_EQ(report["stopped"]["line"], kNothingChanged);
  EXPECT_EQ(report["lines"].back(), kNothingChanged);
  EXPECT_EQ(report["boxes"].back()["code"], 526);
  EXPECT_EQ(report["left_behind"], Json::array());
}

TEST_F(ScriptOutputTest, JsonOfACheckGivesWhatThePackThenDoes) {
  const Outcome check = RunBinary("--check --json " + Quote(data_.path()));
  EXPECT_EQ(check.exit_code, 0);
  EXPECT_TRUE(ReadAll(data_.path()) == before_) << "the check writes nothing";
  const Json report = ObjectOf(check);
  EXPECT_EQ(report["command"], "check");
  EXPECT_EQ(report["dir"], dir_);
  EXPECT_EQ(report["outcome"], "would_pack");
  EXPECT_EQ(report["exit_code"], 0);
  EXPECT_TRUE(report["stopped"].is_null());
  const Json& figures = report["check"];
  ASSERT_TRUE(figures.is_object());
  EXPECT_EQ(figures["lock"], "none");
  EXPECT_EQ(figures["journal"], "none");
  EXPECT_EQ(figures["walked"], true);
  EXPECT_EQ(figures["walk_finished"], true);
  EXPECT_EQ(figures["main_records"], 80);
  EXPECT_EQ(figures["memo_records"], 80);
  EXPECT_EQ(figures["main_marked"], 20);
  EXPECT_EQ(figures["memo_marked"], 20);
  EXPECT_EQ(figures["removed"], 20);
  EXPECT_EQ(figures["kept"], 60);
  EXPECT_EQ(figures["memo_bytes"], before_.at("Q5MEMO.DBT").size());
  EXPECT_EQ(figures["not_a_block"]["count"], 0);
  EXPECT_EQ(figures["findings"].back(), "A pack would succeed. Nothing was written by this check.");
  // Its lines on standard error, as --check writes them alone.
  std::string lines;
  for (const auto& line : figures["findings"]) lines += line.get<std::string>() + "\n";
  EXPECT_EQ(check.err, lines);

  const Json pack = ObjectOf(RunBinary("--json -q " + Quote(data_.path())));
  EXPECT_EQ(report["records_kept"], pack["records_kept"]);
  EXPECT_EQ(report["records_removed"], pack["records_removed"]);
  EXPECT_EQ(report["memo_bytes_before"], pack["memo_bytes_before"]);
  EXPECT_EQ(report["memo_bytes_after"], pack["memo_bytes_after"]);
  EXPECT_EQ(figures["memo_bytes_after_pack"], SizeOf(data_.Path("Q5MEMO.DBT")));

  // A check whose pack would stop: where, on stderr even with -q.
  TempDir damaged;
  CopyAll(original_.path(), damaged.path());
  std::string memo_table = ReadFile(damaged.Path("Q5MEMO.DBF"));
  memo_table[sample::kMemoHeaderLength + 2 * sample::kMemoRecordLength] = '?';
  ASSERT_TRUE(WriteFile(damaged.Path("Q5MEMO.DBF"), memo_table));
  const Outcome stops = RunBinary("--check -q --json " + Quote(damaged.path()));
  EXPECT_EQ(stops.exit_code, 1);
  const Json stop = ObjectOf(stops);
  EXPECT_EQ(stop["outcome"], "would_stop");
  EXPECT_EQ(stop["stopped"]["code"], 550);
  EXPECT_EQ(stop["stopped"]["record"], 3);
  EXPECT_EQ(stop["stopped"]["message"], " - Can`t Get the Record! ");
  EXPECT_NE(stops.err.find("A pack would stop at record 3"), std::string::npos) << stops.err;
}

// Killed once its journal stands, then another program rewrites the main table's header: the
// next pack refuses to undo (552, exit code 3), and --restore puts the database back.
TEST_F(ScriptOutputTest, JsonOfARefusedRecoveryAndOfTheRestore) {
  TempDir big;
  sample::SampleOptions options;
  options.records = 1500;
  options.seed = 8;
  options.marked_percent = 3;
  sample::SampleSummary summary;
  std::string error;
  ASSERT_TRUE(sample::GenerateSampleDatabase(options, big.path(), summary, false, error)) << error;
  TempDir run;
  bool killed = false;
  for (int attempt = 0; attempt < 20 && !killed; ++attempt) {
    for (const auto& entry : std::filesystem::directory_iterator(run.path())) {
      std::filesystem::remove_all(entry.path());
    }
    CopyAll(big.path(), run.path());
    const pid_t pid = testing::StartIn(MEMOPACK_BINARY, run.path());
    ASSERT_GT(pid, 0);
    for (;;) {
      if (SizeOf(run.Path("Q5PACK.JNL")) > 0 && SizeOf(run.Path("Temp.DBT")) > 512) {
        ::kill(pid, SIGKILL);
        testing::Wait(pid);
        killed = true;
        break;
      }
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) break;  // ended first: again
      std::this_thread::yield();
    }
  }
  ASSERT_TRUE(killed) << "every run ended before it could be killed";
  std::string main = ReadFile(run.Path("Q5MAIN.DBF"));
  main[1] = 99;  // the header's date, as another program would rewrite it
  ASSERT_TRUE(WriteFile(run.Path("Q5MAIN.DBF"), main));
  const Files changed = ReadDataFiles(run.path());

  const Outcome refused = RunBinary("--json " + Quote(run.path()));
  EXPECT_EQ(refused.exit_code, 3);
  EXPECT_TRUE(ReadDataFiles(run.path()) == changed);
  const Json pack = ObjectOf(refused);
  EXPECT_EQ(pack["outcome"], "half_done");
  EXPECT_EQ(pack["exit_code"], 3);
  EXPECT_EQ(pack["recovery"], "refused");
  EXPECT_EQ(pack["stopped"]["code"], 552);
  EXPECT_EQ(pack["stopped"]["message"], " Interrupted Pack Not Undone! ");
  EXPECT_EQ(pack["stopped"]["file"], "Q5PACK.JNL");
  const std::string line = pack["stopped"]["line"];
  EXPECT_NE(line.find("--restore"), std::string::npos) << line;

  const Outcome restored = RunBinary("--restore --json -q " + Quote(run.path()));
  EXPECT_EQ(restored.exit_code, 0) << restored.err;
  EXPECT_EQ(restored.err, "") << "a restore that went well says nothing with -q";
  const Json restore = ObjectOf(restored);
  EXPECT_EQ(restore["command"], "restore");
  EXPECT_EQ(restore["outcome"], "restored");
  EXPECT_EQ(restore["exit_code"], 0);
  EXPECT_TRUE(restore["stopped"].is_null());
  EXPECT_EQ(restore["kept_copies"], Json::array({"Q5MAIN.C00", "Q5MEMO.C00"}));
  ASSERT_EQ(restore["lines"].size(), 1u);
  EXPECT_EQ(restore["lines"][0].get<std::string>().rfind("Restored as before the pack", 0), 0u);
  Files after = ReadDataFiles(run.path());
  EXPECT_EQ(after["Q5MAIN.C00"], main);
  after.erase("Q5MAIN.C00");
  after.erase("Q5MEMO.C00");
  Files original = ReadAll(big.path());
  EXPECT_TRUE(after == original) << testing::Names(after);

  const Json none = ObjectOf(RunBinary("--restore --json " + Quote(run.path())));
  EXPECT_EQ(none["outcome"], "no_journal");
  EXPECT_EQ(none["exit_code"], 1);
}

TEST_F(ScriptOutputTest, ADirectoryNamedWithTheByte0xE9GivesValidJson) {
  TempDir parent;
  const std::string name = parent.Path("caf\xE9 data");
  ASSERT_TRUE(std::filesystem::create_directory(name));
  CopyAll(original_.path(), name);
  const std::string exact = std::filesystem::canonical(name).string();
  for (const char* option : {"--check --json", "--json"}) {
    SCOPED_TRACE(option);
    const Outcome outcome = RunBinary(std::string(option) + " " + Quote(name));
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    const Json report = ObjectOf(outcome);  // python3 reads it as strict UTF-8
    std::string replaced = exact;
    replaced.replace(replaced.rfind('\xE9'), 1, "\xEF\xBF\xBD");  // U+FFFD
    EXPECT_EQ(report["dir"], replaced);
    EXPECT_EQ(report["dir_hex"], Hex(exact));
    EXPECT_EQ(Hex(exact).substr(Hex(exact).size() - 18), "636166e92064617461");
  }
  // A DIR that cannot be entered is named as given.
  const std::string missing = parent.Path("gon\xE9");
  const Json gone = ObjectOf(RunBinary("--json " + Quote(missing)));
  EXPECT_EQ(gone["outcome"], "no_directory");
  EXPECT_EQ(gone["dir_hex"], Hex(missing));
  EXPECT_EQ(gone["stopped"]["line"], parent.Path("gon\xEF\xBF\xBD") + ": no such directory");
}

}  // namespace
}  // namespace memopack
