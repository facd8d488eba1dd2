// The table of every code the program can show: complete, and the one that README shows.
#include "screen/code_table.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <sstream>
#include <string>

#include "screen/exit_code.h"
#include "platform/posix_errors.h"
#include "support/end_to_end.h"
#include "io/status.h"

namespace memopack {
namespace {

using testing::ReadFile;

// The table lines ("|" first) of the README section with that heading.
std::string TableOfSection(const std::string& readme, const std::string& heading) {
  const size_t start = readme.find("\n" + heading + "\n");
  if (start == std::string::npos) return "";
  const size_t end = readme.find("\n## ", start + heading.size() + 1);
  std::istringstream section(readme.substr(start, end - start));
  std::string table;
  for (std::string line; std::getline(section, line);) {
    if (line.rfind("|", 0) == 0) table += line + "\n";
  }
  return table;
}

TEST(CodeTableTest, ReadmeShowsTheTableAsTheProgramHasIt) {
  const std::string readme = ReadFile(std::string(MEMOPACK_SOURCE_DIR) + "/README.md");
  ASSERT_FALSE(readme.empty());
  EXPECT_EQ(TableOfSection(readme, "## Codes it shows"), CodeTableMarkdown())
      << "README's section \"Codes it shows\" must hold exactly this table:\n"
      << CodeTableMarkdown();
}

TEST(CodeTableTest, EveryNamedStatusCodeIsInTheTable) {
  for (int number = -1; number <= 600; ++number) {
    const auto code = static_cast<StatusCode>(number);
    const bool named = StatusName(code).rfind("code ", 0) != 0;
    if (!named || code == StatusCode::kOk || code == StatusCode::kNotShared) continue;
    SCOPED_TRACE(StatusName(code));
    const CodeEntry* entry = FindCode(CodeKind::kBox, number);
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->cause.empty());
    EXPECT_EQ(entry->cause.back() == '.', false) << "a cause has no full stop";
  }
}

TEST(CodeTableTest, EveryNumberMappedFromErrnoIsInTheTable) {
  const platform::PosixCall calls[] = {
      platform::PosixCall::kOpen,   platform::PosixCall::kCreate, platform::PosixCall::kRead,
      platform::PosixCall::kWrite,  platform::PosixCall::kSize,   platform::PosixCall::kLock,
      platform::PosixCall::kRename, platform::PosixCall::kRemove, platform::PosixCall::kList,
      platform::PosixCall::kSyncDirectory};
  for (const platform::PosixCall call : calls) {
    for (int error_number = 1; error_number < 134; ++error_number) {
      for (const bool directory_missing : {false, true}) {
        const int mapped = CodeNumber(platform::MapPosixError(call, error_number, directory_missing));
        EXPECT_NE(FindCode(CodeKind::kBox, mapped), nullptr) << mapped << " from " << error_number;
      }
    }
  }
  // The two the callers find themselves.
  EXPECT_NE(FindCode(CodeKind::kBox, 100), nullptr);
  EXPECT_NE(FindCode(CodeKind::kBox, 101), nullptr);
}

TEST(CodeTableTest, EveryExitCodeIsInTheTable) {
  for (const int code : {kExitCommitted, kExitNotPacked, kExitUsage, 3}) {
    SCOPED_TRACE(code);
    const CodeEntry* entry = FindCode(CodeKind::kExit, code);
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->meaning.empty());
    EXPECT_FALSE(entry->action.empty());
  }
  EXPECT_EQ(FindCode(CodeKind::kExit, 4), nullptr);
}

TEST(CodeTableTest, EachCodeOnceInOrderWithItsWords) {
  std::set<std::pair<int, int>> seen;
  int previous_kind = -1;
  int previous_code = -1;
  for (const CodeEntry& entry : CodeTable()) {
    const int kind = static_cast<int>(entry.kind);
    SCOPED_TRACE(std::to_string(kind) + ":" + std::to_string(entry.code));
    EXPECT_TRUE(seen.insert({kind, entry.code}).second);
    EXPECT_TRUE(kind > previous_kind || entry.code > previous_code);
    previous_kind = kind;
    previous_code = entry.code;
    EXPECT_FALSE(entry.meaning.empty());
    EXPECT_FALSE(entry.action.empty());
    EXPECT_EQ(entry.meaning.back(), '.');
    EXPECT_EQ(entry.action.back(), '.');
  }
}

TEST(CodeTableTest, MarkdownAndRoffRenderEveryEntry) {
  const std::string markdown = CodeTableMarkdown();
  const std::string roff = CodeTableRoff(CodeKind::kBox) + CodeTableRoff(CodeKind::kExit);
  EXPECT_EQ(CodeTableRoff(CodeKind::kBox).find("exit code"), std::string::npos);
  EXPECT_EQ(CodeTableRoff(CodeKind::kExit).find("Error #"), std::string::npos);
  EXPECT_NE(markdown.find("| `Error #  2.` | File not found. |"), std::string::npos);
  EXPECT_NE(markdown.find("| exit code 3 |"), std::string::npos);
  EXPECT_NE(roff.find(".TP\n.B \"Error\\ #553.\"\n"), std::string::npos);
  EXPECT_NE(roff.find(".B \"Error\\ #\\ \\ 2.\"\n"), std::string::npos);
  EXPECT_NE(roff.find(".B \"exit code 0\"\n"), std::string::npos);
  size_t lines = 0;
  for (const char c : markdown) lines += c == '\n';
  EXPECT_EQ(lines, CodeTable().size() + 2);  // the heading and its rule
  // No roff line starts with a control character of its own making.
  std::istringstream text(roff);
  for (std::string line; std::getline(text, line);) {
    if (line.empty()) continue;
    if (line[0] == '.') {
      EXPECT_TRUE(line == ".TP" || line.rfind(".B \"", 0) == 0) << line;
      continue;
    }

    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '-') continue;
      EXPECT_TRUE(i > 0 && line[i - 1] == '\\') << line;  // a real minus
    }
  }
}

}  // namespace
}  // namespace memopack
