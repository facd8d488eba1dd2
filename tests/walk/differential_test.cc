// The linear pass against the one-record-at-a-time pass, kept as the reference: on many generated
// databases both must leave every file byte for byte alike and show the same screen; on a file
// that fails both must stop with the same boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "walk/linear_pass_fixture.h"
#include "sample_db.h"
#include "support/dbase_bytes.h"
#include "support/fault_file_system.h"
#include "platform/forwarding_file_system.h"
#include "support/end_to_end.h"
#include "support/temp_dir.h"

namespace memopack::testing {
namespace {

// A random database of the call-logging program: record counts, marks, memo lengths around the
// block boundaries and past 4 KiB, stale versions interleaved with the live ones, terminators,
// and now and then something that makes a step fail or a memo unreadable.
class RandomDatabase {
 public:
  explicit RandomDatabase(uint64_t seed) : rng_(seed) { Build(seed); }

  const FileSet& files() const { return files_; }
  const std::string& about() const { return about_; }

 private:
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }

  std::string Text(size_t length) {
    std::string text;
    text.reserve(length);
    while (text.size() < length) {
      if (Pick(40) == 0 && text.size() + 2 <= length) {
        text += "\r\n";
      } else {
        text += static_cast<char>(' ' + Pick(95));
      }
    }
    return text;
  }

  size_t Length() {
    static constexpr size_t kEdges[] = {0,    1,    2,    100,  509,  510,  511,  512,  513,
                                        1022, 1023, 1024, 4094, 4095, 4096, 4097, 5000, 9000};
    if (Chance(0.4)) return kEdges[Pick(static_cast<int>(std::size(kEdges)))];
    return static_cast<size_t>(Pick(3000));
  }

  std::string Terminator(int mode) {
    if (mode == 0 || (mode == 2 && Chance(0.6))) return "\x1a";
    if (mode == 1 || Chance(0.7)) return std::string("\x1a\x1a", 2);
    return std::string(1, '\0');
  }

  std::vector<bool> Marks(int records) {
    std::vector<bool> marked(static_cast<size_t>(records), false);
    const int mode = Pick(6);
    const int cluster = records == 0 ? 0 : Pick(records + 1);
    const double share = 0.05 + 0.5 * std::uniform_real_distribution<double>(0, 1)(rng_);
    for (int i = 0; i < records; ++i) {
      switch (mode) {
        case 1: marked[i] = true; break;
        case 2: marked[i] = Chance(share); break;
        case 3: marked[i] = i < cluster; break;
        case 4: marked[i] = i >= records - cluster; break;
        case 5: marked[i] = Chance(share) || i == records - 1; break;
        default: break;
      }
    }
    about_ += " marks=" + std::to_string(mode);
    return marked;
  }

  std::string OddReference(int32_t next_free) {
    switch (Pick(8)) {
      case 0: return kBlankReference;
      case 1: return Reference(next_free + 3 + Pick(50));  // past the end of the memo file
      case 2: return "abc       ";
      case 3: return "        -5";
      case 4: return "  12 x    ";
      case 5: return "$1F       ";
      case 6: return "2147483647";
      default: return "        +3";
    }
  }

  void Build(uint64_t seed) {
    const int size_kind = Pick(4);
    const int records = size_kind == 0 ? Pick(4) : size_kind == 1 ? Pick(21) : Pick(301);
    about_ = "seed " + std::to_string(seed) + ": records=" + std::to_string(records);
    const std::vector<bool> marked = Marks(records);

    // Every version of every memo, placed in the order of a schedule clock.
    struct Version {
      int record;
      int time;
      std::string text;
      std::string terminator;
    };
    const int terminator_mode = Pick(3);
    std::vector<Version> versions;
    for (int i = 0; i < records; ++i) {
      const int stale = Pick(3);
      const std::string live = Text(Length());
      int time = i * 10;
      for (int v = 0; v <= stale; ++v) {
        const size_t length = v == stale ? live.size() : live.size() * (v + 1) / (stale + 2);
        versions.push_back({v == stale ? i : -1, time, live.substr(0, length),
                            Terminator(terminator_mode)});
        time += 1 + Pick(25);
      }
    }
    std::stable_sort(versions.begin(), versions.end(),
                     [](const Version& a, const Version& b) { return a.time < b.time; });
    if (!versions.empty() && Chance(0.1)) versions.back().terminator.clear();  // runs to the end

    MemoBytes memo_file;
    memo_file.HeaderFill(static_cast<uint8_t>(Pick(256)));
    std::vector<std::string> references(static_cast<size_t>(records));
    for (const Version& version : versions) {
      const int32_t block = memo_file.Add(version.text, version.terminator);
      if (version.record >= 0) references[version.record] = Reference(block);
    }
    const double odd = Chance(0.3) ? 0.04 : 0.0;
    for (std::string& reference : references) {
      if (Chance(odd)) reference = OddReference(memo_file.NextBlock());
    }

    std::vector<FieldSpec> memo_fields = MemoFields();
    if (Chance(0.02)) {
      memo_fields.back().name = "MEMOTEXT";  // a memo table without MEMOFLD
      about_ += " no-memofld";
    }
    TableBytes memo_table(memo_fields);
    TableBytes main_table(MainFields());
    const int bad_flag = Chance(0.06) && records > 0 ? Pick(records) : -1;
    for (int i = 0; i < records; ++i) {
      const char flag = i == bad_flag ? '?' : marked[i] ? '*' : ' ';
      memo_table.Record(flag, MemoValues(i + 1, references[i]));
    }
    int main_records = records;
    if (Chance(0.08)) main_records = std::max(0, records - 1 - Pick(3));
    if (Chance(0.12)) main_records = records + 1 + Pick(5);
    for (int i = 0; i < main_records; ++i) {
      main_table.Record(Chance(0.1) ? '*' : ' ', MainValues(i + 1));
    }
    about_ += " main=" + std::to_string(main_records) + " bad-flag=" + std::to_string(bad_flag);

    files_["Q5MEMO.DBF"] = Finish(memo_table, records, "memo");
    files_["Q5MAIN.DBF"] = Finish(main_table, main_records, "main");
    files_["Q5MEMO.DBT"] = memo_file.Build();
    if (Chance(0.1)) files_["Temp.DBT"] = Bytes(700, 0x41);
    if (Chance(0.1)) files_["Q5MEMO.BAK"] = Bytes(513, 0x42);
  }

  // The table's bytes, with one of the endings a table may have, now and then cut short.
  Bytes Finish(const TableBytes& table, int records, const std::string& name) {
    Bytes bytes;
    switch (Pick(5)) {
      case 0: bytes = table.WithoutEnd(); break;
      case 1: {
        bytes = table.Build();
        const int junk = 1 + Pick(120);
        for (int k = 0; k < junk; ++k) bytes.push_back(static_cast<uint8_t>(Pick(256)));
        break;
      }
      case 2: bytes = table.Build(); bytes.push_back(0x1A); break;
      default: bytes = table.Build(); break;
    }
    if (records > 0 && Chance(0.06)) {
      const size_t cut = table.HeaderLength() + static_cast<size_t>(Pick(records)) *
                                                     table.RecordLength() +
                         static_cast<size_t>(Pick(table.RecordLength()));
      bytes.resize(cut);
      about_ += " " + name + "-cut=" + std::to_string(cut);
    }
    return bytes;
  }

  std::mt19937_64 rng_;
  FileSet files_;
  std::string about_;
};

TEST(DifferentialTest, RandomDatabasesPackAlike) {
  int committed = 0;
  int failed = 0;
  for (uint64_t seed = 1; seed <= 500; ++seed) {
    const RandomDatabase db(seed);
    SCOPED_TRACE(db.about());
    const RunResult reference = RunPass(Pass::kOneAtATime, db.files());
    const RunResult linear = RunPass(Pass::kLinear, db.files());
    ExpectSameScreen(reference, linear);
    ExpectSameFiles(reference, linear);
    (reference.outcome == PackOutcome::kCommitted ? committed : failed) += 1;
    if (::testing::Test::HasFailure()) break;
  }
  // Both kinds of outcome must have been compared, or the generator has lost its variety.
  EXPECT_GT(committed, 300);
  EXPECT_GT(failed, 20);
}

// The set-up refusals and the undo of hostile headers, shared by both walks: a MEMOFLD narrower
// than the block text, a negative record count in either table. Both passes show the same screen
// and leave every file alike; a refusal or failure leaves them as they were.
TEST(DifferentialTest, HostileHeadersEndAlike) {
  struct Case {
    const char* what;
    uint8_t memo_width;
    int32_t main_count;  // 0: as written
    int32_t memo_count;  // 0: as written
  };
  const Case cases[] = {
      {"MEMOFLD of 9", 9, 0, 0},
      {"MEMOFLD of 1", 1, 0, 0},
      {"negative main count", 10, -1, 0},
      {"main count INT32_MIN", 10, INT32_MIN, 0},
      {"negative memo count", 10, 0, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<FieldSpec> fields = MemoFields();
    fields.back().length = c.memo_width;
    TableBytes main(MainFields());
    TableBytes memo(fields);
    MemoBytes memo_file;
    for (int number = 1; number <= 4; ++number) {
      const std::string reference = Reference(memo_file.Add("memo " + std::to_string(number)));
      main.Record(' ', MainValues(number));
      memo.Record(number == 3 ? '*' : ' ', MemoValues(number, reference));
    }
    if (c.main_count != 0) main.Count(c.main_count);
    if (c.memo_count != 0) memo.Count(c.memo_count);
    const FileSet input = {{"Q5MAIN.DBF", main.Build()},
                           {"Q5MEMO.DBF", memo.Build()},
                           {"Q5MEMO.DBT", memo_file.Build()}};
    const RunResult reference = RunPass(Pass::kOneAtATime, input);
    const RunResult linear = RunPass(Pass::kLinear, input);
    ExpectSameScreen(reference, linear);
    ExpectSameFiles(reference, linear);
    EXPECT_EQ(reference.outcome, PackOutcome::kNotPacked);
    EXPECT_EQ(ShownCode(reference), 548);
    EXPECT_TRUE(reference.files == input);
  }
}

FileSet ReadSample(const sample::SampleOptions& options, const std::string& directory) {
  FileSet files;
  for (const std::string& name :
       {sample::MainTableName(options), sample::MemoTableName(options),
        sample::MemoFileName(options)}) {
    files[name] = BytesOf(ReadFile(directory + "/" + name));
  }
  return files;
}

TEST(DifferentialTest, SampleDatabasesPackAlike) {
  struct Case {
    uint32_t records;
    unsigned marked_percent;
    bool clustered;
    unsigned stale_versions;
    sample::Terminator terminator;
    sample::GapFill gap_fill;
    unsigned reopened_percent = 0;
  };
  const Case cases[] = {
      {250, 10, false, 2, sample::Terminator::kSingle, sample::GapFill::kZeros},
      // Live memos out of record order, in a memo file several read windows long.
      {2500, 10, false, 2, sample::Terminator::kSingle, sample::GapFill::kZeros, 30},
      {1500, 30, false, 3, sample::Terminator::kMixed, sample::GapFill::kLeftover, 100},
      {250, 10, true, 2, sample::Terminator::kSingle, sample::GapFill::kZeros},
      {120, 50, false, 0, sample::Terminator::kDouble, sample::GapFill::kLeftover},
      {120, 100, false, 1, sample::Terminator::kMixed, sample::GapFill::kLeftover},
      {75, 0, false, 3, sample::Terminator::kMixed, sample::GapFill::kZeros},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + " records, " + std::to_string(c.marked_percent) +
                 "% marked");
    TempDir dir;
    sample::SampleOptions options;
    options.records = c.records;
    options.marked_percent = c.marked_percent;
    options.clustered = c.clustered;
    options.stale_versions = c.stale_versions;
    options.terminator = c.terminator;
    options.gap_fill = c.gap_fill;
    options.reopened_percent = c.reopened_percent;
    sample::SampleSummary summary;
    std::string error;
    ASSERT_TRUE(sample::GenerateSampleDatabase(options, dir.path(), summary, false, error))
        << error;
    const FileSet input = ReadSample(options, dir.path());
    const RunResult reference = RunPass(Pass::kOneAtATime, input);
    const RunResult linear = RunPass(Pass::kLinear, input);
    EXPECT_EQ(linear.outcome, PackOutcome::kCommitted);
    ExpectSameScreen(reference, linear);
    ExpectSameFiles(reference, linear);
  }
}

// A file system in which the files of chosen names break from a byte offset on: writes past a
// limit store the bytes below it and answer a short write (a full disk), reads that touch a range
// of bytes fail (a damaged area).
class DamagedFileSystem : public platform::ForwardingFileSystem {
 public:
  struct Damage {
    int64_t write_limit = INT64_MAX;
    int64_t bad_from = 0;
    int64_t bad_to = 0;  // bytes bad_from..bad_to-1 cannot be read
  };

  explicit DamagedFileSystem(platform::FileSystem& base) : platform::ForwardingFileSystem(&base) {}
  void Damaged(const std::string& name, Damage damage) { damage_[name] = damage; }

 protected:
  std::unique_ptr<platform::File> WrapFile(std::string_view name,
                                           std::unique_ptr<platform::File> file) override {
    const auto found = damage_.find(std::string(name));
    if (found == damage_.end()) return file;
    return std::make_unique<DamagedFile>(std::move(file), found->second);
  }

 private:
  class DamagedFile : public platform::ForwardingFile {
   public:
    DamagedFile(std::unique_ptr<platform::File> base, Damage damage)
        : platform::ForwardingFile(std::move(base)), damage_(damage) {}
    platform::Error Seek(int64_t position) override {
      const platform::Error error = base().Seek(position);
      if (error == platform::kOk) position_ = position;
      return error;
    }
    platform::Error Read(void* buffer, size_t n, size_t* done) override {
      const int64_t end = position_ + static_cast<int64_t>(n);
      if (n > 0 && position_ < damage_.bad_to && end > damage_.bad_from) {
        *done = 0;
        return platform::kGeneralFailure;
      }
      const platform::Error error = base().Read(buffer, n, done);
      position_ += static_cast<int64_t>(*done);
      return error;
    }
    platform::Error Write(const void* buffer, size_t n, size_t* done) override {
      if (position_ + static_cast<int64_t>(n) <= damage_.write_limit) {
        const platform::Error error = base().Write(buffer, n, done);
        position_ += static_cast<int64_t>(*done);
        return error;
      }
      const int64_t room = std::max<int64_t>(0, damage_.write_limit - position_);
      *done = 0;
      if (room > 0) {
        if (const platform::Error error = base().Write(buffer, static_cast<size_t>(room), done);
            error != platform::kOk) {
          return error;
        }
      }
      position_ += static_cast<int64_t>(*done);
      return platform::kShortWrite;
    }

   private:
    Damage damage_;
    int64_t position_ = 0;
  };

  std::map<std::string, Damage> damage_;
};

// Runs both passes with the file damaged as given; both must show the same screen, and when they
// commit, leave the same files.
void ExpectAlikeOnDamage(const FileSet& input, const std::string& name,
                         DamagedFileSystem::Damage damage) {
  std::unique_ptr<DamagedFileSystem> damaged;
  const WrapFiles wrap = [&](MemoryFileSystem& files) -> platform::FileSystem* {
    damaged = std::make_unique<DamagedFileSystem>(files);
    damaged->Damaged(name, damage);
    return damaged.get();
  };
  const RunResult reference = RunPass(Pass::kOneAtATime, input, wrap);
  const RunResult linear = RunPass(Pass::kLinear, input, wrap);
  ExpectSameScreen(reference, linear);
  if (reference.outcome == PackOutcome::kCommitted) ExpectSameFiles(reference, linear);
}

TEST(DifferentialTest, FullDiskForTheNewMemoFileStopsBothWithTheSameBox) {
  int stopped = 0;
  for (uint64_t seed = 1000; seed < 1120; ++seed) {
    const RandomDatabase db(seed);
    const RunResult clean = RunPass(Pass::kOneAtATime, db.files());
    if (clean.outcome != PackOutcome::kCommitted) continue;
    const auto size = static_cast<int64_t>(clean.files.at("Q5MEMO.DBT").size());
    if (size <= 514) continue;
    std::mt19937_64 rng(seed);
    const int64_t limit = 513 + static_cast<int64_t>(rng() % static_cast<uint64_t>(size - 513));
    SCOPED_TRACE(db.about() + " limit=" + std::to_string(limit));
    DamagedFileSystem::Damage damage;
    damage.write_limit = limit;
    ExpectAlikeOnDamage(db.files(), "Temp.DBT", damage);
    ++stopped;
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(stopped, 40);
}

TEST(DifferentialTest, UnreadableBytesOfTheOldMemoFileGiveTheSameBoxes) {
  int tried = 0;
  for (uint64_t seed = 2000; seed < 2120; ++seed) {
    const RandomDatabase db(seed);
    const auto size = static_cast<int64_t>(db.files().at("Q5MEMO.DBT").size());
    if (size <= 1024) continue;
    std::mt19937_64 rng(seed);
    DamagedFileSystem::Damage damage;
    damage.bad_from = 512 + static_cast<int64_t>(rng() % static_cast<uint64_t>(size - 512));
    damage.bad_to = damage.bad_from + 1 + static_cast<int64_t>(rng() % 3000);
    SCOPED_TRACE(db.about() + " bad=" + std::to_string(damage.bad_from) + ".." +
                 std::to_string(damage.bad_to));
    ExpectAlikeOnDamage(db.files(), "Q5MEMO.DBT", damage);
    ++tried;
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(tried, 40);
}

// The same on a memo file whose live memos lie out of record order, so that many of them are read
// outside the read window.
TEST(DifferentialTest, UnreadableBytesAmongMemosOutOfOrderGiveTheSameBoxes) {
  TempDir dir;
  sample::SampleOptions options;
  options.records = 2000;
  options.marked_percent = 10;
  options.reopened_percent = 40;
  sample::SampleSummary summary;
  std::string error;
  ASSERT_TRUE(sample::GenerateSampleDatabase(options, dir.path(), summary, false, error)) << error;
  const FileSet input = ReadSample(options, dir.path());
  const auto size = static_cast<int64_t>(input.at("Q5MEMO.DBT").size());
  std::mt19937_64 rng(77);
  for (int k = 0; k < 12; ++k) {
    DamagedFileSystem::Damage damage;
    damage.bad_from = 512 + static_cast<int64_t>(rng() % static_cast<uint64_t>(size - 512));
    damage.bad_to = damage.bad_from + 1 + static_cast<int64_t>(rng() % 3000);
    SCOPED_TRACE("bad=" + std::to_string(damage.bad_from) + ".." + std::to_string(damage.bad_to));
    ExpectAlikeOnDamage(input, "Q5MEMO.DBT", damage);
    if (::testing::Test::HasFailure()) break;
  }
}

FileSet WithoutWorkFile(FileSet files) {
  files.erase("Temp.DBT");
  return files;
}

// Each pass against its own clean run: a fault at a random call of each kind, for every kind of
// call the passes make to a file.
TEST(DifferentialTest, InjectedFaultsEndInABoxWithTheirCodeOrInTheCleanResult) {
  const Op kinds[] = {Op::kRead, Op::kWrite, Op::kSeek, Op::kTruncate, Op::kSize};
  for (uint64_t seed : {3001u, 3002u, 3003u, 3004u, 3005u, 3006u}) {
    const RandomDatabase db(seed);
    for (Pass pass : {Pass::kOneAtATime, Pass::kLinear}) {
      const RunResult clean = RunPass(pass, db.files());
      if (clean.outcome != PackOutcome::kCommitted) continue;
      std::unique_ptr<FaultFileSystem> faults;
      const WrapFiles count_calls = [&](MemoryFileSystem& files) -> platform::FileSystem* {
        faults = std::make_unique<FaultFileSystem>(&files);
        return faults.get();
      };
      static_cast<void>(RunPass(pass, db.files(), count_calls));
      std::array<int, static_cast<int>(Op::kCount)> counts{};
      for (Op op : kinds) counts[static_cast<int>(op)] = faults->Count(op);

      std::mt19937_64 rng(seed);
      for (Op op : kinds) {
        const int calls = counts[static_cast<int>(op)];
        for (int k = 0; k < 25 && calls > 0; ++k) {
          const int n = 1 + static_cast<int>(rng() % static_cast<uint64_t>(calls));
          const bool short_write = op == Op::kWrite && k % 2 == 1;
          SCOPED_TRACE(db.about() + " " + PassName(pass) + " " + OpName(op) + " #" +
                       std::to_string(n) + (short_write ? " short" : ""));
          const WrapFiles inject = [&](MemoryFileSystem& files) -> platform::FileSystem* {
            faults = std::make_unique<FaultFileSystem>(&files);
            if (short_write) {
              faults->ShortNth(op, n, 1);
            } else {
              faults->FailNth(op, n, platform::kGeneralFailure);
            }
            return faults.get();
          };
          const RunResult run = RunPass(pass, db.files(), inject);
          const int code = short_write ? 101 : 31;
          if (run.outcome == PackOutcome::kCommitted) {
            // Passed over (a close after the commit, which changes no byte), or for the
            // reference a memo that could not be read and lost its reference after its box; the
            // linear pass reads such a memo again. Otherwise a clean run's result, byte for byte:
            // no failed change of a data file lets a run commit.
            if (!run.pauses.empty()) {
              EXPECT_EQ(ShownCode(run), code) << ScreenText(run);
            }
            if (run.pauses.empty() || pass == Pass::kLinear) {
              EXPECT_EQ(run.files, clean.files);
            }
          } else {
            // The box of the failed step with the fault's code (551 when it hit the undo
            // journal); only the check of the new memo file in the close-out shows none. Then
            // the undo: every file as it was.
            if (!run.pauses.empty()) {
              const int shown = ShownCode(run);
              EXPECT_TRUE(shown == code || shown == 551) << ScreenText(run);
            }
            EXPECT_EQ(WithoutWorkFile(run.files), WithoutWorkFile(db.files()));
          }
        }
      }
    }
  }
}

// The linear pass asks for memory wherever the one-record-at-a-time pass does, in the same order,
// and once more for its buffers. Refusing any one request ends either pass in the box 514 (551 in
// the undo journal) and the undo, or in the clean result when the refusal was passed over.
TEST(DifferentialTest, RefusedMemoryEndsInTheBox514OrInTheCleanResult) {
  for (uint64_t seed : {4001u, 4002u, 4003u, 4004u}) {
    const RandomDatabase db(seed);
    std::array<int, 2> requests{};
    for (Pass pass : {Pass::kOneAtATime, Pass::kLinear}) {
      BudgetMemory* used = nullptr;
      const RunResult clean =
          RunPass(pass, db.files(), {}, [&](BudgetMemory& memory) { used = &memory; });
      requests[static_cast<int>(pass)] = used->Count();
      if (clean.outcome != PackOutcome::kCommitted) continue;
      const int step = std::max(1, requests[static_cast<int>(pass)] / 80);
      for (int n = 1; n <= requests[static_cast<int>(pass)]; n += step) {
        SCOPED_TRACE(db.about() + " " + PassName(pass) + " request #" + std::to_string(n));
        const RunResult run =
            RunPass(pass, db.files(), {}, [&](BudgetMemory& memory) { memory.FailNth(n); });
        if (run.outcome == PackOutcome::kCommitted) {
          EXPECT_EQ(run.files, clean.files);
        } else {
          if (!run.pauses.empty()) {
            const int shown = ShownCode(run);
            EXPECT_TRUE(shown == 514 || shown == 551) << ScreenText(run);
          }
          EXPECT_EQ(WithoutWorkFile(run.files), WithoutWorkFile(db.files()));
        }
      }
    }
    SCOPED_TRACE(db.about());
    EXPECT_EQ(requests[1], requests[0] + 1);
  }
}

// A table file whose end cannot be changed once: the first end-of-file byte finds the disk full,
// or the first cut is refused. Every other call goes through (the undo's too).
class EndFaultFile : public platform::ForwardingFile {
 public:
  EndFaultFile(std::unique_ptr<platform::File> base, bool byte, int* fired)
      : platform::ForwardingFile(std::move(base)), byte_(byte), fired_(fired) {}

  platform::Error Write(const void* buffer, size_t n, size_t* done) override {
    if (byte_ && *fired_ == 0 && n == 1 && *static_cast<const uint8_t*>(buffer) == 0x1A) {
      ++*fired_;
      *done = 0;
      return platform::kShortWrite;
    }
    return base().Write(buffer, n, done);
  }
  platform::Error Truncate() override {
    if (!byte_ && *fired_ == 0) {
      ++*fired_;
      return platform::kGeneralFailure;
    }
    return base().Truncate();
  }

 private:
  bool byte_;  // the end-of-file byte fails; otherwise the cut
  int* fired_;
};

class EndFaultFiles : public platform::ForwardingFileSystem {
 public:
  EndFaultFiles(platform::FileSystem* base, std::string table, bool byte)
      : platform::ForwardingFileSystem(base), table_(std::move(table)), byte_(byte) {}

  int fired() const { return fired_; }

 protected:
  std::unique_ptr<platform::File> WrapFile(std::string_view name,
                                           std::unique_ptr<platform::File> file) override {
    if (name != table_) return file;
    return std::make_unique<EndFaultFile>(std::move(file), byte_, &fired_);
  }

 private:
  std::string table_;
  bool byte_;
  int fired_ = 0;
};

FileSet CallsWithMarks(const std::vector<bool>& marked) {
  TableBytes main(MainFields());
  TableBytes memo(MemoFields());
  MemoBytes memo_file;
  for (size_t i = 0; i < marked.size(); ++i) {
    const int call = static_cast<int>(i) + 1;
    main.Record(' ', MainValues(call));
    memo.Record(marked[i] ? '*' : ' ',
                MemoValues(call, Reference(memo_file.Add("memo of call " + std::to_string(call)))));
  }
  return {{"Q5MAIN.DBF", main.Build()},
          {"Q5MEMO.DBF", memo.Build()},
          {"Q5MEMO.DBT", memo_file.Build()}};
}

// Both passes: a table's end that cannot be written after the removals (the end-of-file byte on a
// full disk, a refused cut) stops the pass with the removal's box and the fault's code, then the
// undo puts every file back; the run never commits with the removed records' bytes behind the
// counted ones.
TEST(DifferentialTest, AFailedEndOfATableStopsBothPassesWithTheBoxAndTheUndo) {
  struct Shape {
    const char* what;
    std::vector<bool> marked;
  };
  const Shape shapes[] = {
      {"a middle record marked", {false, true, false, false}},
      {"only the last record marked", {false, false, true}},
      {"every record marked", {true, true}},
  };
  for (const Shape& shape : shapes) {
    const FileSet input = CallsWithMarks(shape.marked);
    for (const char* table : {"Q5MAIN.DBF", "Q5MEMO.DBF"}) {
      for (bool byte : {true, false}) {
        for (Pass pass : {Pass::kOneAtATime, Pass::kLinear}) {
          SCOPED_TRACE(std::string(shape.what) + ", " + table + ", " +
                       (byte ? "end-of-file byte" : "cut") + ", " + PassName(pass));
          std::unique_ptr<EndFaultFiles> faults;
          const WrapFiles inject = [&](MemoryFileSystem& files) -> platform::FileSystem* {
            faults = std::make_unique<EndFaultFiles>(&files, table, byte);
            return faults.get();
          };
          const RunResult run = RunPass(pass, input, inject);
          EXPECT_EQ(faults->fired(), 1);
          EXPECT_EQ(run.outcome, PackOutcome::kNotPacked);
          ASSERT_EQ(run.pauses.size(), 1u) << ScreenText(run);
          EXPECT_EQ(ShownCode(run), byte ? 101 : 31) << ScreenText(run);
          EXPECT_EQ(run.rows[kErrorMessageRow - 1].substr(20, kRecordNotRemoved.size()),
                    kRecordNotRemoved);
          EXPECT_TRUE(run.files == input);
        }
      }
    }
  }
}

}  // namespace
}  // namespace memopack::testing
