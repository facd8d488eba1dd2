// What the file layer tells about a file beyond its bytes: which file it is (its identity, the
// same under every name it is given and across its renames), what kind of entry it is, and its
// permission bits, owner and group.
#ifndef MEMOPACK_PLATFORM_FILE_INFO_H_
#define MEMOPACK_PLATFORM_FILE_INFO_H_

#include <cstdint>

namespace memopack::platform {

// Device and inode number. Two names with one identity are one file. A file system may give a
// file another identity when it is mounted again; an identity that differs is then taken for
// another file, which errs on the side of keeping it.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;

  bool Known() const { return device != 0 || inode != 0; }
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

enum class FileKind {
  kRegular,
  kDirectory,
  kLink,   // a symbolic link
  kOther,  // a device, a pipe, a socket
};

struct FileInfo {
  FileIdentity identity;
  FileKind kind = FileKind::kRegular;
  uint32_t permissions = 0;  // the mode's bits 07777: rwx for owner, group, others, and above
  uint32_t owner = 0;
  uint32_t group = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;  // the last change of the bytes, in nanoseconds since 1970 (0: unknown)
};

inline constexpr uint32_t kPermissionMask = 07777;
inline constexpr uint32_t kReadWriteMask = 0666;  // the bits a data file's copy may carry

}  // namespace memopack::platform

#endif  // MEMOPACK_PLATFORM_FILE_INFO_H_
