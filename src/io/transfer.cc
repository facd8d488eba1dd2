#include "io/transfer.h"

namespace memopack::io {

using platform::Error;
using platform::kOk;
using platform::kShortRead;
using platform::kShortWrite;

Error ReadAt(platform::File& file, int64_t offset, void* buffer, size_t n, size_t* done) {
  size_t read = 0;
  Error error = file.Seek(offset);
  if (error == kOk) error = file.Read(buffer, n, &read);
  if (error == kOk && read != n) error = kShortRead;
  if (done != nullptr) *done = read;
  return error;
}

Error WriteAt(platform::File& file, int64_t offset, const void* buffer, size_t n) {
  size_t written = 0;
  Error error = file.Seek(offset);
  if (error == kOk) error = file.Write(buffer, n, &written);
  if (error == kOk && written != n) error = kShortWrite;
  return error;
}

}  // namespace memopack::io
