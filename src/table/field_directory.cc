/*
 * Builds the in-memory field directory of an open table and looks names up in it.
 * BuildFieldDirectory reads the descriptors, checks them against the header, tries the hash kinds
 * in turn and stores the best layout in the handle. FindField then relies on that handle's
 * HashSlots, HashKind and Fields agreeing with each other, so it needs a completed build. Field
 * numbers count from 1, which leaves 0 free to mean an empty slot or no field.
 */
#include "table/field_directory.h"

#include <algorithm>
#include <string>

#include "platform/env.h"
#include "table/support.h"
#include "table/table_format.h"

namespace memopack {

namespace {

using Slots = std::array<uint16_t, kHashSlotCount>;

constexpr int kMaxSignedLength = 32767;  // positions use the lengths as signed 16-bit numbers

FieldDescriptor DecodeDescriptor(const uint8_t* entry) {
  FieldDescriptor d;
  const size_t name_length = ZeroTerminatedLength(entry, kDescriptorNameSize);
  d.Name.assign(entry, entry + std::min<size_t>(name_length, kMaxFieldNameLength));
  d.FieldType = static_cast<char>(entry[kDescriptorTypeOffset]);
  d.Length = entry[kDescriptorLengthOffset];
  // The decimals byte counts for type 'N' alone; for other types it is ignored and 0 is stored.
  d.Decimals = d.FieldType == 'N' ? entry[kDescriptorDecimalsOffset] : 0;
  return d;
}

// Reads the entry at `position`, trying again after a failure other than the end of the file.
platform::Error ReadEntry(platform::File& file, int64_t position, uint8_t* entry) {
  platform::Error error = platform::kOk;
  for (int attempt = 0; attempt < kDescriptorReadTries; ++attempt) {
    // The first try reads where the caller left the file. A failed read may have moved that
    // position, so a retry seeks back first.
    if (attempt > 0) {
      if (const platform::Error seek = file.Seek(position); seek != platform::kOk) return seek;
    }
    size_t done = 0;
    error = file.Read(entry, kDescriptorSize, &done);
    if (error == platform::kOk || error == platform::kShortRead) return error;
  }
  return error;
}

// The order of the tests decides which code a table with several defects gets.
StatusCode CheckShape(const TableHeader& header, const std::vector<FieldDescriptor>& fields) {
  const int header_length = HeaderLength(header);
  const int record_length = RecordLength(header);
  if (header_length > kMaxSignedLength || record_length > kMaxSignedLength) {
    return StatusCode::kMalformedTable;
  }
  if (fields.size() > static_cast<size_t>(kMaxDirectoryFields)) {
    return StatusCode::kBeyondDirectory;
  }
  // Records that would start inside the 32-byte header: a write or a removal would overwrite it.
  if (header_length < kTableHeaderSize && record_length > 0 && HeaderRecordCount(header) > 0) {
    return StatusCode::kMalformedTable;
  }
  // A count read as negative stands for more than two billion records, more than any table of
  // this kind can hold; taken as written it would make every walk over the records see none.
  if (HeaderRecordCount(header) < 0) return StatusCode::kMalformedTable;
  if (fields.empty()) return StatusCode::kOk;
  const int64_t descriptor_end =
      kDescriptorAreaOffset + int64_t{kDescriptorSize} * static_cast<int64_t>(fields.size());
  // With 3 fields the descriptors end at 32 + 3 x 32 = 128, so a header length of 128 passes and
  // 127 is refused.
  if (descriptor_end > header_length) return StatusCode::kMalformedTable;
  int field_end = 1;  // byte 0 of a record is the deletion flag
  for (const FieldDescriptor& field : fields) {
    field_end += field.Length;
    // Lengths 10 and 5 end at 11 and 16, so the record length must be at least 16. Passing here
    // also keeps the 16-bit offsets computed in BuildFieldDirectory from wrapping.
    if (field_end > record_length) return StatusCode::kMalformedTable;
  }
  return StatusCode::kOk;
}

bool NameMatches(const TableHandle& handle, uint16_t field_number, const std::string& name) {
  return field_number >= 1 && field_number <= handle.Fields.size() &&
         handle.Fields[field_number - 1].Name == name;
}

// The field number that the lookup of `name` lands on, 0 when there is none.
uint16_t Locate(const TableHandle& handle, const std::string& name) {
  const uint16_t v = handle.HashSlots[HashBucket(handle.HashKind, name)];
  if (v == 0) return 0;
  // A direct field number still needs the name check, since different names can share a bucket.
  if (v <= kMaxDirectoryFields) return NameMatches(handle, v, name) ? v : 0;
  // Walks down from the chain head. Entries of one bucket lie in file order from high to low, so
  // of two fields with the same name the first is found.
  for (int slot = std::min<int>(v, kLastOverflowSlot); slot >= kFirstOverflowSlot; --slot) {
    const uint16_t entry = handle.HashSlots[slot];
    if (entry == 0) return 0;
    if (NameMatches(handle, entry, name)) return entry;
  }
  return 0;
}

}  // namespace

StatusCode ReadFieldDescriptors(TableHandle& handle, std::vector<FieldDescriptor>& descriptors,
                                uint16_t& count) {
  count = 0;
  descriptors.clear();
  if (handle.State != kStateOpen || !handle.DataFile) return StatusCode::kTableNotOpen;
  platform::File& file = *handle.DataFile;
  int64_t position = kDescriptorAreaOffset;
  if (const platform::Error seek = file.Seek(position); seek != platform::kOk) {
    return seek;
  }
  // Reading one entry past the directory's limit is what lets CheckShape see that there are too
  // many fields.
  while (descriptors.size() < static_cast<size_t>(kMaxDescriptorsRead)) {
    uint8_t entry[kDescriptorSize] = {};
    const platform::Error error = ReadEntry(file, position, entry);
    if (error == platform::kShortRead) break;
    if (error != platform::kOk) return error;
    if (entry[0] == kDescriptorEnd) break;
    descriptors.push_back(DecodeDescriptor(entry));
    count = static_cast<uint16_t>(descriptors.size());
    // Successful reads advance the file by themselves; this value serves the seek before a retry.
    position += kDescriptorSize;
  }
  return StatusCode::kOk;
}

int HashPass(int kind, const std::vector<FieldDescriptor>& fields, Slots& slots) {
  slots.fill(0);
  int next_free = kLastOverflowSlot;
  int collisions = 0;
  for (size_t j = 1; j <= fields.size(); ++j) {
    const auto field_number = static_cast<uint16_t>(j);
    uint16_t& bucket = slots[HashBucket(kind, fields[j - 1].Name)];
    if (bucket == 0) {
      bucket = field_number;
    } else if (bucket <= kMaxDirectoryFields) {
      // The first collision takes two entries, and the head is the upper one. It is therefore at
      // least 128 and cannot be mistaken for field number 127.
      if (next_free - 1 < kFirstOverflowSlot) return kUnusablePass;
      ++collisions;
      // If fields 1, 2 and 5 share a bucket and the area is empty, 1 moves to slot 166, 2 goes to
      // 165 and the bucket becomes 166; field 5 later takes 164, making 2 collisions.
      slots[next_free] = bucket;
      slots[next_free - 1] = field_number;
      bucket = static_cast<uint16_t>(next_free);
      next_free -= 2;
    } else {
      if (next_free < kFirstOverflowSlot) return kUnusablePass;
      ++collisions;
      slots[next_free] = field_number;
      next_free -= 1;
    }
  }
  return collisions;
}

StatusCode BuildFieldDirectory(TableHandle& handle) {
  std::vector<FieldDescriptor> descriptors;
  uint16_t count = 0;
  if (const StatusCode read = ReadFieldDescriptors(handle, descriptors, count); Failed(read)) {
    return read;
  }
  if (const StatusCode shape = CheckShape(handle.Header, descriptors); Failed(shape)) {
    return shape;
  }
  platform::MemorySource& memory = *platform::CurrentEnv().memory;
  // Memory is asked for before the vector grows, so a refusal comes back as a code.
  if (!memory.CanObtain(sizeof(FieldDescriptor) * count)) return StatusCode::kOutOfMemory;
  handle.Fields.assign(count, FieldDescriptor{});
  if (!memory.CanObtain(sizeof(uint16_t) * count)) return StatusCode::kOutOfMemory;
  handle.FieldOffsets.assign(count, 0);

  // CheckShape has limited the count to 127, so it fits in 8 bits.
  handle.FieldCount = static_cast<uint8_t>(count);
  int fewest = kMaxDirectoryFields + 1;
  int chosen = 0;
  for (int kind = kFirstHashKind; kind <= kLastHashKind; ++kind) {
    const int collisions = HashPass(kind, descriptors, handle.HashSlots);
    // The strict comparison keeps the lowest kind on a tie.
    if (collisions != kUnusablePass && collisions < fewest) {
      fewest = collisions;
      chosen = kind;
    }
  }
  if (chosen == 0) return StatusCode::kBeyondDirectory;
  // The loop left the slots as the last kind tried filled them, so the chosen kind is run again.
  // HashKind must name this same kind, or Locate would look in the wrong buckets.
  static_cast<void>(HashPass(chosen, descriptors, handle.HashSlots));
  handle.HashKind = static_cast<uint8_t>(chosen);

  // Offsets start after the deletion flag: lengths 10 and 5 give offsets 1 and 11.
  uint16_t position = 1;
  for (size_t j = 0; j < descriptors.size(); ++j) {
    handle.FieldOffsets[j] = position;
    position = static_cast<uint16_t>(position + descriptors[j].Length);
  }
  // Moved last, because the passes and the offset loop still read the local list.
  handle.Fields = std::move(descriptors);
  return StatusCode::kOk;
}

StatusCode FindField(const TableHandle& handle, std::string_view name, char& type, uint16_t& length,
                     uint16_t& decimals, uint16_t& field_offset, uint16_t& field_number) {
  const std::string prepared = UpperCaseName(name.substr(0, kMaxFieldNameLength));
  // Cleared before the lookup so that a miss reports 0.
  field_number = 0;
  const uint16_t found = Locate(handle, prepared);
  if (found == 0) return StatusCode::kNotFound;
  const FieldDescriptor& field = handle.Fields[found - 1];
  type = field.FieldType;
  length = field.Length;
  decimals = field.Decimals;
  field_offset = found <= handle.FieldOffsets.size() ? handle.FieldOffsets[found - 1] : 0;
  field_number = found;
  return StatusCode::kOk;
}

}  // namespace memopack
