// Fuzz target: a table file's bytes through the whole table-file library.
//
// Input: 8 control bytes (open mode, the record to remove, a field to change, a value and a
// name to look up), then the table file. The file is opened on the in-memory file layer; every
// operation's result and the file's bytes afterwards are compared with an independent model of
// the layout: the refusal an open must give, the directory's answers, the bytes each record read
// brings, what a field put changes, what a removal moves and cuts, and the header that a close
// writes back.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "lock/lock.h"
#include "platform/env.h"
#include "support/budget_memory.h"
#include "support/memory_file_system.h"
#include "table/field_directory.h"
#include "table/records.h"
#include "table/removal.h"
#include "io/status.h"
#include "table/table_file.h"
#include "table/table_format.h"

namespace memopack::fuzz {
namespace {

constexpr char kFileName[] = "T.DBF";
// The count in a fuzzed header can be huge however short the file is, so this cap keeps a run
// short. It is a double because record numbers are doubles throughout this library.
constexpr double kRecordsLooked = 24;  // records read, changed and written back at most
constexpr uint8_t kUntouched = 0xEE;   // fills buffers so that a stray write shows

// Raw choices from the input. The two uint8_t members are reduced only where they are used, since
// their ranges depend on the opened table: the field count for put_field, the record count for
// remove.
struct Control {
  int16_t open_mode = 0;
  uint8_t remove = 0;
  uint8_t put_field = 0;
  std::string put_value;
  std::string probe_name;
};

Control ReadControl(InputReader& in) {
  Control control;
  control.open_mode = static_cast<int16_t>(in.Byte() % 3);
  control.remove = in.Byte();
  control.put_field = in.Byte();
  const uint8_t value_seed = in.Byte();
  // One byte sets both length (0 to 12) and letter. Seed 30 gives 30 % 13 = 4 characters of 'A' +
  // 30 % 26 = 'E', so "EEEE". Seed 0 gives an empty value, which must blank the field.
  control.put_value = std::string(value_seed % 13, static_cast<char>('A' + value_seed % 26));
  const Bytes probe = in.Take(4);
  control.probe_name.assign(probe.begin(), probe.end());
  return control;
}

// What the library must have done to the file and the handle, kept alongside it.
struct Model {
  ModelTable table;
  // Kept in step with each expected write, and compared with the real file only after the close.
  Bytes image;  // the file's bytes
  // Separate from the image because a record write only marks the header dirty; these bytes reach
  // the image on a successful removal or at the close.
  Bytes header_copy;
  double record_count = 0;
  double current = 0;
  bool header_dirty = false;
};

// Writes bytes into the model file at `position`, growing it with zeros as a write does.
void WriteModel(Bytes& image, int64_t position, const uint8_t* bytes, size_t n) {
  const size_t end = static_cast<size_t>(position) + n;
  // Writing past the end fills the gap with zeros: 4 bytes at position 12 of a 10-byte image make
  // it 16 long, with bytes 10 and 11 zero. An empty write never grows it.
  if (n > 0 && image.size() < end) image.resize(end, 0);
  std::copy_n(bytes, n, image.begin() + position);
}

// Byte 0 of a record is its deletion mark, so field 1 starts at offset 1. With lengths 10 and 8 in
// front of it, field 3 starts at 1 + 10 + 8 = 19. Field numbers count from 1, the vector from 0.
int FieldOffset(const ModelTable& table, int field_number) {
  int offset = 1;
  for (int j = 1; j < field_number; ++j) offset += table.fields[j - 1].length;
  return offset;
}

// Must run before any record operation, because it demands a current record of 0 and a clean
// header.
void CheckOpenedHandle(const TableHandle& handle, const Model& model, int16_t open_mode) {
  const ModelTable& table = model.table;
  Check(handle.State == kStateOpen, "open handle in State 505");
  Check(handle.CurrentRecord == 0 && handle.HeaderDirty == 0 && handle.LockFlags == 0,
        "fresh handle state");
  CheckEqual(handle.ShareMode, open_mode == 0 ? 1 : (open_mode == 1 ? 32 : 64), "ShareMode");
  Check(handle.RecordCount == table.count, "RecordCount from the header");
  Check(std::equal(handle.Header.begin(), handle.Header.end(), table.header.begin()),
        "header copy as read");
  CheckEqual(handle.FieldCount, static_cast<int64_t>(table.fields.size()), "FieldCount");
  Check(handle.Fields.size() == table.fields.size() &&
            handle.FieldOffsets.size() == table.fields.size(),
        "field arrays sized by the field count");
  Check(handle.HashKind >= 1 && handle.HashKind <= 8, "hash kind 1..8");
  for (size_t j = 0; j < table.fields.size(); ++j) {
    const FieldDescriptor& got = handle.Fields[j];
    const ModelField& want = table.fields[j];
    Check(got.Name == want.name && got.FieldType == want.type && got.Length == want.length &&
              got.Decimals == want.decimals,
          "descriptor decoded as stored");
    CheckEqual(handle.FieldOffsets[j], FieldOffset(table, static_cast<int>(j + 1)), "offset");
    Check(handle.FieldOffsets[j] + want.length <= table.record_length, "field inside record");
  }
  // Slots hold either 0, a field number, or a chain head of 128 and up. Heads are accepted only in
  // the first kHashBuckets slots; a slot behind those may hold just 0 or a field number. This
  // bounds the values without checking which chain a name is in.
  for (int slot = 0; slot < kHashSlotCount; ++slot) {
    const uint16_t v = handle.HashSlots[slot];
    const bool field = v >= 1 && v <= handle.FieldCount;
    const bool head = slot < kHashBuckets && v >= 128 && v < kHashSlotCount;
    Check(v == 0 || field || head, "hash slot holds a field number or a chain head");
  }
}

// The outputs start with marker values so that a write on the failure path shows. The number is
// the exception: it is compared in both cases, so a missing name must set it to 0.
void CheckLookup(const TableHandle& handle, const ModelTable& table, const std::string& name) {
  char type = '?';
  uint16_t length = 0xBEEF, decimals = 0xBEEF, offset = 0xBEEF, number = 0xBEEF;
  const StatusCode code = FindField(handle, name, type, length, decimals, offset, number);
  const int expected = ExpectedFieldNumber(table, name);
  CheckEqual(number, expected, "FindField number");
  if (expected == 0) {
    Check(code == StatusCode::kNotFound, "FindField of a missing name gives 515");
    Check(type == '?' && length == 0xBEEF && decimals == 0xBEEF && offset == 0xBEEF,
          "FindField leaves the outputs of a missing name untouched");
    return;
  }
  const ModelField& field = table.fields[expected - 1];
  Check(code == StatusCode::kOk && type == field.type && length == field.length &&
            decimals == field.decimals && offset == FieldOffset(table, expected),
        "FindField outputs");
}

// Reads record n and compares buffer, deletion result and status with the model.
StatusCode CheckRead(TableHandle& handle, Model& model, double n, Bytes& buffer) {
  const size_t rl = model.table.record_length;
  buffer.assign(rl, kUntouched);
  int16_t deletion = 7;
  const StatusCode code = ReadRecord(handle, n, buffer, deletion);
  Check(LastStatus == code, "ReadRecord leaves its code in LastStatus");
  Bytes expected(rl, 0);
  int expected_code = 0;
  // Written as a negated range test, so a negative record count refuses every n. A refused read
  // must still clear the buffer to zeros, and it leaves the current record where it was.
  if (!(n >= 1.0 && n <= model.record_count)) {
    expected_code = 502;
  } else {
    // The current record moves before the position is worked out or a byte is read, so a read that
    // then fails has moved it too.
    model.current = n;
    const std::optional<int64_t> position = RecordPositionOf(model.table, n);
    if (!position) {
      expected_code = CodeNumber(platform::kGeneralFailure);
    } else {
      // A record cut off by the end of the file brings the bytes that exist, zeros for the rest,
      // and code 100. With 20-byte records, one at position 100 of a 112-byte file gives 12 bytes
      // and 8 zeros.
      const auto size = static_cast<int64_t>(model.image.size());
      const size_t available =
          *position >= size ? 0 : std::min<size_t>(rl, static_cast<size_t>(size - *position));
      std::copy_n(model.image.begin() + *position, available, expected.begin());
      expected_code = available == rl ? 0 : 100;
    }
  }
  CheckEqual(CodeNumber(code), expected_code, "ReadRecord code");
  Check(buffer == expected, "ReadRecord buffer");
  // The result follows from the buffer, even after a failure: a cleared buffer starts with 0,
  // neither a space nor an asterisk, and so gives -1. A zero record length has no first byte to
  // look at and gives -1 as well.
  const int expected_deletion =
      rl == 0 ? -1 : (expected[0] == 0x20 ? 0 : (expected[0] == 0x2A ? 1 : -1));
  CheckEqual(deletion, expected_deletion, "deletion result");
  Check(handle.CurrentRecord == model.current, "CurrentRecord after a read");
  return code;
}

// Needs a buffer that a successful CheckRead of record n just filled: the slices below rely on its
// full length, and the write back relies on n having a position.
void CheckFieldsOfRecord(TableHandle& handle, Model& model, Bytes& buffer, const Control& control,
                         double n) {
  const ModelTable& table = model.table;
  for (size_t j = 0; j < table.fields.size(); ++j) {
    // The number is looked up by name instead of taken as j + 1, because stored names may repeat
    // or not be findable. The value must then come from the field the lookup picks.
    const int f = ExpectedFieldNumber(table, table.fields[j].name);
    char type = '?';
    std::string value = "untouched";
    const StatusCode code = GetField(handle, table.fields[j].name, buffer, type, value);
    if (f == 0) {
      Check(code == StatusCode::kNotFound && value == "untouched", "GetField of a missing name");
      continue;
    }
    const int offset = FieldOffset(table, f);
    const std::string slice(buffer.begin() + offset,
                            buffer.begin() + offset + table.fields[f - 1].length);
    Check(code == StatusCode::kOk && value == slice && type == table.fields[f - 1].type,
          "GetField value");
  }
  // Without this return the modulo below would divide by zero.
  if (table.fields.empty()) return;
  const std::string& name = table.fields[control.put_field % table.fields.size()].name;
  const int f = ExpectedFieldNumber(table, name);
  Bytes expected = buffer;
  if (f != 0) {
    const int offset = FieldOffset(table, f);
    const size_t length = table.fields[f - 1].length;
    // A put blanks the whole field, then copies as much of the value as fits. "EEEE" in a field of
    // 6 becomes "EEEE" and two spaces; in a field of 3 it becomes "EEE".
    std::fill_n(expected.begin() + offset, length, uint8_t{' '});
    std::copy_n(control.put_value.begin(), std::min(length, control.put_value.size()),
                expected.begin() + offset);
  }
  char type = '?';
  const StatusCode put = PutField(handle, name, buffer, control.put_value, type);
  CheckEqual(CodeNumber(put), f == 0 ? 515 : 0, "PutField code");
  Check(buffer == expected, "PutField changes the field and nothing else");

  // The record is written even when the put found no field; the bytes are then unchanged, but the
  // header must still become dirty.
  const StatusCode written = WriteRecord(handle, n, buffer);
  CheckEqual(CodeNumber(written), 0, "WriteRecord of a record just read");
  const int64_t position = *RecordPositionOf(table, n);
  WriteModel(model.image, position, buffer.data(), buffer.size());
  model.current = n;
  model.header_dirty = true;
  Check(handle.CurrentRecord == n && handle.HeaderDirty == 1, "WriteRecord marks the handle");
}

void CheckRemoval(TableHandle& handle, Model& model, const Control& control) {
  const double c = model.record_count;
  const double span = c >= 0 ? std::min(c, 40.0) : 0.0;
  // Reaches from 0 to one past the span, so both refusals and removals occur. With 5 records the
  // byte is taken modulo 7, and 0 and 6 must be refused. With 300 records it is taken modulo 42,
  // and 41 is still a valid number.
  const double n = static_cast<double>(control.remove % (static_cast<int>(span) + 2));
  const StatusCode code = RemoveRecord(handle, n);
  Check(LastStatus == code, "RemoveRecord leaves its code in LastStatus");
  if (!(n >= 1.0 && n <= c)) {
    CheckEqual(CodeNumber(code), 526, "RemoveRecord out of range");
    return;
  }
  const size_t rl = model.table.record_length;
  int expected = 0;
  // A table of empty records moves nothing: only the last pass has an effect.
  for (double i = rl == 0 ? std::max(n, c - 1.0) : n; i <= c - 1.0; i += 1.0) {
    model.current = i + 1.0;
    const std::optional<int64_t> from = RecordPositionOf(model.table, i + 1.0);
    if (!from) {
      expected = CodeNumber(platform::kGeneralFailure);
      break;
    }
    if (rl > 0 && *from + static_cast<int64_t>(rl) > static_cast<int64_t>(model.image.size())) {
      // A failure stops the shifting midway: the passes already made stay in the image, while the
      // record count and header copy keep their old values.
      expected = 100;
      break;
    }
    const int64_t to = *RecordPositionOf(model.table, i);
    const Bytes moved(model.image.begin() + *from, model.image.begin() + *from + rl);
    WriteModel(model.image, to, moved.data(), moved.size());
    model.current = i;
    model.header_dirty = true;
  }
  if (expected == 0) {
    // The end-of-file byte where the old last record began, and the cut after it: after every
    // removal, the last record's too.
    const std::optional<int64_t> end = RecordPositionOf(model.table, c);
    if (!end || *end < 0) {
      expected = CodeNumber(platform::kGeneralFailure);
    } else {
      const uint8_t end_of_file = 0x1A;
      // With a 97-byte header area, 20-byte records and a count of 5, record 5 began at 97 + 4 *
      // 20 = 177. The mark goes there and the file is cut to 178 bytes. If the file ended earlier,
      // the write first extends it with zeros.
      WriteModel(model.image, *end, &end_of_file, 1);
      model.image.resize(static_cast<size_t>(*end) + 1);
    }
  }
  CheckEqual(CodeNumber(code), expected, "RemoveRecord code");
  if (expected == 0) {
    // The count drops only after the cut succeeded, and the header is written at once instead of
    // waiting for the close.
    model.record_count = c - 1.0;
    PutInt32(model.header_copy, 4,
             static_cast<int32_t>(static_cast<uint32_t>(Int32At(model.header_copy, 4)) - 1u));
    WriteModel(model.image, 0, model.header_copy.data(), model.header_copy.size());
  }
  Check(handle.RecordCount == model.record_count, "RecordCount after a removal");
  Check(handle.CurrentRecord == model.current, "CurrentRecord after a removal");
  Check(std::equal(handle.Header.begin(), handle.Header.end(), model.header_copy.begin()),
        "header copy after a removal");
}

void Run(const uint8_t* data, size_t size) {
  InputReader in(data, size);
  const Control control = ReadControl(in);
  const Bytes file = in.Rest();

  testing::MemoryFileSystem files;
  testing::BudgetMemory memory;
  // The handle is declared after this, so on every return it is destroyed while the in-memory
  // environment is still installed.
  platform::ScopedEnv env(&files, &memory);
  files.SetContents(kFileName, file);
  // This is program-wide and would otherwise carry over from one input to the next.
  SystemOpenMode = kOpenReadWriteDenyNone;

  std::unique_ptr<TableHandle> handle;
  const StatusCode opened = OpenTable(kFileName, control.open_mode, handle);
  Check(LastStatus == opened, "OpenTable leaves its code in LastStatus");
  const std::optional<ModelTable> table = ParseTable(file);
  if (Failed(opened)) {
    Check(handle == nullptr, "a failed open leaves the handle null");
    Check(files.Contents(kFileName) == file, "a failed open writes nothing");
    if (!table) {
      // The model separates three refusals: too short to hold a header, a header or descriptor
      // fault with its own code, and a directory that overflows although the layout is acceptable.
      CheckEqual(CodeNumber(opened), 100, "open of a file under 32 bytes");
    } else if (const int refusal = ExpectedOpenRefusal(*table); refusal != 0) {
      CheckEqual(CodeNumber(opened), refusal, "open refusal");
    } else {
      CheckEqual(CodeNumber(opened), 549, "open refusal of a table beyond the directory");
      Check(table->fields.size() > 20, "the overflow area overflows only with many fields");
    }
    return;
  }
  Check(table.has_value() && ExpectedOpenRefusal(*table) == 0, "open of a refusable table");
  Model model{*table, file, table->header, static_cast<double>(table->count), 0, false};
  CheckOpenedHandle(*handle, model, control.open_mode);

  for (const ModelField& field : model.table.fields) {
    CheckLookup(*handle, model.table, field.name);
    std::string lower = field.name;
    for (char& ch : lower) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    // Lower case plus three extra characters exercises case and overlong names. Whether it still
    // matches is decided by ExpectedFieldNumber, and the library has to agree.
    CheckLookup(*handle, model.table, lower + "XYZ");
  }
  CheckLookup(*handle, model.table, control.probe_name);
  CheckLookup(*handle, model.table, "");

  Bytes buffer;
  // Both numbers lie just outside the table, so they must be refused without moving the current
  // record.
  static_cast<void>(CheckRead(*handle, model, 0, buffer));
  static_cast<void>(CheckRead(*handle, model, model.record_count + 1.0, buffer));
  const double last = std::min(model.record_count, kRecordsLooked);
  for (double n = 1.0; n <= last; n += 1.0) {
    // A record that cannot be read in full is not written back, since that would replace missing
    // bytes with zeros.
    if (CheckRead(*handle, model, n, buffer) == StatusCode::kOk) {
      CheckFieldsOfRecord(*handle, model, buffer, control, n);
    }
  }
  // Comes after the writes, so the shifting also has to carry the changed records along.
  CheckRemoval(*handle, model, control);

  const StatusCode closed = CloseTable(handle);
  CheckEqual(CodeNumber(closed), 0, "CloseTable");
  Check(handle == nullptr, "CloseTable releases the handle");
  // If nothing was written, the header must not be either, and the file has to equal the input.
  // After a successful removal this repeats bytes that are already in place.
  if (model.header_dirty) {
    WriteModel(model.image, 0, model.header_copy.data(), model.header_copy.size());
  }
  Check(files.Contents(kFileName) == model.image, "the file's bytes after the run");
}

}  // namespace
}  // namespace memopack::fuzz

// Called by libFuzzer once per input, many times in one process. The return value carries no
// verdict; mismatches are reported by the checks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  memopack::fuzz::Run(data, size);
  return 0;
}
