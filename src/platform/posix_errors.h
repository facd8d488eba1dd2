// The one place where an errno becomes a DOS-style error number. The same errno means different
// things after different calls (EACCES is "access denied" after an open but "lock violation"
// after a lock), so the mapping takes the kind of call as its first argument.
//
//   errno                         open    read   write  lock  rename  list
//                                 create  size                remove  syncdir
//                                 stat    owner                       
//   EBADF                         103     103    103    103   103     103
//   EACCES                        5       5      5      33    5       5
//   EAGAIN (EWOULDBLOCK)          31      31     31     33    31      31
//   EPERM, EROFS, EEXIST, EISDIR,
//   EBUSY, ETXTBSY, ENOTEMPTY     5       5      5      31    5       5
//   ENOSPC, EDQUOT, EFBIG, EIO    31      31     101    31    31      31 (syncdir 101)
//   ENOENT                        2/3*    31     31     31    2/3*    3
//   ENOTDIR, ENAMETOOLONG, ELOOP  3       31     31     31    3       3
//   EMFILE, ENFILE                4       31     31     31    4       4
//   any other errno               31      31     31     31    31      31
//
//   "write" covers pwrite, ftruncate, fsync and close: the calls that store data.
//   * 3 when the directory part of the name does not exist, else 2.
//
// A read that reaches the end of the file early (kShortRead) and a write that makes no progress
// (kShortWrite) are found by the callers, not from an errno. 31 (kGeneralFailure) is the
// documented fallback; the mapping never answers 0.
#ifndef MEMOPACK_PLATFORM_POSIX_ERRORS_H_
#define MEMOPACK_PLATFORM_POSIX_ERRORS_H_

#include "platform/error.h"

namespace memopack::platform {

enum class PosixCall {
  kOpen,           // open of an existing file
  kCreate,         // open with O_CREAT | O_TRUNC
  kRead,           // pread
  kWrite,          // pwrite, ftruncate, fsync, close: calls that store data
  kSize,           // fstat
  kStat,           // lstat of a name: a name call, like open
  kSetAttributes,  // fchown, fchmod: like fstat
  kLock,           // fcntl lock or unlock
  kRename,         // renameat2, link, unlink of the old name
  kRemove,         // unlink
  kList,           // opendir/readdir of a directory named by the caller
  kSyncDirectory,  // open + fsync of a directory
};

// The error number for errno value `error_number` after a failed call of that kind.
// `directory_missing` tells a missing file (2) from a missing directory (3) for ENOENT.
[[nodiscard]] Error MapPosixError(PosixCall call, int error_number, bool directory_missing = false);

}  // namespace memopack::platform

#endif  // MEMOPACK_PLATFORM_POSIX_ERRORS_H_
