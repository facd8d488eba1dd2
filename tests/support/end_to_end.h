// Helpers of the tests that run the program itself: a data directory's files as bytes, words
// quoted for sh, and runs of the program as a child process.
#ifndef MEMOPACK_TESTS_SUPPORT_END_TO_END_H_
#define MEMOPACK_TESTS_SUPPORT_END_TO_END_H_

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace memopack::testing {

// Every file of a directory by name, with its bytes.
using Files = std::map<std::string, std::string>;

// The run lock's file, which every run leaves behind in the data directory, empty.
inline constexpr char kRunLockFile[] = "Q5PACK.LCK";

// The whole file; "" when it cannot be read.
std::string ReadFile(const std::string& path);
// Makes or empties the file and writes `bytes` into it; false when that failed.
bool WriteFile(const std::string& path, const std::string& bytes);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Every file of the directory.
Files ReadAll(const std::string& dir);
// Every file of the directory but the run lock's, which must then be empty (a failed check of
// the test when it is not).
Files ReadDataFiles(const std::string& dir);
// "NAME(size) " for each file: what a failed comparison of two directories shows.
std::string Names(const Files& files);
// Copies every file of `from` into `to`.
void CopyAll(const std::string& from, const std::string& to);

// The word as one sh word, in single quotes.
std::string Quote(std::string_view word);

// A waitpid status as a number: the exit code, or -signal when a signal ended the process.
int ExitCodeOf(int status);
// Waits for the child (through EINTR); ExitCodeOf its status.
int Wait(pid_t pid);
// Starts `binary` with the arguments in `dir`, its standard input on /dev/null, its standard
// output on the descriptor `output` (/dev/null when negative), its standard error the test's own.
pid_t StartIn(const std::string& binary, const std::string& dir,
              const std::vector<std::string>& arguments = {}, int output = -1);
// StartIn, then Wait.
int RunIn(const std::string& binary, const std::string& dir,
          const std::vector<std::string>& arguments = {});

}  // namespace memopack::testing

#endif  // MEMOPACK_TESTS_SUPPORT_END_TO_END_H_
