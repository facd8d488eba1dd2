// `make install` into a staging directory: the optimised binary and the manual page land under
// DESTDIR/PREFIX, the installed binary runs, and the page renders without a warning.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sample_db.h"
#include "support/end_to_end.h"
#include "support/temp_dir.h"

namespace memopack {
namespace {

using testing::TempDir;
using testing::Quote;
using testing::ReadFile;

// Runs a sh command line; its standard output, and its exit status in *status.
std::string Shell(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return output;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int raw = ::pclose(pipe);
  *status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
  return output;
}

// Every run of blanks and line breaks as one blank: the words of a text however roff set it.
std::string Words(const std::string& text) {
  std::string words;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\t';
    if (blank && (words.empty() || words.back() == ' ')) continue;
    words += blank ? ' ' : c;
  }
  return words;
}

bool Have(const std::string& command) {
  int status = 0;
  Shell("command -v " + command + " >/dev/null 2>&1", &status);
  return status == 0;
}

TEST(InstallTest, MakeInstallStagesTheBinaryAndAManualPageThatRendersCleanly) {
  if (!Have("make") || !Have("man")) GTEST_SKIP() << "make or man is not installed";
  TempDir stage;
  TempDir logs;
  int status = 0;
  const std::string log = logs.Path("install.log");
  Shell("make -C " + Quote(MEMOPACK_SOURCE_DIR) + " install JOBS=2 PREFIX=/opt/memopack DESTDIR=" +
          Quote(stage.path()) + " > " + Quote(log) + " 2>&1",
      &status);
  ASSERT_EQ(status, 0) << ReadFile(log);

  const std::string binary = stage.Path("opt/memopack/bin/memopack");
  const std::string page = stage.Path("opt/memopack/share/man/man1/memopack.1");
  ASSERT_TRUE(std::filesystem::exists(binary));
  ASSERT_TRUE(std::filesystem::exists(page));
  EXPECT_NE(std::filesystem::status(binary).permissions() & std::filesystem::perms::owner_exec,
            std::filesystem::perms::none);
  // Nothing lands outside DESTDIR/PREFIX.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(stage.path())) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().string();
    EXPECT_EQ(path.rfind(stage.Path("opt/memopack/"), 0), 0u) << path;
  }

  // The installed binary runs: its version, and a pack of a database named on the command line.
  EXPECT_EQ(Shell(Quote(binary) + " --version", &status), "memopack 1.0.0\n");
  EXPECT_EQ(status, 0);
  const std::string help = Shell(Quote(binary) + " -h", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(help.find("man memopack"), std::string::npos);
  TempDir data;
  sample::SampleOptions options;
  options.records = 50;
  sample::SampleSummary summary;
  std::string error;
  ASSERT_TRUE(sample::GenerateSampleDatabase(options, data.path(), summary, false, error)) << error;
  const std::string out = Shell(Quote(binary) + " " + Quote(data.path()) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(std::filesystem::exists(data.Path("Q5MEMO.BAK"))) << out;

  // The page renders with no warning, with every section and the code table.
  const std::string warnings = logs.Path("warnings.txt");
  const std::string rendered = Shell("MANWIDTH=80 man --warnings -l " + Quote(page) + " 2> " +
                                       Quote(warnings) + " | col -bx",
                                   &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(warnings), "");
  for (const char* text : {"NAME", "SYNOPSIS", "DESCRIPTION", "FILES", "EXIT STATUS", "EXAMPLES",
                           "memopack - pack the memo file", "memopack --restore [DIR]",
                           "Error #  2.", "Error #553.", "exit code 3", "Q5PACK.JNL",
                           "Q5PACK.NEW", "Q5MEMO.B00", "byte for byte", "Ctrl-C", "SIGTERM",
                           "memopack 1.0.0", "first free .C00 ... .C99 name",
                           "Q5MAIN.C00 ... Q5MAIN.C99, Q5MEMO.C00 ... Q5MEMO.C99"}) {
    SCOPED_TRACE(text);
    EXPECT_NE(Words(rendered).find(Words(text)), std::string::npos) << rendered;
  }
  // A code reads as the box shows it, its blanks kept.
  EXPECT_NE(rendered.find("       Error #  2.\n"), std::string::npos) << rendered;
}

}  // namespace
}  // namespace memopack
