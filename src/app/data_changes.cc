#include "app/data_changes.h"

#include "platform/env.h"
#include "table/records.h"
#include "table/removal.h"

namespace memopack {

template <typename Make>
StatusCode DataChanges::Apply(const DataChange& change, Make make) {
  if (guard_ != nullptr) {
    const StatusCode refused = guard_->BeforeChange(change);
    if (Failed(refused)) return SetLast(refused);
  }
  if (observer_ != nullptr) {
    const StatusCode refused = observer_->BeforeChange(change);
    if (Failed(refused)) return SetLast(refused);
  }
  const StatusCode result = make();
  if (observer_ != nullptr) observer_->AfterChange(change, result);
  return result;
}

StatusCode DataChanges::RemoveRecord(std::string_view file, TableHandle& table, double n) {
  const DataChange change{ChangeKind::kRemoveRecord, file, {}, n};
  return Apply(change, [&] { return memopack::RemoveRecord(table, n); });
}

StatusCode DataChanges::WriteRecord(std::string_view file, TableHandle& table, double n,
                                    std::span<const uint8_t> record) {
  const DataChange change{ChangeKind::kWriteRecord, file, {}, n};
  return Apply(change, [&] { return memopack::WriteRecord(table, n, record); });
}

StatusCode DataChanges::CreateMemoFile(std::string_view file) {
  const DataChange change{ChangeKind::kCreateFile, file, {}, 0};
  return Apply(change, [&] { return memopack::CreateMemoFile(file); });
}

StatusCode DataChanges::CopyMemo(MemoHandle& source, std::string_view source_block_text,
                                 std::string_view target_file, MemoHandle& target,
                                 std::string& target_block_text, bool* found) {
  const DataChange change{ChangeKind::kAppendMemo, target_file, {}, 0};
  return Apply(change, [&] {
    return memopack::CopyMemo(source, source_block_text, target, target_block_text, found);
  });
}

StatusCode DataChanges::DeleteFile(std::string_view file) {
  const DataChange change{ChangeKind::kDeleteFile, file, {}, 0};
  const StatusCode saved = LastStatus;
  const StatusCode result = Apply(
      change, [&] { return FromPlatform(platform::CurrentEnv().files->RemoveExact(file)); });
  LastStatus = saved;
  return result;
}

StatusCode DataChanges::CreateNewFile(std::string_view file, uint32_t permissions,
                                      platform::FileIdentity* identity) {
  const DataChange change{ChangeKind::kCreateFile, file, {}, 0};
  const StatusCode saved = LastStatus;
  const StatusCode result = Apply(change, [&] {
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
  });
  LastStatus = saved;
  return result;
}

StatusCode DataChanges::RenameFile(std::string_view from, std::string_view to) {
  const DataChange change{ChangeKind::kRenameFile, from, to, 0};
  return Apply(change, [&] {
    return SetLast(FromPlatform(platform::CurrentEnv().files->RenameExact(from, to)));
  });
}

StatusCode DataChanges::WriteBytes(std::string_view file, platform::File& target, int64_t offset,
                                   std::span<const uint8_t> bytes) {
  DataChange change{ChangeKind::kWriteBytes, file, {}, 0};
  change.offset = offset;
  change.length = static_cast<int64_t>(bytes.size());
  return Apply(change, [&] {
    platform::Error error = target.Seek(offset);
    if (error == platform::kOk) {
      size_t done = 0;
      error = target.Write(bytes.data(), bytes.size(), &done);
    }
    return SetLast(FromPlatform(error));
  });
}

StatusCode DataChanges::CutFile(std::string_view file, platform::File& target, int64_t length) {
  DataChange change{ChangeKind::kCutFile, file, {}, 0};
  change.offset = length;
  return Apply(change, [&] {
    platform::Error error = target.Seek(length);
    if (error == platform::kOk) error = target.Truncate();
    return SetLast(FromPlatform(error));
  });
}

}  // namespace memopack
