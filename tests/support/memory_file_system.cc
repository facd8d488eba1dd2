/*
 * Keeps a flat directory of files in memory, as a map from entry name to a shared node that holds
 * the bytes, the locks and the attributes. An open takes a shared reference to the node plus an id
 * of its own, so several opens see the same bytes while each has its own position and its own
 * locks. The capacity and the refusal of owner changes are read from the shared state at the time
 * of each call, so changing them also affects files already open. The fixture methods work on the
 * map directly.
 */
#include "support/memory_file_system.h"

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <functional>
#include <set>
#include <utility>

#include "support/byte_range_locks.h"

namespace memopack::testing {

using platform::Error;

namespace {

// One file's bytes and the locks held on it; shared by its directory entry and its opens, so an
// open file outlives a Remove or a Rename of its name, as on POSIX.
struct Node {
  std::vector<uint8_t> bytes;
  ByteRangeLocks locks;
  platform::FileInfo info;  // all but the size, which is bytes.size()
};

}  // namespace

struct MemoryFileSystem::State {
  // Keys are bare names, as EntryName produces them. A slot made by operator[] is filled with a
  // node in the same method, so lookups may dereference what they find.
  std::map<std::string, std::shared_ptr<Node>> entries;
  // Kept by name and not in the node, so a name can be flagged before a file of that name exists;
  // Create then refuses it.
  std::set<std::string> read_only;
  uint64_t next_open_id = 1;
  // Counts up and is not wound back when a file is removed, so a new file does not take the number
  // of an earlier one.
  uint64_t next_inode = 100;
  bool owner_change_refused = false;
  int64_t capacity = -1;

  // Bytes held by the files under a name and by files still open after their name went.
  int64_t Used() const {
    int64_t used = 0;
    for (const auto& [name, node] : entries) used += static_cast<int64_t>(node->bytes.size());
    return used;
  }

  bool IsReadOnly(const std::string& name) const { return read_only.count(name) != 0; }

  // Create, Open and Remove refuse it (a read-only entry or a directory).
  bool Refuses(const std::string& name) const {
    if (IsReadOnly(name)) return true;
    auto found = entries.find(name);
    return found != entries.end() && found->second->info.kind == platform::FileKind::kDirectory;
  }

  std::shared_ptr<Node> NewNode() {
    auto node = std::make_shared<Node>();
    node->info.identity = {1, next_inode++};
    node->info.permissions = 0644;
    return node;
  }
};

namespace {

// Accepts "name" and "./name"; any other directory part names a directory that does not exist.
Error EntryName(std::string_view name, std::string* entry) {
  while (name.substr(0, 2) == "./") name.remove_prefix(2);
  // Repeated prefixes are all stripped, so "././a" gives "a", while "./" ends up empty and is
  // refused. *entry is written on success alone.
  if (name.empty() || name.find('/') != std::string_view::npos) return platform::kPathNotFound;
  *entry = std::string(name);
  return platform::kOk;
}

bool IsCurrentDirectory(std::string_view directory) {
  return directory.empty() || directory == "." || directory == "./";
}

platform::FileInfo InfoOf(const Node& node) {
  platform::FileInfo info = node.info;
  info.size = static_cast<int64_t>(node.bytes.size());
  return info;
}

class MemoryFile : public platform::File {
 public:
  MemoryFile(std::shared_ptr<Node> node, uint64_t open_id, const bool* owner_change_refused,
             std::function<int64_t()> room = nullptr)
      : node_(std::move(node)),
        open_id_(open_id),
        owner_change_refused_(owner_change_refused),
        room_(std::move(room)) {}
  // Drops the locks if the caller did not close the file. After an earlier Close this one just
  // answers kFileNotOpen, which is ignored.
  ~MemoryFile() override { static_cast<void>(Close()); }

  Error Seek(int64_t position) override {
    if (!node_) return platform::kFileNotOpen;
    // A position past the end is accepted; the file grows at the next Write or Truncate, not here.
    // A refused position leaves the old one in place.
    if (position < 0) return platform::kGeneralFailure;
    position_ = position;
    return platform::kOk;
  }

  Error Read(void* buffer, size_t n, size_t* done) override {
    *done = 0;
    if (!node_) return platform::kFileNotOpen;
    const auto size = static_cast<int64_t>(node_->bytes.size());
    // Testing the position first keeps a negative difference from turning into a huge size_t. With
    // 10 bytes, position 8 and n 5, two bytes are delivered, the position becomes 10 and the
    // answer is kShortRead.
    const size_t available = position_ >= size ? 0 : static_cast<size_t>(size - position_);
    const size_t count = std::min(n, available);
    if (count > 0) std::memcpy(buffer, node_->bytes.data() + position_, count);
    position_ += static_cast<int64_t>(count);
    *done = count;
    return count == n ? platform::kOk : platform::kShortRead;
  }

  Error Write(const void* buffer, size_t n, size_t* done) override {
    *done = 0;
    if (!node_) return platform::kFileNotOpen;
    bool full = false;
    if (room_) {
      const auto size = static_cast<int64_t>(node_->bytes.size());
      // Only bytes past the present end use up room. With size 10, position 8 and n 5, the end
      // would be 13, so growth is 3. Zeros that fill a gap count too: from position 20 the same
      // write grows the file by 15.
      const int64_t growth = std::max<int64_t>(0, position_ + static_cast<int64_t>(n) - size);
      const int64_t room = room_();
      if (growth > room) {
        full = true;
        // Cuts the write to what fits. With size 10, position 8 and room 1, n becomes 10 + 1 - 8 =
        // 3: two bytes overwrite and one extends. A position beyond size + room gives a negative
        // result, which the clamp turns into 0 before the cast.
        n = static_cast<size_t>(std::max<int64_t>(0, size + room - position_));
      }
    }
    const auto end = static_cast<size_t>(position_) + n;
    // Growing first gives memcpy a valid target and fills a gap left by Seek with zeros. A write
    // of no bytes does not extend the file.
    if (n > 0 && node_->bytes.size() < end) node_->bytes.resize(end, 0);
    if (n > 0) std::memcpy(node_->bytes.data() + position_, buffer, n);
    position_ += static_cast<int64_t>(n);
    *done = n;
    return full ? platform::kShortWrite : platform::kOk;
  }

  Error Truncate() override {
    if (!node_) return platform::kFileNotOpen;
    // Works in both directions: position 4 cuts a 10-byte file to 4 bytes, position 12 adds two
    // zero bytes. The position itself stays.
    node_->bytes.resize(static_cast<size_t>(position_), 0);
    return platform::kOk;
  }

  Error Size(int64_t* size) override {
    if (!node_) return platform::kFileNotOpen;
    *size = static_cast<int64_t>(node_->bytes.size());
    return platform::kOk;
  }

  Error Sync() override { return node_ ? platform::kOk : platform::kFileNotOpen; }

  Error Close() override {
    if (!node_) return platform::kFileNotOpen;
    // The locks live in the node, so they must be released before the reference is dropped.
    node_->locks.ReleaseAll(open_id_);
    node_.reset();
    return platform::kOk;
  }

  Error Lock(int64_t offset, int64_t length) override {
    if (!node_) return platform::kFileNotOpen;
    return node_->locks.Lock(open_id_, offset, length);
  }

  Error Unlock(int64_t offset, int64_t length) override {
    if (!node_) return platform::kFileNotOpen;
    return node_->locks.Unlock(open_id_, offset, length);
  }

  Error Describe(platform::FileInfo* info) override {
    if (!node_) return platform::kFileNotOpen;
    *info = InfoOf(*node_);
    return platform::kOk;
  }

  Error SetOwner(uint32_t owner, uint32_t group) override {
    if (!node_) return platform::kFileNotOpen;
    if (*owner_change_refused_) return platform::kAccessDenied;
    node_->info.owner = owner;
    node_->info.group = group;
    return platform::kOk;
  }

  Error SetPermissions(uint32_t permissions) override {
    if (!node_) return platform::kFileNotOpen;
    node_->info.permissions = permissions & platform::kPermissionMask;
    return platform::kOk;
  }

 private:
  std::shared_ptr<Node> node_;  // null once closed
  const uint64_t open_id_;      // owner of this open's locks
  const bool* owner_change_refused_;  // the file system's knob, which outlives every open
  std::function<int64_t()> room_;     // bytes the disk can still take; none: no limit
  int64_t position_ = 0;
};

}  // namespace

MemoryFileSystem::MemoryFileSystem() : state_(std::make_shared<State>()) {}
MemoryFileSystem::~MemoryFileSystem() = default;

Error MemoryFileSystem::Create(std::string_view name, std::unique_ptr<platform::File>* file) {
  std::string entry;
  if (Error error = EntryName(name, &entry); error != platform::kOk) return error;
  // Must come before operator[] below, which would add an entry for a refused name.
  if (state_->Refuses(entry)) return platform::kAccessDenied;
  auto& node = state_->entries[entry];
  if (node) {
    // The node is kept, so identity and permissions stay, and other opens of the file see it empty
    // at once.
    node->bytes.clear();
  } else {
    node = state_->NewNode();
  }
  *file = std::make_unique<MemoryFile>(node, state_->next_open_id++,
                                       &state_->owner_change_refused, Room());
  return platform::kOk;
}

Error MemoryFileSystem::Open(std::string_view name, std::unique_ptr<platform::File>* file) {
  std::string entry;
  if (Error error = EntryName(name, &entry); error != platform::kOk) return error;
  auto found = state_->entries.find(entry);
  if (found == state_->entries.end()) return platform::kFileNotFound;
  if (state_->Refuses(entry)) return platform::kAccessDenied;
  *file = std::make_unique<MemoryFile>(found->second, state_->next_open_id++,
                                       &state_->owner_change_refused, Room());
  return platform::kOk;
}

Error MemoryFileSystem::Rename(std::string_view from, std::string_view to) {
  std::string old_entry;
  std::string new_entry;
  if (Error error = EntryName(from, &old_entry); error != platform::kOk) return error;
  if (Error error = EntryName(to, &new_entry); error != platform::kOk) return error;
  auto found = state_->entries.find(old_entry);
  if (found == state_->entries.end()) return platform::kFileNotFound;
  // IsReadOnly is asked and not Refuses, because directories may be renamed. An existing target is
  // refused, and that includes renaming an entry to its own name.
  if (state_->IsReadOnly(old_entry) || state_->entries.count(new_entry) != 0) {
    return platform::kAccessDenied;
  }
  // This reference keeps the node alive while it is under neither name. Moving the same node keeps
  // its bytes, identity and locks.
  std::shared_ptr<Node> node = found->second;
  state_->entries.erase(found);
  state_->entries.emplace(new_entry, std::move(node));
  return platform::kOk;
}

Error MemoryFileSystem::Remove(std::string_view name) {
  std::string entry;
  if (Error error = EntryName(name, &entry); error != platform::kOk) return error;
  auto found = state_->entries.find(entry);
  if (found == state_->entries.end()) return platform::kFileNotFound;
  if (state_->Refuses(entry)) return platform::kAccessDenied;
  state_->entries.erase(found);
  return platform::kOk;
}

Error MemoryFileSystem::ListDirectory(std::string_view directory,
                                      std::vector<std::string>* names) {
  if (!IsCurrentDirectory(directory)) return platform::kPathNotFound;
  *names = Names();
  return platform::kOk;
}

Error MemoryFileSystem::SyncDirectory(std::string_view directory) {
  return IsCurrentDirectory(directory) ? platform::kOk : platform::kPathNotFound;
}

Error MemoryFileSystem::MarkShareable(std::string_view) { return platform::kOk; }

Error MemoryFileSystem::Stat(std::string_view name, platform::FileInfo* info) {
  std::string entry;
  if (Error error = EntryName(name, &entry); error != platform::kOk) return error;
  auto found = state_->entries.find(entry);
  if (found == state_->entries.end()) return platform::kFileNotFound;
  *info = InfoOf(*found->second);
  return platform::kOk;
}

Error MemoryFileSystem::CreateNew(std::string_view name, uint32_t permissions,
                                  std::unique_ptr<platform::File>* file) {
  std::string entry;
  if (Error error = EntryName(name, &entry); error != platform::kOk) return error;
  // Covers directories as well as files; an existing entry is neither opened nor emptied.
  if (state_->entries.count(entry) != 0) return platform::kAccessDenied;
  std::shared_ptr<Node> node = state_->NewNode();
  node->info.permissions = permissions & platform::kPermissionMask;
  state_->entries.emplace(entry, node);
  *file = std::make_unique<MemoryFile>(node, state_->next_open_id++,
                                       &state_->owner_change_refused, Room());
  return platform::kOk;
}

Error MemoryFileSystem::RenameExact(std::string_view from, std::string_view to) {
  return Rename(from, to);
}

Error MemoryFileSystem::RemoveExact(std::string_view name) { return Remove(name); }

// The name is used as the key as it stands, so it must be given without a "./" prefix. An existing
// file keeps its node: its identity stays and its opens see the new bytes. The capacity is not
// consulted.
void MemoryFileSystem::SetContents(const std::string& name, std::vector<uint8_t> bytes) {
  auto& node = state_->entries[name];
  if (!node) node = state_->NewNode();
  node->bytes = std::move(bytes);
}

void MemoryFileSystem::MakeDirectory(const std::string& name) {
  auto& node = state_->entries[name];
  if (!node) node = state_->NewNode();
  node->info.kind = platform::FileKind::kDirectory;
  node->info.permissions = 0755;
}

// A missing name gives a default FileInfo; Exists tells the two cases apart.
platform::FileInfo MemoryFileSystem::Info(const std::string& name) const {
  auto found = state_->entries.find(name);
  return found == state_->entries.end() ? platform::FileInfo{} : InfoOf(*found->second);
}

void MemoryFileSystem::SetAttributes(const std::string& name, uint32_t permissions,
                                     uint32_t owner, uint32_t group) {
  auto found = state_->entries.find(name);
  if (found == state_->entries.end()) return;
  found->second->info.permissions = permissions & platform::kPermissionMask;
  found->second->info.owner = owner;
  found->second->info.group = group;
}

void MemoryFileSystem::GiveNewIdentity(const std::string& name) {
  auto found = state_->entries.find(name);
  if (found != state_->entries.end()) found->second->info.identity.inode = state_->next_inode++;
}

void MemoryFileSystem::SetInfo(const std::string& name, const platform::FileInfo& info) {
  auto found = state_->entries.find(name);
  if (found == state_->entries.end()) return;
  platform::FileInfo& kept = found->second->info;
  kept.identity = info.identity;
  kept.permissions = info.permissions & platform::kPermissionMask;
  kept.owner = info.owner;
  kept.group = info.group;
}

void MemoryFileSystem::RefuseOwnerChange(bool refuse) { state_->owner_change_refused = refuse; }

void MemoryFileSystem::SetCapacity(int64_t bytes) { state_->capacity = bytes; }

int64_t MemoryFileSystem::UsedBytes() const { return state_->Used(); }

std::function<int64_t()> MemoryFileSystem::Room() const {
  // Open files hold this function. The weak pointer lets it notice that the file system is gone
  // instead of keeping the state alive.
  std::weak_ptr<State> weak = state_;
  return [weak]() -> int64_t {
    const std::shared_ptr<State> state = weak.lock();
    // No growth can exceed INT64_MAX, so Write never shortens anything on this answer.
    if (!state || state->capacity < 0) return INT64_MAX;
    // The clamp covers a capacity set lower than what is already stored.
    return std::max<int64_t>(0, state->capacity - state->Used());
  };
}

std::vector<uint8_t> MemoryFileSystem::Contents(const std::string& name) const {
  auto found = state_->entries.find(name);
  return found == state_->entries.end() ? std::vector<uint8_t>{} : found->second->bytes;
}

bool MemoryFileSystem::Exists(const std::string& name) const {
  return state_->entries.count(name) != 0;
}

std::vector<std::string> MemoryFileSystem::Names() const {
  std::vector<std::string> names;
  // std::map iterates in key order, which gives the sorted result. Directories are listed too.
  for (const auto& [name, node] : state_->entries) names.push_back(name);
  return names;
}

void MemoryFileSystem::SetReadOnly(const std::string& name, bool read_only) {
  if (read_only) {
    state_->read_only.insert(name);
  } else {
    state_->read_only.erase(name);
  }
}

}  // namespace memopack::testing
