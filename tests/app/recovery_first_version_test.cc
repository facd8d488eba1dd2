// A journal written by the first version of the program (format 1: six names, no identities,
// images from byte 512) is still read and undone: the files that version made are recognised by
// their names, as it did.
#include <gtest/gtest.h>

#include <string>

#include "app/recovery.h"
#include "app/undo_coding.h"
#include "app/undo_fixture.h"
#include "platform/env.h"
#include "support/memory_file_system.h"

namespace memopack::testing {
namespace {

using namespace journal_fixture;

uint64_t Get64(const Bytes& b, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | b[at + i];
  return v;
}

void Put64(Bytes& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The journal as the first version wrote it, from the fields of this version's: the entries
// and the first six names lie where they always did; the images move to 512.
Bytes AsFirstVersion(const Bytes& journal) {
  constexpr size_t kImages = 1024;  // where this version's images start
  const uint64_t main_size = Get64(journal, 24);
  const uint64_t memo_size = Get64(journal, 48);
  Bytes old(512, 0);
  std::copy(journal.begin(), journal.begin() + 88 + 6 * 64, old.begin());
  old[8] = 1;
  old[9] = old[10] = old[11] = 0;
  Put64(old, 24 + 16, 512);
  Put64(old, 48 + 16, 512 + main_size);
  uint32_t crc = undo::Crc32Extend(0, old.data(), 12);
  crc = undo::Crc32Extend(crc, old.data() + 13, 472 - 13);
  for (int i = 0; i < 4; ++i) old[472 + i] = static_cast<uint8_t>(crc >> (8 * i));
  old.insert(old.end(), journal.begin() + kImages,
             journal.begin() + static_cast<std::ptrdiff_t>(kImages + main_size + memo_size));
  return old;
}

TEST(RecoveryFirstVersionTest, AJournalOfTheFirstVersionIsUndoneFromEveryPoint) {
  for (bool older : {false, true}) {
    for (Stop stop : {Stop::kAfterWalk, Stop::kAfterFirstRename, Stop::kAfterSecondRename}) {
      SCOPED_TRACE(std::string(StopName(stop)) + (older ? ", older backup" : ""));
      MemoryFileSystem files;
      platform::ScopedEnv env(&files);
      Database db;
      db.older_backup = older;
      WriteAll(db.Original());
      {
        SimulatedRun run;
        ASSERT_EQ(run.RunUntil(stop), StatusCode::kOk);
      }
      WriteAll({{kJournal, AsFirstVersion(ReadAll().at(kJournal))}});

      const RecoveryReport report = RecoverInterruptedRun();

      EXPECT_EQ(report.outcome, RecoveryOutcome::kRestored) << RecoveryLine(report);
      EXPECT_EQ(ReadAll(), db.Original()) << Describe(ReadAll());
    }
  }
}

TEST(RecoveryFirstVersionTest, ACommittedJournalOfTheFirstVersionIsOnlyFinished) {
  MemoryFileSystem files;
  platform::ScopedEnv env(&files);
  Database db;
  db.older_backup = true;
  WriteAll(db.Original());
  {
    SimulatedRun run;
    ASSERT_EQ(run.RunUntil(Stop::kAfterCommit), StatusCode::kOk);
  }
  WriteAll({{kJournal, AsFirstVersion(ReadAll().at(kJournal))}});

  const RecoveryReport report = RecoverInterruptedRun();

  EXPECT_EQ(report.outcome, RecoveryOutcome::kCleanedUp);
  EXPECT_EQ(ReadAll(), db.Committed()) << Describe(ReadAll());
}

}  // namespace
}  // namespace memopack::testing
