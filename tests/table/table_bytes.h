// Builds dBASE III table files byte by byte for tests, independently of the library: a header,
// descriptor entries, the 0x0D end mark, records and the 0x1A end-of-file byte, with every length
// and count computed here unless a test overrides it to make a malformed file.
#ifndef MEMOPACK_TESTS_TABLE_TABLE_BYTES_H_
#define MEMOPACK_TESTS_TABLE_TABLE_BYTES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace memopack::testing {

class TableBytes {
 public:
  // A field entry. `name` goes into the 11-byte name area as given (cut to 11, zero-padded).
  TableBytes& Field(std::string name, char type, uint8_t length, uint8_t decimals = 0) {
    Entry entry(32, 0);
    for (size_t i = 0; i < name.size() && i < 11; ++i) entry[i] = static_cast<uint8_t>(name[i]);
    entry[11] = static_cast<uint8_t>(type);
    entry[12] = 0xA1;  // bytes 12..15 and 18..31 are not interpreted: fill them with noise
    entry[15] = 0xA4;
    entry[16] = length;
    entry[17] = decimals;
    entry[20] = 0xB3;
    entry[31] = 0xBF;
    entries_.push_back(entry);
    record_length_sum_ += length;
    return *this;
  }

  // The memo table's seven fields (record length 49).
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
  TableBytes& NoEofByte() {
    eof_byte_ = false;
    return *this;
  }
  // Extra bytes right after the last complete descriptor (or end mark), e.g. a partial entry.
  TableBytes& TrailingBytes(std::vector<uint8_t> bytes) {
    trailing_ = std::move(bytes);
    return *this;
  }

  uint16_t header_length() const {
    return header_length_.value_or(static_cast<uint16_t>(32 + 32 * entries_.size() + 1));
  }
  uint16_t record_length() const {
    return record_length_.value_or(static_cast<uint16_t>(1 + record_length_sum_));
  }

  // The header's 32 bytes: version, date 123-05-17, count, lengths, and bytes 12..31 = 12..31.
  std::vector<uint8_t> Header() const {
    std::vector<uint8_t> h(32, 0);
    h[0] = version_;
    h[1] = 123;
    h[2] = 5;
    h[3] = 17;
    const auto count =
        static_cast<uint32_t>(count_.value_or(static_cast<int32_t>(records_.size())));
    for (int i = 0; i < 4; ++i) h[4 + i] = static_cast<uint8_t>(count >> (8 * i));
    h[8] = static_cast<uint8_t>(header_length());
    h[9] = static_cast<uint8_t>(header_length() >> 8);
    h[10] = static_cast<uint8_t>(record_length());
    h[11] = static_cast<uint8_t>(record_length() >> 8);
    for (int i = 12; i < 32; ++i) h[i] = static_cast<uint8_t>(i);
    return h;
  }

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> b = Header();
    for (const Entry& e : entries_) b.insert(b.end(), e.begin(), e.end());
    if (end_mark_) b.push_back(0x0D);
    b.insert(b.end(), trailing_.begin(), trailing_.end());
    if (b.size() < header_length()) b.resize(header_length(), 0);
    for (const std::string& r : records_) {
      std::string record = r;
      record.resize(record_length(), ' ');
      b.insert(b.end(), record.begin(), record.end());
    }
    if (eof_byte_ && !records_.empty()) b.push_back(0x1A);
    return b;
  }

 private:
  using Entry = std::vector<uint8_t>;
  std::vector<Entry> entries_;
  std::vector<std::string> records_;
  int record_length_sum_ = 0;
  uint8_t version_ = 0x03;
  std::optional<uint16_t> header_length_;
  std::optional<uint16_t> record_length_;
  std::optional<int32_t> count_;
  bool end_mark_ = true;
  bool eof_byte_ = true;
  std::vector<uint8_t> trailing_;
};

inline std::vector<uint8_t> BytesOf(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace memopack::testing

#endif  // MEMOPACK_TESTS_TABLE_TABLE_BYTES_H_
