#include "support/power_cut_file_system.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <utility>

namespace memopack::testing {

using platform::Error;

namespace {

// One change of a file's bytes that no Sync has made durable yet.
struct DataChange {
  bool truncate;  // a cut at `offset`, else a write of `bytes` at `offset`
  int64_t offset;
  std::vector<uint8_t> bytes;
};

// What is known to be on the disk for one file, and what may or may not be.
struct Durability {
  std::vector<uint8_t> durable;
  std::vector<DataChange> pending;  // the live bytes == durable + pending, applied in order
  platform::FileInfo info;          // identity and attributes, durable at once
};

// One change of the directory that no SyncDirectory has made durable yet.
struct EntryChange {
  enum Kind { kCreate, kRename, kRemove } kind;
  std::string name;
  std::string new_name;  // kRename only
  uint64_t inode;        // the file it concerns
};

using Entries = std::map<std::string, uint64_t>;  // name -> inode

// Must grow and zero-fill just as the in-memory file does, or durable plus pending would no longer
// equal the live bytes. With 4 bytes, a write of 2 bytes at offset 6 resizes to 8 and leaves bytes
// 4 and 5 zero.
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

// A rename or removal takes effect only if the name still leads to the inode it was noted for;
// otherwise the entries stay as they are. A creation sets the entry in any case.
void Apply(const EntryChange& change, Entries* entries) {
  auto found = entries->find(change.name);
  switch (change.kind) {
    case EntryChange::kCreate:
      (*entries)[change.name] = change.inode;
      break;
    case EntryChange::kRename:
      if (found != entries->end() && found->second == change.inode) {
        entries->erase(found);
        (*entries)[change.new_name] = change.inode;
      }
      break;
    case EntryChange::kRemove:
      if (found != entries->end() && found->second == change.inode) entries->erase(found);
      break;
  }
}

// The directory entry of a name the in-memory file system accepted ("./a" is "a").
std::string EntryOf(std::string_view name) {
  while (name.substr(0, 2) == "./") name.remove_prefix(2);
  return std::string(name);
}

}  // namespace

struct PowerCutFileSystem::State {
  explicit State(uint64_t seed) : random(seed) {}

  Entries durable;                   // the entries SyncDirectory made durable
  std::vector<EntryChange> pending;  // the live entries == durable + pending, applied in order
  // A record stays here after its file is removed, because the durable entries may still name that
  // inode, and Restart looks it up with at(), which throws if it is missing.
  std::map<uint64_t, std::shared_ptr<Durability>> files;  // by inode
  std::mt19937_64 random;
  int calls = 0;
  int cut_at = 0;  // call number that cuts the power; 0 when none is planned
  bool power_out = false;
  uint64_t generation = 0;  // grows at each Restart; files of an older one are closed

  // Counts one call; false when the power is (now) out and the call must answer 31.
  bool Call() {
    // Refused calls are counted too. Once set, power_out holds until Restart clears it.
    ++calls;
    if (cut_at != 0 && calls >= cut_at) power_out = true;
    return !power_out;
  }

  // Both ends are included: with 3 pending changes the answer is 0, 1, 2 or 3, so none or all may
  // survive. With the same standard library, the same seed and scenario repeat the same draws.
  size_t Choose(size_t most) { return std::uniform_int_distribution<size_t>(0, most)(random); }

  // The record of the file with that identity, made (with these durable bytes) if missing.
  std::shared_ptr<Durability>& Of(const platform::FileInfo& info) {
    // One record per inode, shared by the opens of that file, so a Sync through one open also
    // settles what another wrote.
    std::shared_ptr<Durability>& file = files[info.identity.inode];
    if (!file) {
      file = std::make_shared<Durability>();
      file->info = info;
    }
    return file;
  }
};

namespace {

// An open of a live file: every call is counted, and each change that succeeds is noted as
// not yet durable.
class PowerCutFile : public platform::ForwardingFile {
 public:
  PowerCutFile(std::unique_ptr<platform::File> base,
               std::shared_ptr<PowerCutFileSystem::State> state,
               std::shared_ptr<Durability> durability)
      : platform::ForwardingFile(std::move(base)),
        state_(std::move(state)),
        durability_(std::move(durability)),
        generation_(state_->generation) {}

  Error Seek(int64_t position) override {
    if (Error error = Enter(); error != platform::kOk) return error;
    const Error error = base().Seek(position);
    // position_ mirrors the position of the wrapped file and serves as the offset of noted
    // changes, so it must move exactly when the wrapped one does.
    if (error == platform::kOk) position_ = position;
    return error;
  }

  Error Read(void* buffer, size_t n, size_t* done) override {
    *done = 0;
    if (Error error = Enter(); error != platform::kOk) return error;
    const Error error = base().Read(buffer, n, done);
    position_ += static_cast<int64_t>(*done);
    return error;
  }

  Error Write(const void* buffer, size_t n, size_t* done) override {
    *done = 0;
    if (Error error = Enter(); error != platform::kOk) return error;
    const Error error = base().Write(buffer, n, done);
    // Looks at *done and not at the error, because a short write has still changed the live bytes.
    // If 5 bytes at position 8 are asked and 3 stored, 3 bytes at offset 8 are noted and the
    // position becomes 11.
    if (*done > 0) {
      const auto* bytes = static_cast<const uint8_t*>(buffer);
      durability_->pending.push_back({false, position_, {bytes, bytes + *done}});
    }
    position_ += static_cast<int64_t>(*done);
    return error;
  }

  Error Truncate() override {
    if (Error error = Enter(); error != platform::kOk) return error;
    const Error error = base().Truncate();
    if (error == platform::kOk) durability_->pending.push_back({true, position_, {}});
    return error;
  }

  Error Size(int64_t* size) override {
    if (Error error = Enter(); error != platform::kOk) return error;
    return base().Size(size);
  }

  Error Sync() override {
    if (Error error = Enter(); error != platform::kOk) return error;
    const Error error = base().Sync();
    if (error == platform::kOk) {
      // Order matters, since a later change may overwrite or cut an earlier one. The file's name
      // is not made durable by this.
      for (const DataChange& change : durability_->pending) Apply(change, &durability_->durable);
      durability_->pending.clear();
    }
    return error;
  }

  // Closing makes nothing durable: pending changes stay in the record. When the call is refused,
  // the wrapped file stays open until this object is destroyed.
  Error Close() override {
    if (Error error = Enter(); error != platform::kOk) return error;
    return base().Close();
  }

  Error Lock(int64_t offset, int64_t length) override {
    if (Error error = Enter(); error != platform::kOk) return error;
    return base().Lock(offset, length);
  }

  Error Unlock(int64_t offset, int64_t length) override {
    if (Error error = Enter(); error != platform::kOk) return error;
    return base().Unlock(offset, length);
  }

  Error Describe(platform::FileInfo* info) override {
    if (Error error = Enter(); error != platform::kOk) return error;
    return base().Describe(info);
  }

  Error SetOwner(uint32_t owner, uint32_t group) override {
    if (Error error = Enter(); error != platform::kOk) return error;
    const Error error = base().SetOwner(owner, group);
    if (error == platform::kOk) KeepAttributes();
    return error;
  }

  Error SetPermissions(uint32_t permissions) override {
    if (Error error = Enter(); error != platform::kOk) return error;
    const Error error = base().SetPermissions(permissions);
    if (error == platform::kOk) KeepAttributes();
    return error;
  }

 private:
  // Counts the call; the answer when it cannot run.
  Error Enter() {
    if (!state_->Call()) return platform::kGeneralFailure;
    // The power is tested first, so an open from an earlier generation gets this kFileNotOpen only
    // while the power is on. The call has been counted either way.
    return generation_ == state_->generation ? platform::kOk : platform::kFileNotOpen;
  }

  // Attributes are durable at once.
  void KeepAttributes() {
    platform::FileInfo info;
    // Asks the wrapped file directly, so this extra Describe is not counted and cannot trigger the
    // cut.
    if (base().Describe(&info) == platform::kOk) durability_->info = info;
  }

  std::shared_ptr<PowerCutFileSystem::State> state_;
  std::shared_ptr<Durability> durability_;
  const uint64_t generation_;  // the power-on period this open belongs to
  int64_t position_ = 0;
};

}  // namespace

// The wrapper is given the address of memory_ before memory_ is built; it uses it only later.
PowerCutFileSystem::PowerCutFileSystem(uint64_t seed)
    : platform::ForwardingFileSystem(&memory_), state_(std::make_shared<State>(seed)) {}
PowerCutFileSystem::~PowerCutFileSystem() = default;

// Counts from now: after 10 calls, CutAtCall(3) sets cut_at to 13, so calls 11 and 12 still run
// and the 13th is the first refused.
void PowerCutFileSystem::CutAtCall(int n) { state_->cut_at = state_->calls + n; }
bool PowerCutFileSystem::PowerIsOut() const { return state_->power_out; }
int PowerCutFileSystem::CallCount() const { return state_->calls; }

void PowerCutFileSystem::Restart() {
  State& state = *state_;
  Entries entries = state.durable;
  // Keeps the first few directory changes, in order. On an empty disk with a pending creation of
  // "a" and its rename to "b", keeping 0 leaves neither name, 1 gives "a" and 2 gives "b".
  const size_t kept_entries = state.Choose(state.pending.size());
  for (size_t i = 0; i < kept_entries; ++i) Apply(state.pending[i], &entries);

  // Every live file goes; opens made before keep what they had, and no lock survives.
  for (const std::string& name : memory_.Names()) static_cast<void>(memory_.RemoveExact(name));
  std::map<uint64_t, std::shared_ptr<Durability>> files;
  for (const auto& [name, inode] : entries) {
    const Durability& before = *state.files.at(inode);
    std::vector<uint8_t> bytes = before.durable;
    // Drawn for each file on its own, so one file may keep its last changes while another loses
    // its first.
    const size_t kept_changes = state.Choose(before.pending.size());
    for (size_t i = 0; i < kept_changes; ++i) Apply(before.pending[i], &bytes);
    memory_.SetContents(name, bytes);
    // SetContents has just made the file under a new inode. Putting the old identity back keeps it
    // equal to the key in `files`; otherwise the next open would find no record and start one with
    // empty durable bytes.
    memory_.SetInfo(name, before.info);
    auto after = std::make_shared<Durability>();
    after->durable = std::move(bytes);
    after->info = before.info;
    files[inode] = std::move(after);
  }
  state.files = std::move(files);
  // What survived now counts as durable, so a second Restart with no changes in between gives the
  // same files.
  state.durable = entries;
  state.pending.clear();
  state.cut_at = 0;
  state.power_out = false;
  ++state.generation;
}

void PowerCutFileSystem::SetContents(const std::string& name, std::vector<uint8_t> bytes) {
  // Removing first makes the memory assign a new inode, and with it a record with nothing pending.
  // Overwriting in place would keep the old record, whose pending changes could be replayed over
  // the new bytes at a Restart.
  if (memory_.Exists(name)) static_cast<void>(memory_.RemoveExact(name));
  memory_.SetContents(name, bytes);
  const platform::FileInfo info = memory_.Info(name);
  std::shared_ptr<Durability>& file = state_->Of(info);
  file->durable = std::move(bytes);
  state_->durable[name] = info.identity.inode;
}

// Reads the live state without counting a call, so it also works while the power is out.
std::vector<uint8_t> PowerCutFileSystem::Contents(const std::string& name) const {
  return memory_.Contents(name);
}

bool PowerCutFileSystem::Exists(const std::string& name) const { return memory_.Exists(name); }

std::vector<std::string> PowerCutFileSystem::Names() const { return memory_.Names(); }

void PowerCutFileSystem::Hand(std::string_view name, Came came,
                              std::unique_ptr<platform::File> opened,
                              std::unique_ptr<platform::File>* file) {
  platform::FileInfo info;
  static_cast<void>(opened->Describe(&info));
  std::shared_ptr<Durability> durability = state_->Of(info);
  // Emptying an existing file is itself a pending change: until a Sync, a Restart may bring the
  // old bytes back.
  if (came == Came::kEmptied) durability->pending.push_back({true, 0, {}});
  if (came == Came::kMade) {
    state_->pending.push_back({EntryChange::kCreate, EntryOf(name), {}, info.identity.inode});
  }
  *file = std::make_unique<PowerCutFile>(std::move(opened), state_, std::move(durability));
}

Error PowerCutFileSystem::Create(std::string_view name, std::unique_ptr<platform::File>* file) {
  if (!state_->Call()) return platform::kGeneralFailure;
  platform::FileInfo before;
  // Has to be asked before Create, after which the name exists in either case. It goes to memory_
  // directly, so the whole Create counts as one call.
  const bool existed = memory_.Stat(name, &before) == platform::kOk;
  std::unique_ptr<platform::File> opened;
  const Error error = memory_.Create(name, &opened);
  if (error == platform::kOk) {
    Hand(name, existed ? Came::kEmptied : Came::kMade, std::move(opened), file);
  }
  return error;
}

Error PowerCutFileSystem::Open(std::string_view name, std::unique_ptr<platform::File>* file) {
  if (!state_->Call()) return platform::kGeneralFailure;
  std::unique_ptr<platform::File> opened;
  const Error error = memory_.Open(name, &opened);
  if (error == platform::kOk) Hand(name, Came::kOpened, std::move(opened), file);
  return error;
}

Error PowerCutFileSystem::OpenReadOnly(std::string_view name,
                                       std::unique_ptr<platform::File>* file) {
  if (!state_->Call()) return platform::kGeneralFailure;
  std::unique_ptr<platform::File> opened;
  const Error error = memory_.OpenReadOnly(name, &opened);
  if (error == platform::kOk) Hand(name, Came::kOpened, std::move(opened), file);
  return error;
}

Error PowerCutFileSystem::CreateNew(std::string_view name, uint32_t permissions,
                                    std::unique_ptr<platform::File>* file) {
  if (!state_->Call()) return platform::kGeneralFailure;
  std::unique_ptr<platform::File> opened;
  const Error error = memory_.CreateNew(name, permissions, &opened);
  if (error == platform::kOk) Hand(name, Came::kMade, std::move(opened), file);
  return error;
}

Error PowerCutFileSystem::Rename(std::string_view from, std::string_view to) {
  if (!state_->Call()) return platform::kGeneralFailure;
  platform::FileInfo info;
  // Taken while the old name still exists, since the noted change needs the file's inode.
  const bool found = memory_.Stat(from, &info) == platform::kOk;
  const Error error = memory_.Rename(from, to);
  if (error == platform::kOk && found) {
    state_->pending.push_back(
        {EntryChange::kRename, EntryOf(from), EntryOf(to), info.identity.inode});
  }
  return error;
}

Error PowerCutFileSystem::Remove(std::string_view name) {
  if (!state_->Call()) return platform::kGeneralFailure;
  platform::FileInfo info;
  const bool found = memory_.Stat(name, &info) == platform::kOk;
  const Error error = memory_.Remove(name);
  if (error == platform::kOk && found) {
    state_->pending.push_back({EntryChange::kRemove, EntryOf(name), {}, info.identity.inode});
  }
  return error;
}

Error PowerCutFileSystem::ListDirectory(std::string_view directory,
                                        std::vector<std::string>* names) {
  if (!state_->Call()) return platform::kGeneralFailure;
  return memory_.ListDirectory(directory, names);
}

Error PowerCutFileSystem::SyncDirectory(std::string_view directory) {
  if (!state_->Call()) return platform::kGeneralFailure;
  const Error error = memory_.SyncDirectory(directory);
  if (error == platform::kOk) {
    // Settles names and not bytes: a new file that was written but not synced may come back under
    // its name with no bytes.
    for (const EntryChange& change : state_->pending) Apply(change, &state_->durable);
    state_->pending.clear();
  }
  return error;
}

Error PowerCutFileSystem::MarkShareable(std::string_view name) {
  if (!state_->Call()) return platform::kGeneralFailure;
  return memory_.MarkShareable(name);
}

Error PowerCutFileSystem::Stat(std::string_view name, platform::FileInfo* info) {
  if (!state_->Call()) return platform::kGeneralFailure;
  return memory_.Stat(name, info);
}

// Goes through Rename, so it is counted once and noted there.
Error PowerCutFileSystem::RenameExact(std::string_view from, std::string_view to) {
  return Rename(from, to);
}

Error PowerCutFileSystem::RemoveExact(std::string_view name) { return Remove(name); }

}  // namespace memopack::testing
