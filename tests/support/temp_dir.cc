/*
 * Gives a test a scratch directory on the real disk and a way to run inside it. Failing to make
 * the directory or to change into or out of one aborts through Die; failing to delete the tree is
 * ignored.
 */
#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace memopack::testing {

namespace {

[[noreturn]] void Die(const char* what) {
  std::perror(what);
  std::abort();
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = (base != nullptr && *base != '\0') ? base : "/tmp";
  while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
  pattern += "/memopack-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so it needs a writable, null-terminated
  // copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) Die("mkdtemp");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  // With an error code, remove_all reports a failed removal there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Path(std::string_view name) const {
  std::string result = path_;
  result += '/';
  result += name;
  return result;
}

ScopedCurrentDirectory::ScopedCurrentDirectory(const std::string& dir) {
  std::error_code error;
  saved_ = std::filesystem::current_path(error).string();
  if (error) Die("getcwd");
  if (chdir(dir.c_str()) != 0) Die("chdir");
}

ScopedCurrentDirectory::~ScopedCurrentDirectory() {
  if (chdir(saved_.c_str()) != 0) Die("chdir back");
}

}  // namespace memopack::testing
