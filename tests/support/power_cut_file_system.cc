#include "support/power_cut_file_system.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <utility>

#include "support/byte_range_locks.h"

namespace memopack::testing {

using platform::Error;

namespace {

// One change of a file's bytes that no Sync has made durable yet.
struct DataChange {
  bool truncate;              // a cut at `offset`, else a write of `bytes` at `offset`
  int64_t offset;
  std::vector<uint8_t> bytes;
};

struct Node {
  std::vector<uint8_t> live;     // what reads see now
  std::vector<uint8_t> durable;  // what the disk holds for certain
  std::vector<DataChange> pending;  // live == durable + pending, applied in order
  ByteRangeLocks locks;
  platform::FileInfo info;  // all but the size
};

// One change of the directory that no SyncDirectory has made durable yet.
struct EntryChange {
  enum Kind { kCreate, kRename, kRemove } kind;
  std::string name;
  std::string new_name;  // kRename only
  std::shared_ptr<Node> node;
};

using Entries = std::map<std::string, std::shared_ptr<Node>>;

void Apply(const DataChange& change, std::vector<uint8_t>* bytes) {
  const auto offset = static_cast<size_t>(change.offset);
  if (change.truncate) {
    bytes->resize(offset, 0);
    return;
  }
  if (change.bytes.empty()) return;
  if (bytes->size() < offset + change.bytes.size()) bytes->resize(offset + change.bytes.size(), 0);
  std::memcpy(bytes->data() + offset, change.bytes.data(), change.bytes.size());
}

void Apply(const EntryChange& change, Entries* entries) {
  auto found = entries->find(change.name);
  switch (change.kind) {
    case EntryChange::kCreate:
      (*entries)[change.name] = change.node;
      break;
    case EntryChange::kRename:
      if (found != entries->end() && found->second == change.node) {
        entries->erase(found);
        (*entries)[change.new_name] = change.node;
      }
      break;
    case EntryChange::kRemove:
      if (found != entries->end() && found->second == change.node) entries->erase(found);
      break;
  }
}

Error EntryName(std::string_view name, std::string* entry) {
  while (name.substr(0, 2) == "./") name.remove_prefix(2);
  if (name.empty() || name.find('/') != std::string_view::npos) return platform::kPathNotFound;
  *entry = std::string(name);
  return platform::kOk;
}

bool IsCurrentDirectory(std::string_view directory) {
  return directory.empty() || directory == "." || directory == "./";
}

}  // namespace

struct PowerCutFileSystem::State {
  explicit State(uint64_t seed) : random(seed) {}

  Entries live;
  Entries durable;
  std::vector<EntryChange> pending;  // live == durable + pending, applied in order
  std::mt19937_64 random;
  int calls = 0;
  int cut_at = 0;  // call number that cuts the power; 0 when none is planned
  bool power_out = false;
  uint64_t generation = 0;  // grows at each Restart; files of an older one are closed
  uint64_t next_open_id = 1;
  uint64_t next_inode = 100;

  std::shared_ptr<Node> NewNode() {
    auto node = std::make_shared<Node>();
    node->info.identity = {1, next_inode++};
    node->info.permissions = 0644;
    return node;
  }

  // Counts one call; false when the power is (now) out and the call must answer 31.
  bool Call() {
    ++calls;
    if (cut_at != 0 && calls >= cut_at) power_out = true;
    return !power_out;
  }

  size_t Choose(size_t most) {
    return std::uniform_int_distribution<size_t>(0, most)(random);
  }
};

namespace {

class PowerCutFile : public platform::File {
 public:
  PowerCutFile(std::shared_ptr<PowerCutFileSystem::State> state, std::shared_ptr<Node> node)
      : state_(std::move(state)),
        node_(std::move(node)),
        generation_(state_->generation),
        open_id_(state_->next_open_id++) {}
  ~PowerCutFile() override {
    if (Open()) node_->locks.ReleaseAll(open_id_);
  }

  Error Seek(int64_t position) override {
    if (Error error = Enter(); error != platform::kOk) return error;
    if (position < 0) return platform::kGeneralFailure;
    position_ = position;
    return platform::kOk;
  }

  Error Read(void* buffer, size_t n, size_t* done) override {
    *done = 0;
    if (Error error = Enter(); error != platform::kOk) return error;
    const auto size = static_cast<int64_t>(node_->live.size());
    const size_t available = position_ >= size ? 0 : static_cast<size_t>(size - position_);
    const size_t count = std::min(n, available);
    if (count > 0) std::memcpy(buffer, node_->live.data() + position_, count);
    position_ += static_cast<int64_t>(count);
    *done = count;
    return count == n ? platform::kOk : platform::kShortRead;
  }

  Error Write(const void* buffer, size_t n, size_t* done) override {
    *done = 0;
    if (Error error = Enter(); error != platform::kOk) return error;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    Change({false, position_, std::vector<uint8_t>(bytes, bytes + n)});
    position_ += static_cast<int64_t>(n);
    *done = n;
    return platform::kOk;
  }

  Error Truncate() override {
    if (Error error = Enter(); error != platform::kOk) return error;
    Change({true, position_, {}});
    return platform::kOk;
  }

  Error Size(int64_t* size) override {
    if (Error error = Enter(); error != platform::kOk) return error;
    *size = static_cast<int64_t>(node_->live.size());
    return platform::kOk;
  }

  Error Sync() override {
    if (Error error = Enter(); error != platform::kOk) return error;
    node_->durable = node_->live;
    node_->pending.clear();
    return platform::kOk;
  }

  Error Close() override {
    if (Error error = Enter(); error != platform::kOk) return error;
    node_->locks.ReleaseAll(open_id_);
    closed_ = true;
    return platform::kOk;
  }

  Error Lock(int64_t offset, int64_t length) override {
    if (Error error = Enter(); error != platform::kOk) return error;
    return node_->locks.Lock(open_id_, offset, length);
  }

  Error Unlock(int64_t offset, int64_t length) override {
    if (Error error = Enter(); error != platform::kOk) return error;
    return node_->locks.Unlock(open_id_, offset, length);
  }

  Error Describe(platform::FileInfo* info) override {
    if (Error error = Enter(); error != platform::kOk) return error;
    *info = node_->info;
    info->size = static_cast<int64_t>(node_->live.size());
    return platform::kOk;
  }

  Error SetOwner(uint32_t owner, uint32_t group) override {
    if (Error error = Enter(); error != platform::kOk) return error;
    node_->info.owner = owner;
    node_->info.group = group;
    return platform::kOk;
  }

  Error SetPermissions(uint32_t permissions) override {
    if (Error error = Enter(); error != platform::kOk) return error;
    node_->info.permissions = permissions & platform::kPermissionMask;
    return platform::kOk;
  }

 private:
  bool Open() const { return !closed_ && generation_ == state_->generation; }

  // Counts the call; the answer when it cannot run.
  Error Enter() {
    if (!state_->Call()) return platform::kGeneralFailure;
    return Open() ? platform::kOk : platform::kFileNotOpen;
  }

  void Change(DataChange change) {
    Apply(change, &node_->live);
    node_->pending.push_back(std::move(change));
  }

  std::shared_ptr<PowerCutFileSystem::State> state_;
  std::shared_ptr<Node> node_;
  const uint64_t generation_;  // the power-on period this open belongs to
  const uint64_t open_id_;
  int64_t position_ = 0;
  bool closed_ = false;
};

}  // namespace

PowerCutFileSystem::PowerCutFileSystem(uint64_t seed) : state_(std::make_shared<State>(seed)) {}
PowerCutFileSystem::~PowerCutFileSystem() = default;

void PowerCutFileSystem::CutAtCall(int n) { state_->cut_at = state_->calls + n; }
bool PowerCutFileSystem::PowerIsOut() const { return state_->power_out; }
int PowerCutFileSystem::CallCount() const { return state_->calls; }

void PowerCutFileSystem::Restart() {
  State& state = *state_;
  Entries entries = state.durable;
  const size_t kept_entries = state.Choose(state.pending.size());
  for (size_t i = 0; i < kept_entries; ++i) Apply(state.pending[i], &entries);
  for (auto& [name, node] : entries) {
    std::vector<uint8_t> bytes = node->durable;
    const size_t kept_changes = state.Choose(node->pending.size());
    for (size_t i = 0; i < kept_changes; ++i) Apply(node->pending[i], &bytes);
    // A fresh node: files opened before the cut keep the old one, and no lock survives.
    auto fresh = std::make_shared<Node>();
    fresh->info = node->info;
    fresh->live = bytes;
    fresh->durable = std::move(bytes);
    node = std::move(fresh);
  }
  state.live = entries;
  state.durable = std::move(entries);
  state.pending.clear();
  state.cut_at = 0;
  state.power_out = false;
  ++state.generation;
}

void PowerCutFileSystem::SetContents(const std::string& name, std::vector<uint8_t> bytes) {
  auto node = state_->NewNode();
  node->live = bytes;
  node->durable = std::move(bytes);
  state_->live[name] = node;
  state_->durable[name] = std::move(node);
}

std::vector<uint8_t> PowerCutFileSystem::Contents(const std::string& name) const {
  auto found = state_->live.find(name);
  return found == state_->live.end() ? std::vector<uint8_t>{} : found->second->live;
}

bool PowerCutFileSystem::Exists(const std::string& name) const {
  return state_->live.count(name) != 0;
}

std::vector<std::string> PowerCutFileSystem::Names() const {
  std::vector<std::string> names;
  for (const auto& [name, node] : state_->live) names.push_back(name);
  return names;
}

Error PowerCutFileSystem::Create(std::string_view name, std::unique_ptr<platform::File>* file) {
  if (!state_->Call()) return platform::kGeneralFailure;
  std::string entry;
  if (Error error = EntryName(name, &entry); error != platform::kOk) return error;
  std::shared_ptr<Node>& node = state_->live[entry];
  if (node) {
    node->live.clear();
    node->pending.push_back({true, 0, {}});
  } else {
    node = state_->NewNode();
    state_->pending.push_back({EntryChange::kCreate, entry, {}, node});
  }
  *file = std::make_unique<PowerCutFile>(state_, node);
  return platform::kOk;
}

Error PowerCutFileSystem::Open(std::string_view name, std::unique_ptr<platform::File>* file) {
  if (!state_->Call()) return platform::kGeneralFailure;
  std::string entry;
  if (Error error = EntryName(name, &entry); error != platform::kOk) return error;
  auto found = state_->live.find(entry);
  if (found == state_->live.end()) return platform::kFileNotFound;
  *file = std::make_unique<PowerCutFile>(state_, found->second);
  return platform::kOk;
}

Error PowerCutFileSystem::Rename(std::string_view from, std::string_view to) {
  if (!state_->Call()) return platform::kGeneralFailure;
  std::string old_entry;
  std::string new_entry;
  if (Error error = EntryName(from, &old_entry); error != platform::kOk) return error;
  if (Error error = EntryName(to, &new_entry); error != platform::kOk) return error;
  auto found = state_->live.find(old_entry);
  if (found == state_->live.end()) return platform::kFileNotFound;
  if (state_->live.count(new_entry) != 0) return platform::kAccessDenied;
  EntryChange change{EntryChange::kRename, old_entry, new_entry, found->second};
  Apply(change, &state_->live);
  state_->pending.push_back(std::move(change));
  return platform::kOk;
}

Error PowerCutFileSystem::Remove(std::string_view name) {
  if (!state_->Call()) return platform::kGeneralFailure;
  std::string entry;
  if (Error error = EntryName(name, &entry); error != platform::kOk) return error;
  auto found = state_->live.find(entry);
  if (found == state_->live.end()) return platform::kFileNotFound;
  EntryChange change{EntryChange::kRemove, entry, {}, found->second};
  Apply(change, &state_->live);
  state_->pending.push_back(std::move(change));
  return platform::kOk;
}

Error PowerCutFileSystem::ListDirectory(std::string_view directory,
                                        std::vector<std::string>* names) {
  if (!state_->Call()) return platform::kGeneralFailure;
  if (!IsCurrentDirectory(directory)) return platform::kPathNotFound;
  *names = Names();
  return platform::kOk;
}

Error PowerCutFileSystem::SyncDirectory(std::string_view directory) {
  if (!state_->Call()) return platform::kGeneralFailure;
  if (!IsCurrentDirectory(directory)) return platform::kPathNotFound;
  state_->durable = state_->live;
  state_->pending.clear();
  return platform::kOk;
}

Error PowerCutFileSystem::MarkShareable(std::string_view) {
  return state_->Call() ? platform::kOk : platform::kGeneralFailure;
}

Error PowerCutFileSystem::Stat(std::string_view name, platform::FileInfo* info) {
  if (!state_->Call()) return platform::kGeneralFailure;
  std::string entry;
  if (Error error = EntryName(name, &entry); error != platform::kOk) return error;
  auto found = state_->live.find(entry);
  if (found == state_->live.end()) return platform::kFileNotFound;
  *info = found->second->info;
  info->size = static_cast<int64_t>(found->second->live.size());
  return platform::kOk;
}

Error PowerCutFileSystem::CreateNew(std::string_view name, uint32_t permissions,
                                    std::unique_ptr<platform::File>* file) {
  if (!state_->Call()) return platform::kGeneralFailure;
  std::string entry;
  if (Error error = EntryName(name, &entry); error != platform::kOk) return error;
  if (state_->live.count(entry) != 0) return platform::kAccessDenied;
  std::shared_ptr<Node> node = state_->NewNode();
  node->info.permissions = permissions & platform::kPermissionMask;
  state_->live[entry] = node;
  state_->pending.push_back({EntryChange::kCreate, entry, {}, node});
  *file = std::make_unique<PowerCutFile>(state_, node);
  return platform::kOk;
}

Error PowerCutFileSystem::RenameExact(std::string_view from, std::string_view to) {
  return Rename(from, to);
}

Error PowerCutFileSystem::RemoveExact(std::string_view name) { return Remove(name); }

}  // namespace memopack::testing
