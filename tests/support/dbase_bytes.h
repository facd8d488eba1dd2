// Table and memo files built byte by byte for tests, from the file layouts and independently of
// the libraries under test.
//
// A table: the 32-byte header, a 32-byte descriptor per field, the 0x0D end mark, the records
// and one 0x1A end-of-file byte (also when there are no records, as the program writes it), with every length and count computed here unless a test
// overrides it to make a malformed file. Bytes the layout leaves uninterpreted (header bytes
// 12..31, descriptor bytes 12..15 and 18..31) hold noise, so a library that reads them shows.
//
// A memo file: a 512-byte header whose first four bytes hold the next free block, then the
// memos, each from the start of its block and ended by its terminator bytes.
#ifndef MEMOPACK_TESTS_SUPPORT_DBASE_BYTES_H_
#define MEMOPACK_TESTS_SUPPORT_DBASE_BYTES_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace memopack::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Little-endian numbers at a byte offset.
inline void PutLong(Bytes& bytes, size_t at, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(bits >> (8 * i));
}
inline void PutShort(Bytes& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}
inline int32_t GetLong(const Bytes& bytes, size_t at) {
  uint32_t bits = 0;
  for (int i = 3; i >= 0; --i) bits = (bits << 8) | bytes[at + i];
  return static_cast<int32_t>(bits);
}
inline uint16_t GetShort(const Bytes& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
// The four bytes of a number, to be written somewhere as they are.
inline Bytes LongBytes(int32_t value) {
  Bytes bytes(4);
  PutLong(bytes, 0, value);
  return bytes;
}

struct FieldSpec {
  std::string name;  // up to 11 characters
  char type;
  uint8_t length;
  uint8_t decimals = 0;
};

class TableBytes {
 public:
  TableBytes() = default;
  explicit TableBytes(const std::vector<FieldSpec>& fields) {
    for (const FieldSpec& field : fields) Field(field.name, field.type, field.length, field.decimals);
  }

  // A field entry. `name` goes into the 11-byte name area as given (cut to 11, zero-padded).
  TableBytes& Field(const std::string& name, char type, uint8_t length, uint8_t decimals = 0) {
    Bytes entry(32, 0);
    for (size_t i = 0; i < name.size() && i < 11; ++i) entry[i] = static_cast<uint8_t>(name[i]);
    entry[11] = static_cast<uint8_t>(type);
    entry[12] = 0xA1;  // noise in the uninterpreted bytes
    entry[15] = 0xA4;
    entry[16] = length;
    entry[17] = decimals;
    entry[20] = 0xB3;
    entry[31] = 0xBF;
    entries_.push_back(entry);
    field_lengths_.push_back(length);
    return *this;
  }

  // The memo table's seven fields as character fields (record length 49).
  TableBytes& MemoTableFields() {
    return Field("ORIGIN", 'C', 7)
        .Field("STARTDATE", 'D', 8)
        .Field("STARTTIME", 'C', 5)
        .Field("STOPDATE", 'D', 8)
        .Field("STOPTIME", 'C', 5)
        .Field("ELAPSETIME", 'C', 5)
        .Field("MEMOFLD", 'C', 10);
  }

  // A record: its bytes as given (flag first), padded with blanks or cut to the record length.
  TableBytes& Record(std::string bytes) {
    records_.push_back(std::move(bytes));
    return *this;
  }

  // A record: the flag byte, then each value cut or blank-filled to its field's width (a
  // missing value is blank).
  TableBytes& Record(char flag, const std::vector<std::string>& values) {
    std::string record(1, flag);
    for (size_t i = 0; i < field_lengths_.size(); ++i) {
      std::string value = i < values.size() ? values[i] : std::string();
      value.resize(field_lengths_[i], ' ');
      record += value;
    }
    return Record(std::move(record));
  }

  // The date of last update in header bytes 1..3 (year - 1900, month, day); 123-05-17 unless set.
  TableBytes& Date(uint8_t year, uint8_t month, uint8_t day) {
    date_[0] = year;
    date_[1] = month;
    date_[2] = day;
    return *this;
  }

  // Overrides of what the header says, for malformed files.
  TableBytes& Version(uint8_t v) {
    version_ = v;
    return *this;
  }
  TableBytes& HeaderLength(uint16_t v) {
    header_length_ = v;
    return *this;
  }
  TableBytes& RecordLength(uint16_t v) {
    record_length_ = v;
    return *this;
  }
  TableBytes& Count(int32_t v) {
    count_ = v;
    return *this;
  }
  TableBytes& NoEndMark() {
    end_mark_ = false;
    return *this;
  }
  // No 0x1A after the records: a file that ends with its last record (or, without records, at
  // its header).
  TableBytes& NoEofByte() {
    eof_byte_ = false;
    return *this;
  }
  // Extra bytes right after the last complete descriptor (or end mark), e.g. a partial entry.
  TableBytes& TrailingBytes(Bytes bytes) {
    trailing_ = std::move(bytes);
    return *this;
  }

  uint16_t HeaderLength() const {
    return header_length_.value_or(static_cast<uint16_t>(32 + 32 * entries_.size() + 1));
  }
  uint16_t RecordLength() const {
    int length = 1;
    for (const uint8_t field_length : field_lengths_) length += field_length;
    return record_length_.value_or(static_cast<uint16_t>(length));
  }

  // The bytes of record `index` (0-based) as the table holds them.
  Bytes RecordBytes(size_t index) const {
    std::string record = records_.at(index);
    record.resize(RecordLength(), ' ');
    return BytesOf(record);
  }

  // The header's 32 bytes: version, date, count, lengths, and bytes 12..31 = 12..31.
  Bytes Header() const {
    Bytes h(32, 0);
    h[0] = version_;
    std::copy(date_, date_ + 3, h.begin() + 1);
    PutLong(h, 4, count_.value_or(static_cast<int32_t>(records_.size())));
    PutShort(h, 8, HeaderLength());
    PutShort(h, 10, RecordLength());
    for (int i = 12; i < 32; ++i) h[i] = static_cast<uint8_t>(i);
    return h;
  }

  // The whole file.
  Bytes Build() const {
    Bytes b = WithoutEnd();
    if (eof_byte_) b.push_back(0x1A);
    return b;
  }

  // The file without its end-of-file byte.
  Bytes WithoutEnd() const {
    Bytes b = Header();
    for (const Bytes& e : entries_) b.insert(b.end(), e.begin(), e.end());
    if (end_mark_) b.push_back(0x0D);
    b.insert(b.end(), trailing_.begin(), trailing_.end());
    if (b.size() < HeaderLength()) b.resize(HeaderLength(), 0);
    for (size_t i = 0; i < records_.size(); ++i) {
      const Bytes record = RecordBytes(i);
      b.insert(b.end(), record.begin(), record.end());
    }
    return b;
  }

 private:
  std::vector<Bytes> entries_;
  std::vector<uint8_t> field_lengths_;
  std::vector<std::string> records_;
  uint8_t version_ = 0x03;
  uint8_t date_[3] = {123, 5, 17};
  std::optional<uint16_t> header_length_;
  std::optional<uint16_t> record_length_;
  std::optional<int32_t> count_;
  bool end_mark_ = true;
  bool eof_byte_ = true;
  Bytes trailing_;
};

inline constexpr size_t kMemoBlock = 512;

// A memo file's header block: next free block in bytes 0..3, `filler` in bytes 4..511.
inline Bytes MemoHeaderBlock(int32_t next_block, uint8_t filler = 0) {
  Bytes header(kMemoBlock, filler);
  PutLong(header, 0, next_block);
  return header;
}

// Writes `bytes` into `file` at block `block`, growing it (with zero bytes) as needed.
inline void PutAtBlock(Bytes& file, int32_t block, const Bytes& bytes) {
  const size_t at = static_cast<size_t>(block) * kMemoBlock;
  if (file.size() < at + bytes.size()) file.resize(at + bytes.size(), 0);
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
}

// The file that a new memo file holds: next free block 1, zero bytes, 0x1A at block 1.
inline Bytes NewMemoFileBytes() {
  Bytes file = MemoHeaderBlock(1);
  file.push_back(0x1A);
  return file;
}

// A memo file filled memo by memo. The file ends right after the last memo (or, with
// WholeBlocks, at the end of its block); gaps are zero bytes. Without memos it is the new memo
// file.
class MemoBytes {
 public:
  // Stores the text at the next free block and answers that block.
  int32_t Add(std::string_view text, std::string_view terminator = "\x1a") {
    const int32_t block = next_;
    const Bytes memo = BytesOf(std::string(text) + std::string(terminator));
    PutAtBlock(bytes_, block, memo);
    next_ = block + static_cast<int32_t>(memo.size() / kMemoBlock) + 1;
    return block;
  }

  // Bytes 4..511 of the header, zero unless set here.
  MemoBytes& HeaderFill(uint8_t byte) {
    fill_ = byte;
    return *this;
  }

  // The last memo's block filled out with zero bytes, so that the file is whole blocks long.
  MemoBytes& WholeBlocks() {
    whole_blocks_ = true;
    return *this;
  }

  int32_t NextBlock() const { return next_; }

  Bytes Build() const {
    if (bytes_.size() == kMemoBlock) {
      Bytes file = NewMemoFileBytes();
      std::fill(file.begin() + 4, file.begin() + kMemoBlock, fill_);
      return file;
    }
    Bytes file = bytes_;
    const Bytes header = MemoHeaderBlock(next_, fill_);
    std::copy(header.begin(), header.end(), file.begin());
    if (whole_blocks_) file.resize((file.size() + kMemoBlock - 1) / kMemoBlock * kMemoBlock, 0);
    return file;
  }

 private:
  Bytes bytes_ = Bytes(kMemoBlock, 0);
  int32_t next_ = 1;
  uint8_t fill_ = 0;
  bool whole_blocks_ = false;
};

// The call-logging database: its two tables' fields, distinct values per call number, and the
// memo field's block reference.

// A memo reference: the block number right-aligned in 10 characters.
inline std::string Reference(int32_t block) {
  std::string digits = std::to_string(block);
  return std::string(10 - digits.size(), ' ') + digits;
}

inline const std::string kBlankReference(10, ' ');

inline std::vector<FieldSpec> MainFields() {
  return {{"CALLER", 'C', 12}, {"CUSTOMER", 'C', 16}, {"PROBLEM", 'C', 20}, {"CLOSED", 'L', 1}};
}
inline std::vector<FieldSpec> MemoFields() {
  return {{"ORIGIN", 'C', 7},   {"STARTDATE", 'D', 8}, {"STARTTIME", 'C', 5},
          {"STOPDATE", 'D', 8}, {"STOPTIME", 'C', 5},  {"ELAPSETIME", 'C', 5},
          {"MEMOFLD", 'M', 10}};
}

inline std::vector<std::string> MainValues(int call) {
  return {"Caller" + std::to_string(call), "Customer" + std::to_string(call), "Printer jams",
          call % 2 == 0 ? "T" : "F"};
}
inline std::vector<std::string> MemoValues(int call, const std::string& memo_reference) {
  const std::string day = std::to_string(10 + call % 20);
  return {"PHONE" + std::to_string(call % 10), "199403" + day, "09:1" + std::to_string(call % 10),
          "199403" + day, "10:0" + std::to_string(call % 10), "00:4" + std::to_string(call % 10),
          memo_reference};
}

}  // namespace memopack::testing

#endif  // MEMOPACK_TESTS_SUPPORT_DBASE_BYTES_H_
