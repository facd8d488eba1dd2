// Buffered sequential output to one file, for files of several gigabytes.
#ifndef MEMOPACK_TOOLS_BYTE_WRITER_H_
#define MEMOPACK_TOOLS_BYTE_WRITER_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace memopack::sample {

// Little-endian stores into a byte string at a position that already exists.
void PutLittle16(std::string& bytes, std::size_t at, std::uint16_t value);
void PutLittle32(std::string& bytes, std::size_t at, std::uint32_t value);

// Writes a file front to back through a 1 MiB buffer. The first failure is kept: later calls do
// nothing, and Close() reports it. The destructor closes a file still open without reporting.
class ByteWriter {
 public:
  ByteWriter() = default;
  ~ByteWriter();
  ByteWriter(const ByteWriter&) = delete;
  ByteWriter& operator=(const ByteWriter&) = delete;

  // Creates or empties the file. False, with error() set, when it cannot be created.
  bool Open(const std::string& path);

  void Write(std::string_view bytes);
  void WriteRepeated(char byte, std::uint64_t count);

  // Overwrites bytes already written, at `offset` from the start of the file.
  void Rewrite(std::uint64_t offset, std::string_view bytes);

  // Bytes written so far, that is the file's length once closed.
  std::uint64_t size() const { return size_; }

  // Flushes and closes; false, with error() set, when any write or the close failed.
  bool Close();

  const std::string& error() const { return error_; }

 private:
  void Flush();
  void Fail(const char* what);

  std::FILE* file_ = nullptr;
  std::string path_;
  std::vector<char> buffer_;  // pending bytes, at most kBufferBytes
  std::uint64_t size_ = 0;
  std::string error_;  // empty while every call has succeeded
};

}  // namespace memopack::sample

#endif  // MEMOPACK_TOOLS_BYTE_WRITER_H_
