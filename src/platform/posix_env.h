// The POSIX services behind PosixEnv(): files through open/pread/pwrite/fcntl, memory through
// malloc probes, time through the monotonic clock.
//
// Byte-range locks. A DOS lock belongs to one file handle: another handle, even of the same
// program, is refused, and closing another handle never releases it. Classic POSIX record locks
// (F_SETLK) do not behave so: they belong to the pair (process, file), so two descriptors of one
// process never conflict, and closing ANY descriptor of the file drops every lock the process
// holds on it. Open-file-description locks (F_OFD_SETLK) belong to the open itself, which is the
// DOS meaning; they are used whenever the file system accepts them. Where it refuses them
// (EINVAL) the file falls back to classic record locks, with the weaker meaning just described.
// Locks are exclusive and never waited for.
//
// One range of one open:
//
//            Lock, no other open holds an overlapping byte
//   free  ------------------------------------------------->  held
//    ^  \                                                      |
//    |   `-- Lock, another open holds an overlap: 33, free     |
//    |                                                         |
//    `------------ Unlock of the range, or Close of this open -'
//
//   Close of another open of the same file leaves a held range held.
#ifndef MEMOPACK_PLATFORM_POSIX_ENV_H_
#define MEMOPACK_PLATFORM_POSIX_ENV_H_

#include "platform/file_system.h"

namespace memopack::platform {

// The POSIX file system as it is: names are case-sensitive. PosixEnv().files is this one seen
// through a DosNameFileSystem. One instance for the whole process.
FileSystem& PosixFileSystem();

}  // namespace memopack::platform

#endif  // MEMOPACK_PLATFORM_POSIX_ENV_H_
