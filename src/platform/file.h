// One open file, byte-addressed, with a position of its own (like a DOS file handle).
//
// Every call returns 0 or a DOS-style error number (platform/error.h). Reads and writes move the
// position by the bytes they transferred. A File closes itself when destroyed if Close was not
// called; the result of that close is lost.
#ifndef MEMOPACK_PLATFORM_FILE_H_
#define MEMOPACK_PLATFORM_FILE_H_

#include <cstddef>
#include <cstdint>

#include "platform/error.h"
#include "platform/file_info.h"

namespace memopack::platform {

class File {
 public:
  virtual ~File() = default;

  // Sets the position of the next Read, Write or Truncate. A negative position is refused with
  // kGeneralFailure; a position past the end is allowed (a later write grows the file).
  [[nodiscard]] virtual Error Seek(int64_t position) = 0;

  // Reads n bytes at the position. 0 when all n arrived; kShortRead when the end of the file came
  // first (the bytes before it are in the buffer); another number when the read was refused.
  // *done receives the number of bytes read in every case.
  [[nodiscard]] virtual Error Read(void* buffer, size_t n, size_t* done) = 0;

  // Writes n bytes at the position, growing the file when needed. 0 when all n were stored;
  // kShortWrite when fewer were (disk full, quota, I/O error); another number when refused.
  // *done receives the number of bytes written in every case.
  [[nodiscard]] virtual Error Write(const void* buffer, size_t n, size_t* done) = 0;

  // Cuts the file at the position: everything from there on is gone.
  [[nodiscard]] virtual Error Truncate() = 0;

  // The file's present size in bytes.
  [[nodiscard]] virtual Error Size(int64_t* size) = 0;

  // Flushes the file's data and size to stable storage.
  [[nodiscard]] virtual Error Sync() = 0;

  // A hint that bytes offset..offset+length-1, just written, may start on their way to stable
  // storage now, so that a later Sync has less to wait for. It guarantees nothing and reports
  // nothing; Sync alone makes data durable.
  virtual void StartWriteback(int64_t offset, int64_t length) {
    static_cast<void>(offset);
    static_cast<void>(length);
  }

  // A hint that bytes offset..offset+length-1 will be read soon, so that they may start on their
  // way from storage now. It guarantees nothing, reports nothing, and moves no position.
  virtual void WillNeed(int64_t offset, int64_t length) {
    static_cast<void>(offset);
    static_cast<void>(length);
  }

  // Releases the file and every byte-range lock taken through it. A second Close, and every call
  // after it, answers kFileNotOpen.
  [[nodiscard]] virtual Error Close() = 0;

  // Locks bytes offset..offset+length-1 for this open, without waiting: kLockViolation when another
  // open (of this process or another) holds an overlapping range. Locks belong to this open only:
  // closing another open of the same file never drops them.
  [[nodiscard]] virtual Error Lock(int64_t offset, int64_t length) = 0;

  // Releases a range locked through this open, with the same offset and length.
  [[nodiscard]] virtual Error Unlock(int64_t offset, int64_t length) = 0;

  // Whether another open holds a lock on a range overlapping offset..offset+length-1: kOk when
  // none does, kLockViolation when one does; takes no lock that outlives the call, and works on
  // a file opened for reading only. A file without such a test takes the lock and releases it.
  [[nodiscard]] virtual Error TestLock(int64_t offset, int64_t length) {
    const Error locked = Lock(offset, length);
    if (locked != kOk) return locked;
    static_cast<void>(Unlock(offset, length));
    return kOk;
  }

  // The identity, kind, permission bits, owner, group and size of the open file.
  [[nodiscard]] virtual Error Describe(FileInfo* info) = 0;

  // Gives the open file this owner and group. kAccessDenied when the system refuses (only a
  // privileged process may give a file away); the file is then as it was.
  [[nodiscard]] virtual Error SetOwner(uint32_t owner, uint32_t group) = 0;

  // Sets the open file's permission bits (kPermissionMask) exactly.
  [[nodiscard]] virtual Error SetPermissions(uint32_t permissions) = 0;
};

}  // namespace memopack::platform

#endif  // MEMOPACK_PLATFORM_FILE_H_
