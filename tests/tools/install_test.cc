// `make install` into a staging directory: the optimised binary and the manual page land under
// DESTDIR/PREFIX, the installed binary runs, and the page renders without a warning. `make
// uninstall` takes back exactly that. `make deb`: the package unpacked runs, its page renders,
// its bash completion completes, its Depends are there, and lintian finds no error in it.
// These tests share build-release/ and run one at a time (RESOURCE_LOCK in tests/CMakeLists.txt).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sample_db.h"
#include "support/end_to_end.h"
#include "support/temp_dir.h"

namespace memopack {
namespace {

using testing::TempDir;
using testing::Quote;
using testing::ReadFile;
using testing::WriteFile;
namespace fs = std::filesystem;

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

// Every path under root, relative to it, sorted: what a tree holds, directories included.
std::vector<std::string> TreeOf(const std::string& root) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    paths.push_back(fs::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(InstallTest, MakeUninstallTakesBackExactlyWhatMakeInstallPutInPlace) {
  if (!Have("make")) GTEST_SKIP() << "make is not installed";
  struct Case {
    const char* name;
    std::vector<std::string> before_dirs;   // there before make install: kept
    std::vector<std::string> before_files;  // a file of the user's beside ours: kept
    bool change_page;                       // the page edited after the install: kept, exit 1
    int installs = 1;                       // a second install over the first changes nothing
  };
  const std::vector<Case> cases = {
      {"fresh tree", {}, {}, false},
      {"directories that were there",
       {"opt/memopack/share/man/man1/", "opt/memopack/bin/"},
       {"opt/memopack/bin/other"},
       false},
      {"a page edited since", {}, {}, true},
      {"installed twice", {}, {}, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir stage;
    TempDir logs;
    for (const std::string& dir : c.before_dirs) fs::create_directories(stage.Path(dir));
    for (const std::string& file : c.before_files) {
      ASSERT_TRUE(WriteFile(stage.Path(file), "mine\n"));
    }
    const std::vector<std::string> before = TreeOf(stage.path());
    const std::string make = "make -C " + Quote(MEMOPACK_SOURCE_DIR) +
                             " JOBS=2 PREFIX=/opt/memopack DESTDIR=" + Quote(stage.path());
    const std::string log = logs.Path("make.log");
    int status = 0;
    for (int i = 0; i < c.installs; ++i) {
      Shell(make + " install > " + Quote(log) + " 2>&1", &status);
      ASSERT_EQ(status, 0) << ReadFile(log);
    }
    const std::string completion = "opt/memopack/share/bash-completion/completions/memopack";
    for (const std::string file :
         {"opt/memopack/bin/memopack", "opt/memopack/share/man/man1/memopack.1", completion.c_str()}) {
      EXPECT_TRUE(fs::is_regular_file(stage.Path(file))) << file << "\n" << ReadFile(log);
    }
    const std::string page = stage.Path("opt/memopack/share/man/man1/memopack.1");
    if (c.change_page) {
      ASSERT_TRUE(WriteFile(page, ReadFile(page) + ".\\\" my note\n"));
    }

    Shell(make + " uninstall > " + Quote(log) + " 2>&1", &status);
    std::vector<std::string> expected = before;
    if (c.change_page) {
      EXPECT_NE(status, 0) << ReadFile(log);
      EXPECT_NE(ReadFile(log).find("changed since make install"), std::string::npos)
          << ReadFile(log);
      for (const char* kept : {"opt/", "opt/memopack/", "opt/memopack/share/",
                               "opt/memopack/share/man/", "opt/memopack/share/man/man1/",
                               "opt/memopack/share/man/man1/memopack.1"}) {
        expected.push_back(kept);
      }
      std::sort(expected.begin(), expected.end());
    } else {
      EXPECT_EQ(status, 0) << ReadFile(log);
    }
    EXPECT_EQ(TreeOf(stage.path()), expected) << ReadFile(log);
    for (const std::string& file : c.before_files) {
      EXPECT_EQ(ReadFile(stage.Path(file)), "mine\n");
    }
  }
  // An uninstall with no install recorded for that place is refused, and names what it wants.
  TempDir stage;
  int status = 0;
  const std::string out = Shell("make -C " + Quote(MEMOPACK_SOURCE_DIR) +
                                    " uninstall PREFIX=/opt/memopack DESTDIR=" +
                                    Quote(stage.path()) + " 2>&1",
                                &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("no install to DESTDIR="), std::string::npos) << out;
}

// `make deb`, and the package it left in build-release/.
std::string BuildPackage(const TempDir& logs) {
  int status = 0;
  const std::string log = logs.Path("deb.log");
  Shell("make -C " + Quote(MEMOPACK_SOURCE_DIR) + " deb JOBS=2 > " + Quote(log) + " 2>&1",
        &status);
  EXPECT_EQ(status, 0) << ReadFile(log);
  std::vector<std::string> packages;
  const fs::path release = fs::path(MEMOPACK_SOURCE_DIR) / "build-release";
  for (const auto& entry : fs::directory_iterator(release)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("memopack_1.0.0_", 0) == 0 && entry.path().extension() == ".deb") {
      packages.push_back(entry.path().string());
    }
  }
  EXPECT_EQ(packages.size(), 1u) << ReadFile(log);
  return packages.empty() ? std::string() : packages.front();
}

TEST(DebPackageTest, TheUnpackedPackageRunsRendersItsPageAndCompletes) {
  if (!Have("make") || !Have("dpkg-deb") || !Have("man")) {
    GTEST_SKIP() << "make, dpkg-deb or man is not installed";
  }
  TempDir logs;
  const std::string package = BuildPackage(logs);
  ASSERT_FALSE(package.empty());
  TempDir root;
  int status = 0;
  Shell("dpkg-deb -x " + Quote(package) + " " + Quote(root.path()), &status);
  ASSERT_EQ(status, 0);

  // Everything under /usr, and these files in the places Debian gives them.
  const std::vector<std::string> tree = TreeOf(root.path());
  for (const std::string& path : tree) {
    EXPECT_EQ(path.rfind("usr/", 0), 0u) << path;
  }
  for (const char* file :
       {"usr/bin/memopack", "usr/share/man/man1/memopack.1.gz",
        "usr/share/bash-completion/completions/memopack", "usr/share/doc/memopack/README.md",
        "usr/share/doc/memopack/changelog.gz", "usr/share/doc/memopack/copyright"}) {
    EXPECT_NE(std::find(tree.begin(), tree.end(), file), tree.end()) << file;
  }
  EXPECT_EQ(std::find(tree.begin(), tree.end(), "usr/share/man/man1/memopack.1"), tree.end());
  EXPECT_EQ(ReadFile(root.Path("usr/share/doc/memopack/copyright"))
                .rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0),
            0u);
  const std::string changelog =
      Shell("gzip -dc " + Quote(root.Path("usr/share/doc/memopack/changelog.gz")), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(changelog.rfind("memopack (1.0.0) unstable; urgency=medium\n", 0), 0u) << changelog;

  // The binary runs, stripped of its symbol table.
  const std::string binary = root.Path("usr/bin/memopack");
  EXPECT_EQ(Shell(Quote(binary) + " --version", &status), "memopack 1.0.0\n");
  EXPECT_EQ(status, 0);
  const std::string sections = Shell("readelf -S -W " + Quote(binary), &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(sections.find(".text"), std::string::npos) << sections;
  EXPECT_EQ(sections.find(".symtab"), std::string::npos) << sections;

  // The gzipped page renders with no warning.
  const std::string warnings = logs.Path("warnings.txt");
  const std::string rendered =
      Shell("MANWIDTH=80 man --warnings -l " + Quote(root.Path("usr/share/man/man1/memopack.1.gz")) +
                " 2> " + Quote(warnings) + " | col -bx",
            &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(warnings), "");
  EXPECT_NE(Words(rendered).find("memopack - pack the memo file"), std::string::npos) << rendered;

  // Depends: what the binary links, as dpkg-shlibdeps found it.
  const std::string info = Shell("dpkg-deb -I " + Quote(package), &status);
  EXPECT_EQ(status, 0);
  const size_t depends_at = info.find("\n Depends: ");
  ASSERT_NE(depends_at, std::string::npos) << info;
  const std::string depends = info.substr(depends_at, info.find('\n', depends_at + 1) - depends_at);
  const std::string needed = Shell("readelf -d -W " + Quote(binary), &status);
  EXPECT_EQ(status, 0);
  const std::vector<std::pair<std::string, std::string>> links = {
      {"libc.so.6", "libc6 "}, {"libstdc++.so.6", "libstdc++6 "}, {"liburing.so.2", "liburing2 "}};
  for (const auto& [library, dependency] : links) {
    SCOPED_TRACE(library);
    const bool linked = needed.find("[" + library + "]") != std::string::npos;
    EXPECT_EQ(depends.find(dependency) != std::string::npos, linked) << depends << "\n" << needed;
  }
  EXPECT_NE(needed.find("[libc.so.6]"), std::string::npos) << needed;
  for (const char* field : {"\n Section: utils\n", "\n Priority: optional\n", "\n Maintainer: ",
                            "\n Description: pack the memo file of a help-desk"}) {
    EXPECT_NE(info.find(field), std::string::npos) << field << info;
  }

  // The completion, in a bash started with it: through bash-completion's own loader when that is
  // installed (which finds it by its place, bash-completion/completions/memopack), else sourced.
  TempDir work;
  fs::create_directories(work.Path("calls"));
  fs::create_directories(work.Path("call logs"));
  ASSERT_TRUE(WriteFile(work.Path("callfile"), "not a directory\n"));
  const std::string framework = "/usr/share/bash-completion/bash_completion";
  const std::string load =
      fs::exists(framework)
          ? "BASH_COMPLETION_USER_DIR=" + Quote(root.Path("usr/share/bash-completion")) +
                "\nsource " + framework + "\n__load_completion memopack || exit 3\n"
          : "source " + Quote(root.Path("usr/share/bash-completion/completions/memopack")) + "\n";
  if (!fs::exists(framework)) std::cerr << "bash-completion is not installed: sourcing the file\n";
  const std::string script = logs.Path("complete.sh");
  ASSERT_TRUE(WriteFile(script, load + R"(
cd "$1" || exit 4
spec=$(complete -p memopack) || exit 5
func=${spec#*-F }
func=${func%% *}
ask() {
  COMP_WORDS=(memopack "$@")
  COMP_CWORD=$#
  COMP_LINE="memopack $*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$func" memopack "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
  printf '%s
' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '
' '|'
  echo
}
ask --ch
ask --q
ask -
ask cal
ask --check cal
ask -q --json ""
)"));
  const std::string replies =
      Shell("bash --norc --noprofile " + Quote(script) + " " + Quote(work.path()) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << replies;
  EXPECT_EQ(replies,
            "--check|\n"
            "--quiet|\n"
            "--check|--help|--json|--quiet|--restore|--version|-V|-h|-q|\n"
            "call logs|calls|\n"
            "call logs|calls|\n"
            "call logs|calls|\n");
}

TEST(DebPackageTest, LintianFindsNoError) {
  if (!Have("make") || !Have("lintian")) GTEST_SKIP() << "make or lintian is not installed";
  TempDir logs;
  const std::string package = BuildPackage(logs);
  ASSERT_FALSE(package.empty());
  int status = 0;
  const std::string report = Shell("lintian --fail-on error " + Quote(package) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << report;
  EXPECT_EQ(report.find("\nE: "), std::string::npos) << report;
  EXPECT_NE(report.rfind("E: ", 0), 0u) << report;
}

}  // namespace
}  // namespace memopack
