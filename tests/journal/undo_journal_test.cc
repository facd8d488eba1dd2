// Writing the undo journal: what it holds, where it goes, and that any failure while writing it
// gives 551 and leaves every data file untouched.
#include "journal/undo_journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "journal/recovery.h"
#include "journal/undo_fixture.h"
#include "journal/undo_format.h"
#include "platform/env.h"
#include "support/budget_memory.h"
#include "support/dbase_bytes.h"
#include "support/fault_file_system.h"
#include "support/memory_file_system.h"

namespace memopack::testing {
namespace {

using namespace journal_fixture;

// Reads the low four bytes of a size field eight bytes wide, enough for the small files here. The
// cast makes the result comparable with the unsigned size() values.
uint32_t Long(const Bytes& bytes, size_t at) { return static_cast<uint32_t>(GetLong(bytes, at)); }

// Copies n bytes from position at. Nothing is checked, so the caller has to keep at + n within the
// buffer.
Bytes Slice(const Bytes& bytes, size_t at, size_t n) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
               bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// Reads a name from the journal's raw bytes: a length byte, then the text. Slot 0 starts at 88 and
// slot 5, the aside name, at 88 + 320 = 408. The numbers are written out so that the test holds
// the layout on disk and not the constants of the code under test.
std::string NameField(const Bytes& journal, int slot) {
  const size_t at = 88 + 64 * static_cast<size_t>(slot);
  return std::string(journal.begin() + static_cast<std::ptrdiff_t>(at + 1),
                     journal.begin() + static_cast<std::ptrdiff_t>(at + 1 + journal[at]));
}

// Gives each test a file system in memory and a memory source with limits. Tests that loop over
// several databases set up their own file system and environment inside the loop, which stand in
// for these until the turn ends.
class UndoJournalTest : public ::testing::Test {
 protected:
  // Leaves the state in which Begin is called in a run: data files in place and an empty work memo
  // file, whose identity Begin records in the journal.
  void Install(const Database& db) {
    db_ = db;
    WriteAll(db.Original());
    MakeWorkFile();
  }

  MemoryFileSystem files_;
  BudgetMemory memory_;
  // Declared after the two objects it points to, so it is set up after them and taken down before
  // them.
  platform::ScopedEnv env_{&files_, &memory_};
  Database db_;
};

// Each turn has a file system of its own, because the journal left by the first turn would make
// the second Begin refuse.
TEST_F(UndoJournalTest, JournalHoldsBothTablesAndOnlyAFingerprintOfTheMemoFile) {
  for (bool older : {false, true}) {
    SCOPED_TRACE(older ? "older backup" : "no older backup");
    MemoryFileSystem files;
    platform::ScopedEnv env(&files);
    Database db;
    db.older_backup = older;
    WriteAll(db.Original());
    MakeWorkFile();

    std::unique_ptr<UndoJournal> journal;
    ASSERT_EQ(UndoJournal::Begin(undo::UndoNames{}, &journal), StatusCode::kOk);
    ASSERT_NE(journal, nullptr);

    Snapshot after = ReadAll();
    ASSERT_EQ(after.count(kJournal), 1u) << Describe(after);
    const Bytes image = after[kJournal];
    after.erase(kJournal);
    EXPECT_EQ(after, WithWorkFile(db.Original())) << "no data file changed, no draft left";

    const Bytes main = db.Original()[kMain];
    const Bytes memo_table = db.Original()[kMemoTable];
    constexpr size_t kImages = undo::kImagesOffset;
    // Record 2 is the first marked: of the main table the header and the bytes from record 2.
    const size_t tail_from = kHeaderLength + kRecordLength;
    // With 5 records of 18 bytes, a 97-byte header and the end mark, the table has 188 bytes.
    // Record 2 starts at 115, so the image is 97 + 73 = 170 bytes, and record 1 is what the
    // journal leaves out.
    const size_t main_image = kHeaderLength + (main.size() - tail_from);
    ASSERT_EQ(image.size(), kImages + memo_table.size() + main_image)
        << "the memo file is not copied";
    // The header is read at literal offsets, not through the decoder, so a layout change that
    // encoder and decoder make together still fails here.
    EXPECT_EQ(std::string(image.begin(), image.begin() + 7), "Q5PKJNL");
    EXPECT_EQ(image[12], 0x11) << "walking phase";
    EXPECT_EQ(image[20], older ? 1 : 0);
    EXPECT_EQ(Long(image, 24), main.size());
    EXPECT_EQ(Long(image, 48), memo_table.size());
    EXPECT_EQ(Long(image, 72), db.Original()[kMemoFile].size());
    EXPECT_EQ(Slice(image, kImages, memo_table.size()), memo_table);
    EXPECT_EQ(Slice(image, kImages + memo_table.size(), kHeaderLength),
              Slice(main, 0, kHeaderLength));
    EXPECT_EQ(Slice(image, kImages + memo_table.size() + kHeaderLength, main.size() - tail_from),
              Slice(main, tail_from, main.size() - tail_from));
    EXPECT_EQ(journal->MainTableEntry().Head(), kHeaderLength);
    EXPECT_EQ(journal->MainTableEntry().TailFrom(), static_cast<int64_t>(tail_from));
    EXPECT_EQ(NameField(image, 0), kMain);
    EXPECT_EQ(NameField(image, 2), kMemoFile);
    EXPECT_EQ(NameField(image, 5), older ? "Q5MEMO.B00" : "");
    EXPECT_EQ(NameField(image, 6), older ? "Q5MEMO.BAK" : "") << "the older backup as it stood";
    EXPECT_EQ(journal->HadOlderBackup(), older);
  }
}

TEST_F(UndoJournalTest, TheDraftTellsItsProgressFromNothingToTheImagesWhole) {
  Install(Database{});
  std::vector<std::pair<int64_t, int64_t>> told;  // (copied, total) as told
  std::unique_ptr<UndoJournal> journal;
  ASSERT_EQ(UndoJournal::Begin(undo::UndoNames{}, &journal, nullptr,
                               [&told](int64_t copied, int64_t total) {
                                 told.emplace_back(copied, total);
                               }),
            StatusCode::kOk);
  ASSERT_NE(journal, nullptr);
  ASSERT_GE(told.size(), 3u);  // before the first piece, after the memo table, after the main's
  const Bytes main = db_.Original()[kMain];
  const Bytes memo_table = db_.Original()[kMemoTable];
  // At first both tables whole are counted; at the end exactly the images the draft holds.
  EXPECT_EQ(told.front(), std::make_pair(int64_t{0}, static_cast<int64_t>(main.size() + memo_table.size())));
  const undo::TableEntry& entry = journal->MainTableEntry();
  const int64_t images =
      static_cast<int64_t>(memo_table.size()) + entry.Head() + (entry.size - entry.TailFrom());
  ASSERT_LT(images, static_cast<int64_t>(main.size() + memo_table.size()));
  EXPECT_EQ(told.back(), std::make_pair(images, images));
  for (size_t i = 1; i < told.size(); ++i) {
    EXPECT_GE(told[i].first, told[i - 1].first);
    EXPECT_LE(told[i].first, told[i].second);
  }
}

// Q5MEMO.B00 is taken in small letters and Q5MEMO.B01 as spelled, so the choice must fall on B02.
// Comparing the exact spelling would have picked B00. Begin chooses the name, and BeginSwap moves
// the older backup to it.
TEST_F(UndoJournalTest, AsideNameAvoidsNamesTakenInAnySpelling) {
  Database db;
  db.older_backup = true;
  Install(db);
  // Written before Begin, since that is where the free name is looked for.
  WriteAll({{"q5memo.b00", {1}}, {"Q5MEMO.B01", {2}}});
  const Snapshot before = ReadAll();
  std::unique_ptr<UndoJournal> journal;
  ASSERT_EQ(UndoJournal::Begin(undo::UndoNames{}, &journal), StatusCode::kOk);
  EXPECT_EQ(journal->Names().aside, "Q5MEMO.B02");
  ASSERT_EQ(journal->BeginSwap(), StatusCode::kOk);
  Snapshot after = ReadAll();
  EXPECT_EQ(after["Q5MEMO.B02"], before.at(kBackup));
  EXPECT_EQ(after["q5memo.b00"], Bytes{1});
  EXPECT_EQ(after["Q5MEMO.B01"], Bytes{2});
}

TEST_F(UndoJournalTest, PhasesAreRecordedInPlaceAndCleanUpRemovesAsideAndJournal) {
  Database db;
  db.older_backup = true;
  Install(db);
  // One run object is used throughout: RunUntil skips the steps up to the point already reached,
  // so each call below carries on from the one before.
  SimulatedRun run;
  ASSERT_EQ(run.RunUntil(Stop::kAfterWalk), StatusCode::kOk);
  // Reads the journal from the directory anew at each call. With the journal gone, operator[]
  // yields an empty buffer and at() throws instead of reading past its end.
  const auto phase = [] { return ReadAll()[kJournal].at(12); };
  EXPECT_EQ(phase(), 0x11);

  ASSERT_EQ(run.RunUntil(Stop::kAfterBeginSwap), StatusCode::kOk);
  EXPECT_EQ(phase(), 0x22);
  Snapshot files = ReadAll();
  EXPECT_EQ(files.count(kBackup), 0u) << "the older backup is moved aside, not deleted";
  EXPECT_EQ(files["Q5MEMO.B00"], db.Original()[kBackup]);

  // This also runs the two renames between BeginSwap and Commit.
  ASSERT_EQ(run.RunUntil(Stop::kAfterCommit), StatusCode::kOk);
  EXPECT_EQ(phase(), 0x44);
  EXPECT_EQ(ReadAll().count("Q5MEMO.B00"), 1u) << "kept until the clean-up";

  ASSERT_EQ(run.RunUntil(Stop::kDone), StatusCode::kOk);
  // Comparing the whole directory shows that the journal, the aside file and "Temp.DBT" are gone,
  // and that the backup name now holds the memo file from before the run.
  EXPECT_EQ(ReadAll(), db.Committed());
}

// The older backup is there so that BeginSwap has a rename to make. It must come first, as it
// frees the backup name that the memo file takes next.
TEST_F(UndoJournalTest, RenamesGoThroughTheCallersRenameCall) {
  Database db;
  db.older_backup = true;
  Install(db);
  std::unique_ptr<UndoJournal> journal;
  ASSERT_EQ(UndoJournal::Begin(undo::UndoNames{}, &journal), StatusCode::kOk);
  std::vector<std::string> seen;
  // Notes the pair and then does the real rename, so the next step finds the files where it
  // expects them.
  const UndoJournal::RenameCall rename = [&](std::string_view from, std::string_view to) {
    seen.push_back(std::string(from) + ">" + std::string(to));
    return UndoJournal::DirectRename(from, to);
  };
  ASSERT_EQ(journal->BeginSwap(rename), StatusCode::kOk);
  ASSERT_EQ(UndoJournal::RenameDurably(kMemoFile, kBackup, rename), StatusCode::kOk);
  EXPECT_EQ(seen, (std::vector<std::string>{"Q5MEMO.BAK>Q5MEMO.B00", "Q5MEMO.DBT>Q5MEMO.BAK"}));

  // A refused rename is the step's failure, and nothing is renamed.
  const auto refuse = [](std::string_view, std::string_view) { return StatusCode::kAccessDenied; };
  EXPECT_EQ(UndoJournal::RenameDurably(kMain, "X.DBF", refuse), StatusCode::kAccessDenied);
  EXPECT_EQ(ReadAll().count(kMain), 1u);
}

// Install has made "Temp.DBT" and Original() does not contain it, so the comparison holds only if
// Discard removes the work file along with the journal.
TEST_F(UndoJournalTest, DiscardDeletesOnlyTheJournal) {
  Install(Database{});
  std::unique_ptr<UndoJournal> journal;
  ASSERT_EQ(UndoJournal::Begin(undo::UndoNames{}, &journal), StatusCode::kOk);
  ASSERT_EQ(journal->Discard(), StatusCode::kOk);
  EXPECT_EQ(ReadAll(), Database{}.Original()) << "the work file this run made goes too";
  EXPECT_EQ(RecoverInterruptedRun().outcome, RecoveryOutcome::kNoJournal);
}

// Three bytes are no readable header, yet the presence of the file is enough for a refusal. The
// comparison covers the foreign journal and this run's work file as well.
TEST_F(UndoJournalTest, RefusedWhileAJournalOfAnotherRunExists) {
  Install(Database{});
  WriteAll({{kJournal, {1, 2, 3}}});
  const Snapshot before = ReadAll();
  std::unique_ptr<UndoJournal> journal;
  EXPECT_EQ(UndoJournal::Begin(undo::UndoNames{}, &journal), StatusCode::kUndoNotWritten);
  EXPECT_EQ(journal, nullptr);
  EXPECT_EQ(ReadAll(), before);
}

TEST_F(UndoJournalTest, RefusedWithoutTheDataFiles) {
  for (const char* missing : {kMain, kMemoTable, kMemoFile}) {
    SCOPED_TRACE(missing);
    MemoryFileSystem files;
    platform::ScopedEnv env(&files);
    Snapshot original = Database{}.Original();
    original.erase(missing);
    WriteAll(original);
    // Compares the text, since comparing the two char pointers would compare addresses. In the
    // turn without the memo file no work file is made, so the expected directory is the two tables
    // alone.
    if (std::string(missing) != kMemoFile) {
      MakeWorkFile();
      original = WithWorkFile(original);
    }
    std::unique_ptr<UndoJournal> journal;
    EXPECT_EQ(UndoJournal::Begin(undo::UndoNames{}, &journal), StatusCode::kUndoNotWritten);
    EXPECT_EQ(ReadAll(), original);
  }
}

// The main table has 97 + 9000 * 18 + 1 = 162098 bytes, more than two blocks of 65536, so its
// image has to be copied in several pieces, and the joins between them are checked by the slices.
TEST_F(UndoJournalTest, LargeTablesStreamThroughOneBoundedBuffer) {
  Database db;
  db.main_records = 9000;  // about 160 KiB, several buffers
  db.memo_records = 7000;
  Install(db);
  memory_.SetLargestBlock(64 * 1024);
  std::unique_ptr<UndoJournal> journal;
  ASSERT_EQ(UndoJournal::Begin(undo::UndoNames{}, &journal), StatusCode::kOk);
  const Bytes image = ReadAll()[kJournal];
  const Bytes main = db.Original()[kMain];
  const Bytes memo_table = db.Original()[kMemoTable];
  constexpr size_t kImages = undo::kImagesOffset;
  const size_t tail_from = kHeaderLength + kRecordLength;  // record 2, the first marked
  EXPECT_EQ(Slice(image, kImages, memo_table.size()), memo_table);
  // The length is whatever remains of the journal, so surplus bytes at its end would fail the
  // comparison too.
  EXPECT_EQ(Slice(image, kImages + memo_table.size() + kHeaderLength,
                  image.size() - kImages - memo_table.size() - kHeaderLength),
            Slice(main, tail_from, main.size() - tail_from));
  ASSERT_EQ(journal->Undo().outcome, RecoveryOutcome::kRestored);

  // The undo has closed the first run, so the next Begin gets a new work file. It succeeded above
  // with blocks of 65536 bytes and must fail with 65535, which makes 64 KiB the least buffer it
  // works with.
  MakeWorkFile();
  memory_.SetLargestBlock(64 * 1024 - 1);
  EXPECT_EQ(UndoJournal::Begin(undo::UndoNames{}, &journal), StatusCode::kUndoNotWritten);
  EXPECT_EQ(ReadAll(), WithWorkFile(db.Original()));
}

// For every kind of call and every N: the N-th call fails while the journal is written. Begin
// answers 551 and the directory is exactly as before: data files untouched, no journal, no draft.
TEST(UndoJournalFaultTest, AnyFailureWhileWritingGives551AndTouchesNothing) {
  for (bool older : {false, true}) {
    for (const FaultKind& kind : kFaultKinds) {
      int fired = 0;
      for (int n = 1;; ++n) {
        SCOPED_TRACE(std::string(kind.name) + " #" + std::to_string(n) +
                     (older ? ", older backup" : ""));
        MemoryFileSystem base;
        FaultFileSystem files(&base);
        platform::ScopedEnv env(&files);
        Database db;
        db.older_backup = older;
        WriteAll(db.Original());
        MakeWorkFile();
        // Forgets the calls made while setting up, so that n counts from Begin's first call.
        files.Reset();
        PlanFault(files, kind, n);

        std::unique_ptr<UndoJournal> journal;
        const StatusCode code = UndoJournal::Begin(undo::UndoNames{}, &journal);
        // Begin made fewer than n calls of this kind, so each of them has had its turn to fail.
        // This last turn is the run without a fault, and it must succeed.
        if (!files.Fired()) {
          EXPECT_EQ(code, StatusCode::kOk);
          break;
        }
        ++fired;
        EXPECT_EQ(code, StatusCode::kUndoNotWritten);
        EXPECT_EQ(journal, nullptr);
        // Clears the plan before the directory is read, as ReadAll goes through the same file
        // system.
        files.Reset();
        EXPECT_EQ(ReadAll(), WithWorkFile(db.Original())) << Describe(ReadAll());
      }
      // Begin truncates and deletes nothing on its way to success; every other kind is used.
      const bool used = kind.op != Op::kTruncate && kind.op != Op::kRemove;
      // Keeps the loop from passing on nothing: a kind whose calls no longer reach the fault file
      // system would end at n = 1 with fired still 0.
      EXPECT_EQ(fired > 0, used) << kind.name << " faults injected: " << fired;
    }
  }
}

// A failed write whose clean-up fails too leaves a draft at most, which the next start-up
// deletes without touching anything else.
TEST(UndoJournalFaultTest, DraftLeftByAFailedCleanUpIsDeletedAtStartUp) {
  // By the time one of these three calls fails, the draft exists, so there is something for the
  // failed removal to leave behind.
  for (Op failing : {Op::kWrite, Op::kSync, Op::kRename}) {
    SCOPED_TRACE(OpName(failing));
    MemoryFileSystem base;
    FaultFileSystem files(&base);
    platform::ScopedEnv env(&files);
    WriteAll(Database{}.Original());
    MakeWorkFile();
    files.Reset();
    files.FailNth(failing, 1, platform::kGeneralFailure);
    // Begin removes nothing on its way to success, so the first removal is the one that clears up
    // the draft.
    files.FailNth(Op::kRemove, 1, platform::kAccessDenied);
    std::unique_ptr<UndoJournal> journal;
    EXPECT_EQ(UndoJournal::Begin(undo::UndoNames{}, &journal), StatusCode::kUndoNotWritten);
    files.Reset();
    EXPECT_EQ(ReadAll().count(kDraft), 1u);
    EXPECT_EQ(ReadAll().count(kJournal), 0u);

    const RecoveryReport report = RecoverInterruptedRun();
    EXPECT_EQ(report.code, StatusCode::kOk);
    EXPECT_EQ(report.outcome, RecoveryOutcome::kNoJournal);
    // The work file stays: with no journal found, the start-up takes away the draft and leaves the
    // rest as it was.
    EXPECT_EQ(ReadAll(), WithWorkFile(Database{}.Original()));
  }
}

TEST(UndoJournalFaultTest, NoMemoryForTheBufferGives551) {
  for (int n = 1;; ++n) {
    SCOPED_TRACE("memory request #" + std::to_string(n));
    MemoryFileSystem files;
    BudgetMemory memory;
    platform::ScopedEnv env(&files, &memory);
    WriteAll(Database{}.Original());
    MakeWorkFile();
    memory.Reset();
    // With keep_failing the requests after the n-th fail too; otherwise the smaller buffer asked
    // for next would be granted and Begin would succeed.
    memory.FailNth(n, /*keep_failing=*/true);  // the large buffer and the least one
    std::unique_ptr<UndoJournal> journal;
    const StatusCode code = UndoJournal::Begin(undo::UndoNames{}, &journal);
    // Fewer than n requests means that the planned failure was not reached, so Begin must have
    // succeeded. Ending at n = 1 would mean that it asked for no memory at all, which the check
    // below rules out.
    if (memory.Count() < n) {
      EXPECT_EQ(code, StatusCode::kOk);
      EXPECT_GT(n, 1) << "the buffer is asked for";
      break;
    }
    EXPECT_EQ(code, StatusCode::kUndoNotWritten);
    EXPECT_EQ(ReadAll(), WithWorkFile(Database{}.Original()));
  }
}

}  // namespace
}  // namespace memopack::testing
