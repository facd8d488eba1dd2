/*
 * Exercises opening and closing table files and writing their headers back, using the fixture's
 * in-memory file system. A typical test builds an image, places and opens it, injects a failure or
 * alters the file, then compares the returned code, LastStatus, the handle and the final bytes.
 * The fixture's Open clears fault plans and counters after opening, so later counts cover what the
 * test itself does; tests that use OpenPlaced count the operations of the open too. HeaderDirty
 * links the write and close tests: it decides whether closing puts the handle's header copy back
 * into the file.
 */
#include "table/table_file.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "table/table_fixture.h"

namespace memopack {
namespace {

using testing::Op;
using testing::RecordBuffer;
using testing::TableBytes;

// The '*' flag marks the second record as deleted. TableBytes pads the records with blanks to 49
// bytes, and a fresh builder on each call lets a test alter its copy freely.
TableBytes ThreeRecords() {
  return TableBytes().MemoTableFields().Record(" A").Record("*B").Record(" C");
}

class TableFileTest : public testing::TableFixture {
 protected:
  // Overwrites bytes of the file through an open of its own, as another program would.
  void Poke(int64_t position, const std::vector<uint8_t>& bytes) {
    // Going through files_ instead of faults_ keeps this access out of the fault plan and the
    // counters, so a test that expects zero writes is not disturbed by it.
    std::unique_ptr<platform::File> other;
    ASSERT_EQ(files_.Open(testing::kTableName, &other), platform::kOk);
    ASSERT_EQ(other->Seek(position), platform::kOk);
    size_t done = 0;
    ASSERT_EQ(other->Write(bytes.data(), bytes.size(), &done), platform::kOk);
    ASSERT_EQ(other->Close(), platform::kOk);
  }

  // Expects a refused open: the code, a null handle, the file closed again and unchanged.
  void ExpectRefused(const std::vector<uint8_t>& bytes, StatusCode code) {
    Put(bytes);
    // The counters must start at zero here, because this helper runs in loops and the comparison
    // below has to cover this one open.
    faults_.Reset();
    std::unique_ptr<TableHandle> handle;
    EXPECT_EQ(OpenPlaced(handle), code);
    EXPECT_EQ(LastStatus, code);
    EXPECT_EQ(handle, nullptr);
    // Comparing the two counts, instead of expecting one close, also holds for a refusal that
    // comes before the file is opened.
    EXPECT_EQ(faults_.Count(Op::kClose), faults_.Count(Op::kOpen));
    EXPECT_EQ(Contents(), bytes);
  }
};

TEST_F(TableFileTest, OpenFillsTheHandle) {
  const TableBytes table = ThreeRecords();
  for (int16_t mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    // A stale failure code is planted first, so the kOk below proves that a successful open sets
    // LastStatus.
    LastStatus = StatusCode::kNotDbase3;
    auto handle = Open(table, mode);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(LastStatus, StatusCode::kOk);
    EXPECT_EQ(handle->State, kStateOpen);
    EXPECT_EQ(handle->RecordCount, 3.0);
    EXPECT_EQ(handle->CurrentRecord, 0.0);
    EXPECT_EQ(handle->HeaderDirty, 0);
    EXPECT_EQ(handle->LockFlags, 0);
    // Open modes 0, 1 and 2 give the share modes 1, 32 and 64.
    EXPECT_EQ(handle->ShareMode, (std::array<uint8_t, 3>{1, 32, 64}[mode]));
    const std::vector<uint8_t> header = table.Header();
    EXPECT_EQ(std::vector<uint8_t>(handle->Header.begin(), handle->Header.end()), header);
    EXPECT_EQ(handle->FieldCount, 7);
  }
}

// A count that reads as negative is refused (see MalformedTablesAreRefused).
TEST_F(TableFileTest, RecordCountIsTheHeaderCount) {
  // The files hold no records at all, so the value can come only from the header and is not
  // checked against the file size. A double holds each of these 32-bit counts exactly.
  for (int32_t count : {0, 1, 43826, 2147483647}) {
    SCOPED_TRACE(count);
    auto handle = Open(TableBytes().Field("A", 'C', 1).Count(count).NoEofByte());
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->RecordCount, static_cast<double>(count));
  }
}

TEST_F(TableFileTest, VersionBytesWithLowSevenBitsThreeOpen) {
  // The top bit is ignored: 0x83 & 0x7F is 3.
  for (uint8_t version : {0x03, 0x83}) {
    SCOPED_TRACE(version);
    EXPECT_NE(Open(ThreeRecords().Version(version)), nullptr);
  }
  // Masking does not rescue these: 0x8B becomes 0x0B and 0xF5 becomes 0x75, neither of them 3.
  for (uint8_t version : {0x04, 0x8B, 0x30, 0xF5, 0x00, 0x7F}) {
    SCOPED_TRACE(version);
    ExpectRefused(ThreeRecords().Version(version).Build(), StatusCode::kNotDbase3);
  }
}

TEST_F(TableFileTest, AFileShorterThanAHeaderIsAShortRead) {
  const std::vector<uint8_t> full = ThreeRecords().Build();
  // A header takes 32 bytes, so 31 is the longest file that is still too short.
  for (size_t size : {0, 1, 31}) {
    SCOPED_TRACE(size);
    ExpectRefused(std::vector<uint8_t>(full.begin(), full.begin() + size), StatusCode::kShortRead);
  }
}

TEST_F(TableFileTest, AHeaderOnlyFileOpensWithNoFields) {
  // With nothing after the 32 header bytes there are no descriptors to hold against the header
  // length, so 0 and 1000 both open. A length of 40000 is still refused, as
  // MalformedTablesAreRefused shows.
  for (uint16_t header_length : {0, 32, 33, 1000}) {
    SCOPED_TRACE(header_length);
    const std::vector<uint8_t> bytes = TableBytes().HeaderLength(header_length).Header();
    Put(bytes);
    std::unique_ptr<TableHandle> handle;
    ASSERT_EQ(OpenPlaced(handle), StatusCode::kOk);
    EXPECT_EQ(handle->FieldCount, 0);
    EXPECT_TRUE(handle->Fields.empty());
    EXPECT_EQ(CloseTable(handle), StatusCode::kOk);
    EXPECT_EQ(Contents(), bytes);
  }
}

TEST_F(TableFileTest, AMissingFileGivesThePlatformCode) {
  // Starting from a non-null handle shows that a failed open clears the caller's reference instead
  // of leaving the old object in it.
  std::unique_ptr<TableHandle> handle = std::make_unique<TableHandle>();
  EXPECT_EQ(OpenTable("NOSUCH.DBF", 0, handle), StatusCode::kFileNotFound);
  EXPECT_EQ(LastStatus, StatusCode::kFileNotFound);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(faults_.Count(Op::kClose), 0);
}

TEST_F(TableFileTest, AFailedHeaderReadEndsTheOpen) {
  Put(ThreeRecords().Build());
  faults_.FailNth(Op::kRead, 1, platform::kAccessDenied);
  std::unique_ptr<TableHandle> handle;
  EXPECT_EQ(OpenPlaced(handle), StatusCode::kAccessDenied);
  EXPECT_EQ(handle, nullptr);
  // The file was already open when the read failed, so the failing open has to close it itself.
  EXPECT_EQ(faults_.Count(Op::kClose), 1);
}

TEST_F(TableFileTest, NoMemoryForTheHandleLeavesTheCallersReferenceAlone) {
  Put(ThreeRecords().Build());
  auto handle = std::make_unique<TableHandle>();
  TableHandle* const before = handle.get();
  // The first memory request is for the handle and comes before any file operation. When it fails,
  // the caller's reference stays as it was and the file system is not touched; later failures do
  // clear the reference.
  memory_.FailNth(1);
  EXPECT_EQ(OpenPlaced(handle), StatusCode::kOutOfMemory);
  EXPECT_EQ(LastStatus, StatusCode::kOutOfMemory);
  EXPECT_EQ(handle.get(), before);
  EXPECT_EQ(faults_.TotalCount(), 0);
}

TEST_F(TableFileTest, NoMemoryForTheFieldArraysReleasesTheHandle) {
  for (int request : {2, 3}) {  // Fields, then FieldOffsets
    SCOPED_TRACE(request);
    Put(ThreeRecords().Build());
    faults_.Reset();
    memory_.Reset();
    memory_.FailNth(request);
    auto handle = std::make_unique<TableHandle>();
    EXPECT_EQ(OpenPlaced(handle), StatusCode::kOutOfMemory);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(faults_.Count(Op::kClose), 1);
    // The count equals the number of the failing request, so nothing more is requested once one
    // has been refused.
    EXPECT_EQ(memory_.Count(), request);
  }
}

TEST_F(TableFileTest, MalformedTablesAreRefused) {
  struct Case {
    const char* what;
    TableBytes table;
    StatusCode code;
  };
  // The record length is 1 flag byte + 10 + 5 = 16, which makes 15 the first length too small for
  // field B.
  auto fields = [] {  // 16-byte records, none in the file
    return TableBytes().Field("A", 'C', 10).Field("B", 'C', 5).NoEofByte();
  };
  // Equal names put the strain on the name directory rather than on the number of fields: 40 fit
  // and the 41st is refused.
  auto same_names = [](int n) {
    TableBytes table;
    table.NoEofByte();
    for (int i = 0; i < n; ++i) table.Field("SAME", 'C', 1);
    return table;
  };
  // Distinct names test the field count itself, apart from the limit on equal names.
  auto many_fields = [](int n) {
    TableBytes table;
    table.NoEofByte();
    for (int i = 0; i < n; ++i) table.Field("F" + std::to_string(i), 'C', 1);
    return table;
  };
  // Most rows pair an accepted limit with the first refused value. Two descriptors end at 32 + 2 x
  // 32 = 96, so a header length of 96 passes and 95 cuts into the second one. Both lengths are
  // accepted up to 32767, the largest signed 16-bit value.
  const Case kCases[] = {
      {"record length exact", fields().RecordLength(16), StatusCode::kOk},
      {"record length larger", fields().RecordLength(40), StatusCode::kOk},
      {"field ends past the record", fields().RecordLength(15), StatusCode::kMalformedTable},
      {"record length 32767", fields().RecordLength(32767), StatusCode::kOk},
      {"record length 32768", fields().RecordLength(32768), StatusCode::kMalformedTable},
      {"record length 65535", fields().RecordLength(65535), StatusCode::kMalformedTable},
      {"header length 32767", fields().HeaderLength(32767), StatusCode::kOk},
      {"header length 32768", fields().HeaderLength(32768), StatusCode::kMalformedTable},
      {"header-only, header length 40000", TableBytes().HeaderLength(40000).NoEndMark().NoEofByte(),
       StatusCode::kMalformedTable},
      {"descriptors end at the header length", fields().HeaderLength(96), StatusCode::kOk},
      {"descriptors run past the header", fields().HeaderLength(95), StatusCode::kMalformedTable},
      {"descriptors over a zero header length", fields().HeaderLength(0),
       StatusCode::kMalformedTable},
      {"40 equal names", same_names(40), StatusCode::kOk},
      {"41 equal names", same_names(41), StatusCode::kBeyondDirectory},
      {"128 fields", many_fields(128), StatusCode::kBeyondDirectory},
      {"record count 2147483647", fields().Count(INT32_MAX).NoEndMark(), StatusCode::kOk},
      {"record count -1 (4294967295)", fields().Count(-1), StatusCode::kMalformedTable},
      {"record count -2147483648", fields().Count(INT32_MIN), StatusCode::kMalformedTable},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    if (c.code == StatusCode::kOk) {
      auto handle = Open(c.table);
      EXPECT_NE(handle, nullptr);
    } else {
      ExpectRefused(c.table.Build(), c.code);
    }
  }
}

TEST_F(TableFileTest, CloseAfterOnlyReadsWritesNothing) {
  const std::vector<uint8_t> bytes = ThreeRecords().Build();
  auto handle = Open(ThreeRecords());
  std::vector<uint8_t> buffer(49);
  int16_t deletion = 0;
  ASSERT_EQ(ReadRecord(*handle, 2, buffer, deletion), StatusCode::kOk);
  // A close that wrote the header copy back would restore the old date, so the new date must
  // survive in the file.
  Poke(1, {0x63, 0x0C, 0x1F});  // another program changes the date meanwhile
  EXPECT_EQ(CloseTable(handle), StatusCode::kOk);
  EXPECT_EQ(LastStatus, StatusCode::kOk);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(faults_.Count(Op::kWrite), 0);
  std::vector<uint8_t> expected = bytes;
  expected[1] = 0x63;
  expected[2] = 0x0C;
  expected[3] = 0x1F;
  EXPECT_EQ(Contents(), expected);
}

TEST_F(TableFileTest, CloseAfterAWriteWritesTheHeaderBackAsRead) {
  const TableBytes table = ThreeRecords();
  std::vector<uint8_t> expected = table.Build();
  auto handle = Open(table);
  const std::vector<uint8_t> record = RecordBuffer(" NEW", 49);
  ASSERT_EQ(WriteRecord(*handle, 2, record), StatusCode::kOk);
  // Record 2 starts one record after the header: 32 + 7 x 32 + 1 = 257, plus 49, gives 306.
  std::copy(record.begin(), record.end(), expected.begin() + table.HeaderLength() + 49);
  // All 32 bytes are spoiled, so the file matches again only if the close writes the whole header
  // from the handle's copy, without reading the file first.
  Poke(0, std::vector<uint8_t>(32, 0x55));  // the header bytes are overwritten meanwhile
  EXPECT_EQ(CloseTable(handle), StatusCode::kOk);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(Contents(), expected);
}

TEST_F(TableFileTest, CloseOfAHandleThatIsNotOpenReleasesNothing) {
  std::unique_ptr<TableHandle> none;
  EXPECT_EQ(CloseTable(none), StatusCode::kTableNotOpen);
  auto handle = Open(ThreeRecords());
  // Changing the state by hand leaves the fields and the file in place, so the checks below can
  // show that a refused close frees nothing and makes no file call.
  handle->State = kStateClosed;
  EXPECT_EQ(CloseTable(handle), StatusCode::kTableNotOpen);
  EXPECT_EQ(LastStatus, StatusCode::kTableNotOpen);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->FieldCount, 7);
  EXPECT_EQ(faults_.TotalCount(), 0);
}

TEST_F(TableFileTest, CloseThatFailsBeforeClosingKeepsTheHandleOpen) {
  struct Case {
    const char* what;
    Op op;
    bool short_write;
    StatusCode code;
  };
  const Case kCases[] = {
      {"seek", Op::kSeek, false, StatusCode::kAccessDenied},
      {"header write refused", Op::kWrite, false, StatusCode::kAccessDenied},
      {"header write short", Op::kWrite, true, StatusCode::kShortWrite},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    auto handle = Open(ThreeRecords());
    // Setting the flag directly forces the header write without changing any data, so the file
    // must end up identical to the original image.
    handle->HeaderDirty = 1;
    TableHandle* const before = handle.get();
    if (c.short_write) {
      // Ten of the 32 header bytes are written, which has to count as a failure although the
      // platform call itself reports none.
      faults_.ShortNth(c.op, 1, 10);
    } else {
      faults_.FailNth(c.op, 1, platform::kAccessDenied);
    }
    EXPECT_EQ(CloseTable(handle), c.code);
    EXPECT_EQ(LastStatus, c.code);
    ASSERT_EQ(handle.get(), before);
    EXPECT_EQ(handle->State, kStateOpen);
    EXPECT_EQ(handle->FieldCount, 7);
    EXPECT_EQ(faults_.Count(Op::kClose), 0);
    // The fault was planned for the first operation of its kind, so the retry gets through. The
    // handle must still be dirty at this point, or a partly written header would stay unrepaired.
    EXPECT_EQ(CloseTable(handle), StatusCode::kOk);  // it may be called again
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(Contents(), ThreeRecords().Build());
  }
}

TEST_F(TableFileTest, AFailedCloseStillReleasesTheHandle) {
  auto handle = Open(ThreeRecords());
  // The header is not dirty, so the platform close is the step that fails. Unlike a failed seek or
  // write, this gives up the handle, and the caller cannot call again with it.
  faults_.FailNth(Op::kClose, 1, platform::kFileNotOpen);
  EXPECT_EQ(CloseTable(handle), StatusCode::kFileNotOpen);
  EXPECT_EQ(LastStatus, StatusCode::kFileNotOpen);
  EXPECT_EQ(handle, nullptr);
}

TEST_F(TableFileTest, WriteTableHeaderWritesTheCopyAndKeepsHeaderDirty) {
  for (uint8_t dirty : {0, 1}) {
    SCOPED_TRACE(dirty);
    const TableBytes table = ThreeRecords();
    auto handle = Open(table);
    // The header is written whether or not the flag is set, and the flag keeps its value. With 1,
    // a later close therefore writes the header once more.
    handle->HeaderDirty = dirty;
    SetHeaderRecordCount(handle->Header, 2);
    EXPECT_EQ(WriteTableHeader(handle), StatusCode::kOk);
    EXPECT_EQ(LastStatus, StatusCode::kOk);
    EXPECT_EQ(handle->HeaderDirty, dirty);
    std::vector<uint8_t> expected = table.Build();
    // The record count occupies bytes 4 to 7; the records themselves stay, although the header now
    // counts 2 of the 3.
    LongToBytes(2, expected.data() + 4);
    EXPECT_EQ(Contents(), expected);
  }
}

TEST_F(TableFileTest, WriteTableHeaderFailuresLeaveTheHandle) {
  auto handle = Open(ThreeRecords());
  faults_.FailNth(Op::kSeek, 1, platform::kAccessDenied);
  EXPECT_EQ(WriteTableHeader(handle), StatusCode::kAccessDenied);
  // The failed seek ended the first call before it wrote anything, so the first write belongs to
  // this second call.
  faults_.ShortNth(Op::kWrite, 1, 3);
  EXPECT_EQ(WriteTableHeader(handle), StatusCode::kShortWrite);
  EXPECT_EQ(LastStatus, StatusCode::kShortWrite);
  EXPECT_EQ(handle->State, kStateOpen);
  EXPECT_EQ(handle->HeaderDirty, 0);

  // The handle itself is intact here, so the refusal comes from State alone; a null handle gives
  // the same code below.
  handle->State = kStateClosed;
  EXPECT_EQ(WriteTableHeader(handle), StatusCode::kTableNotOpen);
  handle->State = kStateOpen;
  std::unique_ptr<TableHandle> none;
  EXPECT_EQ(WriteTableHeader(none), StatusCode::kTableNotOpen);
}

TEST_F(TableFileTest, ASuccessAfterAFailureLeavesLastStatusZero) {
  Put(ThreeRecords().Version(0x04).Build());
  std::unique_ptr<TableHandle> handle;
  // This leaves a failure in LastStatus, which the successful open that follows has to replace.
  ASSERT_EQ(OpenPlaced(handle), StatusCode::kNotDbase3);
  Put(ThreeRecords().Build());
  ASSERT_EQ(OpenPlaced(handle), StatusCode::kOk);
  EXPECT_EQ(LastStatus, StatusCode::kOk);
}

}  // namespace
}  // namespace memopack
