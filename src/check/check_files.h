// The file layer of `memopack --check`: the pack's own walk runs over it and changes nothing.
//
// Every file is opened for reading only (platform/read_only_files.h: what the wrapped file system
// is asked is OpenReadOnly, and every call that would change a file or the directory is refused
// there). Over that, the files answer the walk's changes without passing them on: a write, a cut
// or a flush is counted and dropped (answered kOk, as if made); a lock is counted and granted at
// once, no lock call made, so the check never locks and never waits. Only the test of the run
// lock (TestLock) reaches the file below. The work memo file is a size counter of its own
// (WorkMemoCounter): its writes only move its size.
//
// The walk reads nothing it wrote (tests/walk/read_back_test.cc), so that what it reads under
// the check is what it reads in a pack.
#ifndef MEMOPACK_CHECK_CHECK_FILES_H_
#define MEMOPACK_CHECK_CHECK_FILES_H_

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/file.h"
#include "platform/read_only_files.h"

namespace memopack {

// What the walk asked to change, dropped.
struct DroppedChanges {
  int64_t writes = 0;  // write calls
  int64_t bytes = 0;   // the bytes they would have written
  int64_t cuts = 0;    // Truncate
  int64_t flushes = 0;  // Sync
  int64_t locks = 0;   // Lock and Unlock, granted without a lock call
};

class CheckFileSystem : public platform::ReadOnlyFileSystem {
 public:
  // `base` is not owned and must outlive this object and every file opened through it.
  explicit CheckFileSystem(platform::FileSystem* base) : ReadOnlyFileSystem(base) {}

  const DroppedChanges& dropped() const { return dropped_; }

 protected:
  std::unique_ptr<platform::File> WrapFile(std::string_view name,
                                           std::unique_ptr<platform::File> file) override;

 private:
  DroppedChanges dropped_;
};

// The work memo file of the check: no file at all, only the size a new memo file would have as
// the walk appends to it. It starts at the size of a memo file just made (513 bytes); a write
// moves the size to its end when that lies further on; a read finds nothing.
class WorkMemoCounter : public platform::File {
 public:
  explicit WorkMemoCounter(int64_t size) : size_(size) {}

  platform::Error Seek(int64_t position) override;
  platform::Error Read(void* buffer, size_t n, size_t* done) override;
  platform::Error Write(const void* buffer, size_t n, size_t* done) override;
  platform::Error Truncate() override;
  platform::Error Size(int64_t* size) override;
  platform::Error Sync() override { return platform::kOk; }
  platform::Error Close() override { return platform::kOk; }
  platform::Error Lock(int64_t, int64_t) override { return platform::kOk; }
  platform::Error Unlock(int64_t, int64_t) override { return platform::kOk; }
  platform::Error Describe(platform::FileInfo* info) override;
  platform::Error SetOwner(uint32_t, uint32_t) override { return platform::kOk; }
  platform::Error SetPermissions(uint32_t) override { return platform::kOk; }

 private:
  int64_t size_;
  int64_t position_ = 0;
};

}  // namespace memopack

#endif  // MEMOPACK_CHECK_CHECK_FILES_H_
