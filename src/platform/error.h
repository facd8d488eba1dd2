// DOS-style error numbers that the file layer hands back. 0 is success; every failure is one of
// these numbers, never 0. The libraries pass them on unchanged as status codes.
#ifndef MEMOPACK_PLATFORM_ERROR_H_
#define MEMOPACK_PLATFORM_ERROR_H_

#include <cstdint>

namespace memopack::platform {

using Error = int16_t;

inline constexpr Error kOk = 0;
inline constexpr Error kFileNotFound = 2;
inline constexpr Error kPathNotFound = 3;
inline constexpr Error kTooManyOpenFiles = 4;
inline constexpr Error kAccessDenied = 5;
inline constexpr Error kGeneralFailure = 31;  // fallback for an errno with no closer number
inline constexpr Error kLockViolation = 33;
inline constexpr Error kShortRead = 100;
inline constexpr Error kShortWrite = 101;
inline constexpr Error kFileNotOpen = 103;

}  // namespace memopack::platform

#endif  // MEMOPACK_PLATFORM_ERROR_H_
