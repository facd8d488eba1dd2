#include "pass/data_changes.h"

#include "memo/memo_file.h"
#include "platform/env.h"

namespace memopack {

StatusCode DataChanges::CreateMemoFile(std::string_view file) {
  return memopack::CreateMemoFile(file);
}

StatusCode DataChanges::RenameFile(std::string_view from, std::string_view to) {
  return SetLast(platform::CurrentEnv().files->RenameExact(from, to));
}

}  // namespace memopack
