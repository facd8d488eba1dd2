/*
 * Checks how file names that differ only in case are matched, first over an in-memory directory
 * and then on real files. Each table row loads a directory, makes one call through
 * DosNameFileSystem and compares the result code, the file opened and the whole directory
 * afterwards. An exact spelling wins, otherwise the one other spelling is used, and two others are
 * refused with kAccessDenied. Further tests cover the calls that take names exactly as written.
 */
#include "platform/dos_names.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/posix_env.h"
#include "support/memory_file_system.h"
#include "support/temp_dir.h"

namespace memopack::platform {
namespace {

using Directory = std::map<std::string, std::string>;  // name -> contents

enum class Call { kOpen, kCreate, kRemove, kRename };

struct Case {
  const char* title;
  Directory before;
  Call call;
  const char* name;
  const char* new_name;  // kRename only
  Error expected;
  // The complete directory, not just the file named, so a row also fails when a neighbour is
  // changed or a stray file appears.
  Directory after;
  const char* read;  // kOpen: the contents of the file opened
};

void Load(testing::MemoryFileSystem& memory, const Directory& directory) {
  for (const auto& [name, contents] : directory) {
    memory.SetContents(name, std::vector<uint8_t>(contents.begin(), contents.end()));
  }
}

Directory Snapshot(const testing::MemoryFileSystem& memory) {
  Directory directory;
  for (const std::string& name : memory.Names()) {
    const std::vector<uint8_t> bytes = memory.Contents(name);
    directory[name] = std::string(bytes.begin(), bytes.end());
  }
  return directory;
}

// Reads from the current position, so it gives the whole contents only for a file that has just
// been opened.
std::string ReadAll(File& file) {
  int64_t size = 0;
  EXPECT_EQ(kOk, file.Size(&size));
  std::string bytes(static_cast<size_t>(size), '?');
  size_t done = 0;
  EXPECT_EQ(kOk, file.Read(bytes.data(), bytes.size(), &done));
  return bytes;
}

// Rename has rules of its own. A missing old file outranks a taken new name. A new name counts as
// taken in whatever case it exists, unless it is the file's own name in another case: temp.dbt to
// TEMP.DBT works on Temp.DBT, but Temp.DBT to Temp.DBT is refused.
TEST(DosNameFileSystem, ResolvesNamesIgnoringCase) {
  const Case cases[] = {
      {"open: exact spelling first", {{"Q5MEMO.DBF", "upper"}, {"q5memo.dbf", "lower"}},
       Call::kOpen, "q5memo.dbf", "", kOk, {{"Q5MEMO.DBF", "upper"}, {"q5memo.dbf", "lower"}},
       "lower"},
      {"open: the one other spelling", {{"q5memo.dbf", "lower"}}, Call::kOpen, "Q5MEMO.DBF", "",
       kOk, {{"q5memo.dbf", "lower"}}, "lower"},
      {"open: two other spellings are ambiguous", {{"q5memo.dbf", "1"}, {"Q5Memo.dbf", "2"}},
       Call::kOpen, "Q5MEMO.DBF", "", kAccessDenied, {{"q5memo.dbf", "1"}, {"Q5Memo.dbf", "2"}},
       ""},
      {"open: no spelling", {{"q5main.dbf", "m"}}, Call::kOpen, "Q5MEMO.DBF", "", kFileNotFound,
       {{"q5main.dbf", "m"}}, ""},
      {"create: empties the other spelling and keeps it", {{"temp.dbt", "old"}}, Call::kCreate,
       "Temp.DBT", "", kOk, {{"temp.dbt", ""}}, ""},
      {"create: a new file as written", {{"q5memo.dbt", "m"}}, Call::kCreate, "Temp.DBT", "", kOk,
       {{"Temp.DBT", ""}, {"q5memo.dbt", "m"}}, ""},
      {"create: ambiguous", {{"temp.dbt", "1"}, {"TEMP.dbt", "2"}}, Call::kCreate, "Temp.DBT", "",
       kAccessDenied, {{"temp.dbt", "1"}, {"TEMP.dbt", "2"}}, ""},
      {"remove: the other spelling", {{"temp.dbt", "old"}, {"x", "x"}}, Call::kRemove, "Temp.DBT",
       "", kOk, {{"x", "x"}}, ""},
      {"remove: exact spelling first", {{"Temp.DBT", "a"}, {"temp.dbt", "b"}}, Call::kRemove,
       "temp.dbt", "", kOk, {{"Temp.DBT", "a"}}, ""},
      {"rename: old name in another spelling", {{"q5memo.dbt", "m"}}, Call::kRename,
       "Q5MEMO.DBT", "Q5MEMO.BAK", kOk, {{"Q5MEMO.BAK", "m"}}, ""},
      {"rename: new name taken in another spelling", {{"Q5MEMO.DBT", "m"}, {"q5memo.bak", "b"}},
       Call::kRename, "Q5MEMO.DBT", "Q5MEMO.BAK", kAccessDenied,
       {{"Q5MEMO.DBT", "m"}, {"q5memo.bak", "b"}}, ""},
      {"rename: new name taken as written", {{"Q5MEMO.DBT", "m"}, {"Q5MEMO.BAK", "b"}},
       Call::kRename, "Q5MEMO.DBT", "Q5MEMO.BAK", kAccessDenied,
       {{"Q5MEMO.DBT", "m"}, {"Q5MEMO.BAK", "b"}}, ""},
      {"rename: a change of case of its own name", {{"Temp.DBT", "t"}}, Call::kRename, "temp.dbt",
       "TEMP.DBT", kOk, {{"TEMP.DBT", "t"}}, ""},
      {"rename: to its own name as it stands", {{"Temp.DBT", "t"}}, Call::kRename, "Temp.DBT",
       "Temp.DBT", kAccessDenied, {{"Temp.DBT", "t"}}, ""},
      {"rename: a missing file, new name taken", {{"q5memo.bak", "b"}}, Call::kRename,
       "Q5MEMO.DBT", "Q5MEMO.BAK", kFileNotFound, {{"q5memo.bak", "b"}}, ""},
      {"rename: ambiguous old name", {{"a.dbt", "1"}, {"A.dbt", "2"}}, Call::kRename, "A.DBT",
       "b.dbt", kAccessDenied, {{"a.dbt", "1"}, {"A.dbt", "2"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // A fresh directory for each row, so that no row depends on the ones before it.
    testing::MemoryFileSystem memory;
    Load(memory, c.before);
    DosNameFileSystem dos(&memory);
    std::unique_ptr<File> file;
    std::string read;
    switch (c.call) {
      case Call::kOpen:
        EXPECT_EQ(c.expected, dos.Open(c.name, &file));
        if (file) read = ReadAll(*file);
        break;
      case Call::kCreate:
        EXPECT_EQ(c.expected, dos.Create(c.name, &file));
        break;
      case Call::kRemove:
        EXPECT_EQ(c.expected, dos.Remove(c.name));
        break;
      case Call::kRename:
        EXPECT_EQ(c.expected, dos.Rename(c.name, c.new_name));
        break;
    }
    // A file comes back exactly when Open or Create succeeds. For a refused call, and for Remove
    // and Rename, the pointer must still be null.
    EXPECT_EQ(c.expected == kOk && (c.call == Call::kOpen || c.call == Call::kCreate),
              file != nullptr);
    // Stays empty on both sides for calls other than Open.
    EXPECT_EQ(c.read, read);
    EXPECT_EQ(c.after, Snapshot(memory));
  }
}

TEST(DosNameFileSystem, MarkShareableRefusesOnlyAnAmbiguousName) {
  testing::MemoryFileSystem memory;
  Load(memory, {{"a.dbf", ""}, {"b.dbf", ""}, {"B.DBF", ""}});
  DosNameFileSystem dos(&memory);
  EXPECT_EQ(kOk, dos.MarkShareable("A.DBF"));
  // A name that matches nothing is no error here, unlike in Open.
  EXPECT_EQ(kOk, dos.MarkShareable("missing.dbf"));
  // b.Dbf matches both b.dbf and B.DBF and equals neither, so there is no exact spelling to settle
  // it.
  EXPECT_EQ(kAccessDenied, dos.MarkShareable("b.Dbf"));
}

TEST(DosNameFileSystem, ExactCallsNeverLookForAnotherSpelling) {
  testing::MemoryFileSystem memory;
  Load(memory, {{"q5memo.dbt", "user"}, {"Temp.DBT", "work"}});
  DosNameFileSystem dos(&memory);
  FileInfo info;
  // The directory holds q5memo.dbt, which a search ignoring case would find. The three calls must
  // miss it, and the snapshot below shows that it kept its contents.
  EXPECT_EQ(kFileNotFound, dos.Stat("Q5MEMO.DBT", &info));
  EXPECT_EQ(kFileNotFound, dos.RemoveExact("Q5MEMO.DBT"));
  EXPECT_EQ(kFileNotFound, dos.RenameExact("Q5MEMO.DBT", "Q5MEMO.BAK"));
  std::unique_ptr<File> file;
  ASSERT_EQ(kOk, dos.CreateNew("Q5MEMO.DBT", 0644, &file)) << "another spelling is not in the way";
  ASSERT_EQ(kOk, file->Close());
  // The target is taken as written too, in lower case.
  ASSERT_EQ(kOk, dos.RenameExact("Temp.DBT", "q5memo.bak"));
  EXPECT_EQ((Directory{{"Q5MEMO.DBT", ""}, {"q5memo.bak", "work"}, {"q5memo.dbt", "user"}}),
            Snapshot(memory));
}

// The program's own file system ignores case on real files.
TEST(PosixEnvFiles, FindRealFilesInAnotherSpelling) {
  testing::TempDir dir;
  testing::ScopedCurrentDirectory cwd(dir.path());
  std::unique_ptr<File> file;
  // Made through the raw file system so that the lower-case spelling is certain; the lookups below
  // go through the program's own one.
  ASSERT_EQ(kOk, PosixFileSystem().Create("q5memo.dbf", &file));
  size_t done = 0;
  ASSERT_EQ(kOk, file->Write("abc", 3, &done));
  ASSERT_EQ(kOk, file->Close());

  FileSystem& files = *PosixEnv().files;
  std::unique_ptr<File> found;
  ASSERT_EQ(kOk, files.Open("Q5MEMO.DBF", &found));
  EXPECT_EQ("abc", ReadAll(*found));
  ASSERT_EQ(kOk, found->Close());
  // Holds only where the temporary directory is on a case-sensitive file system.
  EXPECT_EQ(kFileNotFound, PosixFileSystem().Open("Q5MEMO.DBF", &found)) << "raw names are exact";

  ASSERT_EQ(kOk, PosixFileSystem().Create("q5memo.bak", &file));
  ASSERT_EQ(kOk, file->Close());
  // Blocked by q5memo.bak, though the new name is written in upper case. Removing that file
  // through its other spelling clears the way, and the same rename then succeeds.
  EXPECT_EQ(kAccessDenied, files.Rename("Q5MEMO.DBF", "Q5MEMO.BAK"));
  EXPECT_EQ(kOk, files.Remove("Q5MEMO.BAK"));
  EXPECT_EQ(kOk, files.Rename("Q5MEMO.DBF", "Q5MEMO.BAK"));
  std::vector<std::string> names;
  ASSERT_EQ(kOk, files.ListDirectory(".", &names));
  // The old file was found as q5memo.dbf, and the new name is stored just as it was passed.
  EXPECT_EQ(std::vector<std::string>{"Q5MEMO.BAK"}, names);
}

}  // namespace
}  // namespace memopack::platform
