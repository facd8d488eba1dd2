// Byte-level builders of the call-logging database for the app tests: dBASE III tables and dBASE
// memo files written byte by byte from the file layouts, without the libraries under test.
#ifndef MEMOPACK_TESTS_APP_DB_BUILDER_H_
#define MEMOPACK_TESTS_APP_DB_BUILDER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace memopack::testing {

using Bytes = std::vector<uint8_t>;

struct FieldSpec {
  std::string name;  // up to 10 characters
  char type;
  uint8_t length;
};

// A dBASE III table: 32-byte header, 32-byte descriptors, 0x0D, the records, one 0x1A.
class TableBuilder {
 public:
  explicit TableBuilder(std::vector<FieldSpec> fields) : fields_(std::move(fields)) {}

  // A record: the flag byte, then each value cut or blank-filled to its field's width.
  TableBuilder& Record(char flag, const std::vector<std::string>& values) {
    Bytes record(1, static_cast<uint8_t>(flag));
    for (size_t i = 0; i < fields_.size(); ++i) {
      std::string value = i < values.size() ? values[i] : std::string();
      value.resize(fields_[i].length, ' ');
      record.insert(record.end(), value.begin(), value.end());
    }
    records_.push_back(record);
    return *this;
  }

  // The header's record count, when it should differ from the records written.
  TableBuilder& HeaderCount(int32_t count) {
    count_ = count;
    has_count_ = true;
    return *this;
  }

  uint16_t HeaderLength() const { return static_cast<uint16_t>(32 + 32 * fields_.size() + 1); }
  uint16_t RecordLength() const {
    int length = 1;
    for (const FieldSpec& field : fields_) length += field.length;
    return static_cast<uint16_t>(length);
  }
  const Bytes& RecordBytes(size_t index) const { return records_.at(index); }

  // Header, descriptors and records, without the end-of-file byte.
  Bytes WithoutEnd() const {
    Bytes out(32, 0);
    out[0] = 0x03;
    out[1] = 94;  // date of last update: 1994-03-12
    out[2] = 3;
    out[3] = 12;
    PutLong(out, 4, has_count_ ? count_ : static_cast<int32_t>(records_.size()));
    PutShort(out, 8, HeaderLength());
    PutShort(out, 10, RecordLength());
    for (const FieldSpec& field : fields_) {
      Bytes descriptor(32, 0);
      for (size_t i = 0; i < field.name.size() && i < 10; ++i) {
        descriptor[i] = static_cast<uint8_t>(field.name[i]);
      }
      descriptor[11] = static_cast<uint8_t>(field.type);
      descriptor[16] = field.length;
      out.insert(out.end(), descriptor.begin(), descriptor.end());
    }
    out.push_back(0x0D);
    for (const Bytes& record : records_) out.insert(out.end(), record.begin(), record.end());
    return out;
  }

  Bytes Build() const {
    Bytes out = WithoutEnd();
    out.push_back(0x1A);
    return out;
  }

  static void PutLong(Bytes& out, size_t at, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(bits >> (8 * i));
  }
  static void PutShort(Bytes& out, size_t at, uint16_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
  }

 private:
  std::vector<FieldSpec> fields_;
  std::vector<Bytes> records_;
  int32_t count_ = 0;
  bool has_count_ = false;
};

// A dBASE memo file: a 512-byte header whose first four bytes hold the next free block, then the
// memos, each from the start of its block and ended by its terminator bytes. The file ends right
// after the last memo; gaps are zero bytes. Without memos it is the 513-byte new memo file.
class MemoFileBuilder {
 public:
  // Stores the text at the next free block and answers that block.
  int32_t Add(std::string_view text, std::string_view terminator = "\x1a") {
    const int32_t block = next_;
    const size_t at = static_cast<size_t>(block) * 512;
    if (bytes_.size() < at) bytes_.resize(at, 0);
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.insert(bytes_.end(), terminator.begin(), terminator.end());
    next_ = block + static_cast<int32_t>((text.size() + terminator.size()) / 512) + 1;
    return block;
  }

  // Bytes 4..511 of the header, zero unless set here.
  MemoFileBuilder& HeaderFill(uint8_t byte) {
    fill_ = byte;
    return *this;
  }

  int32_t NextBlock() const { return next_; }

  Bytes Build() const {
    Bytes out = bytes_;
    if (out.size() == 512) out.push_back(0x1A);
    TableBuilder::PutLong(out, 0, next_);
    for (size_t i = 4; i < 512; ++i) out[i] = fill_;
    return out;
  }

 private:
  Bytes bytes_ = Bytes(512, 0);
  int32_t next_ = 1;
  uint8_t fill_ = 0;
};

// A memo reference: the block number right-aligned in 10 characters.
inline std::string Reference(int32_t block) {
  std::string digits = std::to_string(block);
  return std::string(10 - digits.size(), ' ') + digits;
}

inline const std::string kBlankReference(10, ' ');

// The fields of the two tables of the call-logging database.
inline std::vector<FieldSpec> MainFields() {
  return {{"CALLER", 'C', 12}, {"CUSTOMER", 'C', 16}, {"PROBLEM", 'C', 20}, {"CLOSED", 'L', 1}};
}
inline std::vector<FieldSpec> MemoFields() {
  return {{"ORIGIN", 'C', 7},   {"STARTDATE", 'D', 8}, {"STARTTIME", 'C', 5},
          {"STOPDATE", 'D', 8}, {"STOPTIME", 'C', 5},  {"ELAPSETIME", 'C', 5},
          {"MEMOFLD", 'M', 10}};
}

// Field values of call number `call` (distinct per call) in the main and the memo table.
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

#endif  // MEMOPACK_TESTS_APP_DB_BUILDER_H_
