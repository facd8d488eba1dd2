// Shared pieces of the fuzz targets: splitting one input into parts, the check that reports a
// broken property, and small independent models of the file layouts that the targets compare
// the libraries against (written from the layouts, not with the libraries under test).
#ifndef MEMOPACK_FUZZ_FUZZ_SUPPORT_H_
#define MEMOPACK_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace memopack::fuzz {

using Bytes = std::vector<uint8_t>;

// What a target does when a property fails. The libFuzzer executables print the message and
// abort (a crash that libFuzzer keeps as a reproducer); the replay driver throws instead, so
// that it can name the input and go on with the next one.
using FailureHandler = void (*)(const std::string& message);
void SetFailureHandler(FailureHandler handler);
[[noreturn]] void Fail(const std::string& message);

inline void Check(bool condition, const char* what) {
  if (!condition) Fail(what);
}
void CheckEqual(int64_t actual, int64_t expected, const char* what);

// Takes an input apart from its front: fixed-width values, then length-prefixed parts, then the
// rest. Reading past the end gives zeros and empty parts, so every input is usable.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t Byte();
  uint16_t Uint16();     // little-endian
  Bytes Take(size_t n);  // at most n bytes, fewer at the end
  Bytes Rest();

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// A dBASE III table as the layout describes it, parsed independently of the library.
struct ModelField {
  std::string name;  // the name area's bytes before its first zero, cut to 10
  char type = 0;
  uint8_t length = 0;
  uint8_t decimals = 0;
};

struct ModelTable {
  Bytes header;  // the first 32 bytes
  uint8_t version = 0;
  int32_t count = 0;
  uint16_t header_length = 0;
  uint16_t record_length = 0;
  std::vector<ModelField> fields;  // up to 128 entries: one past what the directory holds
};

// nullopt for a file shorter than 32 bytes.
std::optional<ModelTable> ParseTable(const Bytes& file);

// The refusal that opening the table must give, in the order the library checks: 501 version,
// 548 lengths above 32767, 549 more than 127 fields, 548 records inside the 32-byte header,
// 548 descriptors past HeaderLength, 548 a field past RecordLength. 0 when none applies (a 549
// for an overflowing directory may still come).
int ExpectedOpenRefusal(const ModelTable& table);

// Byte position of record n, or nullopt when it falls outside the signed 32-bit range.
std::optional<int64_t> RecordPositionOf(const ModelTable& table, double n);

// First field whose stored name equals the requested one cut to 10 and upper-cased; 0 for none.
int ExpectedFieldNumber(const ModelTable& table, std::string_view requested);

// The block number that a block-number text names: leading blanks, an optional sign, decimal
// digits (magnitude at most 2147483647) or "$" and one to eight hex digits; nothing after.
std::optional<int32_t> ParseBlockNumber(std::string_view text);

// A block number right-aligned in 10 characters.
std::string BlockNumberText(int32_t block);

// The text stored from byte `offset` of a memo file: the bytes before the first 0x00 or 0x1A,
// or before the end of the file. nullopt when the offset lies at or past the end.
std::optional<Bytes> MemoTextAt(const Bytes& file, int64_t offset);

// The end mark a copy of that text gives it: 2 when the byte that ends it is a 0x1A and the byte
// after it exists and is another 0x1A, 1 otherwise.
int MemoMarkAt(const Bytes& file, int64_t offset);

int32_t Int32At(const Bytes& bytes, size_t at);  // little-endian, 0 past the end
uint16_t Uint16At(const Bytes& bytes, size_t at);
void PutInt32(Bytes& bytes, size_t at, int32_t value);

// A new memo file: next free block 1, 508 zero bytes, 0x1A at block 1.
Bytes NewMemoFile();

// Appends `text` and its end mark (`mark` bytes of 0x1A) at the model memo file's next free
// block, as the memo library does, and answers the block it stands at.
int32_t AppendToModel(Bytes& memo_file, const Bytes& text, int mark = 1);

}  // namespace memopack::fuzz

#endif  // MEMOPACK_FUZZ_FUZZ_SUPPORT_H_
