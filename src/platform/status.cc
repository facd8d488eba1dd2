/*
 * Turns a status code into readable text. StatusName asks KnownName for the enumerator's spelling
 * and puts the number beside it; PrintTo sends the same text to a stream. Nothing is kept between
 * calls.
 */
#include "platform/status.h"

#include <ostream>

namespace memopack {

namespace {

const char* KnownName(StatusCode code) {
  switch (code) {
    case StatusCode::kOk: return "kOk";
    case StatusCode::kNotShared: return "kNotShared";
    case StatusCode::kFileNotFound: return "kFileNotFound";
    case StatusCode::kPathNotFound: return "kPathNotFound";
    case StatusCode::kTooManyOpenFiles: return "kTooManyOpenFiles";
    case StatusCode::kAccessDenied: return "kAccessDenied";
    case StatusCode::kGeneralFailure: return "kGeneralFailure";
    case StatusCode::kLockViolation: return "kLockViolation";
    case StatusCode::kShortRead: return "kShortRead";
    case StatusCode::kShortWrite: return "kShortWrite";
    case StatusCode::kFileNotOpen: return "kFileNotOpen";
    case StatusCode::kNotDbase3: return "kNotDbase3";
    case StatusCode::kRecordOutOfRange: return "kRecordOutOfRange";
    case StatusCode::kTableNotOpen: return "kTableNotOpen";
    case StatusCode::kOutOfMemory: return "kOutOfMemory";
    case StatusCode::kNotFound: return "kNotFound";
    case StatusCode::kMemoOpening: return "kMemoOpening";
    case StatusCode::kRemoveOutOfRange: return "kRemoveOutOfRange";
    case StatusCode::kLockRefused: return "kLockRefused";
    case StatusCode::kAlreadyLocked: return "kAlreadyLocked";
    case StatusCode::kHolderTest: return "kHolderTest";
    case StatusCode::kNotLocked: return "kNotLocked";
    case StatusCode::kRangeFree: return "kRangeFree";
    case StatusCode::kBadLockKind: return "kBadLockKind";
    case StatusCode::kMalformedTable: return "kMalformedTable";
    case StatusCode::kBeyondDirectory: return "kBeyondDirectory";
    case StatusCode::kUnplaceableRecord: return "kUnplaceableRecord";
    case StatusCode::kUndoNotWritten: return "kUndoNotWritten";
    case StatusCode::kRecoveryRefused: return "kRecoveryRefused";
    case StatusCode::kMemoFileFull: return "kMemoFileFull";
  }
  // Reached by a passed-on number without an enumerator, such as 32; the enum's fixed int16_t base
  // makes such a value legal. Leaving out a default case lets compilers warn when a new enumerator
  // is not listed here.
  return nullptr;
}

}  // namespace

std::string StatusName(StatusCode code) {
  const int number = CodeNumber(code);
  // Null must be caught before the std::string is built from it. Code 5 gives "kAccessDenied (5)",
  // 32 gives "code 32".
  if (const char* name = KnownName(code)) {
    return std::string(name) + " (" + std::to_string(number) + ")";
  }
  return "code " + std::to_string(number);
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StatusCode.
void PrintTo(StatusCode code, std::ostream* os) { *os << StatusName(code); }

}  // namespace memopack
