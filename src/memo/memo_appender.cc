#include "memo/memo_appender.h"

#include <algorithm>

#include "memo/memo_format.h"
#include "memo/memo_io.h"
#include "platform/env.h"

namespace memopack {

namespace {

bool CanObtain(size_t bytes) { return platform::CurrentEnv().memory->CanObtain(bytes); }

// The most bytes of a text asked of the source window at a time.
constexpr int64_t kPieceBytes = static_cast<int64_t>(kSweepBufferBytes / 2);

}  // namespace

void MemoAppender::Reserve() {
  // The buffer gets its full size before the writer is built on it, and the start offset is taken
  // from NextBlock as it stands now.
  buffer_.resize(kBufferBytes);
  writer_.emplace(*target_.MemoFile, buffer_);
  writer_->StartAt(BlockOffset(target_.NextBlock));
}

StatusCode MemoAppender::CopyText(MemoWindow& source, int64_t from, int64_t length, int mark,
                                  int32_t block) {
  StatusCode code = writer_->PadTo(BlockOffset(block));
  for (int64_t done = 0; !Failed(code) && done < length;) {
    const int64_t position = from + done;
    const auto wanted = static_cast<size_t>(std::min(length - done, kPieceBytes));
    code = source.Ensure(position, wanted);
    const size_t k = std::min(wanted, source.Available(position));
    // The source shrank since it was measured.
    if (!Failed(code) && k == 0) code = platform::kShortRead;
    if (!Failed(code)) code = writer_->Append(source.Data(position), k);
    done += static_cast<int64_t>(k);
  }
  const uint8_t marks[kPairMarkBytes] = {kMemoTerminator, kMemoTerminator};
  if (!Failed(code)) code = writer_->Append(marks, static_cast<size_t>(mark));
  return code;
}

StatusCode MemoAppender::Carry(MemoReader& source, std::string_view source_block_text,
                               std::string& block_text, bool* found) {
  *found = false;
  int32_t source_block = 0;
  if (const StatusCode refused =
          memo_internal::CheckCopy(source.handle(), target_, source_block_text, &source_block);
      Failed(refused)) {
    return SetLast(refused);
  }
  const int64_t from = BlockOffset(source_block);
  int64_t length = 0;
  int mark = 1;
  bool present = false;
  last_source_block_ = source_block;
  last_text_end_ = from;
  if (const StatusCode measured = source.MeasureText(from, &length, &mark, &present);
      Failed(measured)) {
    return SetLast(measured);
  }
  last_text_end_ = from + length;
  if (!present) return StatusCode::kOk;
  *found = true;

  // Where CopyMemo reads the target's header; the next free block is the one this appender holds.
  if (!CanObtain(kMemoHeaderSize)) return SetLast(StatusCode::kOutOfMemory);
  const int32_t block = target_.NextBlock;
  int32_t next_block = 0;
  if (!memo_internal::AdvancedNextBlock(block, length + mark, next_block)) {
    return SetLast(StatusCode::kMemoFileFull);
  }
  if (const StatusCode copied = CopyText(source.window(), from, length, mark, block); Failed(copied)) {
    return SetLast(copied);
  }
  block_text = BlockText(block);
  target_.NextBlock = next_block;
  appended_ = true;
  // Where CopyMemo writes the target's header; Finish writes it once for every memo.
  if (!CanObtain(kMemoHeaderSize)) return SetLast(StatusCode::kOutOfMemory);
  return SetLast(StatusCode::kOk);
}

StatusCode MemoAppender::Flush() { return writer_->Flush(); }

StatusCode MemoAppender::Finish() {
  // The gathered text goes out before the header, so a failed flush leaves the header on file as
  // it was.
  if (const StatusCode flushed = writer_->Flush(); Failed(flushed)) return flushed;
  if (!appended_) return StatusCode::kOk;
  const memo_internal::MemoHeader header = memo_internal::EncodeHeader(target_.NextBlock);
  return SetLast(memo_internal::WriteAt(*target_.MemoFile, 0, header.data(), header.size()));
}

}  // namespace memopack
