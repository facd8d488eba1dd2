// Fuzz target: the undo journal's reader and the recovery's decisions, over journals that a real
// run left and that were then damaged, cut or replaced by foreign bytes, beside a small database.
//
// Each input packs a small database with the whole program in the power-cut file layer, cuts the
// power at one of its calls and brings it back (so the journal, the work memo file and the
// tables stand as a real disk could leave them), then damages what it says, and runs the
// recovery (or `--restore`) once, having asked first what it would do.
//
// Input: a flags byte (bit 0: an older Q5MEMO.BAK; bit 1: reseal the header checksum after the
// damage; bit 2: a foreign journal, the rest of the input; bit 3: a draft left beside it; bit 4:
// another program changed a data file since; bit 5: --restore instead of the start-up
// recovery), the records (1 to 12) and their marks (16 bits), the call the power goes at (16
// bits) and the seed of what survives, the journal's new length (16 bits, 0: not cut), up to 15
// damaged bytes (offset 16 bits, value), the changed data file, offset (16 bits) and value, then
// the rest.
//
// What must hold, whatever the bytes:
//   - the recovery ends in one of its outcomes, with a reason exactly when it refused, and the
//     look ahead (ForeseeRecovery) changed nothing and foresaw that outcome;
//   - no file changed, appeared or went that the journal does not account for (its names as
//     the run wrote them or as the damaged header reads, the journal and its draft, and for
//     --restore the .C00 .. .C99 copies of the tables); no name holds a directory separator;
//   - a refusal that found the journal unreadable, the files changed, a name in two spellings or
//     no memory touched nothing at all;
//   - a restore leaves no journal, and, from a journal that was not damaged beside files nobody
//     changed, exactly the data files as they were before the run; an undamaged journal beside
//     unchanged files is never refused;
//   - the end sequence of a committed run changes neither table; a recovery with nothing to undo
//     changes no data file (and deletes a draft), a --restore with nothing to undo no file;
//   - once a recovery has restored or finished, the next one finds nothing to do and changes
//     nothing.
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/startup.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "journal/recovery.h"
#include "lock/lock.h"
#include "memo/memo_file.h"
#include "platform/env.h"
#include "support/budget_memory.h"
#include "support/dbase_bytes.h"
#include "support/manual_clock.h"
#include "support/power_cut_file_system.h"
#include "support/test_console.h"
#include "io/status.h"

namespace memopack::fuzz {
namespace {

constexpr char kMain[] = "Q5MAIN.DBF";
constexpr char kMemoTable[] = "Q5MEMO.DBF";
constexpr char kMemoFile[] = "Q5MEMO.DBT";
constexpr char kBackup[] = "Q5MEMO.BAK";
constexpr char kJournal[] = "Q5PACK.JNL";
constexpr char kDraft[] = "Q5PACK.NEW";
constexpr char kRunLock[] = "Q5PACK.LCK";

// Where the stored header lays out its names and checksum (the journal's format, written down
// here from the layout rather than taken from the library under test).
constexpr size_t kVersionAt = 8;
constexpr size_t kPhaseAt = 12;
constexpr size_t kNamesAt = 88;
constexpr size_t kNameField = 64;
constexpr int kNameSlots = 7;

using Directory = std::map<std::string, Bytes>;

Directory Snapshot(const testing::PowerCutFileSystem& files) {
  Directory directory;
  for (const std::string& name : files.Names()) directory[name] = files.Contents(name);
  return directory;
}

// CRC-32C, bit by bit.
uint32_t Crc32c(uint32_t crc, const uint8_t* data, size_t n) {
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Writes the header checksum that the version the bytes claim keeps: over [0, 12) and
// [13, at), stored at `at`.
void Reseal(Bytes& journal) {
  const int32_t version = Int32At(journal, kVersionAt);
  const size_t at = version == 1 ? 472 : version == 2 ? 568 : 600;
  if (journal.size() < at + 4) return;
  uint32_t crc = Crc32c(0, journal.data(), kPhaseAt);
  crc = Crc32c(crc, journal.data() + kPhaseAt + 1, at - kPhaseAt - 1);
  PutInt32(journal, at, static_cast<int32_t>(crc));
}

// The names a journal's header holds, as far as its bytes go.
void AddNamesOf(const Bytes& journal, std::set<std::string>* names) {
  for (int slot = 0; slot < kNameSlots; ++slot) {
    const size_t field = kNamesAt + static_cast<size_t>(slot) * kNameField;
    if (journal.size() <= field) return;
    const size_t length = std::min<size_t>(journal[field], kNameField - 1);
    const size_t end = std::min(journal.size(), field + 1 + length);
    names->insert(std::string(journal.begin() + static_cast<std::ptrdiff_t>(field + 1),
                              journal.begin() + static_cast<std::ptrdiff_t>(end)));
  }
}

// The name with its extension replaced by ".Cnn", in the same case, for every nn.
void AddKeepNames(const std::string& table, std::set<std::string>* names) {
  const std::string stem = table.substr(0, table.find('.'));
  const bool lower = !table.empty() && table.back() >= 'a' && table.back() <= 'z';
  for (int i = 0; i < 100; ++i) {
    std::string name = stem + (lower ? ".c" : ".C");
    name += static_cast<char>('0' + i / 10);
    name += static_cast<char>('0' + i % 10);
    names->insert(name);
  }
}

struct Database {
  Bytes main;
  Bytes memo;
  Bytes dbt;
};

Database MakeDatabase(int records, uint16_t marks) {
  using testing::MainFields;
  using testing::MemoFields;
  testing::TableBytes main(MainFields());
  testing::TableBytes memo(MemoFields());
  testing::MemoBytes memo_file;
  for (int call = 1; call <= records; ++call) {
    memo_file.Add("stale " + std::to_string(call));
    const int32_t block = memo_file.Add(std::string(static_cast<size_t>(call) * 97 % 700, 'm'));
    main.Record(' ', testing::MainValues(call));
    const bool marked = ((marks >> (call - 1)) & 1) != 0;
    memo.Record(marked ? '*' : ' ', testing::MemoValues(call, testing::Reference(block)));
  }
  return {main.Build(), memo.Build(), memo_file.Build()};
}

void ResetProgramState() {
  LastStatus = StatusCode::kOk;
  MaxMemoBytes = 0;
  SystemOpenMode = 2;
}

// A whole run of the program whose power goes at call `cut` (never, when it ends sooner).
void RunWithPowerCut(testing::PowerCutFileSystem& files, int cut) {
  ResetProgramState();
  testing::ScopedTestConsole console(/*terminal=*/false);
  files.CutAtCall(cut);
  char name[] = "memopack";
  char* argv[] = {name, nullptr};
  static_cast<void>(RunMain(1, argv));
  files.Restart();
  ResetProgramState();
}

bool IsOutcome(RecoveryOutcome outcome) {
  switch (outcome) {
    case RecoveryOutcome::kNoJournal:
    case RecoveryOutcome::kRestored:
    case RecoveryOutcome::kCleanedUp:
    case RecoveryOutcome::kForeignJournal:
    case RecoveryOutcome::kRefused: return true;
  }
  return false;
}

// Refusals that are decided before anything is written.
bool RefusedUntouched(const RecoveryReport& report) {
  return report.outcome == RecoveryOutcome::kRefused &&
         (report.reason == RefusalReason::kJournalUnreadable ||
          report.reason == RefusalReason::kFilesChanged ||
          report.reason == RefusalReason::kTwoSpellings ||
          report.reason == RefusalReason::kOutOfMemory || report.reason == RefusalReason::kNoKeepName);
}

void CheckAccounted(const Directory& before, const Directory& after,
                    const std::set<std::string>& accounted) {
  for (const auto& [name, bytes] : after) {
    Check(name.find('/') == std::string::npos, "a name with a directory separator");
    const auto found = before.find(name);
    if (found != before.end() && found->second == bytes) continue;
    if (accounted.count(name) == 0) Fail("a file the journal does not name changed: " + name);
  }
  for (const auto& entry : before) {
    if (after.count(entry.first) == 0 && accounted.count(entry.first) == 0) {
      Fail("a file the journal does not name went: " + entry.first);
    }
  }
}

bool SameFile(const Directory& one, const Directory& other, const std::string& name) {
  const auto a = one.find(name);
  const auto b = other.find(name);
  if (a == one.end() || b == other.end()) return a == one.end() && b == other.end();
  return a->second == b->second;
}

void CheckDataFilesAre(const Directory& after, const Directory& expected, const char* what) {
  for (const char* name : {kMain, kMemoTable, kMemoFile, kBackup}) {
    if (!SameFile(after, expected, name)) Fail(std::string(what) + ": " + name);
  }
}

void Run(const uint8_t* data, size_t size) {
  InputReader in(data, size);
  const uint8_t flags = in.Byte();
  const bool older_backup = (flags & 1) != 0;
  const bool reseal = (flags & 2) != 0;
  const bool foreign = (flags & 4) != 0;
  const bool draft = (flags & 8) != 0;
  const bool other_writer = (flags & 16) != 0;
  const bool restore = (flags & 32) != 0;
  const int records = in.Byte() % 12 + 1;
  const uint16_t marks = in.Uint16();
  const int cut = in.Uint16() % 400 + 1;
  const uint8_t seed = in.Byte();
  const uint16_t cut_length = in.Uint16();
  const int damaged = in.Byte() % 16;
  std::vector<std::pair<uint16_t, uint8_t>> damage;
  for (int i = 0; i < damaged; ++i) {
    const uint16_t offset = in.Uint16();
    damage.emplace_back(offset, in.Byte());
  }
  const uint8_t changed_file = in.Byte();
  const uint16_t changed_offset = in.Uint16();
  const uint8_t changed_value = in.Byte();
  const Bytes rest = in.Rest();

  const Database db = MakeDatabase(records, marks);
  testing::PowerCutFileSystem files(seed);
  testing::BudgetMemory memory;
  testing::ManualClock clock;
  platform::ScopedEnv env(&files, &memory, &clock);
  files.SetContents(kMain, db.main);
  files.SetContents(kMemoTable, db.memo);
  files.SetContents(kMemoFile, db.dbt);
  if (older_backup) files.SetContents(kBackup, Bytes{'o', 'l', 'd'});
  const Directory original = Snapshot(files);

  RunWithPowerCut(files, cut);

  // The damage.
  std::set<std::string> accounted = {kMain, kMemoTable, kMemoFile, kBackup, "Temp.DBT",
                                     "Q5MEMO.B00", kJournal, kDraft};
  const bool had_journal = files.Exists(kJournal);
  Bytes journal = had_journal ? files.Contents(kJournal) : Bytes{};
  const Bytes genuine = journal;
  if (foreign) journal = rest;
  if ((had_journal || foreign) && !journal.empty()) {
    for (const auto& [offset, value] : damage) journal[offset % journal.size()] = value;
  }
  if (cut_length != 0 && cut_length < journal.size()) journal.resize(cut_length);
  if (reseal) Reseal(journal);
  if (had_journal || foreign) files.SetContents(kJournal, journal);
  const bool damaged_journal = foreign || journal != genuine;
  AddNamesOf(journal, &accounted);
  if (draft) {
    const size_t length = std::min<size_t>(rest.size(), 64);
    files.SetContents(kDraft, Bytes(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(length)));
  }
  if (other_writer) {
    const char* const names[] = {kMain, kMemoTable, kMemoFile, kBackup};
    const std::string name = names[changed_file % 4];
    if (files.Exists(name)) {
      Bytes bytes = files.Contents(name);
      if ((changed_file & 4) != 0 || bytes.empty()) {
        bytes.push_back(changed_value);  // an append
      } else {
        bytes[changed_offset % bytes.size()] = changed_value;
      }
      files.SetContents(name, bytes);
    }
  }
  if (restore) {
    for (const std::string& name : std::set<std::string>(accounted)) {
      AddKeepNames(name, &accounted);
    }
  }
  const Directory before = Snapshot(files);

  ResetProgramState();
  const RecoveryReport foreseen = ForeseeRecovery();
  Check(Snapshot(files) == before, "the look ahead changed a file");
  const RecoveryReport report = restore ? RestoreInterruptedRun() : RecoverInterruptedRun();
  const Directory after = Snapshot(files);
  ResetProgramState();

  Check(IsOutcome(report.outcome), "an outcome outside the decided ones");
  Check((report.outcome == RecoveryOutcome::kRefused) == (report.reason != RefusalReason::kNone),
        "a reason exactly when refused");
  Check((report.outcome == RecoveryOutcome::kRefused) ==
            (report.code == StatusCode::kRecoveryRefused),
        "552 exactly when refused");
  if (!restore && report.reason != RefusalReason::kRestoreFailed &&
      report.reason != RefusalReason::kNotOurs) {
    CheckEqual(static_cast<int>(foreseen.outcome), static_cast<int>(report.outcome),
               "the look ahead foresaw the outcome");
    CheckEqual(static_cast<int>(foreseen.reason), static_cast<int>(report.reason),
               "the look ahead foresaw the reason");
  }
  CheckAccounted(before, after, accounted);
  Check(after.count(kRunLock) == 0 || after.at(kRunLock).empty(), "the run lock's file is empty");

  const bool trustworthy = !damaged_journal && !other_writer;
  switch (report.outcome) {
    case RecoveryOutcome::kRefused:
      Check(after.count(kJournal) == 1, "a refusal keeps the journal");
      if (RefusedUntouched(report)) Check(after == before, "a refusal before any write");
      Check(!trustworthy, "an undamaged journal beside unchanged files is refused");
      break;
    case RecoveryOutcome::kRestored:
      Check(after.count(kJournal) == 0, "a restore retires the journal");
      if (trustworthy) CheckDataFilesAre(after, original, "a restore gives back the files");
      break;
    case RecoveryOutcome::kCleanedUp:
      Check(after.count(kJournal) == 0, "the end sequence retires the journal");
      Check(SameFile(before, after, kMain) && SameFile(before, after, kMemoTable),
            "the end sequence changes no table");
      break;
    case RecoveryOutcome::kForeignJournal:
      // Only bytes that do not begin as a journal are taken for another program's file, and then
      // nothing at all is touched: the thing stays where it stands.
      Check(damaged_journal, "a journal of this program taken for a foreign one");
      Check(after == before, "a foreign journal's refusal touched a file");
      break;
    case RecoveryOutcome::kNoJournal:
      Check(!had_journal && !foreign, "a journal that stood was not seen");
      CheckDataFilesAre(after, before, "nothing to undo changed a data file");
      // The start-up deletes a draft left beside no journal; --restore touches nothing.
      if (restore) Check(after == before, "--restore without a journal touched a file");
      if (!restore) Check(after.count(kDraft) == 0, "a draft is deleted when no journal stands");
      break;
  }

  if (report.outcome != RecoveryOutcome::kRefused) {
    // What was done is done once: a second recovery finds no journal of ours to act on (a
    // foreign one is found again, and left again).
    const RecoveryReport again = RecoverInterruptedRun();
    ResetProgramState();
    const RecoveryOutcome settled_outcome = report.outcome == RecoveryOutcome::kForeignJournal
                                                ? RecoveryOutcome::kForeignJournal
                                                : RecoveryOutcome::kNoJournal;
    CheckEqual(static_cast<int>(again.outcome), static_cast<int>(settled_outcome),
               "a second recovery finds nothing");
    Directory settled = after;
    settled.erase(kDraft);  // a draft that --restore left is deleted by the recovery
    Check(Snapshot(files) == settled, "a second recovery changes nothing");
  }
}

}  // namespace
}  // namespace memopack::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  memopack::fuzz::Run(data, size);
  return 0;
}
