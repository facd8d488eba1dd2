// The manual page's advice is the program's own: every last line a run that ends with exit code 3
// can write (screen/recovery_lines.h, screen/next_command.h) stands in the page's EXAMPLES, with
// exactly the command that line names under it, and the page quotes no line the program does not
// write.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "journal/recovery.h"
#include "screen/code_table.h"
#include "screen/next_command.h"
#include "screen/recovery_lines.h"
#include "support/end_to_end.h"

namespace memopack {
namespace {

using testing::ReadFile;

constexpr const char* kExampleDirectory = "/srv/helpdesk/data";

// roff text as the reader sees it.
std::string Unroff(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[i + 1];
      ++i;
      if (next == '-') out += '-';
      else if (next == 'e') out += '\\';
      else if (next == '&') continue;
      else if (next == ' ') out += ' ';
      else out += std::string("\\") + next;
      continue;
    }
    out += text[i];
  }
  return out;
}

// The section of the page from `heading` (".SH NAME") to the next ".SH".
std::vector<std::string> SectionLines(const std::string& page, const std::string& heading) {
  std::vector<std::string> lines;
  std::istringstream in(page);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(".SH", 0) == 0) {
      if (inside) break;
      inside = line == heading;
      continue;
    }
    if (inside) lines.push_back(line);
  }
  return lines;
}

// The page's list of last lines: each `.TP`, `.B "line"`, then the text under it (one line).
std::map<std::string, std::string> QuotedLines(const std::vector<std::string>& section) {
  std::map<std::string, std::string> quoted;
  for (size_t i = 0; i + 2 < section.size(); ++i) {
    if (section[i] != ".TP" || section[i + 1].rfind(".B \"", 0) != 0) continue;
    std::string line = section[i + 1].substr(4);
    if (!line.empty() && line.back() == '"') line.pop_back();
    quoted[Unroff(line)] = Unroff(section[i + 2]);
  }
  return quoted;
}

// The command a line names ("Run memopack DIR again", "run memopack --restore DIR."), or "".
std::string CommandNamed(const std::string& line) {
  static const std::regex run("[Rr]un (memopack( --restore)? /srv/helpdesk/data)");
  std::smatch match;
  return std::regex_search(line, match, run) ? match[1].str() : "";
}

std::string Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == '\r' || text.front() == '\n')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return std::string(text);
}

// Every last line of a run that ends with exit code 3: each refusal through each line that
// reports one, and the two lines of a second interrupt.
std::vector<std::string> HalfDoneLines() {
  SetCommandDirectory(kExampleDirectory);
  const struct {
    RefusalReason reason;
    const char* file;
  } refusals[] = {
      {RefusalReason::kJournalUnreadable, "Q5PACK.JNL"}, {RefusalReason::kFilesChanged, "Q5MAIN.DBF"},
      {RefusalReason::kRestoreFailed, "Q5MEMO.DBT"},     {RefusalReason::kOutOfMemory, ""},
      {RefusalReason::kNotOurs, "Temp.DBT"},             {RefusalReason::kTwoSpellings, "Q5PACK.JNL"},
      {RefusalReason::kNoKeepName, "Q5MAIN.DBF"},
  };
  std::vector<std::string> lines = {Trimmed(StoppedAtOncePackLine()),
                                    Trimmed(StoppedAtOnceRestoreLine())};
  // A failed call's line names its number and file; one instance of each such line stands for
  // all of them.
  auto add = [&lines](std::string line) {
    static const std::regex failed_call("\\(error [0-9]+, [^)]*\\)");
    line = std::regex_replace(line, failed_call, "(error 5, Q5MEMO.DBT)");
    for (const std::string& each : lines) {
      if (each == line) return;
    }
    lines.push_back(line);
  };
  for (const auto& refusal : refusals) {
    RecoveryReport report;
    report.code = StatusCode::kRecoveryRefused;
    report.outcome = RecoveryOutcome::kRefused;
    report.reason = refusal.reason;
    report.file = refusal.file;
    report.error = static_cast<platform::Error>(5);
    EXPECT_TRUE(LeavesFilesHalfDone(report));
    add(RecoveryLine(report));
    add(UndoLine(report));
    add(RestoreLine(report));
    add(OtherWritersLine("Q5MAIN.DBF", report));
  }
  SetCommandDirectory("");
  return lines;
}

TEST(ManualPageTest, EveryHalfDoneLineStandsInTheExamplesWithTheCommandItNames) {
  const std::string page = ReadFile(std::string(MEMOPACK_SOURCE_DIR) + "/doc/memopack.1.in");
  ASSERT_FALSE(page.empty());
  const std::map<std::string, std::string> quoted = QuotedLines(SectionLines(page, ".SH EXAMPLES"));
  const std::vector<std::string> lines = HalfDoneLines();
  std::string wanted;  // the list as the page must hold it, for the message
  for (const std::string& line : lines) {
    wanted += ".TP\n.B \"" + line + "\"\n" +
              (CommandNamed(line).empty() ? "(what to do)" : CommandNamed(line)) + "\n";
  }
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const auto found = quoted.find(line);
    ASSERT_NE(found, quoted.end()) << "EXAMPLES must list every last line of exit code 3:\n"
                                   << wanted;
    const std::string command = CommandNamed(line);
    if (command.empty()) {
      EXPECT_EQ(found->second.rfind("memopack", 0), std::string::npos)
          << "the line names no command, and the page must not give one";
    } else {
      EXPECT_EQ(found->second, command);
    }
  }
  for (const auto& [line, advice] : quoted) {
    SCOPED_TRACE(line);
    bool written = false;
    for (const std::string& each : lines) written = written || each == line;
    EXPECT_TRUE(written) << "the page quotes a line the program does not write";
  }
}

TEST(ManualPageTest, TheExamplesNeverGiveRestoreWhereTheProgramSaysRunAgain) {
  const std::string page = ReadFile(std::string(MEMOPACK_SOURCE_DIR) + "/doc/memopack.1.in");
  const std::vector<std::string> section = SectionLines(page, ".SH EXAMPLES");
  ASSERT_FALSE(section.empty());
  // Outside the list of last lines, no example tells the reader to run --restore after exit 3.
  for (size_t i = 0; i < section.size(); ++i) {
    const std::string text = Unroff(section[i]);
    if (text.find("exit status 3") == std::string::npos) continue;
    for (size_t j = i + 1; j < section.size() && section[j] != ".TP"; ++j) {
      EXPECT_EQ(Unroff(section[j]).find("memopack --restore"), std::string::npos)
          << "after \"" << text << "\": " << section[j];
    }
  }
}

TEST(ManualPageTest, EachExitStatusReadsAsOneMeaningAndOneAction) {
  // The page's EXIT STATUS is the code table's: the meaning, then the action as a sentence of its
  // own that says what to do, never a bare word that reads on from the meaning.
  for (const CodeEntry& entry : CodeTable()) {
    if (entry.kind != CodeKind::kExit) continue;
    SCOPED_TRACE(entry.code);
    EXPECT_GT(entry.action.size(), std::string_view("Nothing.").size()) << entry.action;
    EXPECT_EQ(entry.action.find(' ') == std::string_view::npos, false) << entry.action;
  }
  const std::string roff = CodeTableRoff(CodeKind::kExit);
  EXPECT_EQ(roff.find("succeed.\nNothing."), std::string::npos) << roff;
}

}  // namespace
}  // namespace memopack
