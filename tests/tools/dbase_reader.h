// A minimal reader of dBASE III tables and memo files for checking generated sample databases.
// It shares nothing with the generator or the product libraries: it decodes the bytes itself.
#ifndef MEMOPACK_TESTS_TOOLS_DBASE_READER_H_
#define MEMOPACK_TESTS_TOOLS_DBASE_READER_H_

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace memopack::testing {

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::uint32_t Little(const std::string& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
  }
  return value;
}

struct DbfField {
  std::string name;
  char type;
  int length;
  int offset;  // in the record, the deletion flag being byte 0
};

struct DbfTable {
  std::uint8_t version = 0;
  int year = 0, month = 0, day = 0;  // header date, year counted from 1900
  std::uint32_t count = 0;
  std::uint32_t header_length = 0;
  std::uint32_t record_length = 0;
  bool descriptor_end = false;  // 0x0D right after the last descriptor
  std::vector<DbfField> fields;
  std::vector<std::string> records;
  std::string trailer;  // the bytes after the last record

  const DbfField* Field(const std::string& name) const {
    for (const DbfField& f : fields) {
      if (f.name == name) return &f;
    }
    return nullptr;
  }
  std::string Value(std::size_t record_index, const std::string& name) const {
    const DbfField* f = Field(name);
    return f == nullptr ? std::string("<no field>")
                        : records.at(record_index).substr(f->offset, f->length);
  }
};

// Decodes a table file; fields are read up to the 0x0D byte or the header length.
inline DbfTable DecodeTable(const std::string& bytes) {
  DbfTable t;
  t.version = static_cast<std::uint8_t>(bytes.at(0));
  t.year = static_cast<unsigned char>(bytes.at(1));
  t.month = bytes.at(2);
  t.day = bytes.at(3);
  t.count = Little(bytes, 4, 4);
  t.header_length = Little(bytes, 8, 2);
  t.record_length = Little(bytes, 10, 2);
  int offset = 1;
  std::size_t at = 32;
  while (at + 32 <= t.header_length && bytes.at(at) != 0x0D) {
    const std::string raw = bytes.substr(at, 11);
    DbfField f{raw.substr(0, raw.find('\0')), bytes.at(at + 11),
               static_cast<unsigned char>(bytes.at(at + 16)), offset};
    offset += f.length;
    t.fields.push_back(f);
    at += 32;
  }
  t.descriptor_end = at < bytes.size() && bytes.at(at) == 0x0D && at + 1 == t.header_length;
  std::size_t pos = t.header_length;
  for (std::uint32_t i = 0; i < t.count && pos + t.record_length <= bytes.size(); ++i) {
    t.records.push_back(bytes.substr(pos, t.record_length));
    pos += t.record_length;
  }
  t.trailer = pos <= bytes.size() ? bytes.substr(pos) : std::string();
  return t;
}

struct DbtMemo {
  std::uint32_t block;
  std::string text;
  int terminators;  // 0x1A bytes right after the text (0: the file ended first)
};

// The memo starting at `block`: bytes up to the first 0x1A, and the run of 0x1A after them.
inline DbtMemo MemoAt(const std::string& file, std::uint32_t block) {
  DbtMemo memo{block, {}, 0};
  const std::size_t start = static_cast<std::size_t>(block) * 512;
  if (start >= file.size()) return memo;
  std::size_t end = file.find('\x1A', start);
  if (end == std::string::npos) end = file.size();
  memo.text = file.substr(start, end - start);
  while (end < file.size() && file[end] == '\x1A') {
    ++memo.terminators;
    ++end;
  }
  return memo;
}

// Walks the memo chain from block 1: each memo's next block is the first block boundary at or
// after its last terminator byte + 1 (so a memo filling its blocks exactly may be followed by an
// unused block, which the walk skips when it holds only zero bytes).
inline std::vector<DbtMemo> WalkMemos(const std::string& file, std::uint32_t next_free) {
  std::vector<DbtMemo> memos;
  std::uint32_t block = 1;
  while (block < next_free) {
    const std::size_t start = static_cast<std::size_t>(block) * 512;
    if (start >= file.size()) break;
    if (file[start] == '\0') {  // an unused block
      ++block;
      continue;
    }
    DbtMemo memo = MemoAt(file, block);
    const std::size_t used = memo.text.size() + memo.terminators;
    memos.push_back(memo);
    block += static_cast<std::uint32_t>((used + 511) / 512);
  }
  return memos;
}

}  // namespace memopack::testing

#endif  // MEMOPACK_TESTS_TOOLS_DBASE_READER_H_
