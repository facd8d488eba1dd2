#include "platform/posix_env.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_names.h"
#include "platform/env.h"
#include "platform/hint_worker.h"
#include "platform/posix_errors.h"

#ifndef RENAME_NOREPLACE
// Part of the kernel's interface, so the value can be given here when the C library headers lack
// it.
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace memopack::platform {

namespace {

// A name as the C calls want it; false when it holds a NUL byte and cannot be passed on.
bool CName(std::string_view name, std::string* c_name) {
  // A C string ends at its first NUL, so "a\0b" would reach the kernel as "a" and name another
  // file.
  if (name.find('\0') != std::string_view::npos) return false;
  *c_name = std::string(name);
  return true;
}

// Whether the directory part of `name` (the current directory when it has none) is missing.
bool DirectoryMissing(const std::string& name) {
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos) return false;
  // "/tmp/a" gives "/tmp". For "/a" the slash is at 0 and substr would give an empty string, which
  // stat does not find, so the root is named outright.
  const std::string directory = slash == 0 ? "/" : name.substr(0, slash);
  struct stat info;
  return stat(directory.c_str(), &info) != 0;
}

FileInfo InfoFrom(const struct stat& status) {
  FileInfo info;
  info.identity.device = static_cast<uint64_t>(status.st_dev);
  info.identity.inode = static_cast<uint64_t>(status.st_ino);
  info.kind = S_ISREG(status.st_mode)   ? FileKind::kRegular
              : S_ISDIR(status.st_mode) ? FileKind::kDirectory
              : S_ISLNK(status.st_mode) ? FileKind::kLink
                                        : FileKind::kOther;
  info.permissions = static_cast<uint32_t>(status.st_mode) & kPermissionMask;
  info.owner = static_cast<uint32_t>(status.st_uid);
  info.group = static_cast<uint32_t>(status.st_gid);
  info.size = static_cast<int64_t>(status.st_size);
  info.modified_ns = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 +
                     static_cast<int64_t>(status.st_mtim.tv_nsec);
  return info;
}

// The directory is looked at only after ENOENT, where it decides between kPathNotFound and
// kFileNotFound. The caller passes a saved errno, because the stat made here can overwrite it.
Error NameError(PosixCall call, int error_number, const std::string& name) {
  return MapPosixError(call, error_number, error_number == ENOENT && DirectoryMissing(name));
}

// Sole owner of its descriptor: a copy would close the same number twice. Once fd_ is -1, the
// operations answer kFileNotOpen and the hints do nothing.
class PosixFile : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  // An error from closing is lost here, so a caller that must know calls Close itself; this second
  // call then finds fd_ at -1 and does nothing.
  ~PosixFile() override { static_cast<void>(Close()); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  // A position past the end is accepted: a Read of one byte or more there gives kShortRead, and a
  // Write there extends the file.
  Error Seek(int64_t position) override {
    if (fd_ < 0) return kFileNotOpen;
    if (position < 0) return kGeneralFailure;
    position_ = position;
    return kOk;
  }

  // Loops because pread may deliver less than asked. With 100 bytes in the file and the position
  // at 90, a Read of 20 gets 10, then 0: *done is 10, the result is kShortRead and the position is
  // 100.
  Error Read(void* buffer, size_t n, size_t* done) override {
    *done = 0;
    if (fd_ < 0) return kFileNotOpen;
    auto* bytes = static_cast<char*>(buffer);
    Error result = kOk;
    while (*done < n) {
      const ssize_t got = pread(fd_, bytes + *done, n - *done, Offset(*done));
      if (got < 0) {
        const int error_number = errno;
        // Interrupted before anything was transferred, so the same range is asked for again.
        if (error_number == EINTR) continue;
        result = MapPosixError(PosixCall::kRead, error_number);
        break;
      }
      if (got == 0) {
        result = kShortRead;
        break;
      }
      *done += static_cast<size_t>(got);
    }
    // Moves even after an error, by the bytes that did arrive, so that position and *done agree.
    position_ += static_cast<int64_t>(*done);
    return result;
  }

  // A failure can follow partial success. If 10 of 16 bytes are stored and the next pwrite fails
  // with ENOSPC, *done is 10, the position has moved by 10 and the result is kShortWrite.
  Error Write(const void* buffer, size_t n, size_t* done) override {
    *done = 0;
    if (fd_ < 0) return kFileNotOpen;
    const auto* bytes = static_cast<const char*>(buffer);
    Error result = kOk;
    while (*done < n) {
      const ssize_t put = pwrite(fd_, bytes + *done, n - *done, Offset(*done));
      if (put < 0) {
        const int error_number = errno;
        if (error_number == EINTR) continue;
        result = MapPosixError(PosixCall::kWrite, error_number);
        break;
      }
      // Without this exit a pwrite that stores nothing and reports no error would keep the loop
      // running forever.
      if (put == 0) {
        result = kShortWrite;
        break;
      }
      *done += static_cast<size_t>(put);
    }
    position_ += static_cast<int64_t>(*done);
    return result;
  }

  // Makes the current position the file's length, cutting it or extending it with zeros; Seek(0)
  // followed by Truncate empties it. The position itself stays.
  Error Truncate() override {
    if (fd_ < 0) return kFileNotOpen;
    while (ftruncate(fd_, static_cast<off_t>(position_)) != 0) {
      const int error_number = errno;
      if (error_number != EINTR) return MapPosixError(PosixCall::kWrite, error_number);
    }
    return kOk;
  }

  Error Size(int64_t* size) override {
    if (fd_ < 0) return kFileNotOpen;
    struct stat info;
    if (fstat(fd_, &info) != 0) {
      const int error_number = errno;
      return MapPosixError(PosixCall::kSize, error_number);
    }
    *size = static_cast<int64_t>(info.st_size);
    return kOk;
  }

  // Mapped as a storing call, so EIO here becomes kShortWrite and not kGeneralFailure.
  Error Sync() override {
    if (fd_ < 0) return kFileNotOpen;
    while (fsync(fd_) != 0) {
      const int error_number = errno;
      if (error_number != EINTR) return MapPosixError(PosixCall::kWrite, error_number);
    }
    return kOk;
  }

  // Both hints are given by a thread of the file's own (platform/hint_worker.h).
  void StartWriteback(int64_t offset, int64_t length) override {
#ifdef __linux__
    // A hint has no result to report through, so an unusable range is dropped silently. The test
    // of fd_ also keeps a worker from being made for a closed descriptor.
    if (fd_ >= 0 && offset >= 0 && length > 0) Hints().StartWriteback(offset, length);
#else
    static_cast<void>(offset);
    static_cast<void>(length);
#endif
  }

  void WillNeed(int64_t offset, int64_t length) override {
    if (fd_ >= 0 && offset >= 0 && length > 0) Hints().WillNeed(offset, length);
  }

  // Never retried: after EINTR the descriptor is already released on this platform, and a
  // second close could release a descriptor that another open has been given meanwhile.
  Error Close() override {
    if (fd_ < 0) return kFileNotOpen;
    if (hints_ != nullptr) hints_->Stop();  // it gives no hint to the descriptor once closed
    // The member is cleared before the call, so whatever close answers, the object counts as
    // closed and the destructor cannot close the number again.
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) {
      const int error_number = errno;
      // EINTR counts as success, the descriptor being gone. Other errors are passed on, since
      // close may be the first to report that earlier writes were not stored.
      if (error_number != EINTR) return MapPosixError(PosixCall::kWrite, error_number);
    }
    return kOk;
  }

  Error Describe(FileInfo* info) override {
    if (fd_ < 0) return kFileNotOpen;
    struct stat status;
    if (fstat(fd_, &status) != 0) {
      const int error_number = errno;
      return MapPosixError(PosixCall::kSize, error_number);
    }
    *info = InfoFrom(status);
    return kOk;
  }

  // On Linux a change of owner can clear the set-user-ID and set-group-ID bits, so a caller that
  // wants them kept sets the permissions afterwards.
  Error SetOwner(uint32_t owner, uint32_t group) override {
    if (fd_ < 0) return kFileNotOpen;
    if (fchown(fd_, static_cast<uid_t>(owner), static_cast<gid_t>(group)) != 0) {
      const int error_number = errno;
      return MapPosixError(PosixCall::kSetAttributes, error_number);
    }
    return kOk;
  }

  // Unlike the mode given to open, these bits are not reduced by the process umask.
  Error SetPermissions(uint32_t permissions) override {
    if (fd_ < 0) return kFileNotOpen;
    if (fchmod(fd_, static_cast<mode_t>(permissions & kPermissionMask)) != 0) {
      const int error_number = errno;
      return MapPosixError(PosixCall::kSetAttributes, error_number);
    }
    return kOk;
  }

  // An exclusive lock needs a descriptor open for writing. On one open for reading only, fcntl
  // fails with EBADF, which is mapped to kFileNotOpen.
  Error Lock(int64_t offset, int64_t length) override { return SetLock(F_WRLCK, offset, length); }
  Error Unlock(int64_t offset, int64_t length) override {
    return SetLock(F_UNLCK, offset, length);
  }

  // Asks which lock would stand in the way of an exclusive one, without taking any: a
  // descriptor open for reading only may ask this, though it may not take such a lock.
  Error TestLock(int64_t offset, int64_t length) override {
    if (fd_ < 0) return kFileNotOpen;
    // Length 0 is refused because fcntl takes it as "to the end of the file". The last test is a
    // subtraction because offset + length could overflow: offset 10 with length INT64_MAX is
    // refused.
    if (offset < 0 || length < 1 || length > INT64_MAX - offset) return kGeneralFailure;
    for (;;) {
      // Filled in anew on each round, because the query writes its answer into this structure.
      struct flock request;
      std::memset(&request, 0, sizeof request);
      request.l_type = F_WRLCK;
      request.l_whence = SEEK_SET;
      request.l_start = static_cast<off_t>(offset);
      request.l_len = static_cast<off_t>(length);
      request.l_pid = 0;  // required by open-file-description locks
      if (fcntl(fd_, classic_locks_ ? F_GETLK : F_OFD_GETLK, &request) == 0) {
        // F_UNLCK in the answer means that nothing stands in the way; otherwise the structure
        // describes a conflicting lock.
        return request.l_type == F_UNLCK ? kOk : kLockViolation;
      }
      const int error_number = errno;
      if (error_number == EINTR) continue;
      // Taken at most once per file, as the flag is never reset. An EINVAL from the classic call
      // falls through to the mapping, so the loop cannot go round on it.
      if (error_number == EINVAL && !classic_locks_) {
        classic_locks_ = true;
        continue;
      }
      return MapPosixError(PosixCall::kLock, error_number);
    }
  }

 private:
  // The worker is built on the descriptor as it is now, so callers check first that the file is
  // open.
  HintWorker& Hints() {
    if (hints_ == nullptr) hints_ = std::make_unique<HintWorker>(fd_);
    return *hints_;
  }

  // The position stays put during a transfer: at position 100 with 30 bytes done, the next piece
  // goes to 130.
  off_t Offset(size_t done) const {
    return static_cast<off_t>(position_ + static_cast<int64_t>(done));
  }

  // The non-waiting commands are used, so a conflict comes back at once as EAGAIN or EACCES and
  // becomes kLockViolation. Unlocking a range that is not held succeeds.
  Error SetLock(short type, int64_t offset, int64_t length) {
    if (fd_ < 0) return kFileNotOpen;
    if (offset < 0 || length < 1 || length > INT64_MAX - offset) return kGeneralFailure;
    struct flock request;
    std::memset(&request, 0, sizeof request);
    request.l_type = type;
    request.l_whence = SEEK_SET;
    request.l_start = static_cast<off_t>(offset);
    request.l_len = static_cast<off_t>(length);
    request.l_pid = 0;  // required by open-file-description locks
    for (;;) {
      if (fcntl(fd_, classic_locks_ ? F_SETLK : F_OFD_SETLK, &request) == 0) return kOk;
      const int error_number = errno;
      if (error_number == EINTR) continue;
      if (error_number == EINVAL && !classic_locks_) {
        classic_locks_ = true;
        continue;
      }
      return MapPosixError(PosixCall::kLock, error_number);
    }
  }

  int fd_;                      // -1 once closed
  int64_t position_ = 0;        // of the next Read, Write or Truncate
  bool classic_locks_ = false;  // the file system refused open-file-description locks
  std::unique_ptr<HintWorker> hints_;  // made at the first hint
};

// Opens `c_name` with the flags, retried through EINTR; -1 with errno set when refused.
int OpenRetried(const char* c_name, int flags, mode_t permissions) {
  int fd;
  do {
    fd = open(c_name, flags | O_CLOEXEC, permissions);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The descriptor just opened with O_NONBLOCK (so that a pipe or a device under the name never
// holds the open up) kept only when it is a regular file, and then made blocking again;
// otherwise closed, with EISDIR for a directory, EACCES for anything else.
int KeepRegularOnly(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    const int error_number = S_ISDIR(status.st_mode) ? EISDIR : EACCES;
    close(fd);
    errno = error_number;
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error_number = errno;
    close(fd);
    errno = error_number;
    return -1;
  }
  return fd;
}

// The directory part of `name` ("." when it has none), and the link's target read relative to
// it.
std::string DirectoryOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

// Opens, without following it, the symbolic link that stands under `c_name`, when it belongs
// to the running user or to the owner of its directory: the link's own target, read from the
// very link whose owner was looked at, is opened once, never through a further link as its last
// part. -1 with errno set otherwise (EACCES for a link of another user).
int OpenTrustedLink(const std::string& c_name, int flags, mode_t permissions) {
  const int link = OpenRetried(c_name.c_str(), O_PATH | O_NOFOLLOW, 0);
  if (link < 0) return -1;
  struct stat link_status;
  struct stat directory_status;
  int error_number = EACCES;
  int fd = -1;
  std::string target(PATH_MAX, '\0');
  if (fstatat(link, "", &link_status, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
    error_number = errno;
  } else if (!S_ISLNK(link_status.st_mode)) {
    error_number = ELOOP;  // replaced under the name meanwhile: not opened at all
  } else if (stat(DirectoryOf(c_name).c_str(), &directory_status) != 0) {
    error_number = errno;
  } else if (link_status.st_uid == geteuid() || link_status.st_uid == directory_status.st_uid) {
    const ssize_t length = readlinkat(link, "", target.data(), target.size());
    if (length < 0 || static_cast<size_t>(length) >= target.size()) {
      error_number = length < 0 ? errno : ENAMETOOLONG;
    } else {
      target.resize(static_cast<size_t>(length));
      if (!target.empty() && target.front() != '/' && c_name.find('/') != std::string::npos) {
        target = DirectoryOf(c_name) + "/" + target;
      }
      fd = OpenRetried(target.c_str(), flags | O_NOFOLLOW, permissions);
      if (fd < 0) error_number = errno;
    }
  }
  close(link);
  if (fd < 0) errno = error_number;
  return fd;
}

// How an open treats a symbolic link under the name.
enum class Links {
  kTrusted,  // followed when it is the running user's or the directory owner's (data files)
  kNever,    // never followed (the program's own files)
};

Error OpenFile(std::string_view name, int flags, PosixCall call, std::unique_ptr<File>* file,
               mode_t permissions = 0666, int access = O_RDWR, Links links = Links::kTrusted) {
  std::string c_name;
  if (!CName(name, &c_name)) return kPathNotFound;
  const int open_flags = flags | access | O_NOFOLLOW | O_NONBLOCK;
  int fd = OpenRetried(c_name.c_str(), open_flags, permissions);
  if (fd < 0 && errno == ELOOP && links == Links::kTrusted && (flags & O_EXCL) == 0) {
    fd = OpenTrustedLink(c_name, open_flags, permissions);
  }
  if (fd >= 0) fd = KeepRegularOnly(fd);
  if (fd < 0) {
    const int error_number = errno;
    return NameError(call, error_number, c_name);
  }
  *file = std::make_unique<PosixFile>(fd);
  return kOk;
}

// Gives `from` the name `to` when `to` does not exist, in one step where the file system can.
Error RenameNoReplace(const std::string& from, const std::string& to) {
  if (syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) ==
      0) {
    return kOk;
  }
  int error_number = errno;
  // These two say that the file system or the kernel lacks the operation; other errors are final.
  // An existing target gives EEXIST, which becomes kAccessDenied.
  if (error_number != EINVAL && error_number != ENOSYS) {
    // ENOENT does not say which name failed. Renaming "a" to "x/b" gives kPathNotFound when x is
    // missing, but kFileNotFound when x exists and "a" does not.
    const std::string& missing_side = DirectoryMissing(to) ? to : from;
    return NameError(PosixCall::kRename, error_number, missing_side);
  }
  // The file system cannot rename without replacing: a hard link never replaces either.
  if (link(from.c_str(), to.c_str()) != 0) {
    error_number = errno;
    const std::string& missing_side = DirectoryMissing(to) ? to : from;
    return NameError(PosixCall::kRename, error_number, missing_side);
  }
  // Between link and unlink the file has both names. If the old one cannot be removed, the new one
  // is taken back so that the rename can be reported as not done.
  if (unlink(from.c_str()) != 0) {
    error_number = errno;
    static_cast<void>(unlink(to.c_str()));
    return NameError(PosixCall::kRename, error_number, from);
  }
  return kOk;
}

class PosixFiles : public FileSystem {
 public:
  // Never through a link either: a link under the name is refused, not emptied.
  Error Create(std::string_view name, std::unique_ptr<File>* file) override {
    return OpenFile(name, O_CREAT | O_TRUNC, PosixCall::kCreate, file, 0666, O_RDWR,
                    Links::kNever);
  }

  Error Open(std::string_view name, std::unique_ptr<File>* file) override {
    return OpenFile(name, 0, PosixCall::kOpen, file);
  }

  Error OpenReadOnly(std::string_view name, std::unique_ptr<File>* file) override {
    // 0666 only fills the place before the access mode; without O_CREAT it has no effect.
    return OpenFile(name, 0, PosixCall::kOpen, file, 0666, O_RDONLY);
  }

  Error OpenOwn(std::string_view name, std::unique_ptr<File>* file) override {
    return OpenFile(name, 0, PosixCall::kOpen, file, 0666, O_RDWR, Links::kNever);
  }

  Error OpenOwnReadOnly(std::string_view name, std::unique_ptr<File>* file) override {
    return OpenFile(name, 0, PosixCall::kOpen, file, 0666, O_RDONLY, Links::kNever);
  }

  Error Rename(std::string_view from, std::string_view to) override {
    std::string c_from;
    std::string c_to;
    if (!CName(from, &c_from) || !CName(to, &c_to)) return kPathNotFound;
    return RenameNoReplace(c_from, c_to);
  }

  Error Stat(std::string_view name, FileInfo* info) override {
    std::string c_name;
    if (!CName(name, &c_name)) return kPathNotFound;
    struct stat status;
    // lstat describes a symbolic link itself, not the file it leads to.
    if (lstat(c_name.c_str(), &status) != 0) {
      const int error_number = errno;
      return NameError(PosixCall::kStat, error_number, c_name);
    }
    *info = InfoFrom(status);
    return kOk;
  }

  // O_EXCL with O_NOFOLLOW: an entry of the name, a dangling symbolic link included, is never
  // opened.
  Error CreateNew(std::string_view name, uint32_t permissions,
                  std::unique_ptr<File>* file) override {
    return OpenFile(name, O_CREAT | O_EXCL, PosixCall::kCreate, file,
                    static_cast<mode_t>(permissions & kPermissionMask), O_RDWR, Links::kNever);
  }

  // Names reach the kernel unchanged in this class, so the exact form and the plain one are the
  // same.
  Error RenameExact(std::string_view from, std::string_view to) override {
    return Rename(from, to);
  }

  Error RemoveExact(std::string_view name) override { return Remove(name); }

  // Removes a symbolic link, not its target. On Linux a directory fails with EISDIR, hence
  // kAccessDenied.
  Error Remove(std::string_view name) override {
    std::string c_name;
    if (!CName(name, &c_name)) return kPathNotFound;
    if (unlink(c_name.c_str()) != 0) {
      const int error_number = errno;
      return NameError(PosixCall::kRemove, error_number, c_name);
    }
    return kOk;
  }

  // An empty name means the current directory. Entries come in the order readdir gives them,
  // unsorted, and replace what *names held; after an error *names is untouched.
  Error ListDirectory(std::string_view directory, std::vector<std::string>* names) override {
    std::string c_name;
    if (!CName(directory.empty() ? std::string_view(".") : directory, &c_name)) {
      return kPathNotFound;
    }
    DIR* dir = opendir(c_name.c_str());
    if (dir == nullptr) {
      const int error_number = errno;
      return MapPosixError(PosixCall::kList, error_number);
    }
    std::vector<std::string> found;
    Error result = kOk;
    for (;;) {
      // readdir returns null both at the end and on failure, and leaves errno alone at the end.
      // Only a zero stored beforehand tells the two apart.
      errno = 0;
      const dirent* entry = readdir(dir);
      if (entry == nullptr) {
        const int error_number = errno;
        if (error_number != 0) result = MapPosixError(PosixCall::kList, error_number);
        break;
      }
      const std::string_view entry_name(entry->d_name);
      if (entry_name != "." && entry_name != "..") found.emplace_back(entry_name);
    }
    closedir(dir);
    if (result == kOk) *names = std::move(found);
    return result;
  }

  // Makes created, renamed or removed entries durable, which syncing the file itself need not do.
  Error SyncDirectory(std::string_view directory) override {
    std::string c_name;
    if (!CName(directory.empty() ? std::string_view(".") : directory, &c_name)) {
      return kPathNotFound;
    }
    const int fd = open(c_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      const int error_number = errno;
      return MapPosixError(PosixCall::kSyncDirectory, error_number);
    }
    Error result = kOk;
    while (fsync(fd) != 0) {
      const int error_number = errno;
      if (error_number == EINTR) continue;
      result = MapPosixError(PosixCall::kSyncDirectory, error_number);
      break;
    }
    // The result is ignored: nothing was written through this descriptor, and the outcome of fsync
    // is already known.
    close(fd);
    return result;
  }

  Error MarkShareable(std::string_view) override { return kOk; }
};

// Blocks past this size (512 GiB) are never granted, nor tried: some allocators end the process
// instead of failing a request that large.
constexpr size_t kLargestRequest = size_t{1} << 39;

// The probe frees its block before answering, so a yes reserves nothing and describes only that
// moment.
class PosixMemory : public MemorySource {
 public:
  bool CanObtain(size_t bytes) override {
    if (bytes > kLargestRequest) return false;
    // Called through volatile pointers, so the compiler cannot drop the pair as unused.
    void* (*volatile allocate)(size_t) = std::malloc;
    void (*volatile release)(void*) = std::free;
    // malloc(0) may return null, which would look like a lack of memory, so one byte is asked for
    // instead.
    void* block = allocate(bytes == 0 ? 1 : bytes);
    if (block == nullptr) return false;
    release(block);
    return true;
  }

  // Tries 2147483647, then 1073741823, and so on by halves, at most 31 probes. The answer is the
  // first size granted, not an exact maximum.
  int64_t LargestBlock() override {
    for (int64_t size = INT32_MAX; size > 0; size /= 2) {
      if (CanObtain(static_cast<size_t>(size))) return size;
    }
    return 0;
  }
};

class PosixClock : public Clock {
 public:
  // Counts from an unspecified start, so only differences mean anything, and setting the wall
  // clock does not disturb them. 3 s and 250900000 ns give 3250.
  uint64_t NowMs() override {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  }

  void SleepMs(uint32_t ms) override {
    timespec remaining;
    // Split because tv_nsec must stay below one second: 2500 ms becomes 2 s and 500000000 ns.
    remaining.tv_sec = static_cast<time_t>(ms / 1000u);
    remaining.tv_nsec = static_cast<long>(ms % 1000u) * 1000000L;
    // An interrupted nanosleep stores the time left in its second argument, so the next round
    // sleeps only the rest.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
  }
};

}  // namespace

FileSystem& PosixFileSystem() {
  static PosixFiles files;
  return files;
}

Env& PosixEnv() {
  // The statics are built in this order at the first call, so env, which points to the other
  // three, is built last and destroyed first.
  static DosNameFileSystem files(&PosixFileSystem());
  static PosixMemory memory;
  static PosixClock clock;
  static Env env{&files, &memory, &clock};
  return env;
}

}  // namespace memopack::platform
