/*
 * Collects appended bytes in one buffer and hands them to stdio whenever it is full. Open() must
 * succeed before anything can be written; after a failed Open() the recorded error keeps the null
 * file_ from being used. Write() and WriteRepeated() share the buffer, while Rewrite() and Close()
 * flush it before they touch the file.
 */
#include "byte_writer.h"

#include <cerrno>
#include <cstring>

namespace memopack::sample {

namespace {

constexpr std::size_t kBufferBytes = 1 << 20;

}  // namespace

void PutLittle16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void PutLittle32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

ByteWriter::~ByteWriter() {
  // Bytes still in the buffer are dropped here, so a complete file needs Close().
  if (file_ != nullptr) std::fclose(file_);
}

bool ByteWriter::Open(const std::string& path) {
  path_ = path;
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    Fail("cannot create");
    return false;
  }
  buffer_.reserve(kBufferBytes);
  return true;
}

void ByteWriter::Write(std::string_view bytes) {
  if (!error_.empty()) return;
  size_ += bytes.size();
  // Splits the input at the buffer's edge: with 1048000 bytes pending there is room for 576, so a
  // 1000-byte write flushes once and leaves 424.
  while (!bytes.empty()) {
    const std::size_t room = kBufferBytes - buffer_.size();
    const std::size_t take = bytes.size() < room ? bytes.size() : room;
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + take);
    bytes.remove_prefix(take);
    if (buffer_.size() == kBufferBytes) Flush();
  }
}

void ByteWriter::WriteRepeated(char byte, std::uint64_t count) {
  if (!error_.empty()) return;
  size_ += count;
  while (count > 0) {
    const std::size_t room = kBufferBytes - buffer_.size();
    const std::size_t take = count < room ? static_cast<std::size_t>(count) : room;
    buffer_.insert(buffer_.end(), take, byte);
    count -= take;
    if (buffer_.size() == kBufferBytes) Flush();
  }
}

void ByteWriter::Rewrite(std::uint64_t offset, std::string_view bytes) {
  Flush();
  if (!error_.empty()) return;
  // The last seek returns to the end so that later flushes append; size_ stays as it was because
  // no byte is added.
  if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0 ||
      std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
      std::fseek(file_, 0, SEEK_END) != 0) {
    Fail("cannot rewrite");
  }
}

bool ByteWriter::Close() {
  Flush();
  if (file_ != nullptr) {
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed && error_.empty()) Fail("cannot close");
  }
  return error_.empty();
}

void ByteWriter::Flush() {
  if (error_.empty() && !buffer_.empty() &&
      std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
    Fail("cannot write");
  }
  // Cleared even after a failure, so the loops above always find room and end.
  buffer_.clear();
}

void ByteWriter::Fail(const char* what) {
  if (error_.empty()) error_ = std::string(what) + " " + path_ + ": " + std::strerror(errno);
}

}  // namespace memopack::sample
