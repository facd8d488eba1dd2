// Fuzz target: a memo file's bytes and a block-number text through the memo-file library.
//
// Input: the open mode, a MaxMemoBytes choice, a block-number text (length byte, then the
// text), the bytes of a memo to append (16-bit length, then the bytes), then the memo file. The
// file is opened on the in-memory file layer; the text is converted, the memo it names is read
// and carried over whole to a new memo file, another memo is appended there and, when its next
// free block lies near its end, to the fuzzed file itself. Every result and both files'
// bytes afterwards are compared with an independent model of the layout.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "lock/lock.h"
#include "memo/memo_file.h"
#include "platform/env.h"
#include "support/budget_memory.h"
#include "support/memory_file_system.h"
#include "io/status.h"

namespace memopack::fuzz {
namespace {

constexpr char kSourceName[] = "M.DBT";
constexpr char kTargetName[] = "T.DBT";
constexpr uint8_t kUntouched = 0xCC;
constexpr int32_t kMaxMemoChoices[] = {4096, 4096, 3, 512, 600, 1, 0};
// Appends to the fuzzed file only when its next free block lies this close to its end: the
// in-memory file layer holds every byte up to an append, however far away.
constexpr int64_t kAppendReach = 1 << 16;

struct Control {
  int16_t open_mode = 0;
  int32_t max_memo_bytes = 4096;
  std::string block_text;
  Bytes append;
};

void CheckParse(std::string_view text) {
  int32_t block = 0x5A5A5A5A;
  const bool parsed = ParseBlockText(text, block);
  const std::optional<int32_t> expected = ParseBlockNumber(text);
  Check(parsed == expected.has_value(), "ParseBlockText accepts exactly the valid texts");
  CheckEqual(block, expected.value_or(0x5A5A5A5A), "ParseBlockText value");
}

// The block the text names, when a read of it may touch the file.
std::optional<int32_t> ReadableBlock(std::string_view text) {
  const std::optional<int32_t> block = ParseBlockNumber(text);
  if (!block || *block < 0) return std::nullopt;
  return block;
}

void CheckReadMemo(MemoHandle& handle, const Bytes& file, const Control& control) {
  Bytes buffer(4096, kUntouched);
  size_t read = 12345;
  const StatusCode code = ReadMemo(handle, buffer, control.block_text, &read);
  Check(LastStatus == code, "ReadMemo leaves its code in LastStatus");
  Bytes expected(4096, kUntouched);
  size_t expected_read = 0;
  int expected_code = 0;
  const std::optional<int32_t> block = ReadableBlock(control.block_text);
  if (control.max_memo_bytes < 3) {
    expected_code = 514;
  } else if (!block) {
    expected_code = 515;
  } else {
    const int64_t offset = int64_t{*block} * 512;
    const auto size = static_cast<int64_t>(file.size());
    if (offset < size) {
      expected_read = std::min<size_t>(static_cast<size_t>(control.max_memo_bytes),
                                       static_cast<size_t>(size - offset));
      std::copy_n(file.begin() + offset, expected_read, expected.begin());
    }
  }
  CheckEqual(CodeNumber(code), expected_code, "ReadMemo code");
  CheckEqual(static_cast<int64_t>(read), static_cast<int64_t>(expected_read), "ReadMemo count");
  Check(buffer == expected, "ReadMemo buffer");
}

void CheckCopyMemo(MemoHandle& source, const Bytes& file, MemoHandle& target, Bytes& target_model,
                   const Control& control) {
  std::string new_text = "untouched";
  bool found = true;
  const StatusCode code = CopyMemo(source, control.block_text, target, new_text, &found);
  Check(LastStatus == code, "CopyMemo leaves its code in LastStatus");
  const std::optional<int32_t> block = ReadableBlock(control.block_text);
  if (!block) {
    Check(code == StatusCode::kNotFound && !found && new_text == "untouched",
          "CopyMemo of a bad text");
    return;
  }
  const std::optional<Bytes> text = MemoTextAt(file, int64_t{*block} * 512);
  CheckEqual(CodeNumber(code), 0, "CopyMemo code");
  Check(found == text.has_value(), "CopyMemo finds exactly the blocks inside the file");
  if (!text) {
    Check(new_text == "untouched", "CopyMemo of nothing leaves the block text");
    return;
  }
  const int32_t new_block =
      AppendToModel(target_model, *text, MemoMarkAt(file, int64_t{*block} * 512));
  Check(new_text == BlockNumberText(new_block), "CopyMemo block text");
  CheckEqual(target.NextBlock, Int32At(target_model, 0), "CopyMemo NextBlock");
}

// AppendMemo of the control's bytes (in a MaxMemoBytes-sized buffer) to `handle`, whose file
// the model holds.
void CheckAppendMemo(MemoHandle& handle, Bytes& model, const Control& control) {
  Bytes buffer(4096, kUntouched);
  std::copy_n(control.append.begin(), std::min<size_t>(control.append.size(), buffer.size()),
              buffer.begin());
  Bytes expected_buffer = buffer;
  std::string new_text = "untouched";
  const int32_t next = Int32At(model, 0);
  const StatusCode code = AppendMemo(handle, buffer, new_text);
  Check(LastStatus == code, "AppendMemo leaves its code in LastStatus");

  const int64_t limit = std::min<int64_t>(control.max_memo_bytes, 4096);
  if (next < 0) {
    CheckEqual(CodeNumber(code), CodeNumber(platform::kGeneralFailure), "AppendMemo at a negative block");
    Check(buffer == expected_buffer && new_text == "untouched", "nothing changed");
    return;
  }
  if (limit < 1) {
    CheckEqual(CodeNumber(code), 514, "AppendMemo with MaxMemoBytes below 1");
    return;
  }
  int64_t n = 1;
  while (n < limit && buffer[n - 1] != 0 && buffer[n - 1] != 0x1A) ++n;
  if (int64_t{next} + n / 512 + 1 > 2147483647) {
    CheckEqual(CodeNumber(code), 553, "AppendMemo into a full memo file");
    Check(buffer == expected_buffer && new_text == "untouched", "nothing changed");
    return;
  }
  expected_buffer[n - 1] = 0x1A;
  const Bytes text(expected_buffer.begin(), expected_buffer.begin() + (n - 1));
  const int32_t block = AppendToModel(model, text);
  CheckEqual(CodeNumber(code), 0, "AppendMemo code");
  Check(buffer == expected_buffer, "AppendMemo changes the terminator byte alone");
  Check(new_text == BlockNumberText(block), "AppendMemo block text");
  CheckEqual(handle.NextBlock, Int32At(model, 0), "AppendMemo NextBlock");
}

// With the target's next free block at the last block number, every copy and append is refused
// with 553 and writes nothing; the header is put back afterwards.
void CheckFullTarget(const testing::MemoryFileSystem& files, MemoHandle& source, const Bytes& file,
                     MemoHandle& target, const Bytes& target_model, const Control& control) {
  const int32_t saved = target.NextBlock;
  target.NextBlock = 2147483647;
  CheckEqual(CodeNumber(WriteMemoHeader(target)), 0, "WriteMemoHeader");
  Bytes full = target_model;
  std::fill(full.begin() + 4, full.begin() + 512, uint8_t{0});
  PutInt32(full, 0, 2147483647);

  std::string new_text = "untouched";
  bool found = false;
  const StatusCode copied = CopyMemo(source, control.block_text, target, new_text, &found);
  const std::optional<int32_t> block = ReadableBlock(control.block_text);
  int expected = 515;
  if (block) expected = MemoTextAt(file, int64_t{*block} * 512) ? 553 : 0;
  CheckEqual(CodeNumber(copied), expected, "CopyMemo into a full memo file");
  Check(new_text == "untouched", "a refused copy leaves the block text");

  Bytes buffer(4096, 'm');
  if (control.max_memo_bytes >= 1) {
    CheckEqual(CodeNumber(AppendMemo(target, buffer, new_text)), 553,
               "AppendMemo into a full file");
    Check(buffer == Bytes(4096, 'm') && new_text == "untouched",
          "a refused append changes nothing");
  }
  Check(files.Contents(kTargetName) == full, "a full memo file is left as it was");

  target.NextBlock = saved;
  CheckEqual(CodeNumber(WriteMemoHeader(target)), 0, "WriteMemoHeader");
}

void Run(const uint8_t* data, size_t size) {
  InputReader in(data, size);
  Control control;
  control.open_mode = static_cast<int16_t>(in.Byte() % 3);
  control.max_memo_bytes = kMaxMemoChoices[in.Byte() % std::size(kMaxMemoChoices)];
  const Bytes text = in.Take(in.Byte() % 16);
  control.block_text.assign(text.begin(), text.end());
  control.append = in.Take(in.Uint16() % 5000);
  const Bytes file = in.Rest();

  CheckParse(control.block_text);
  CheckParse(control.block_text + " ");
  CheckParse("$" + control.block_text);
  const int32_t header_block = Int32At(file, 0);
  if (header_block != INT32_MIN) {
    CheckEqual(ParseBlockNumber(BlockText(header_block)).value_or(0), header_block,
               "BlockText converts back");
  }

  testing::MemoryFileSystem files;
  testing::BudgetMemory memory;
  platform::ScopedEnv env(&files, &memory);
  SystemOpenMode = kOpenReadWriteDenyNone;
  MaxMemoBytes = control.max_memo_bytes;
  files.SetContents(kSourceName, file);

  std::unique_ptr<MemoHandle> source;
  const StatusCode opened = OpenMemoFile(kSourceName, control.open_mode, source);
  Check(LastStatus == opened, "OpenMemoFile leaves its code in LastStatus");
  if (file.size() < 512) {
    CheckEqual(CodeNumber(opened), 100, "open of a file shorter than one block");
    Check(source == nullptr && files.Contents(kSourceName) == file, "failed open");
    MaxMemoBytes = 4096;
    return;
  }
  CheckEqual(CodeNumber(opened), 0, "OpenMemoFile");
  Check(source != nullptr && source->State == kStateOpen, "open memo handle");
  CheckEqual(source->NextBlock, Int32At(file, 0), "NextBlock from the header");
  CheckEqual(source->ShareMode, control.open_mode == 0 ? 1 : (control.open_mode == 1 ? 32 : 64),
             "ShareMode");

  CheckReadMemo(*source, file, control);

  CheckEqual(CodeNumber(CreateMemoFile(kTargetName)), 0, "CreateMemoFile");
  Bytes target_model = NewMemoFile();
  Check(files.Contents(kTargetName) == target_model, "a new memo file");
  std::unique_ptr<MemoHandle> target;
  CheckEqual(CodeNumber(OpenMemoFile(kTargetName, kOpenPrivate, target)), 0, "open the target");

  CheckCopyMemo(*source, file, *target, target_model, control);
  CheckAppendMemo(*target, target_model, control);

  CheckFullTarget(files, *source, file, *target, target_model, control);

  Bytes source_model = file;
  const int32_t next = Int32At(file, 0);
  if (int64_t{next} * 512 <= static_cast<int64_t>(file.size()) + kAppendReach) {
    CheckAppendMemo(*source, source_model, control);
  }

  CheckEqual(CodeNumber(CloseMemoFile(source)), 0, "close the source");
  CheckEqual(CodeNumber(CloseMemoFile(target)), 0, "close the target");
  Check(source == nullptr && target == nullptr, "closed handles are released");
  Check(files.Contents(kSourceName) == source_model, "the fuzzed file's bytes afterwards");
  Check(files.Contents(kTargetName) == target_model, "the new memo file's bytes afterwards");
  MaxMemoBytes = 4096;
}

}  // namespace
}  // namespace memopack::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  memopack::fuzz::Run(data, size);
  return 0;
}
