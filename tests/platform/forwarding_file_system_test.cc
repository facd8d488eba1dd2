// The forwarding base passes every call of the file system and of its files to the one it wraps,
// each to the same call (an OpenOwn to OpenOwn, never to Open), and hands every file it opens or
// makes through WrapFile.
#include "platform/forwarding_file_system.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace memopack::platform {
namespace {

// A file system that answers kOk to everything and notes the name of every call that reaches
// it, its files' calls too, in one log.
class NotingFile : public File {
 public:
  explicit NotingFile(std::vector<std::string>* log) : log_(log) {}
  Error Seek(int64_t) override { return Note("Seek"); }
  Error Read(void*, size_t, size_t* done) override {
    *done = 0;
    return Note("Read");
  }
  Error Write(const void*, size_t n, size_t* done) override {
    *done = n;
    return Note("Write");
  }
  Error Truncate() override { return Note("Truncate"); }
  Error Size(int64_t* size) override {
    *size = 0;
    return Note("Size");
  }
  Error Sync() override { return Note("Sync"); }
  void StartWriteback(int64_t, int64_t) override { static_cast<void>(Note("StartWriteback")); }
  void WillNeed(int64_t, int64_t) override { static_cast<void>(Note("WillNeed")); }
  Error Close() override { return Note("Close"); }
  Error Lock(int64_t, int64_t) override { return Note("Lock"); }
  Error Unlock(int64_t, int64_t) override { return Note("Unlock"); }
  Error TestLock(int64_t, int64_t) override { return Note("TestLock"); }
  Error Describe(FileInfo*) override { return Note("Describe"); }
  Error SetOwner(uint32_t, uint32_t) override { return Note("SetOwner"); }
  Error SetPermissions(uint32_t) override { return Note("SetPermissions"); }

 private:
  Error Note(const char* call) {
    log_->push_back(call);
    return kOk;
  }
  std::vector<std::string>* log_;
};

class NotingFileSystem : public FileSystem {
 public:
  std::vector<std::string> log;

  Error Create(std::string_view, std::unique_ptr<File>* file) override {
    return Opened("Create", file);
  }
  Error Open(std::string_view, std::unique_ptr<File>* file) override {
    return Opened("Open", file);
  }
  Error OpenReadOnly(std::string_view, std::unique_ptr<File>* file) override {
    return Opened("OpenReadOnly", file);
  }
  Error OpenOwn(std::string_view, std::unique_ptr<File>* file) override {
    return Opened("OpenOwn", file);
  }
  Error OpenOwnReadOnly(std::string_view, std::unique_ptr<File>* file) override {
    return Opened("OpenOwnReadOnly", file);
  }
  Error Rename(std::string_view, std::string_view) override { return Note("Rename"); }
  Error Remove(std::string_view) override { return Note("Remove"); }
  Error ListDirectory(std::string_view, std::vector<std::string>*) override {
    return Note("ListDirectory");
  }
  Error SyncDirectory(std::string_view) override { return Note("SyncDirectory"); }
  Error Stat(std::string_view, FileInfo*) override { return Note("Stat"); }
  Error CreateNew(std::string_view, uint32_t, std::unique_ptr<File>* file) override {
    return Opened("CreateNew", file);
  }
  Error RenameExact(std::string_view, std::string_view) override { return Note("RenameExact"); }
  Error RemoveExact(std::string_view) override { return Note("RemoveExact"); }
  Error MarkShareable(std::string_view) override { return Note("MarkShareable"); }

 private:
  Error Note(const char* call) {
    log.push_back(call);
    return kOk;
  }
  Error Opened(const char* call, std::unique_ptr<File>* file) {
    *file = std::make_unique<NotingFile>(&log);
    return Note(call);
  }
};

// The base as a wrapper uses it: it counts the files that pass through WrapFile.
class WrappingCounter : public ForwardingFileSystem {
 public:
  explicit WrappingCounter(FileSystem* base) : ForwardingFileSystem(base) {}
  int wrapped = 0;

 protected:
  std::unique_ptr<File> WrapFile(std::string_view name, std::unique_ptr<File> file) override {
    ++wrapped;
    return ForwardingFileSystem::WrapFile(name, std::move(file));
  }
};

TEST(ForwardingFileSystemTest, EveryCallReachesTheSameCallOfTheWrappedFileSystem) {
  using Call = std::function<Error(FileSystem&)>;
  const struct {
    const char* name;
    bool opens;  // hands out a file
    Call call;
  } cases[] = {
      {"Create", true, [](FileSystem& fs) { std::unique_ptr<File> f; return fs.Create("a", &f); }},
      {"Open", true, [](FileSystem& fs) { std::unique_ptr<File> f; return fs.Open("a", &f); }},
      {"OpenReadOnly", true,
       [](FileSystem& fs) { std::unique_ptr<File> f; return fs.OpenReadOnly("a", &f); }},
      {"OpenOwn", true, [](FileSystem& fs) { std::unique_ptr<File> f; return fs.OpenOwn("a", &f); }},
      {"OpenOwnReadOnly", true,
       [](FileSystem& fs) { std::unique_ptr<File> f; return fs.OpenOwnReadOnly("a", &f); }},
      {"CreateNew", true,
       [](FileSystem& fs) { std::unique_ptr<File> f; return fs.CreateNew("a", 0600, &f); }},
      {"Rename", false, [](FileSystem& fs) { return fs.Rename("a", "b"); }},
      {"Remove", false, [](FileSystem& fs) { return fs.Remove("a"); }},
      {"ListDirectory", false,
       [](FileSystem& fs) { std::vector<std::string> names; return fs.ListDirectory(".", &names); }},
      {"SyncDirectory", false, [](FileSystem& fs) { return fs.SyncDirectory("."); }},
      {"Stat", false, [](FileSystem& fs) { FileInfo info; return fs.Stat("a", &info); }},
      {"RenameExact", false, [](FileSystem& fs) { return fs.RenameExact("a", "b"); }},
      {"RemoveExact", false, [](FileSystem& fs) { return fs.RemoveExact("a"); }},
      {"MarkShareable", false, [](FileSystem& fs) { return fs.MarkShareable("a"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NotingFileSystem base;
    WrappingCounter forwarding(&base);
    EXPECT_EQ(kOk, c.call(forwarding));
    EXPECT_EQ(std::vector<std::string>{c.name}, base.log);
    EXPECT_EQ(c.opens ? 1 : 0, forwarding.wrapped);
  }
}

TEST(ForwardingFileSystemTest, EveryCallOfAFileReachesTheWrappedFile) {
  NotingFileSystem base;
  ForwardingFileSystem forwarding(&base);
  std::unique_ptr<File> opened;
  ASSERT_EQ(kOk, forwarding.Open("a", &opened));
  ForwardingFile file(std::move(opened));
  base.log.clear();

  uint8_t byte = 0;
  size_t done = 0;
  int64_t size = 0;
  FileInfo info;
  EXPECT_EQ(kOk, file.Seek(1));
  EXPECT_EQ(kOk, file.Read(&byte, 1, &done));
  EXPECT_EQ(kOk, file.Write(&byte, 1, &done));
  EXPECT_EQ(kOk, file.Truncate());
  EXPECT_EQ(kOk, file.Size(&size));
  EXPECT_EQ(kOk, file.Sync());
  file.StartWriteback(0, 1);
  file.WillNeed(0, 1);
  EXPECT_EQ(kOk, file.Lock(0, 1));
  EXPECT_EQ(kOk, file.Unlock(0, 1));
  EXPECT_EQ(kOk, file.TestLock(0, 1));
  EXPECT_EQ(kOk, file.Describe(&info));
  EXPECT_EQ(kOk, file.SetOwner(0, 0));
  EXPECT_EQ(kOk, file.SetPermissions(0600));
  EXPECT_EQ(kOk, file.Close());
  const std::vector<std::string> expected = {
      "Seek", "Read",     "Write",  "Truncate", "Size",     "Sync",     "StartWriteback",
      "WillNeed", "Lock", "Unlock", "TestLock", "Describe", "SetOwner", "SetPermissions", "Close"};
  EXPECT_EQ(expected, base.log);
}

}  // namespace
}  // namespace memopack::platform
