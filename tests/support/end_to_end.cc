/*
 * Moves whole files between disk and byte strings, and runs a binary as a child process. Directory
 * snapshots are maps from file name to content, so two of them can be compared directly. A run
 * goes from StartIn, which forks and executes, to Wait, which reaps the child and turns its status
 * into one number.
 */
#include "support/end_to_end.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace memopack::testing {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

Files ReadAll(const std::string& dir) {
  Files files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    files[entry.path().filename().string()] = ReadFile(entry.path().string());
  }
  return files;
}

Files ReadDataFiles(const std::string& dir) {
  Files files = ReadAll(dir);
  const auto lock = files.find(kRunLockFile);
  // The lock file may be absent. When present it is checked and then dropped, so that snapshots
  // compare data alone.
  if (lock != files.end()) {
    EXPECT_TRUE(lock->second.empty()) << "the run lock file holds nothing";
    files.erase(lock);
  }
  return files;
}

std::string Names(const Files& files) {
  std::string out;
  for (const auto& [name, bytes] : files) out += name + "(" + std::to_string(bytes.size()) + ") ";
  return out;
}

void CopyAll(const std::string& from, const std::string& to) {
  for (const auto& entry : std::filesystem::directory_iterator(from)) {
    // This overload of copy_file throws if the target already exists, so `to` must not hold files
    // of the same names.
    std::filesystem::copy_file(entry.path(), to + "/" + entry.path().filename().string());
  }
}

std::string Quote(std::string_view word) {
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      // A single quote can't be escaped inside single quotes, so the word is closed, an escaped
      // quote added and the word reopened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status); }

int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return ExitCodeOf(status);
}

pid_t StartIn(const std::string& binary, const std::string& dir,
              const std::vector<std::string>& arguments, int output) {
  // The pointers borrow from the caller's strings and must stay valid until execv. The array is
  // built before the fork, which leaves the child little more than system calls to make.
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    // Failed setup or a failed execv shows up as exit code 127. _exit skips the exit handlers and
    // stdio buffers inherited from the test process. Since chdir comes first, a relative `binary`
    // is looked up from `dir`.
    if (null < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(null, 0);
    ::dup2(output >= 0 ? output : null, 1);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

int RunIn(const std::string& binary, const std::string& dir,
          const std::vector<std::string>& arguments) {
  return Wait(StartIn(binary, dir, arguments));
}

}  // namespace memopack::testing
