// The file layer's error numbers are status codes (platform/status.h): 0 is success, every
// failure one of the DOS-style numbers below, never 0. The libraries pass them on unchanged.
#ifndef MEMOPACK_PLATFORM_ERROR_H_
#define MEMOPACK_PLATFORM_ERROR_H_

#include "platform/status.h"

namespace memopack::platform {

using Error = StatusCode;

inline constexpr Error kOk = StatusCode::kOk;
inline constexpr Error kFileNotFound = StatusCode::kFileNotFound;
inline constexpr Error kPathNotFound = StatusCode::kPathNotFound;
inline constexpr Error kTooManyOpenFiles = StatusCode::kTooManyOpenFiles;
inline constexpr Error kAccessDenied = StatusCode::kAccessDenied;
inline constexpr Error kGeneralFailure = StatusCode::kGeneralFailure;  // an errno with no closer
inline constexpr Error kLockViolation = StatusCode::kLockViolation;
inline constexpr Error kShortRead = StatusCode::kShortRead;
inline constexpr Error kShortWrite = StatusCode::kShortWrite;
inline constexpr Error kFileNotOpen = StatusCode::kFileNotOpen;

}  // namespace memopack::platform

#endif  // MEMOPACK_PLATFORM_ERROR_H_
