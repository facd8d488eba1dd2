// The one error type of the program: every room returns a StatusCode, from the file layer up to
// the packer application.
//
// Every operation returns a StatusCode and none of them throws or ends the program. The table
// and memo operations also leave their code in LastStatus (io/status.h) before they return;
// FindField, the locking operations and the file layer do not touch it, their caller decides
// what to store.
//
// Every operation that returns a code is [[nodiscard]] (the enum is): a code dropped on purpose
// is written static_cast<void>(Operation(...)), the one spelling for it, with a comment saying
// why when it is not plain.
//
// Numbering:
//   0         success
//   1..499    an error number of the file layer, passed on unchanged (see the platform numbers)
//   501..553  the libraries' own codes
//   -1        LockTable only: the table is not open for shared use, no lock was taken
//
// | Code | Name                  | When, and who produces it
// |------|-----------------------|---------------------------------------------------------------
// |    0 | kOk                   | success
// |   -1 | kNotShared            | LockTable: table opened in OpenMode 0; not a failure for it
// |    2 | kFileNotFound         | open, rename or delete of a missing file
// |    3 | kPathNotFound         | the directory part of a name is missing or not a directory
// |    4 | kTooManyOpenFiles     | the process or system is out of file descriptors
// |    5 | kAccessDenied         | read-only or locked-out file; a rename whose new name is taken
// |   31 | kGeneralFailure       | an operating-system error with no closer DOS number (fallback)
// |   33 | kLockViolation        | another open holds an overlapping byte range
// |  100 | kShortRead            | a read delivered fewer bytes than asked (end of file)
// |  101 | kShortWrite           | a write stored fewer bytes than asked (disk full, I/O error)
// |  103 | kFileNotOpen          | a call on a file that is not open (misuse of a handle)
// |  501 | kNotDbase3            | OpenTable: version byte AND 0x7F is not 3
// |  502 | kRecordOutOfRange     | ReadRecord, WriteRecord: record number outside the range
// |  506 | kTableNotOpen         | table operations on a handle whose State is not 505
// |  514 | kOutOfMemory          | no memory for a handle or work buffer; ReadMemo: MaxMemoBytes < 3
// |  515 | kNotFound             | FindField/GetField/PutField: no such field; ReadMemo: bad block text
// |  519 | kMemoOpening          | ReadMemo, AppendMemo: the memo handle never finished opening
// |  526 | kRemoveOutOfRange     | RemoveRecord: record number outside 1..RecordCount
// |  540 | kLockRefused          | lock/unlock refused; a test found the range held by another
// |  541 | kAlreadyLocked        | LockTable: lock asked for while this handle holds it
// |  544 | kHolderTest           | LockTable: test, or an unknown kind, while this handle holds it
// |  545 | kNotLocked            | LockTable: unlock asked for while this handle holds nothing
// |  546 | kRangeFree            | LockTable test: range not held by another (normal answer)
// |  547 | kBadLockKind          | LockTable: a lock kind other than 0..3
// |  548 | kMalformedTable       | OpenTable: fields past the record length, lengths above 32767,
// |      |                       | descriptors running past the header length, a negative
// |      |                       | record count; the pass: a
// |      |                       | memo table whose MEMOFLD is narrower than a block number
// |  549 | kBeyondDirectory      | OpenTable: more than 127 fields, or the chosen hash kind needs
// |      |                       | more than 40 overflow entries
// |  550 | kUnplaceableRecord    | the pass: a record read whose flag is neither blank nor "*"
// |  551 | kUndoNotWritten       | the pass: the undo record could not be written; nothing changed
// |  552 | kRecoveryRefused      | start-up: an interrupted run cannot be undone safely
// |  553 | kMemoFileFull         | appending would carry NextBlock past 2147483647
//
// The handle states 505 (open) and 519 (opening) share the number range but are never returned,
// except that a memo handle found in state 519 gives kMemoOpening.
#ifndef MEMOPACK_PLATFORM_STATUS_H_
#define MEMOPACK_PLATFORM_STATUS_H_

#include <cstdint>
#include <iosfwd>
#include <string>

namespace memopack {

enum class [[nodiscard]] StatusCode : int16_t {
  kOk = 0,
  kNotShared = -1,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kGeneralFailure = 31,
  kLockViolation = 33,
  kShortRead = 100,
  kShortWrite = 101,
  kFileNotOpen = 103,
  kNotDbase3 = 501,
  kRecordOutOfRange = 502,
  kTableNotOpen = 506,
  kOutOfMemory = 514,
  kNotFound = 515,
  kMemoOpening = 519,
  kRemoveOutOfRange = 526,
  kLockRefused = 540,
  kAlreadyLocked = 541,
  kHolderTest = 544,
  kNotLocked = 545,
  kRangeFree = 546,
  kBadLockKind = 547,
  kMalformedTable = 548,
  kBeyondDirectory = 549,
  kUnplaceableRecord = 550,
  kUndoNotWritten = 551,
  kRecoveryRefused = 552,
  kMemoFileFull = 553,
};

constexpr int16_t CodeNumber(StatusCode code) { return static_cast<int16_t>(code); }

constexpr bool Failed(StatusCode code) { return code != StatusCode::kOk; }

// "kShortRead (100)" for a known code, "code 77" for a passed-on number without a name.
std::string StatusName(StatusCode code);

// Lets GoogleTest show a code by name.
void PrintTo(StatusCode code, std::ostream* os);

}  // namespace memopack

#endif  // MEMOPACK_PLATFORM_STATUS_H_
