// The cause line under the box of each kind of failure a pass can show, in words and naming the
// file, from both walks; and with nobody watching a screen, the same line and no pause.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "walk/linear_pass.h"
#include "pass/pack_fixture.h"
#include "support/record_walk.h"

namespace memopack::testing {
namespace {

struct CauseCase {
  const char* name;
  std::function<Database()> make;
  std::function<void(MemoryFileSystem&)> damage;  // after the install; may be empty
  const char* line;
};

const CauseCase kCases[] = {
    {"missing memo file", [] { return MakeDatabase({Live("one")}); },
     [](MemoryFileSystem& files) { static_cast<void>(files.Remove("Q5MEMO.DBT")); },
     "Q5MEMO.DBT: no such file"},
    {"missing main table", [] { return MakeDatabase({Live("one")}); },
     [](MemoryFileSystem& files) { static_cast<void>(files.Remove("Q5MAIN.DBF")); },
     "Q5MAIN.DBF: no such file"},
    {"marked record past the main table",
     [] {
       Database db = MakeDatabase({Live("one"), Marked("two")});
       db.main = TableBytes(MainFields());
       db.main.Record(' ', MainValues(1));
       return db;
     },
     nullptr, "Q5MAIN.DBF: a marked record lies past the end of the table"},
    {"memo table shorter than its header says",
     [] {
       Database db = MakeDatabase({Live("one"), Live("two"), Live("three")});
       db.memo.Count(2000);
       return db;
     },
     nullptr, "Q5MEMO.DBF: the header counts 2000 records, the file holds 3"},
    {"unknown deletion flag", [] { return MakeDatabase({Live("one"), Call{'X', "two"}}); },
     nullptr, "Q5MEMO.DBF: a record's deletion flag is neither a blank nor *"},
    {"MEMOFLD too narrow",
     [] {
       std::vector<FieldSpec> fields = MemoFields();
       fields.back().length = 9;
       return MakeDatabase({LiveWithReference("        1")}, fields);
     },
     nullptr, "Q5MEMO.DBF: MEMOFLD is too narrow for a block number"},
    {"memo reference not a block number",
     [] { return MakeDatabase({Live("one"), LiveWithReference("  12x     ")}); }, nullptr,
     "Q5MEMO.DBF: a MEMOFLD holds \"  12x     \", not a block number"},
};

struct Param {
  size_t index;
  bool linear;
  bool terminal;
};

void PrintTo(const Param& param, std::ostream* os) {
  *os << kCases[param.index].name << (param.linear ? ", linear" : ", reference")
      << (param.terminal ? ", terminal" : ", plain");
}

class CauseLineTest : public PackFixture, public ::testing::WithParamInterface<Param> {};

TEST_P(CauseLineTest, NamesTheFileInWords) {
  const CauseCase& c = kCases[GetParam().index];
  SCOPED_TRACE(c.name);
  const Database db = c.make();
  Install(db);
  if (c.damage) c.damage(files_);
  std::optional<ScopedTestConsole> plain;
  if (!GetParam().terminal) plain.emplace(/*terminal=*/false);
  InitSettings(pass_);

  DataChanges changes;
  static_cast<void>(
      PackMemos(pass_, changes, GetParam().linear ? WalkMemoTableLinear : WalkMemoTable));

  const std::string line = c.line;
  if (GetParam().terminal) {
    EXPECT_NE(console_.Row(18).find(line), std::string::npos) << console_.Row(18);
    EXPECT_GE(Boxes(), 1u);
  } else {
    EXPECT_NE(plain->Output().find("\n" + line + "\n"), std::string::npos) << plain->Output();
    EXPECT_EQ(Boxes(), 0u);  // nobody watches: no pause
  }
}

std::vector<Param> AllParams() {
  std::vector<Param> params;
  for (size_t i = 0; i < std::size(kCases); ++i) {
    for (const bool linear : {true, false}) {
      for (const bool terminal : {true, false}) params.push_back({i, linear, terminal});
    }
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Failures, CauseLineTest, ::testing::ValuesIn(AllParams()),
                         [](const ::testing::TestParamInfo<Param>& info) {
                           std::string name = kCases[info.param.index].name;
                           for (char& c : name) {
                             if (c == ' ') c = '_';
                           }
                           return name + (info.param.linear ? "_linear" : "_reference") +
                                  (info.param.terminal ? "_terminal" : "_plain");
                         });

}  // namespace
}  // namespace memopack::testing
