// File routines of the undo journal and the recovery, over platform::CurrentEnv(). Every routine
// answers 0 or the file layer's error number; none of them touches LastStatus.
#ifndef MEMOPACK_JOURNAL_UNDO_FILES_H_
#define MEMOPACK_JOURNAL_UNDO_FILES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "io/transfer.h"
#include "journal/undo_format.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/file_info.h"

namespace memopack::undo {

// The data directory: the current directory.
inline constexpr std::string_view kDataDirectory = ".";

// The positioned transfers of the file layer (platform/file.h): all n bytes, or an error.
using io::ReadAt;
using io::WriteAt;

// Closes and releases the file; 0 when none is held.
[[nodiscard]] platform::Error CloseFile(std::unique_ptr<platform::File>& file);

// Deletes the file of exactly that name; a file that is not there counts as deleted.
[[nodiscard]] platform::Error RemoveIfPresent(std::string_view name);

// Deletes the file under exactly this name only when it is the file of that identity: 0 when
// it was deleted or nothing stands there; 0 with *kept when another file stands there (it is
// left alone), or the error of the look-up or the delete. An unknown identity (a journal of the
// first version, which recorded none) stands for the program's own work file: it is deleted
// when it is a regular file, as a stale work file is before a run.
[[nodiscard]] platform::Error RemoveOwnFile(std::string_view name,
                                            const platform::FileIdentity& identity, bool* kept);

// The identity of the file that stands under exactly this name: kFileNotFound when none does.
[[nodiscard]] platform::Error IdentityOf(std::string_view name, platform::FileIdentity* identity);

// Flushes the data directory's entries.
[[nodiscard]] platform::Error SyncDataDirectory();

// The work buffer for streaming table bytes, granted by the memory source before it is had:
// kLargeSize when it can be had (few, large transfers), else kSize.
class ChunkBuffer {
 public:
  static constexpr size_t kLargeSize = 1024 * 1024;
  static constexpr size_t kSize = 64 * 1024;  // the least the journal works with

  // False, and no buffer, when the memory source refuses even kSize.
  [[nodiscard]] bool Obtain();

  uint8_t* data() { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

// Sees each piece of bytes a copy moves: its offset in the source and the bytes.
using PieceSeen = std::function<void(int64_t from_offset, const uint8_t* bytes, size_t n)>;

// Asked between the pieces of a long copy: true ends it there.
using StopAsked = std::function<bool()>;

// Told after each piece the journal's draft copies: the bytes copied so far and the bytes the
// whole draft copies (both tables' images), so that whoever waits can be shown how far it is.
using CopyProgress = std::function<void(int64_t copied, int64_t total)>;

// Copies n bytes from one file to another through the buffer; *crc, a CRC-32C, is extended by
// them (start it at 0). `seen`, when set, sees every piece after it was read. `stop`, when set,
// is asked before every piece: once it answers true the copy ends there with kGeneralFailure,
// having written only the pieces before.
[[nodiscard]] platform::Error CopyBytes(platform::File& from, int64_t from_offset,
                                        platform::File& to, int64_t to_offset, int64_t n,
                                        ChunkBuffer& buffer, uint32_t* crc,
                                        const PieceSeen& seen = nullptr,
                                        const StopAsked& stop = nullptr);

// Extends *crc by the CRC-32C of n bytes of a file, read through the buffer.
[[nodiscard]] platform::Error CrcOfBytes(platform::File& file, int64_t offset, int64_t n,
                                         ChunkBuffer& buffer, uint32_t* crc);

// The memo file's size and the checksums of its first and last kFingerprintBlock bytes.
[[nodiscard]] platform::Error FingerprintMemoFile(std::string_view name, MemoEntry* entry);

// Whether `entry` is one of the names an older backup is moved aside to: the backup name's stem
// followed by ".B00" .. ".B99", in any spelling.
bool IsAsideName(std::string_view backup, std::string_view entry);

// A snapshot of the names in the data directory.
class DirectoryListing {
 public:
  [[nodiscard]] platform::Error Read();

  // Whether a file of that name exists in any mix of capitals and small letters, as the file
  // layer finds names.
  bool Has(std::string_view name) const;

  // Whether a file of exactly that name exists.
  bool HasExact(std::string_view name) const;

  // The one entry equal to the name ignoring case, or the name itself when there is none or
  // there are several.
  std::string SpellingOf(std::string_view name) const;

  const std::vector<std::string>& Names() const { return names_; }

 private:
  std::vector<std::string> names_;
};

}  // namespace memopack::undo

#endif  // MEMOPACK_JOURNAL_UNDO_FILES_H_
