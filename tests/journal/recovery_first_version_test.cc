// Journals written by the earlier versions of the program are still read and undone: the first
// (six names, no identities, images from byte 512; the files it made are recognised by their
// names, as it did) and the second (identities; both tables whole, the main table first).
#include <gtest/gtest.h>

#include <string>

#include "screen/recovery_lines.h"
#include "journal/recovery.h"
#include "journal/undo_coding.h"
#include "journal/undo_fixture.h"
#include "platform/env.h"
#include "support/memory_file_system.h"

namespace memopack::testing {
namespace {

using namespace journal_fixture;

void Put64(Bytes& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The journal as an earlier version wrote it, from the fields of this version's and the tables
// as they were: the entries and the names lie where they always did; both tables are copied
// whole, the main table first, from 512 (first version, six names, no identities) or from 1024
// (second version, the identities, the checksum right after them).
Bytes AsEarlierVersion(const Bytes& journal, const Snapshot& original, uint32_t version) {
  const bool first = version == 1;
  const size_t images = first ? 512 : 1024;
  const size_t crc_at = first ? 472 : 568;
  const Bytes& main = original.at(kMain);
  const Bytes& memo = original.at(kMemoTable);
  Bytes old(images, 0);
  std::copy(journal.begin(), journal.begin() + (first ? 88 + 6 * 64 : 568), old.begin());
  old[8] = static_cast<uint8_t>(version);
  old[9] = old[10] = old[11] = 0;
  Put64(old, 24, main.size());
  Put32(old, 24 + 8, undo::Crc32Extend(0, main.data(), main.size()));
  Put64(old, 24 + 16, images);
  Put64(old, 48, memo.size());
  Put32(old, 48 + 8, undo::Crc32Extend(0, memo.data(), memo.size()));
  Put64(old, 48 + 16, images + main.size());
  uint32_t crc = undo::Crc32Extend(0, old.data(), 12);
  crc = undo::Crc32Extend(crc, old.data() + 13, crc_at - 13);
  Put32(old, crc_at, crc);
  old.insert(old.end(), main.begin(), main.end());
  old.insert(old.end(), memo.begin(), memo.end());
  return old;
}

TEST(RecoveryFirstVersionTest, AJournalOfAnEarlierVersionIsUndoneFromEveryPoint) {
  for (uint32_t version : {1u, 2u}) {
  for (bool older : {false, true}) {
    for (Stop stop : {Stop::kAfterWalk, Stop::kAfterFirstRename, Stop::kAfterSecondRename}) {
      SCOPED_TRACE(std::string(StopName(stop)) + (older ? ", older backup" : "") +
                   ", version " + std::to_string(version));
      MemoryFileSystem files;
      platform::ScopedEnv env(&files);
      Database db;
      db.older_backup = older;
      WriteAll(db.Original());
      {
        SimulatedRun run;
        ASSERT_EQ(run.RunUntil(stop), StatusCode::kOk);
      }
      WriteAll({{kJournal, AsEarlierVersion(ReadAll().at(kJournal), db.Original(), version)}});

      const RecoveryReport report = RecoverInterruptedRun();

      EXPECT_EQ(report.outcome, RecoveryOutcome::kRestored) << RecoveryLine(report);
      EXPECT_EQ(ReadAll(), db.Original()) << Describe(ReadAll());
    }
  }
  }
}

TEST(RecoveryFirstVersionTest, ACommittedJournalOfAnEarlierVersionIsOnlyFinished) {
  for (uint32_t version : {1u, 2u}) {
  SCOPED_TRACE("version " + std::to_string(version));
  MemoryFileSystem files;
  platform::ScopedEnv env(&files);
  Database db;
  db.older_backup = true;
  WriteAll(db.Original());
  {
    SimulatedRun run;
    ASSERT_EQ(run.RunUntil(Stop::kAfterCommit), StatusCode::kOk);
  }
  WriteAll({{kJournal, AsEarlierVersion(ReadAll().at(kJournal), db.Original(), version)}});

  const RecoveryReport report = RecoverInterruptedRun();

  EXPECT_EQ(report.outcome, RecoveryOutcome::kCleanedUp);
  EXPECT_EQ(ReadAll(), db.Committed()) << Describe(ReadAll());
  }
}

}  // namespace
}  // namespace memopack::testing
