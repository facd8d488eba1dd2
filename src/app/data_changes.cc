#include "app/data_changes.h"

#include "memo/memo_file.h"
#include "platform/env.h"

namespace memopack {

StatusCode DataChanges::CreateMemoFile(std::string_view file) {
  return memopack::CreateMemoFile(file);
}

StatusCode DataChanges::DeleteFile(std::string_view file) {
  return FromPlatform(platform::CurrentEnv().files->RemoveExact(file));
}

StatusCode DataChanges::CreateNewFile(std::string_view file, uint32_t permissions,
                                      platform::FileIdentity* identity) {
  std::unique_ptr<platform::File> made;
  platform::FileSystem& files = *platform::CurrentEnv().files;
  if (const platform::Error e = files.CreateNew(file, permissions, &made); e != platform::kOk) {
    return FromPlatform(e);
  }
  platform::FileInfo info;
  const platform::Error described = made->Describe(&info);
  const platform::Error closed = made->Close();
  if (described == platform::kOk) *identity = info.identity;
  if (described != platform::kOk || closed != platform::kOk) {
    // Made by this call a moment ago, exclusively: not left behind half made.
    static_cast<void>(files.RemoveExact(file));
  }
  return FromPlatform(described != platform::kOk ? described : closed);
}

StatusCode DataChanges::RenameFile(std::string_view from, std::string_view to) {
  return SetLast(FromPlatform(platform::CurrentEnv().files->RenameExact(from, to)));
}

}  // namespace memopack
