// Real files for tests: a fresh directory that is removed with everything in it at the end.
#ifndef MEMOPACK_TESTS_SUPPORT_TEMP_DIR_H_
#define MEMOPACK_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>
#include <string_view>

namespace memopack::testing {

// A unique directory made by mkdtemp under $TMPDIR (or /tmp when unset). The destructor removes
// the directory tree; a failure to create it aborts the test program.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory's absolute path, without a trailing slash.
  const std::string& path() const { return path_; }

  // path() + "/" + name.
  std::string Path(std::string_view name) const;

 private:
  std::string path_;
};

// Makes `dir` the current directory for its lifetime, then returns to the one before. The
// program under test names its files relative to the current directory. Tests in one program
// run one after another, so one process-wide current directory is enough.
class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const std::string& dir);
  ~ScopedCurrentDirectory();
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

 private:
  std::string saved_;
};

}  // namespace memopack::testing

#endif  // MEMOPACK_TESTS_SUPPORT_TEMP_DIR_H_
