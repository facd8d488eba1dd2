#include "journal/undo_files.h"

#include <algorithm>
#include <array>

#include "journal/undo_coding.h"
#include "platform/dos_names.h"
#include "platform/env.h"

namespace memopack::undo {

using platform::Error;
using platform::kOk;

namespace {

platform::FileSystem& Files() { return *platform::CurrentEnv().files; }

// Splits 150 KiB into 64, 64 and 22 with a 64 KiB buffer. An empty buffer would give 0, and the
// loops in CopyBytes and CrcOfBytes would not end.
size_t ChunkOf(int64_t remaining, const ChunkBuffer& buffer) {
  return static_cast<size_t>(std::min<int64_t>(remaining, static_cast<int64_t>(buffer.size())));
}

}  // namespace

Error CloseFile(std::unique_ptr<platform::File>& file) {
  if (!file) return kOk;
  // The file is released even when Close fails, so the error is reported once and a second call
  // answers kOk.
  const Error error = file->Close();
  file.reset();
  return error;
}

Error RemoveIfPresent(std::string_view name) {
  const Error error = Files().RemoveExact(name);
  return error == platform::kFileNotFound ? kOk : error;
}

Error IdentityOf(std::string_view name, platform::FileIdentity* identity) {
  platform::FileInfo info;
  if (const Error e = Files().Stat(name, &info); e != kOk) return e;
  *identity = info.identity;
  return kOk;
}

Error RemoveOwnFile(std::string_view name, const platform::FileIdentity& identity, bool* kept) {
  *kept = false;
  platform::FileInfo info;
  const Error looked = Files().Stat(name, &info);
  if (looked == platform::kFileNotFound) return kOk;
  if (looked != kOk) return looked;
  const bool ours = identity.Known() ? info.identity == identity
                                     : info.kind == platform::FileKind::kRegular;
  if (!ours) {
    *kept = true;
    return kOk;
  }
  const Error removed = Files().RemoveExact(name);
  return removed == platform::kFileNotFound ? kOk : removed;
}

Error SyncDataDirectory() { return Files().SyncDirectory(kDataDirectory); }

bool ChunkBuffer::Obtain() {
  // Largest first. The memory source is asked before resize allocates, and a refusal of both sizes
  // leaves the buffer as it was.
  for (const size_t size : {kLargeSize, kSize}) {
    if (!platform::CurrentEnv().memory->CanObtain(size)) continue;
    bytes_.resize(size);
    return true;
  }
  return false;
}

Error CopyBytes(platform::File& from, int64_t from_offset, platform::File& to, int64_t to_offset,
                int64_t n, ChunkBuffer& buffer, uint32_t* crc, const PieceSeen& seen,
                const StopAsked& stop) {
  uint32_t sum = *crc;
  for (int64_t done = 0; done < n;) {
    if (stop && stop()) return platform::kGeneralFailure;
    const size_t chunk = ChunkOf(n - done, buffer);
    if (const Error e = ReadAt(from, from_offset + done, buffer.data(), chunk); e != kOk) return e;
    if (seen) seen(from_offset + done, buffer.data(), chunk);
    if (const Error e = WriteAt(to, to_offset + done, buffer.data(), chunk); e != kOk) return e;
    to.StartWriteback(to_offset + done, static_cast<int64_t>(chunk));
    sum = Crc32Extend(sum, buffer.data(), chunk);
    done += static_cast<int64_t>(chunk);
  }
  *crc = sum;
  return kOk;
}

Error CrcOfBytes(platform::File& file, int64_t offset, int64_t n, ChunkBuffer& buffer,
                 uint32_t* crc) {
  uint32_t sum = *crc;
  for (int64_t done = 0; done < n;) {
    const size_t chunk = ChunkOf(n - done, buffer);
    if (const Error e = ReadAt(file, offset + done, buffer.data(), chunk); e != kOk) return e;
    sum = Crc32Extend(sum, buffer.data(), chunk);
    done += static_cast<int64_t>(chunk);
  }
  *crc = sum;
  return kOk;
}

Error FingerprintMemoFile(std::string_view name, MemoEntry* entry) {
  std::unique_ptr<platform::File> file;
  if (const Error error = Files().Open(name, &file); error != kOk) return error;
  std::array<uint8_t, kFingerprintBlock> block{};
  MemoEntry found;
  Error error = file->Size(&found.size);
  // A file shorter than the block is covered whole by both reads, so first_crc equals last_crc;
  // below twice the block the two reads overlap.
  const size_t edge = static_cast<size_t>(std::min<int64_t>(found.size, kFingerprintBlock));
  if (error == kOk) error = ReadAt(*file, 0, block.data(), edge);
  if (error == kOk) {
    found.first_crc = Crc32Extend(0, block.data(), edge);
    error = ReadAt(*file, found.size - static_cast<int64_t>(edge), block.data(), edge);
  }
  if (error == kOk) found.last_crc = Crc32Extend(0, block.data(), edge);
  // Reached after a failed read too, so the file is closed either way; an earlier error wins over
  // that of the close.
  const Error closed = CloseFile(file);
  if (error == kOk) error = closed;
  if (error == kOk) *entry = found;
  return error;
}

bool IsAsideName(std::string_view backup, std::string_view entry) {
  const std::string_view stem = backup.substr(0, backup.find('.'));
  if (entry.size() != stem.size() + 4 || !platform::SameNameIgnoringCase(entry.substr(0, stem.size()), stem)) {
    return false;
  }
  const std::string_view extension = entry.substr(stem.size());
  return extension[0] == '.' && (extension[1] == 'B' || extension[1] == 'b') &&
         extension[2] >= '0' && extension[2] <= '9' && extension[3] >= '0' && extension[3] <= '9';
}

Error DirectoryListing::Read() { return Files().ListDirectory(kDataDirectory, &names_); }

bool DirectoryListing::Has(std::string_view name) const {
  return std::any_of(names_.begin(), names_.end(), [&](const std::string& n) {
    return platform::SameNameIgnoringCase(n, name);
  });
}

bool DirectoryListing::HasExact(std::string_view name) const {
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

std::string DirectoryListing::SpellingOf(std::string_view name) const {
  std::string found;
  int count = 0;
  // Goes on after the first match, because a second one, such as Q5MEMO.BAK beside q5memo.bak,
  // leaves the spelling open and the name asked for is returned instead.
  for (const std::string& n : names_) {
    if (!platform::SameNameIgnoringCase(n, name)) continue;
    found = n;
    ++count;
  }
  return count == 1 ? found : std::string(name);
}

}  // namespace memopack::undo
