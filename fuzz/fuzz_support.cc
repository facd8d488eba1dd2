#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace memopack::fuzz {

namespace {

[[noreturn]] void AbortWithMessage(const std::string& message) {
  std::fprintf(stderr, "fuzz property failed: %s\n", message.c_str());
  std::abort();
}

// The local static is built on first use, so a handler can be set even while other files' globals
// are still being initialised.
FailureHandler& Handler() {
  static FailureHandler handler = AbortWithMessage;
  return handler;
}

constexpr size_t kHeaderSize = 32;
constexpr size_t kEntrySize = 32;
constexpr size_t kMaxEntries = 128;
constexpr int kMaxSigned16 = 32767;
constexpr uint8_t kTerminator = 0x1A;

}  // namespace

void SetFailureHandler(FailureHandler handler) {
  Handler() = handler != nullptr ? handler : AbortWithMessage;
}

void Fail(const std::string& message) {
  Handler()(message);
  std::abort();  // a handler that returns is treated like the default one
}

void CheckEqual(int64_t actual, int64_t expected, const char* what) {
  if (actual != expected) {
    Fail(std::string(what) + ": got " + std::to_string(actual) + ", expected " +
         std::to_string(expected));
  }
}

// The position stops at the end, so at_ never exceeds size_ and the subtractions in Take and Rest
// cannot wrap.
uint8_t InputReader::Byte() { return at_ < size_ ? data_[at_++] : 0; }

uint16_t InputReader::Uint16() {
  // The low byte is read in its own statement because the operands of | have no fixed evaluation
  // order.
  const uint16_t low = Byte();
  return static_cast<uint16_t>(low | (Byte() << 8));
}

Bytes InputReader::Take(size_t n) {
  const size_t count = std::min(n, size_ - at_);
  Bytes part(data_ + at_, data_ + at_ + count);
  at_ += count;
  return part;
}

Bytes InputReader::Rest() { return Take(size_ - at_); }

int32_t Int32At(const Bytes& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    const uint32_t byte = at + i < bytes.size() ? bytes[at + i] : 0;
    value |= byte << (8 * i);
  }
  return static_cast<int32_t>(value);
}

uint16_t Uint16At(const Bytes& bytes, size_t at) {
  const uint16_t low = at < bytes.size() ? bytes[at] : 0;
  const uint16_t high = at + 1 < bytes.size() ? bytes[at + 1] : 0;
  return static_cast<uint16_t>(low | (high << 8));
}

void PutInt32(Bytes& bytes, size_t at, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  // Unlike the readers, this does no bounds check: the caller must supply at least at + 4 bytes.
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(bits >> (8 * i));
}

std::optional<ModelTable> ParseTable(const Bytes& file) {
  if (file.size() < kHeaderSize) return std::nullopt;
  ModelTable table;
  table.header.assign(file.begin(), file.begin() + kHeaderSize);
  table.version = file[0];
  table.count = Int32At(file, 4);
  table.header_length = Uint16At(file, 8);
  table.record_length = Uint16At(file, 10);
  // A trailing piece shorter than 32 bytes is not an entry. Reading up to 128 entries lets
  // ExpectedOpenRefusal see that 127 was exceeded.
  for (size_t at = kHeaderSize; at + kEntrySize <= file.size() && table.fields.size() < kMaxEntries;
       at += kEntrySize) {
    if (file[at] == 0x0D) break;
    ModelField field;
    size_t name_length = 0;
    while (name_length < 11 && file[at + name_length] != 0) ++name_length;
    field.name.assign(
        file.begin() + static_cast<std::ptrdiff_t>(at),
        file.begin() + static_cast<std::ptrdiff_t>(at + std::min<size_t>(name_length, 10)));
    field.type = static_cast<char>(file[at + 11]);
    field.length = file[at + 16];
    field.decimals = field.type == 'N' ? file[at + 17] : 0;
    table.fields.push_back(field);
  }
  return table;
}

int ExpectedOpenRefusal(const ModelTable& table) {
  // The high bit is ignored, so both 0x03 and 0x83 pass.
  if ((table.version & 0x7F) != 3) return 501;
  if (table.header_length > kMaxSigned16 || table.record_length > kMaxSigned16) return 548;
  if (table.fields.size() > 127) return 549;
  if (table.header_length < kHeaderSize && table.record_length > 0 && table.count > 0) return 548;
  if (table.count < 0) return 548;
  if (table.fields.empty()) return 0;
  if (kHeaderSize + kEntrySize * table.fields.size() > table.header_length) return 548;
  // Fields start after the deletion mark in byte 0. Lengths 10 and 5 give ends 11 and 16, so the
  // record length must be at least 16.
  int end = 1;
  for (const ModelField& field : table.fields) {
    end += field.length;
    if (end > table.record_length) return 548;
  }
  return 0;
}

std::optional<int64_t> RecordPositionOf(const ModelTable& table, double n) {
  // With header length 97 and record length 20, record 3 starts at 2 * 20 + 97 = 137. Lengths
  // above 32767 turn negative in the 16-bit casts.
  const double exact = (n - 1.0) * static_cast<int16_t>(table.record_length) +
                       static_cast<int16_t>(table.header_length);
  const double truncated = std::trunc(exact);
  // Written as a negated range test so that NaN, for which both comparisons are false, also gives
  // nullopt.
  if (!(truncated >= std::numeric_limits<int32_t>::min() &&
        truncated <= std::numeric_limits<int32_t>::max())) {
    return std::nullopt;
  }
  return static_cast<int64_t>(truncated);
}

int ExpectedFieldNumber(const ModelTable& table, std::string_view requested) {
  std::string name(requested.substr(0, 10));
  for (char& c : name) {
    // Only the requested name is upper-cased; a stored name with lower-case letters therefore
    // never matches.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (size_t j = 0; j < table.fields.size(); ++j) {
    if (table.fields[j].name == name) return static_cast<int>(j + 1);
  }
  return 0;
}

std::optional<int32_t> ParseBlockNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t value = 0;
  if (i < text.size() && text[i] == '$') {
    const std::string_view digits = text.substr(i + 1);
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    for (char c : digits) {
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<uint64_t>(digit);
    }
  } else {
    const std::string_view digits = text.substr(i);
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<uint64_t>(c - '0');
      // Checking after each digit keeps the value far from 64-bit overflow, however long the text
      // is.
      if (value > 2147483647u) return std::nullopt;
    }
  }
  const uint32_t pattern = static_cast<uint32_t>(value);
  // Negating as unsigned avoids signed overflow and wraps hex values: "$FFFFFFFF" gives -1 and
  // "-$FFFFFFFF" gives 1.
  return static_cast<int32_t>(negative ? 0u - pattern : pattern);
}

std::string BlockNumberText(int32_t block) {
  std::string digits = std::to_string(block);
  if (digits.size() < 10) digits.insert(0, 10 - digits.size(), ' ');
  return digits;
}

std::optional<Bytes> MemoTextAt(const Bytes& file, int64_t offset) {
  if (offset < 0 || offset >= static_cast<int64_t>(file.size())) return std::nullopt;
  const auto begin = file.begin() + offset;
  const auto end =
      std::find_if(begin, file.end(), [](uint8_t b) { return b == 0 || b == kTerminator; });
  return Bytes(begin, end);
}

Bytes NewMemoFile() {
  Bytes file(513, 0);
  file[0] = 1;
  file[512] = kTerminator;
  return file;
}

int MemoMarkAt(const Bytes& file, int64_t offset) {
  const std::optional<Bytes> text = MemoTextAt(file, offset);
  if (!text) return 1;
  const size_t stop = static_cast<size_t>(offset) + text->size();
  return stop + 1 < file.size() && file[stop] == kTerminator && file[stop + 1] == kTerminator ? 2
                                                                                              : 1;
}

int32_t AppendToModel(Bytes& memo_file, const Bytes& text, int mark) {
  const int32_t block = Int32At(memo_file, 0);
  const size_t at = static_cast<size_t>(block) * 512;
  const size_t marks = static_cast<size_t>(mark);
  const size_t end = at + text.size() + marks;
  if (memo_file.size() < end) memo_file.resize(end, 0);
  std::copy(text.begin(), text.end(), memo_file.begin() + static_cast<std::ptrdiff_t>(at));
  std::fill_n(memo_file.begin() + static_cast<std::ptrdiff_t>(at + text.size()), marks,
              kTerminator);
  const int32_t next = block + static_cast<int32_t>((text.size() + marks) / 512) + 1;
  std::fill(memo_file.begin() + 4, memo_file.begin() + 512, uint8_t{0});
  PutInt32(memo_file, 0, next);
  return block;
}

}  // namespace memopack::fuzz
