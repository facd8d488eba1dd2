#include "memo/memo_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lock/lock.h"
#include "memo/memo_format.h"
#include "memo/memo_io.h"
#include "platform/env.h"
#include "platform/coding.h"

namespace memopack {

namespace {

bool CanObtain(size_t bytes) { return platform::CurrentEnv().memory->CanObtain(bytes); }

// Undoes a handle that did not finish opening: closes its file if any, releases it.
StatusCode AbandonOpen(std::unique_ptr<MemoHandle>& handle, StatusCode code) {
  // The close's result is dropped so that the caller gets the code that stopped the opening.
  if (handle->MemoFile != nullptr) static_cast<void>(handle->MemoFile->Close());
  handle->State = kStateClosed;
  handle.reset();
  return SetLast(code);
}

}  // namespace

namespace memo_internal {

StatusCode CheckRead(const MemoHandle& handle, std::string_view block_text, int32_t* block) {
  // Passing this test also guarantees that MaxMemoBytes is positive when ReadMemo casts it to
  // size_t.
  if (MaxMemoBytes < kMinMemoBytes) return StatusCode::kOutOfMemory;
  if (handle.State == kStateOpening) return StatusCode::kMemoOpening;
  // A negative number may already sit in *block when it is refused here, so callers use it only on
  // kOk.
  if (!ParseBlockText(block_text, *block) || *block < 0) return StatusCode::kNotFound;
  return StatusCode::kOk;
}

StatusCode CheckCopy(const MemoHandle& source, const MemoHandle& target,
                     std::string_view block_text, int32_t* block) {
  if (source.State == kStateOpening || target.State == kStateOpening) {
    return StatusCode::kMemoOpening;
  }
  if (!ParseBlockText(block_text, *block) || *block < 0) return StatusCode::kNotFound;
  if (!CanObtain(kCopyChunkBytes)) return StatusCode::kOutOfMemory;
  return StatusCode::kOk;
}

bool TextEnds(const uint8_t* bytes, size_t n, size_t* length) {
  const void* sub = std::memchr(bytes, kMemoTerminator, n);
  // The search for 0x00 covers only the bytes before the first 0x1A, so the earlier of the two
  // wins: with 0x1A at 5 and 0x00 at 3 the length is 3; with the 0x00 at 7 it is 5.
  const size_t limit =
      sub != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(sub) - bytes) : n;
  const void* zero = std::memchr(bytes, 0x00, limit);
  *length = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes)
                            : limit;
  return *length < n;
}

int EndMarkLength(uint8_t stop, bool has_next, uint8_t next) {
  return stop == kMemoTerminator && has_next && next == kMemoTerminator ? kPairMarkBytes : 1;
}

MemoHeader EncodeHeader(int32_t next_block) {
  MemoHeader header{};
  EncodeFixed32(header.data() + kNextBlockOffset, static_cast<uint32_t>(next_block));
  return header;
}

bool AdvancedNextBlock(int32_t next_block, int64_t bytes_written, int32_t& advanced) {
  // Summed in 64 bits so that the limit is tested before narrowing. From block 1, 511 bytes lead
  // to 1 + 0 + 1 = 2, but 512 bytes lead to 1 + 1 + 1 = 3: a memo that exactly fills its block is
  // followed by an unused one.
  const int64_t next = int64_t{next_block} + bytes_written / kMemoBlockSize + 1;
  if (next > kLastBlock) return false;
  advanced = static_cast<int32_t>(next);
  return true;
}

}  // namespace memo_internal

StatusCode CreateMemoFile(std::string_view file_name) {
  std::unique_ptr<platform::File> file;
  if (const platform::Error created = platform::CurrentEnv().files->Create(file_name, &file);
      created != platform::kOk) {
    return SetLast(created);
  }
  StatusCode result = StatusCode::kOutOfMemory;
  if (CanObtain(kNewMemoFileSize)) {
    std::vector<uint8_t> image(kNewMemoFileSize, 0);
    EncodeFixed32(image.data() + kNextBlockOffset, 1u);
    image[kMemoBlockSize] = kMemoTerminator;
    size_t done = 0;
    result = file->Write(image.data(), image.size(), &done);
  }
  static_cast<void>(file->Close());
  return SetLast(result);
}

namespace {

StatusCode OpenMemoFileAs(std::string_view file_name, int16_t open_mode, bool own,
                          std::unique_ptr<MemoHandle>& handle) {
  if (!CanObtain(sizeof(MemoHandle))) return SetLast(StatusCode::kOutOfMemory);
  handle = std::make_unique<MemoHandle>();
  handle->State = kStateOpening;

  MarkShareableFor(file_name, open_mode);
  platform::FileSystem& files = *platform::CurrentEnv().files;
  if (const platform::Error opened = own ? files.OpenOwn(file_name, &handle->MemoFile)
                                         : files.Open(file_name, &handle->MemoFile);
      opened != platform::kOk) {
    handle->MemoFile.reset();
    return AbandonOpen(handle, opened);
  }
  if (!CanObtain(kMemoHeaderSize)) return AbandonOpen(handle, StatusCode::kOutOfMemory);

  std::array<uint8_t, kMemoHeaderSize> header{};
  size_t done = 0;
  const StatusCode read = handle->MemoFile->Read(header.data(), header.size(), &done);
  if (Failed(read)) return AbandonOpen(handle, read);
  handle->State = kStateOpen;
  handle->NextBlock = static_cast<int32_t>(DecodeFixed32(header.data() + kNextBlockOffset));
  handle->ShareMode = ShareModeFor(open_mode);
  handle->LockFlags = 0;
  return SetLast(StatusCode::kOk);
}

}  // namespace

StatusCode OpenMemoFile(std::string_view file_name, int16_t open_mode,
                        std::unique_ptr<MemoHandle>& handle) {
  return OpenMemoFileAs(file_name, open_mode, false, handle);
}

StatusCode OpenOwnMemoFile(std::string_view file_name, int16_t open_mode,
                           std::unique_ptr<MemoHandle>& handle) {
  return OpenMemoFileAs(file_name, open_mode, true, handle);
}

StatusCode CloseMemoFile(std::unique_ptr<MemoHandle>& handle) {
  if (handle == nullptr || handle->MemoFile == nullptr) {
    handle.reset();
    return SetLast(StatusCode::kFileNotOpen);
  }
  const StatusCode closed = handle->MemoFile->Close();
  handle->State = kStateClosed;
  handle.reset();
  return SetLast(closed);
}

StatusCode ReadMemoHeader(MemoHandle& handle) {
  if (!CanObtain(kMemoHeaderSize)) return SetLast(StatusCode::kOutOfMemory);
  std::array<uint8_t, kMemoHeaderSize> header{};
  size_t done = 0;
  const StatusCode read =
      memo_internal::ReadAt(*handle.MemoFile, 0, header.data(), header.size(), &done);
  if (!Failed(read)) {
    handle.NextBlock = static_cast<int32_t>(DecodeFixed32(header.data() + kNextBlockOffset));
  }
  return SetLast(read);
}

StatusCode WriteMemoHeader(MemoHandle& handle) {
  if (!CanObtain(kMemoHeaderSize)) return SetLast(StatusCode::kOutOfMemory);
  const memo_internal::MemoHeader header = memo_internal::EncodeHeader(handle.NextBlock);
  return SetLast(memo_internal::WriteAt(*handle.MemoFile, 0, header.data(), header.size()));
}

StatusCode ReadMemo(MemoHandle& handle, std::span<uint8_t> buffer, std::string_view block_text,
                    size_t* bytes_read) {
  size_t done = 0;
  if (bytes_read != nullptr) *bytes_read = 0;
  int32_t block = 0;
  if (const StatusCode refused = memo_internal::CheckRead(handle, block_text, &block);
      Failed(refused)) {
    return SetLast(refused);
  }

  const size_t wanted = std::min(buffer.size(), static_cast<size_t>(MaxMemoBytes));
  StatusCode read =
      memo_internal::ReadAt(*handle.MemoFile, BlockOffset(block), buffer.data(), wanted, &done);
  if (read == StatusCode::kShortRead) read = StatusCode::kOk;  // the end of the file came first
  if (bytes_read != nullptr) *bytes_read = done;
  return SetLast(read);
}

StatusCode AppendMemo(MemoHandle& handle, std::span<uint8_t> buffer, std::string& block_text) {
  if (handle.State == kStateOpening) return SetLast(StatusCode::kMemoOpening);
  // The file's header decides, not the handle's NextBlock, which is stale if another handle has
  // appended since.
  if (const StatusCode header = ReadMemoHeader(handle); Failed(header)) return header;
  const int32_t block = handle.NextBlock;
  const int64_t offset = BlockOffset(block);
  // The Write below takes no offset and relies on this position, so nothing in between may move
  // it.
  if (const platform::Error seek = handle.MemoFile->Seek(offset); seek != platform::kOk) {
    return SetLast(seek);
  }

  // n counts the bytes to write; the limit test comes before the byte test, so the last byte
  // within the limit is never examined and always becomes the terminator.
  const int64_t limit = std::min<int64_t>(MaxMemoBytes, static_cast<int64_t>(buffer.size()));
  if (limit < 1) return SetLast(StatusCode::kOutOfMemory);
  // Starts at 1 because the terminator counts even for an empty text. For 'A', 'B', 0x00 the loop
  // stops at n = 3 and buffer[2] becomes 0x1A; with a limit of 4096 and no end mark, n reaches
  // 4096 and 4095 text bytes are kept.
  int64_t n = 1;
  while (n < limit && buffer[n - 1] != 0x00 && buffer[n - 1] != kMemoTerminator) ++n;

  int32_t next_block = 0;
  if (!memo_internal::AdvancedNextBlock(block, n, next_block)) {
    return SetLast(StatusCode::kMemoFileFull);
  }
  buffer[n - 1] = kMemoTerminator;
  size_t done = 0;
  const StatusCode written =
      handle.MemoFile->Write(buffer.data(), static_cast<size_t>(n), &done);
  if (Failed(written)) return SetLast(written);

  block_text = BlockText(block);
  handle.NextBlock = next_block;
  return WriteMemoHeader(handle);
}

}  // namespace memopack
