/*
 * Feeds pairs of call kind and errno to MapPosixError and compares the answers with a table of
 * expected error codes, then sweeps a range of numbers to see that no failure is ever turned into
 * kOk. The kind of call matters as much as the errno: EMFILE is kTooManyOpenFiles for an open but
 * kGeneralFailure for a write. Both tests are pure calls with no files involved, so the rows can
 * stand in any order.
 */
#include "platform/posix_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace memopack::platform {
namespace {

// One row: the three arguments of MapPosixError and its answer. directory_missing is set only in
// ENOENT rows, where it tells a missing file from a missing directory: an open gives kFileNotFound
// without it and kPathNotFound with it. A read ignores it and gives kGeneralFailure.
struct Case {
  PosixCall call;
  int error_number;
  bool directory_missing;
  Error expected;
};

constexpr int kUnlisted = EXDEV;  // an errno the table does not name

// Several errnos appear under more than one call on purpose, to pin where the answers part. ENOSPC
// is kShortWrite for a write but kGeneralFailure for a create or a rename; EIO is kShortWrite for
// a write or a directory sync but kGeneralFailure for an open, a read or a listing.
constexpr Case kCases[] = {
    // Opens and creates.
    {PosixCall::kOpen, ENOENT, false, kFileNotFound},
    {PosixCall::kOpen, ENOENT, true, kPathNotFound},
    {PosixCall::kCreate, ENOENT, true, kPathNotFound},
    {PosixCall::kOpen, ENOTDIR, false, kPathNotFound},
    {PosixCall::kOpen, ENAMETOOLONG, false, kPathNotFound},
    {PosixCall::kOpen, ELOOP, false, kPathNotFound},
    {PosixCall::kOpen, EMFILE, false, kTooManyOpenFiles},
    {PosixCall::kCreate, ENFILE, false, kTooManyOpenFiles},
    {PosixCall::kOpen, EACCES, false, kAccessDenied},
    {PosixCall::kOpen, EPERM, false, kAccessDenied},
    {PosixCall::kCreate, EROFS, false, kAccessDenied},
    {PosixCall::kCreate, EEXIST, false, kAccessDenied},
    {PosixCall::kOpen, EISDIR, false, kAccessDenied},
    {PosixCall::kOpen, EBUSY, false, kAccessDenied},
    {PosixCall::kOpen, ETXTBSY, false, kAccessDenied},
    {PosixCall::kOpen, EBADF, false, kFileNotOpen},
    {PosixCall::kOpen, EIO, false, kGeneralFailure},
    {PosixCall::kCreate, ENOSPC, false, kGeneralFailure},
    {PosixCall::kOpen, kUnlisted, false, kGeneralFailure},
    // Reads and sizes.
    {PosixCall::kRead, EIO, false, kGeneralFailure},
    {PosixCall::kRead, EBADF, false, kFileNotOpen},
    {PosixCall::kRead, EISDIR, false, kAccessDenied},
    {PosixCall::kRead, ENOENT, true, kGeneralFailure},
    {PosixCall::kSize, EBADF, false, kFileNotOpen},
    {PosixCall::kSize, EOVERFLOW, false, kGeneralFailure},
    // Calls that store data.
    {PosixCall::kWrite, ENOSPC, false, kShortWrite},
    {PosixCall::kWrite, EDQUOT, false, kShortWrite},
    {PosixCall::kWrite, EIO, false, kShortWrite},
    {PosixCall::kWrite, EFBIG, false, kShortWrite},
    {PosixCall::kWrite, EBADF, false, kFileNotOpen},
    {PosixCall::kWrite, EPERM, false, kAccessDenied},
    {PosixCall::kWrite, EINVAL, false, kGeneralFailure},
    {PosixCall::kWrite, EMFILE, false, kGeneralFailure},
    // Locks: the same EACCES that means "access denied" elsewhere.
    {PosixCall::kLock, EACCES, false, kLockViolation},
    {PosixCall::kLock, EAGAIN, false, kLockViolation},
    {PosixCall::kLock, EBADF, false, kFileNotOpen},
    {PosixCall::kLock, ENOLCK, false, kGeneralFailure},
    {PosixCall::kLock, EINVAL, false, kGeneralFailure},
    {PosixCall::kLock, EPERM, false, kGeneralFailure},
    {PosixCall::kOpen, EAGAIN, false, kGeneralFailure},
    // Renames and removes.
    {PosixCall::kRename, ENOENT, false, kFileNotFound},
    {PosixCall::kRename, ENOENT, true, kPathNotFound},
    {PosixCall::kRename, EEXIST, false, kAccessDenied},
    {PosixCall::kRename, ENOTEMPTY, false, kAccessDenied},
    {PosixCall::kRename, EXDEV, false, kGeneralFailure},
    {PosixCall::kRename, ENOSPC, false, kGeneralFailure},
    {PosixCall::kRemove, ENOENT, false, kFileNotFound},
    {PosixCall::kRemove, ENOENT, true, kPathNotFound},
    {PosixCall::kRemove, EISDIR, false, kAccessDenied},
    {PosixCall::kRemove, ENOTDIR, false, kPathNotFound},
    // Directories named by the caller: a missing one is a missing path.
    {PosixCall::kList, ENOENT, false, kPathNotFound},
    {PosixCall::kList, ENOTDIR, false, kPathNotFound},
    {PosixCall::kList, EMFILE, false, kTooManyOpenFiles},
    {PosixCall::kList, EIO, false, kGeneralFailure},
    {PosixCall::kSyncDirectory, ENOENT, false, kPathNotFound},
    {PosixCall::kSyncDirectory, EIO, false, kShortWrite},
};

TEST(MapPosixError, MapsEachErrnoByKindOfCall) {
  for (const Case& c : kCases) {
    // The rows have no names, so a failure is identified by the numeric value of the call and the
    // errno.
    SCOPED_TRACE("call " + std::to_string(static_cast<int>(c.call)) + ", errno " +
                 std::to_string(c.error_number) + (c.directory_missing ? ", no directory" : ""));
    EXPECT_EQ(c.expected, MapPosixError(c.call, c.error_number, c.directory_missing));
  }
}

// The list of calls is written out by hand, so a new PosixCall value is swept only once it is
// added here.
TEST(MapPosixError, NeverAnswersSuccess) {
  for (PosixCall call : {PosixCall::kOpen, PosixCall::kCreate, PosixCall::kRead, PosixCall::kWrite,
                         PosixCall::kSize, PosixCall::kLock, PosixCall::kRename,
                         PosixCall::kRemove, PosixCall::kList, PosixCall::kSyncDirectory}) {
    // Starts at 0, which is no error at all: even a failure reported with errno 0 must not look
    // like success. The range also takes in numbers that name no errno.
    for (int error_number = 0; error_number < 200; ++error_number) {
      SCOPED_TRACE("call " + std::to_string(static_cast<int>(call)) + ", errno " +
                   std::to_string(error_number));
      EXPECT_NE(kOk, MapPosixError(call, error_number));
    }
  }
}

}  // namespace
}  // namespace memopack::platform
