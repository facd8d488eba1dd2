#include "support/fault_file_system.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/memory_file_system.h"

namespace memopack::testing {
namespace {

using platform::Error;
using platform::File;

constexpr Error kPlanted = static_cast<Error>(77);  // a number no real call answers

class FaultFileSystemTest : public ::testing::Test {
 protected:
  // Seeds the store beneath the double, so every test starts with its call counts at zero.
  void SetUp() override { memory_.SetContents("a.dbf", Bytes("abcdef")); }

  static std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
  }
  std::string Contents(const std::string& name) const {
    const auto bytes = memory_.Contents(name);
    return std::string(bytes.begin(), bytes.end());
  }
  // Goes through faults_ and so uses up one kOpen call. A failed open is reported but still
  // returns null, so callers assert on the pointer before using it.
  std::unique_ptr<File> OpenA() {
    std::unique_ptr<File> file;
    EXPECT_EQ(platform::kOk, faults_.Open("a.dbf", &file));
    return file;
  }

  // Must stay declared before faults_, which is given its address and so has to be built after it
  // and destroyed before it.
  MemoryFileSystem memory_;
  FaultFileSystem faults_{&memory_};
};

// With n = 2 the four writes leave "1.34": the second is refused, and its dot from the seeded
// contents survives.
TEST_F(FaultFileSystemTest, FailsTheNthCallAndOnlyIt) {
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    memory_.SetContents("a.dbf", Bytes("...."));
    // Without this the writes of the previous round would still be counted, and the nth write
    // would already lie in the past.
    faults_.Reset();
    faults_.FailNth(Op::kWrite, n, platform::kShortWrite);
    auto file = OpenA();
    ASSERT_NE(nullptr, file);
    std::string expected;
    for (int call = 1; call <= 4; ++call) {
      const char letter = static_cast<char>('0' + call);
      // A value no one-byte write can report, so the 0 expected on failure has to come from the
      // call itself.
      size_t done = 99;
      const Error error = file->Write(&letter, 1, &done);
      EXPECT_EQ(call == n ? platform::kShortWrite : platform::kOk, error) << "call " << call;
      EXPECT_EQ(call == n ? 0u : 1u, done);
      expected += call == n ? '.' : letter;  // a failed write reaches nothing and keeps its place
      // The refused write left the position at call - 1. Moving to `call` keeps later letters in
      // their own columns; for n = 2, '3' then lands at offset 2.
      if (call == n) {
        ASSERT_EQ(platform::kOk, file->Seek(call));
      }
    }
    EXPECT_EQ(expected, Contents("a.dbf"));
    EXPECT_TRUE(faults_.Fired());
  }
}

// The fault starts at the second open and has no end: call 1 succeeds, calls 2 to 5 are all
// refused.
TEST_F(FaultFileSystemTest, KeepFailingFailsEveryLaterCallOfThatKind) {
  faults_.FailNth(Op::kOpen, 2, platform::kAccessDenied, /*keep_failing=*/true);
  std::unique_ptr<File> file;
  EXPECT_EQ(platform::kOk, faults_.Open("a.dbf", &file));
  for (int call = 2; call <= 5; ++call) {
    SCOPED_TRACE(call);
    std::unique_ptr<File> refused;
    EXPECT_EQ(platform::kAccessDenied, faults_.Open("a.dbf", &refused));
    EXPECT_EQ(nullptr, refused);
  }
  EXPECT_EQ(platform::kOk, faults_.Remove("a.dbf")) << "other kinds are untouched";
}

// Three of six bytes are stored, and the error comes with done = 3. The fault is spent after that,
// so "xy" goes in whole at offset 3.
TEST_F(FaultFileSystemTest, ShortWriteStoresExactlyTheBytesAsked) {
  faults_.ShortNth(Op::kWrite, 1, 3);
  std::unique_ptr<File> file;
  ASSERT_EQ(platform::kOk, faults_.Create("b.dbf", &file));
  size_t done = 0;
  EXPECT_EQ(platform::kShortWrite, file->Write("123456", 6, &done));
  EXPECT_EQ(3u, done);
  EXPECT_EQ("123", Contents("b.dbf"));
  EXPECT_EQ(platform::kOk, file->Write("xy", 2, &done)) << "at the position after the 3 bytes";
  EXPECT_EQ("123xy", Contents("b.dbf"));
}

// The first read takes "a", the second asks for four bytes and gets two, and the third continues
// at offset 3. Had the short read moved the position by the four bytes asked, "def" could not
// follow.
TEST_F(FaultFileSystemTest, ShortReadDeliversExactlyTheBytesAsked) {
  faults_.ShortNth(Op::kRead, 2, 2);
  auto file = OpenA();
  ASSERT_NE(nullptr, file);
  char buffer[6] = {};
  size_t done = 0;
  EXPECT_EQ(platform::kOk, file->Read(buffer, 1, &done));
  EXPECT_EQ(platform::kShortRead, file->Read(buffer, 4, &done));
  EXPECT_EQ("bc", std::string(buffer, done));
  EXPECT_EQ(platform::kOk, file->Read(buffer, 3, &done));
  EXPECT_EQ("def", std::string(buffer, done));
}

// The store is asked directly, since a null pointer alone would not show that no empty file was
// left behind.
TEST_F(FaultFileSystemTest, FailedCreateMakesNoFile) {
  faults_.FailNth(Op::kCreate, 1, platform::kTooManyOpenFiles);
  std::unique_ptr<File> file;
  EXPECT_EQ(platform::kTooManyOpenFiles, faults_.Create("b.dbf", &file));
  EXPECT_EQ(nullptr, file);
  EXPECT_FALSE(memory_.Exists("b.dbf"));
}

// Runs one call of every kind, in the order of the Op enumeration, and answers each result.
std::vector<Error> OneOfEach(FaultFileSystem& faults) {
  std::vector<Error> results;
  std::unique_ptr<File> created;
  std::unique_ptr<File> file;
  char byte = 'q';
  size_t done = 0;
  int64_t size = 0;
  std::vector<std::string> names;
  results.push_back(faults.Create("c.dbf", &created));
  results.push_back(faults.Open("a.dbf", &file));
  // Nothing below can run without the file. The failed open is then the last entry, so its index
  // is still valid.
  if (!file) return results;
  results.push_back(file->Seek(1));
  results.push_back(file->Read(&byte, 1, &done));
  results.push_back(file->Write(&byte, 1, &done));
  results.push_back(file->Truncate());
  results.push_back(file->Size(&size));
  results.push_back(file->Sync());
  // Made now, while the file is open; answered in their place at the end.
  platform::FileInfo info;
  // A braced list is evaluated left to right, so these calls keep this order. They need the open
  // file, yet their kinds come last in the enumeration.
  const std::vector<Error> described = {file->Describe(&info), file->SetOwner(0, 0),
                                         file->SetPermissions(0600)};
  results.push_back(file->Close());
  results.push_back(created ? created->Lock(0, 1) : platform::kFileNotOpen);
  results.push_back(created ? created->Unlock(0, 1) : platform::kFileNotOpen);
  // Not recorded, because the results hold one entry per kind; it makes kClose the one kind called
  // twice.
  if (created) static_cast<void>(created->Close());
  results.push_back(faults.Rename("c.dbf", "d.dbf"));
  results.push_back(faults.Remove("a.dbf"));
  results.push_back(faults.ListDirectory(".", &names));
  results.push_back(faults.SyncDirectory("."));
  results.push_back(faults.MarkShareable("d.dbf"));
  results.push_back(faults.Stat("d.dbf", &info));
  results.insert(results.end(), described.begin(), described.end());
  return results;
}

TEST_F(FaultFileSystemTest, CountsAndFailsEveryKindOfCall) {
  constexpr int kKinds = static_cast<int>(Op::kCount);
  const std::vector<Error> clean = OneOfEach(faults_);
  // Compares length and values at once: a kind added to Op without a call in OneOfEach fails here.
  ASSERT_EQ(std::vector<Error>(kKinds, platform::kOk), clean);
  // The unlock and the close of `created` inside OneOfEach count too.
  EXPECT_EQ(2, faults_.Count(Op::kClose));
  EXPECT_EQ(1, faults_.Count(Op::kCreate));
  EXPECT_EQ(kKinds + 1, faults_.TotalCount());
  EXPECT_FALSE(faults_.Fired());

  std::set<std::string> names;
  for (int kind = 0; kind < kKinds; ++kind) {
    const Op op = static_cast<Op>(kind);
    SCOPED_TRACE(OpName(op));
    names.insert(OpName(op));
    memory_.SetContents("a.dbf", Bytes("abcdef"));
    // What is left over depends on the last fault: a refused Rename leaves c.dbf, a completed one
    // d.dbf, and an existing d.dbf would make the next Rename fail by itself.
    for (const char* name : {"c.dbf", "d.dbf"}) {
      if (memory_.Exists(name)) {
        ASSERT_EQ(platform::kOk, memory_.Remove(name));
      }
    }
    faults_.Reset();
    faults_.FailNth(op, 1, kPlanted);
    const std::vector<Error> results = OneOfEach(faults_);
    // Guards the index below, as a refused open cuts the list to two entries.
    ASSERT_GT(results.size(), static_cast<size_t>(kind));
    EXPECT_EQ(kPlanted, results[kind]);
    for (size_t other = 0; other < results.size(); ++other) {
      if (static_cast<int>(other) != kind) {
        EXPECT_NE(kPlanted, results[other]) << "result " << other;
      }
    }
    // With kClose planted, the refused close of `file` and the later close of `created` make 2,
    // less 1 for the second.
    EXPECT_EQ(1, faults_.Count(op) - (op == Op::kClose ? 1 : 0)) << "a failed call is counted";
    EXPECT_TRUE(faults_.Fired());
  }
  EXPECT_EQ(static_cast<size_t>(kKinds), names.size()) << "every kind has its own name";
}

// Every way of opening an existing file is an open: OpenReadOnly and the opens of the program's
// own files are counted and failed as Open is, and the file they give is the double's.
TEST_F(FaultFileSystemTest, EveryOpenCountsAndFailsAsAnOpen) {
  using OpenCall = Error (FaultFileSystem::*)(std::string_view, std::unique_ptr<File>*);
  const struct {
    const char* name;
    OpenCall open;
  } opens[] = {{"Open", &FaultFileSystem::Open},
               {"OpenReadOnly", &FaultFileSystem::OpenReadOnly},
               {"OpenOwn", &FaultFileSystem::OpenOwn},
               {"OpenOwnReadOnly", &FaultFileSystem::OpenOwnReadOnly}};
  for (const auto& c : opens) {
    SCOPED_TRACE(c.name);
    faults_.Reset();
    faults_.FailNth(Op::kOpen, 1, kPlanted);
    std::unique_ptr<File> file;
    EXPECT_EQ(kPlanted, (faults_.*c.open)("a.dbf", &file));
    EXPECT_EQ(nullptr, file);
    EXPECT_EQ(1, faults_.Count(Op::kOpen));

    faults_.FailNth(Op::kRead, 1, kPlanted);
    ASSERT_EQ(platform::kOk, (faults_.*c.open)("a.dbf", &file));
    EXPECT_EQ(2, faults_.Count(Op::kOpen));
    uint8_t byte = 0;
    size_t done = 1;
    EXPECT_EQ(kPlanted, file->Read(&byte, 1, &done)) << "the file opened is the double's";
    EXPECT_EQ(0u, done);
  }
}

// The fault is planned to keep failing, so the open after Reset can succeed only if the plan
// itself was dropped.
TEST_F(FaultFileSystemTest, ResetForgetsFaultsAndCounts) {
  faults_.FailNth(Op::kOpen, 1, kPlanted, true);
  std::unique_ptr<File> file;
  EXPECT_EQ(kPlanted, faults_.Open("a.dbf", &file));
  EXPECT_TRUE(faults_.Fired());
  faults_.Reset();
  EXPECT_FALSE(faults_.Fired());
  EXPECT_EQ(0, faults_.TotalCount());
  EXPECT_EQ(platform::kOk, faults_.Open("a.dbf", &file));
  EXPECT_EQ(1, faults_.Count(Op::kOpen));
}

TEST_F(FaultFileSystemTest, ChangeHookSeesEveryChangeByNameAndARefusalReachesNothing) {
  std::vector<std::string> seen;
  // Captured by reference, so assigning to it later changes what the installed hook refuses.
  Op refuse = Op::kCount;  // none
  faults_.OnChange([&](Op op, std::string_view file) {
    seen.push_back(std::string(OpName(op)) + " " + std::string(file));
    return op == refuse ? kPlanted : platform::kOk;
  });
  auto file = OpenA();
  ASSERT_NE(nullptr, file);
  size_t done = 9;
  char buffer[2] = {};
  ASSERT_EQ(platform::kOk, file->Read(buffer, 2, &done));  // not a change
  ASSERT_EQ(platform::kOk, file->Seek(1));
  // "abcdef" becomes "aXYdef" here, and the cut at offset 5 then leaves "aXYde".
  ASSERT_EQ(platform::kOk, file->Write("XY", 2, &done));
  ASSERT_EQ(platform::kOk, file->Seek(5));
  ASSERT_EQ(platform::kOk, file->Truncate());
  std::unique_ptr<File> created;
  ASSERT_EQ(platform::kOk, faults_.Create("b.dbf", &created));
  ASSERT_EQ(platform::kOk, faults_.Rename("b.dbf", "c.dbf"));
  ASSERT_EQ(platform::kOk, faults_.Remove("c.dbf"));
  EXPECT_EQ(seen, (std::vector<std::string>{"Write a.dbf", "Truncate a.dbf", "Create b.dbf",
                                            "Rename b.dbf", "Remove c.dbf"}));
  EXPECT_EQ(Contents("a.dbf"), "aXYde");
  const int counted = faults_.TotalCount();

  struct Case {
    Op op;
    std::function<Error()> call;
  };
  // Each call would visibly alter a.dbf or the list of names if it got through; even Create is
  // aimed at the existing file, which it would empty.
  const Case cases[] = {
      {Op::kWrite, [&] { return file->Write("ZZ", 2, &done); }},
      {Op::kTruncate, [&] { return file->Truncate(); }},
      {Op::kCreate, [&] { return faults_.Create("a.dbf", &created); }},
      {Op::kRename, [&] { return faults_.Rename("a.dbf", "d.dbf"); }},
      {Op::kRemove, [&] { return faults_.Remove("a.dbf"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(OpName(c.op));
    refuse = c.op;
    // At offset 0 a leaked Truncate would empty the file and a leaked Write would overwrite its
    // start. Seek is not a change, so the hook lets it pass and it is counted.
    ASSERT_EQ(platform::kOk, file->Seek(0));
    done = 9;
    EXPECT_EQ(kPlanted, c.call());
    if (c.op == Op::kWrite) {
      EXPECT_EQ(0u, done);
    }
    EXPECT_EQ(Contents("a.dbf"), "aXYde");
    EXPECT_EQ(memory_.Names(), (std::vector<std::string>{"a.dbf"}));
  }
  // The refused calls were not counted; the five positionings were.
  EXPECT_EQ(faults_.TotalCount(), counted + 5);
}

}  // namespace
}  // namespace memopack::testing
