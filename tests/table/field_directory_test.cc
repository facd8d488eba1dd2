/*
 * Checks how field names are hashed into a table's directory and found again. The HashPass tests
 * compare whole slot layouts and collision counts, and the first FindField tests walk layouts
 * built in memory, some altered by hand. DirectoryTest and LookupTest go through the whole path
 * instead: they build table bytes, open them, and look at the chosen kind, the fields, the offsets
 * and the lookup results. Throughout, a bucket holds either a 1-based field number or the index of
 * a chain's first entry in the overflow area, slots 127 to 166, which fills from the top down.
 */
#include "table/field_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "table/table_fixture.h"

namespace memopack {
namespace {

using testing::Op;
using testing::TableBytes;
using Slots = std::array<uint16_t, kHashSlotCount>;

// Type and length are fillers here; the tests that use this list care about the names.
std::vector<FieldDescriptor> Named(const std::vector<std::string>& names) {
  std::vector<FieldDescriptor> fields;
  for (const std::string& name : names) fields.push_back({name, 'C', 1, 0});
  return fields;
}

// Names 1, 3 and 5 are rotations of the same letter pairs, and so are names 2 and 4. Under kind 1
// each group falls into one bucket.
const std::vector<std::string> kFiveNames = {"ABCDEF", "GHIJ", "EFABCD", "IJGH", "CDEFAB"};

// The slots that are not 0, as index -> value.
std::vector<std::pair<int, uint16_t>> Occupied(const Slots& slots) {
  // Goes through the slots in ascending order, so expected lists must be sorted by index.
  std::vector<std::pair<int, uint16_t>> occupied;
  for (int i = 0; i < kHashSlotCount; ++i) {
    if (slots[i] != 0) occupied.emplace_back(i, slots[i]);
  }
  return occupied;
}

// A handle whose directory is the layout of one kind, as a lookup sees it.
TableHandle DirectoryOf(const std::vector<std::string>& names, int kind) {
  TableHandle handle;
  handle.State = kStateOpen;
  handle.Fields = Named(names);
  // Every field is one byte long, so the offsets are simply 1, 2, 3 and so on.
  for (size_t j = 0; j < names.size(); ++j)
    handle.FieldOffsets.push_back(static_cast<uint16_t>(j + 1));
  handle.FieldCount = static_cast<uint8_t>(names.size());
  handle.HashKind = static_cast<uint8_t>(kind);
  // More than a check: this call fills HashSlots. It also catches a list of names that overruns
  // the overflow area.
  EXPECT_NE(HashPass(kind, handle.Fields, handle.HashSlots), kUnusablePass);
  return handle;
}

uint16_t FieldNumberOf(const TableHandle& handle, const std::string& name) {
  char type = 0;
  uint16_t length = 0, decimals = 0, offset = 0, number = 0;
  // The status is dropped because a miss shows as number 0, which no field has.
  static_cast<void>(FindField(handle, name, type, length, decimals, offset, number));
  return number;
}

TEST(HashPass, TwoFieldsCollideUnderKindOneOnly) {
  Slots slots;
  const auto fields = Named({"ABCD", "CDAB"});
  EXPECT_EQ(HashPass(1, fields, slots), 1);
  // Both names share bucket 112, which holds the chain head 166 instead of a field number. Entries
  // 166 and 165 hold fields 1 and 2: two entries used, but one collision counted.
  const std::vector<std::pair<int, uint16_t>> kind1 = {{112, 166}, {165, 2}, {166, 1}};
  EXPECT_EQ(Occupied(slots), kind1);
  // The array is reused without being cleared, so the exact list below also shows that a pass
  // wipes what the previous one left.
  EXPECT_EQ(HashPass(2, fields, slots), 0);
  const std::vector<std::pair<int, uint16_t>> kind2 = {{23, 1}, {31, 2}};
  EXPECT_EQ(Occupied(slots), kind2);
}

TEST(HashPass, FiveFieldCollisionCountsPerKind) {
  // Indexed by kind - 1. Kinds 3, 4, 5 and 8 are free of collisions, which is why opening a table
  // with these names settles on kind 3.
  const std::array<int, 8> kCollisions = {3, 1, 0, 0, 0, 1, 3, 0};
  Slots slots;
  for (int kind = 1; kind <= 8; ++kind) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(HashPass(kind, Named(kFiveNames), slots), kCollisions[kind - 1]);
  }
}

TEST(HashPass, KindOneChainsOfTheFiveFieldsInterleave) {
  Slots slots;
  ASSERT_EQ(HashPass(1, Named(kFiveNames), slots), 3);
  // Field 3 is the first to collide in bucket 30, so fields 1 and 3 take 166 and 165. Field 4 then
  // collides in bucket 76, and fields 2 and 4 take 164 and 163. Field 5 joins the chain of bucket
  // 30 and gets the next free entry, 162, beyond the other chain's entries.
  const std::vector<std::pair<int, uint16_t>> expected = {{30, 166}, {76, 164}, {162, 5}, {163, 4},
                                                          {164, 2},  {165, 3},  {166, 1}};
  EXPECT_EQ(Occupied(slots), expected);
}

TEST(HashPass, FortyOverflowEntriesFitAndTheFortyFirstMakesThePassUnusable) {
  Slots slots;
  const std::vector<std::string> forty(40, "SAME");
  // The first name has nothing to collide with, so 39 collisions are counted. The first of them
  // takes two entries and the other 38 take one each, which fills all 40.
  EXPECT_EQ(HashPass(5, Named(forty), slots), 39);
  for (int i = kFirstOverflowSlot; i <= kLastOverflowSlot; ++i) EXPECT_NE(slots[i], 0) << i;

  const std::vector<std::string> forty_one(41, "SAME");
  EXPECT_EQ(HashPass(5, Named(forty_one), slots), kUnusablePass);
  const int bucket = HashBucket(5, "SAME");
  // Bucket 126 lies right below the overflow area. An entry written past the end of the area would
  // land there and show up in this loop.
  for (int i = 0; i < kFirstOverflowSlot; ++i) {
    if (i == bucket) continue;
    EXPECT_EQ(slots[i], 0) << "bucket " << i << " was written";
  }
  // The chain built before space ran out is still in place, with its head at the top of the area.
  EXPECT_EQ(slots[bucket], kLastOverflowSlot);
}

// Twenty two-letter names whose buckets under `kind` are all different.
std::vector<std::string> DistinctBucketNames(int kind) {
  std::vector<std::string> names;
  std::vector<int> buckets;
  for (char c = 'A'; c <= 'Z' && names.size() < 20; ++c) {
    for (char d = 'A'; d <= 'Z' && names.size() < 20; ++d) {
      const std::string name{c, d};
      const int bucket = HashBucket(kind, name);
      // Keeps the first name seen for each bucket, so no two names in the result collide under
      // this kind.
      if (std::find(buckets.begin(), buckets.end(), bucket) != buckets.end()) continue;
      buckets.push_back(bucket);
      names.push_back(name);
    }
  }
  // An ASSERT cannot be used here, because it returns without a value.
  EXPECT_EQ(names.size(), 20u);
  return names;
}

TEST(HashPass, FirstCollisionsTakeTwoEntriesAndChainsOne) {
  const std::vector<std::string> distinct = DistinctBucketNames(8);
  Slots slots;
  std::vector<std::string> pairs;
  // Each name directly follows its twin, so every pair makes one first collision of its own: 20
  // pairs at two entries each use up the 40.
  for (const std::string& name : distinct) {
    pairs.push_back(name);
    pairs.push_back(name);
  }
  EXPECT_EQ(HashPass(8, Named(pairs), slots), 20);  // 20 first collisions fill the 40 entries

  std::vector<std::string> one_more = pairs;
  one_more.push_back(distinct[0]);  // a chain entry with none left
  EXPECT_EQ(HashPass(8, Named(one_more), slots), kUnusablePass);

  // 19 pairs and one chain entry use 39 entries; the 20th pair's first collision needs two.
  std::vector<std::string> names(pairs.begin(), pairs.begin() + 38);
  names.push_back(distinct[0]);
  names.push_back(distinct[19]);
  names.push_back(distinct[19]);
  EXPECT_EQ(HashPass(8, Named(names), slots), kUnusablePass);
  // With only entry 127 left, the second half of a two-entry collision would fall on bucket 126.
  // Buckets that none of the names hash to must therefore still be 0.
  for (int i = 0; i < kFirstOverflowSlot; ++i) {
    const bool used = std::find_if(distinct.begin(), distinct.end(), [&](const std::string& n) {
                        return HashBucket(8, n) == i;
                      }) != distinct.end();
    if (used) continue;
    EXPECT_EQ(slots[i], 0) << "bucket " << i << " was written";
  }
}

TEST(FindField, WalksTheOverflowAreaDownwardComparingEveryEntry) {
  // Under the kind-1 layout, CDEFAB (bucket 30, chain head 166) is compared with fields 1, 3, 2
  // and 4 before it is found as field 5 in entry 162. Giving one earlier field the same name shows
  // where the walk stops first.
  EXPECT_EQ(FieldNumberOf(DirectoryOf(kFiveNames, 1), "CDEFAB"), 5);
  // This is the order of the entries from 166 down to 163, not the order of the fields.
  for (int renamed : {1, 3, 2, 4}) {
    SCOPED_TRACE(renamed);
    TableHandle handle = DirectoryOf(kFiveNames, 1);
    // Renaming after the layout is built changes what the walk compares but not where the field
    // sits.
    handle.Fields[renamed - 1].Name = "CDEFAB";
    EXPECT_EQ(FieldNumberOf(handle, "CDEFAB"), renamed);
  }
  // The pairs overlap, so together they fix the whole order: 1 before 3, 3 before 2, 2 before 4.
  const std::array<std::pair<int, int>, 3> kOrderedPairs = {{{1, 3}, {3, 2}, {2, 4}}};
  for (const auto& [first, second] : kOrderedPairs) {
    SCOPED_TRACE(std::to_string(first) + " before " + std::to_string(second));
    TableHandle handle = DirectoryOf(kFiveNames, 1);
    handle.Fields[first - 1].Name = "CDEFAB";
    handle.Fields[second - 1].Name = "CDEFAB";
    EXPECT_EQ(FieldNumberOf(handle, "CDEFAB"), first);
  }
  // IJGH's chain starts at 164: fields 2 then 4; the walk never reaches 165 or 166 above it.
  TableHandle handle = DirectoryOf(kFiveNames, 1);
  // Field 1 sits in entry 166. A walk that began at the top of the area instead of at the chain's
  // head would answer 1.
  handle.Fields[0].Name = "IJGH";
  EXPECT_EQ(FieldNumberOf(handle, "IJGH"), 4);
}

TEST(FindField, WalkNeverGoesBelowTheOverflowArea) {
  // A chain that fills the whole overflow area, 166 down to 127, with bucket 126 below it holding
  // a field of the requested name: the walk stops at 127 and does not find it.
  TableHandle handle;
  handle.State = kStateOpen;
  // The slots are filled by hand, since a pass over 41 fields in one chain gives no usable layout.
  handle.HashKind = 1;
  for (int j = 1; j <= 41; ++j) {
    handle.Fields.push_back({"F" + std::to_string(j), 'C', 1, 0});
    handle.FieldOffsets.push_back(static_cast<uint16_t>(j));
  }
  handle.Fields[40].Name = "X";
  const int bucket = HashBucket(1, "X");
  // Slot 126 is overwritten below, which would destroy the chain head if X hashed there.
  ASSERT_NE(bucket, 126);
  handle.HashSlots[bucket] = kLastOverflowSlot;
  // Field 1 goes to entry 166 and field 40 to entry 127.
  for (int j = 1; j <= 40; ++j)
    handle.HashSlots[kLastOverflowSlot + 1 - j] = static_cast<uint16_t>(j);
  // Field 41 is the one named X, so a walk that ran one slot too far would return 41 instead of 0.
  handle.HashSlots[126] = 41;
  EXPECT_EQ(FieldNumberOf(handle, "X"), 0);
  handle.Fields[39].Name = "X";  // in entry 127, the last one walked
  EXPECT_EQ(FieldNumberOf(handle, "X"), 40);
}

TEST(FindField, WalkEndsAtTheFirstEmptyEntry) {
  TableHandle handle = DirectoryOf({"ABCD", "CDAB"}, 1);
  // Entries 166 and 165 hold fields 1 and 2; 164 is empty. A name in bucket 112 that is neither
  // stops there.
  EXPECT_EQ(FieldNumberOf(handle, "CDAB"), 2);
  // The slots still lead to field 2, but no name in the chain matches any more, so only the 0 in
  // entry 164 ends the walk.
  handle.Fields[1].Name = "OTHER";
  EXPECT_EQ(FieldNumberOf(handle, "CDAB"), 0);
}

class DirectoryTest : public testing::TableFixture {};

TEST_F(DirectoryTest, OpenChoosesTheKindWithFewestCollisions) {
  struct Case {
    std::vector<std::string> names;
    int kind;
    std::vector<std::pair<int, uint16_t>> slots;
  };
  // The pair collides under kind 1 but not under kind 2. The five names collide 3 times under kind
  // 1, once under kind 2 and not at all under kind 3. No field or a single field cannot collide,
  // so kind 1 stays.
  const Case kCases[] = {
      {{"ABCD", "CDAB"}, 2, {{23, 1}, {31, 2}}},
      {kFiveNames, 3, {{57, 3}, {65, 4}, {75, 1}, {83, 2}, {93, 5}}},
      {{}, 1, {}},
      {{"MEMOFLD"}, 1, {{26, 1}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.names.size());
    TableBytes table;
    table.NoEofByte();
    for (const std::string& name : c.names) table.Field(name, 'C', 4);
    auto handle = Open(table);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->HashKind, c.kind);
    // The slots must be those of the chosen kind, not what a pass for some other kind left behind.
    EXPECT_EQ(Occupied(handle->HashSlots), c.slots);
    EXPECT_EQ(handle->FieldCount, c.names.size());
  }
}

TEST_F(DirectoryTest, TiesKeepTheLowerKind) {
  // Forty copies of one name collide 39 times under every kind.
  TableBytes table;
  table.NoEofByte();
  // Forty is also the most copies that fit: one more would make the pass unusable.
  for (int i = 0; i < 40; ++i) table.Field("SAME", 'C', 1);
  auto handle = Open(table);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->HashKind, 1);
}

TEST_F(DirectoryTest, DescriptorsBecomeFieldsAndOffsets) {
  auto handle = Open(
      TableBytes().Field("NAME", 'C', 10, 7).Field("AMOUNT", 'N', 8, 2).Field("flag", 'n', 1, 3)
          .NoEofByte());
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(handle->Fields.size(), 3u);
  EXPECT_EQ(handle->Fields[0].Name, "NAME");
  EXPECT_EQ(handle->Fields[0].FieldType, 'C');
  EXPECT_EQ(handle->Fields[0].Length, 10);
  EXPECT_EQ(handle->Fields[0].Decimals, 0);   // byte 17 of a "C" entry is ignored
  EXPECT_EQ(handle->Fields[1].Decimals, 2);   // an "N" entry's byte 17 is its decimal count
  EXPECT_EQ(handle->Fields[2].Name, "flag");  // case kept as stored
  EXPECT_EQ(handle->Fields[2].Decimals, 0);   // "n" is not "N"
  // The first field starts at 1 and each length is added in turn: 1 + 10 = 11, 11 + 8 = 19.
  EXPECT_EQ(handle->FieldOffsets, (std::vector<uint16_t>{1, 11, 19}));
}

TEST_F(DirectoryTest, NameAreaGivesAtMostTenBytesAndStopsAtZero) {
  // Names with an embedded zero are given with their length, because a plain literal would end at
  // the zero.
  auto handle = Open(TableBytes()
                         .Field("ABCDEFGHIJK", 'C', 1)            // 11 non-zero bytes
                         .Field(std::string("\0XYZ", 4), 'C', 1)  // starts with zero
                         .Field(std::string("AB\0CD", 5), 'C', 1)
                         .NoEofByte());
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(handle->Fields.size(), 3u);
  EXPECT_EQ(handle->Fields[0].Name, "ABCDEFGHIJ");
  EXPECT_EQ(handle->Fields[1].Name, "");
  EXPECT_EQ(handle->Fields[2].Name, "AB");
}

TEST_F(DirectoryTest, DescriptorsRunningToTheEndOfTheFileDropAPartialEntry) {
  TableBytes table =
      TableBytes().Field("ONE", 'C', 2).Field("TWO", 'C', 3).NoEndMark().NoEofByte();
  // An entry takes 32 bytes, so the 31 trailing bytes fall one short of a third. The header length
  // covers the 32-byte header and the two whole entries.
  table.TrailingBytes(std::vector<uint8_t>(31, 'Q')).HeaderLength(32 + 64);
  auto handle = Open(table);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(handle->Fields.size(), 2u);
  EXPECT_EQ(handle->Fields[1].Name, "TWO");
}

TEST_F(DirectoryTest, AFailedDescriptorReadIsTriedAgain) {
  Put(TableBytes().MemoTableFields().NoEofByte().Build());
  // Read 1 is the header, read 3 the second descriptor.
  faults_.FailNth(Op::kRead, 3, platform::kGeneralFailure);
  std::unique_ptr<TableHandle> handle;
  EXPECT_EQ(OpenPlaced(handle), StatusCode::kOk);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->Fields.size(), 7u);
  // This is the entry whose first read failed. The field after it shows that the second try
  // neither skipped nor repeated an entry.
  EXPECT_EQ(handle->Fields[1].Name, "STARTDATE");
  EXPECT_EQ(handle->Fields[2].Name, "STARTTIME");
}

TEST_F(DirectoryTest, ADescriptorReadThatKeepsFailingEndsTheOpenWithItsCode) {
  Put(TableBytes().MemoTableFields().NoEofByte().Build());
  faults_.FailNth(Op::kRead, 3, platform::kGeneralFailure, /*keep_failing=*/true);
  std::unique_ptr<TableHandle> handle;
  EXPECT_EQ(OpenPlaced(handle), StatusCode::kGeneralFailure);
  EXPECT_EQ(LastStatus, StatusCode::kGeneralFailure);
  EXPECT_EQ(handle, nullptr);
  // The header and the first descriptor are read once each; the rest are the tries spent on the
  // second descriptor.
  EXPECT_EQ(faults_.Count(Op::kRead), 2 + kDescriptorReadTries);
  // A failed open must still close the file, and just once.
  EXPECT_EQ(faults_.Count(Op::kClose), 1);
}

TEST_F(DirectoryTest, AFailedSeekToTheDescriptorsEndsTheOpen) {
  Put(TableBytes().MemoTableFields().NoEofByte().Build());
  faults_.FailNth(Op::kSeek, 2, platform::kAccessDenied);  // seek 1 is for the header
  std::unique_ptr<TableHandle> handle;
  EXPECT_EQ(OpenPlaced(handle), StatusCode::kAccessDenied);
  EXPECT_EQ(handle, nullptr);
}

TEST_F(DirectoryTest, ReadFieldDescriptorsRefusesAClosedHandle) {
  TableHandle closed;
  std::vector<FieldDescriptor> descriptors(2);
  // Preset to a value other than 0, so that the check below proves the count was written.
  uint16_t count = 9;
  EXPECT_EQ(ReadFieldDescriptors(closed, descriptors, count), StatusCode::kTableNotOpen);
  EXPECT_EQ(count, 0);
}

class LookupTest : public testing::TableFixture {
 protected:
  // A fatal failure here makes the framework skip the test body, so the tests can use handle_
  // without checking it.
  void SetUp() override {
    handle_ = Open(TableBytes()
                       .MemoTableFields()
                       .Field("lower", 'C', 1)
                       .Field("DUP", 'C', 2)
                       .Field("DUP", 'N', 3, 1)
                       .NoEofByte());
    ASSERT_NE(handle_, nullptr);
  }

  // Looks a name up with every output preset to a marker.
  StatusCode Find(const std::string& name) {
    // No field of the table has these values, so an output that was left alone can be told from
    // one that was written.
    type_ = '?';
    length_ = decimals_ = offset_ = 4242;
    number_ = 77;
    return FindField(*handle_, name, type_, length_, decimals_, offset_, number_);
  }

  void ExpectOutputsUntouched() {
    EXPECT_EQ(type_, '?');
    EXPECT_EQ(length_, 4242);
    EXPECT_EQ(decimals_, 4242);
    EXPECT_EQ(offset_, 4242);
  }

  // A name that is not a field of the table, whose bucket under the table's kind is empty (or not).
  std::string Stranger(bool empty_bucket) {
    // The candidates run from QA0 to QZ9, and no field of the table has such a name.
    for (char c = 'A'; c <= 'Z'; ++c) {
      for (char d = '0'; d <= '9'; ++d) {
        const std::string name{'Q', c, d};
        // The two sorts of stranger miss in different ways: an empty bucket ends the lookup at
        // once, while an occupied one makes it compare names and reject them.
        const bool empty = handle_->HashSlots[HashBucket(handle_->HashKind, name)] == 0;
        if (empty == empty_bucket) return name;
      }
    }
    ADD_FAILURE() << "no stranger name found";
    return "Q";
  }

  std::unique_ptr<TableHandle> handle_;
  char type_ = 0;
  uint16_t length_ = 0, decimals_ = 0, offset_ = 0, number_ = 0;
};

TEST_F(LookupTest, FindsEveryFieldWithItsDescriptorAndOffset) {
  struct Case {
    const char* name;
    char type;
    uint16_t length, decimals, offset, number;
  };
  // Offsets are running sums: ORIGIN takes 1 to 7, so STARTDATE starts at 8. MEMOFLD ends at 48
  // and "lower" takes 49, which puts the first DUP at 50. ELAPSETIMEX has eleven letters and is
  // found as its first ten. Of the two DUP fields, the earlier one, number 9, is returned.
  constexpr Case kCases[] = {
      {"ORIGIN", 'C', 7, 0, 1, 1},     {"STARTDATE", 'D', 8, 0, 8, 2},
      {"STARTTIME", 'C', 5, 0, 16, 3}, {"STOPDATE", 'D', 8, 0, 21, 4},
      {"STOPTIME", 'C', 5, 0, 29, 5},  {"ELAPSETIME", 'C', 5, 0, 34, 6},
      {"MEMOFLD", 'C', 10, 0, 39, 7},  {"memofld", 'C', 10, 0, 39, 7},
      {"MemoFld", 'C', 10, 0, 39, 7},  {"ELAPSETIMEX", 'C', 5, 0, 34, 6},
      {"DUP", 'C', 2, 0, 50, 9},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Find(c.name), StatusCode::kOk);
    EXPECT_EQ(type_, c.type);
    EXPECT_EQ(length_, c.length);
    EXPECT_EQ(decimals_, c.decimals);
    EXPECT_EQ(offset_, c.offset);
    EXPECT_EQ(number_, c.number);
  }
}

TEST_F(LookupTest, MissingNamesLeaveEveryOutputButTheNumber) {
  // A field stored in lower case is never found: only the requested name is upper-cased.
  const std::string names[] = {"lower", "LOWER",        "MEMOFL",       "MEMOFLDX",
                               "",      Stranger(true), Stranger(false)};
  // MEMOFL and MEMOFLDX show that the whole name must match, not just a common beginning.
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Set to a code unlike the expected result, so that a lookup that stored its own status would
    // be noticed.
    const StatusCode before = LastStatus = StatusCode::kRecordOutOfRange;
    EXPECT_EQ(Find(name), StatusCode::kNotFound);
    EXPECT_EQ(number_, 0);
    ExpectOutputsUntouched();
    EXPECT_EQ(LastStatus, before);  // FindField leaves LastStatus alone
  }
}

TEST_F(DirectoryTest, ATableWithoutFieldsFindsNothing) {
  // A header length of 32 leaves no room for descriptors.
  auto handle = Open(TableBytes().HeaderLength(32).NoEndMark().NoEofByte());
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->FieldCount, 0);
  // The empty name is tried as well, since a descriptor whose name area starts with zero yields a
  // field of that name.
  for (const char* name : {"", "A", "MEMOFLD"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FieldNumberOf(*handle, name), 0);
  }
}

}  // namespace
}  // namespace memopack
