/*
 * Maps an errno to an Error through tests whose order matters: a bad descriptor first, then lock
 * calls, then errnos that do not depend on a name, and last those that do.
 */
#include "platform/posix_errors.h"

#include <cerrno>

namespace memopack::platform {

namespace {

bool NameCall(PosixCall call) {
  switch (call) {
    case PosixCall::kOpen:
    case PosixCall::kCreate:
    case PosixCall::kRename:
    case PosixCall::kRemove:
    case PosixCall::kStat:
    case PosixCall::kList:
    case PosixCall::kSyncDirectory:
      return true;
    default:
      return false;
  }
}

bool Storing(PosixCall call) {
  return call == PosixCall::kWrite || call == PosixCall::kSyncDirectory;
}

}  // namespace

Error MapPosixError(PosixCall call, int error_number, bool directory_missing) {
  if (error_number == EBADF) return kFileNotOpen;
  // Handled before the switch, which would turn a lock's EACCES into kAccessDenied.
  if (call == PosixCall::kLock) {
    // EWOULDBLOCK is EAGAIN on this platform.
    return (error_number == EACCES || error_number == EAGAIN) ? kLockViolation : kGeneralFailure;
  }
  switch (error_number) {
    case EACCES:
    case EPERM:
    case EROFS:
    case EEXIST:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
    case ENOTEMPTY:
      return kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO:
      // A full disk (ENOSPC) gives kShortWrite after a write, but kGeneralFailure after a create.
      return Storing(call) ? kShortWrite : kGeneralFailure;
    default:
      break;
  }
  // Past this point the errnos speak of names, so ENOENT after a read ends here as
  // kGeneralFailure.
  if (!NameCall(call)) return kGeneralFailure;
  switch (error_number) {
    case ENOENT: {
      const bool names_directory = call == PosixCall::kList || call == PosixCall::kSyncDirectory;
      return (directory_missing || names_directory) ? kPathNotFound : kFileNotFound;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    default:
      return kGeneralFailure;
  }
}

}  // namespace memopack::platform
