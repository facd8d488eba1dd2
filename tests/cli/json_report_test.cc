// The JSON report of --json: its keys are pinned here, in order, as README and the manual page
// list them; values are what the run's facts and outcome say; names that are not UTF-8 come out
// as valid UTF-8 with their exact bytes in dir_hex.
#include "cli/json_report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace memopack {
namespace {

using Json = nlohmann::ordered_json;

// The stable keys. A change here is a change of what scripts read: README and the manual page
// change with it.
const std::vector<std::string> kTopKeys = {
    "command", "dir", "dir_hex", "outcome", "exit_code", "seconds", "interrupted",
    "records_kept", "records_removed", "records_without_memo", "memo_bytes_before",
    "memo_bytes_after", "stopped", "recovery", "kept_copies", "left_behind", "boxes", "lines",
    "check"};
const std::vector<std::string> kStopKeys = {"code", "message", "file", "cause", "line", "record"};
const std::vector<std::string> kBoxKeys = {"code", "message", "file", "cause"};
const std::vector<std::string> kTallyKeys = {"count", "first", "detail"};
const std::vector<std::string> kCheckKeys = {
    "lock", "journal", "temp", "stale_temp", "older_backup", "walked", "walk_finished",
    "main_records", "memo_records", "main_held", "memo_held", "main_marked", "memo_marked",
    "marked_in_main_only", "main_beyond_memo", "removed", "kept", "kept_without_memo",
    "memo_bytes", "memo_bytes_after_pack", "blank_memo", "not_a_block", "past_end",
    "unreadable_memo", "no_end_mark", "findings"};
const std::vector<std::string> kTallies = {"blank_memo", "not_a_block", "past_end",
                                           "unreadable_memo", "no_end_mark"};

std::vector<std::string> KeysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

Json Parsed(const RunFacts& facts, const RunOutcome& outcome) {
  const std::string text = JsonReport(facts, outcome);
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
  return Json::parse(text);
}

RunFacts PackFacts(int exit_code) {
  RunFacts facts;
  facts.command = "pack";
  facts.directory = "/srv/data";
  facts.outcome = exit_code == 0 ? "packed" : "not_packed";
  facts.exit_code = exit_code;
  facts.elapsed_ms = 1234;
  return facts;
}

CheckReport StoppingCheck() {
  CheckReport report;
  report.temp = "Temp.DBT";
  report.walked = true;
  report.figures.main_count = 50;
  report.figures.memo_count = 50;
  report.figures.main_held = 49;
  report.figures.memo_held = 50;
  report.figures.memo_size = 9000;
  report.figures.not_a_block.Add(7, "\"x\"");
  PassStop stop;
  stop.code = StatusCode::kShortRead;
  stop.message = " - Can`t Get the Record! ";
  stop.file = "Q5MAIN.DBF";
  stop.record = 50;
  report.stop = stop;
  return report;
}

TEST(JsonReportTest, TheKeysAreThePinnedOnesInTheirOrder) {
  std::vector<std::string> listed(JsonReportKeys().begin(), JsonReportKeys().end());
  EXPECT_EQ(listed, kTopKeys);

  RunOutcome outcome;
  outcome.boxes.push_back(BoxShown{526, " Record marked but not removed! ", "Q5MAIN.DBF",
                                   "Q5MAIN.DBF: no record 7"});
  outcome.lines.push_back("Nothing was changed: the files are as they were before the run.");
  const Json pack = Parsed(PackFacts(1), outcome);
  EXPECT_EQ(KeysOf(pack), kTopKeys);
  EXPECT_EQ(KeysOf(pack["stopped"]), kStopKeys);
  EXPECT_EQ(KeysOf(pack["boxes"][0]), kBoxKeys);

  RunFacts check = PackFacts(1);
  check.command = "check";
  check.check = StoppingCheck();
  const Json checked = Parsed(check, RunOutcome{});
  EXPECT_EQ(KeysOf(checked), kTopKeys);
  EXPECT_EQ(KeysOf(checked["stopped"]), kStopKeys);
  EXPECT_EQ(KeysOf(checked["check"]), kCheckKeys);
  for (const std::string& tally : kTallies) {
    SCOPED_TRACE(tally);
    EXPECT_EQ(KeysOf(checked["check"][tally]), kTallyKeys);
  }
}

std::string ReadSource(const std::string& name) {
  std::ifstream in(std::string(MEMOPACK_SOURCE_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(JsonReportTest, ReadmeAndTheManualPageNameEveryKey) {
  const std::string readme = ReadSource("README.md");
  const std::string manual = ReadSource("doc/memopack.1.in");
  ASSERT_FALSE(readme.empty());
  ASSERT_FALSE(manual.empty());
  for (const std::string& key : kTopKeys) {
    SCOPED_TRACE(key);
    EXPECT_NE(readme.find("| `" + key + "` |"), std::string::npos) << "a row of README's table";
    EXPECT_NE(manual.find("\n.TP\n.B " + key + "\n"), std::string::npos) << "an entry of JSON REPORT";
  }
  for (const auto* keys : {&kStopKeys, &kCheckKeys, &kTallyKeys}) {
    for (const std::string& key : *keys) {
      SCOPED_TRACE(key);
      EXPECT_NE(readme.find("`" + key + "`"), std::string::npos);
      EXPECT_NE(manual.find(key), std::string::npos);
    }
  }
}

TEST(JsonReportTest, ACommittedPackGivesItsTotalsAndNoStop) {
  RunOutcome outcome;
  outcome.totals = PassTotals{40, 10, 3, 186749, 65537};
  outcome.left_behind = {"Q5MEMO.B00 (error 5)"};
  outcome.boxes.push_back(BoxShown{515, " - Can`t Get the Memo Field! ", "Q5MEMO.DBF", "why"});
  const Json pack = Parsed(PackFacts(0), outcome);
  EXPECT_EQ(pack["command"], "pack");
  EXPECT_EQ(pack["dir"], "/srv/data");
  EXPECT_EQ(pack["dir_hex"], "2f7372762f64617461");
  EXPECT_EQ(pack["outcome"], "packed");
  EXPECT_EQ(pack["exit_code"], 0);
  EXPECT_DOUBLE_EQ(pack["seconds"].get<double>(), 1.234);
  EXPECT_EQ(pack["interrupted"], false);
  EXPECT_EQ(pack["records_kept"], 40);
  EXPECT_EQ(pack["records_removed"], 10);
  EXPECT_EQ(pack["records_without_memo"], 3);
  EXPECT_EQ(pack["memo_bytes_before"], 186749);
  EXPECT_EQ(pack["memo_bytes_after"], 65537);
  EXPECT_TRUE(pack["stopped"].is_null());
  EXPECT_TRUE(pack["recovery"].is_null());
  EXPECT_EQ(pack["left_behind"], Json::array({"Q5MEMO.B00 (error 5)"}));
  EXPECT_EQ(pack["boxes"][0]["code"], 515);
  EXPECT_EQ(pack["boxes"][0]["message"], " - Can`t Get the Memo Field! ");
  EXPECT_TRUE(pack["check"].is_null());
}

TEST(JsonReportTest, AStoppedRunGivesTheLastBoxAndTheLastLineAndNoTotals) {
  RunOutcome outcome;
  outcome.boxes.push_back(BoxShown{515, "first", "Q5MEMO.DBF", "first cause"});
  outcome.boxes.push_back(BoxShown{526, "second", "", "the cause"});
  outcome.lines = {"Interrupted: the pack was stopped.", "Nothing was changed."};
  outcome.totals = PassTotals{1, 2, 0, 3, 4};  // a pass that did not commit shows none
  const Json pack = Parsed(PackFacts(1), outcome);
  EXPECT_TRUE(pack["records_kept"].is_null());
  EXPECT_TRUE(pack["memo_bytes_after"].is_null());
  EXPECT_EQ(pack["stopped"]["code"], 526);
  EXPECT_EQ(pack["stopped"]["message"], "second");
  EXPECT_TRUE(pack["stopped"]["file"].is_null());
  EXPECT_EQ(pack["stopped"]["cause"], "the cause");
  EXPECT_EQ(pack["stopped"]["line"], "Nothing was changed.");
  EXPECT_TRUE(pack["stopped"]["record"].is_null());
  EXPECT_EQ(pack["lines"].size(), 2u);

  // Refused with a line and no box.
  RunOutcome refused;
  refused.lines = {"Another memopack is packing this directory: nothing was changed."};
  const Json line_only = Parsed(PackFacts(1), refused);
  EXPECT_TRUE(line_only["stopped"]["code"].is_null());
  EXPECT_TRUE(line_only["stopped"]["cause"].is_null());
  EXPECT_EQ(line_only["stopped"]["line"], refused.lines[0]);
}

TEST(JsonReportTest, ACheckGivesItsFiguresFindingsAndWhereThePackWouldStop) {
  RunFacts facts = PackFacts(1);
  facts.command = "check";
  facts.outcome = "would_stop";
  facts.check = StoppingCheck();
  const Json check = Parsed(facts, RunOutcome{});
  EXPECT_EQ(check["stopped"]["code"], 100);
  EXPECT_EQ(check["stopped"]["message"], " - Can`t Get the Record! ");
  EXPECT_EQ(check["stopped"]["file"], "Q5MAIN.DBF");
  EXPECT_EQ(check["stopped"]["record"], 50);
  EXPECT_NE(check["stopped"]["cause"].get<std::string>().find("Q5MAIN.DBF: "), std::string::npos);
  EXPECT_EQ(check["memo_bytes_before"], 9000);
  EXPECT_TRUE(check["records_kept"].is_null()) << "the walk did not finish";
  EXPECT_EQ(check["check"]["main_held"], 49);
  EXPECT_EQ(check["check"]["not_a_block"]["count"], 1);
  EXPECT_EQ(check["check"]["not_a_block"]["first"], 7);
  EXPECT_EQ(check["check"]["not_a_block"]["detail"], "\"x\"");
  EXPECT_EQ(check["check"]["lock"], "none");
  EXPECT_EQ(check["check"]["journal"], "none");
  EXPECT_TRUE(check["check"]["older_backup"].is_null());
  std::vector<std::string> findings;
  for (const auto& line : check["check"]["findings"]) findings.push_back(line.get<std::string>());
  EXPECT_EQ(findings, CheckLines(*facts.check));
}

TEST(JsonReportTest, BytesThatAreNotUtf8AreReplacedAndTheDirectoryKeptInHex) {
  RunFacts facts = PackFacts(1);
  facts.directory = "/srv/caf\xE9";
  RunOutcome outcome;
  outcome.lines = {"CAF\xE9.DBF: \x82 kept"};
  const std::string text = JsonReport(facts, outcome);
  const Json report = Json::parse(text);  // throws on invalid UTF-8
  EXPECT_EQ(report["dir"], "/srv/caf\xEF\xBF\xBD");
  EXPECT_EQ(report["dir_hex"], "2f7372762f636166e9");
  EXPECT_EQ(report["lines"][0], "CAF\xEF\xBF\xBD.DBF: \xEF\xBF\xBD kept");
  EXPECT_EQ(HexBytes(std::string("\x00\xFF" "a", 3)), "00ff61");
}

}  // namespace
}  // namespace memopack
