/*
 * Tests for a file by opening it and closing it again, so missing access rights also give false.
 */
#include "app/file_exists.h"

#include <memory>

#include "platform/env.h"
#include "table/status.h"

namespace memopack {

bool FileExists(std::string_view name) {
  std::unique_ptr<platform::File> file;
  LastStatus = platform::CurrentEnv().files->Open(name, &file);
  if (Failed(LastStatus)) return false;
  static_cast<void>(file->Close());
  return true;
}

}  // namespace memopack
