// Sequential compaction of one open table: the records are read in rising order through a read
// window and the records that stay are written one after the other through a write cursor, so
// that removing any number of records costs one read and at most one write of each record.
//
// Records are named by their number i when the sweep started; record i stands at
// i - dropped() at the moment it is looked at, as after that many RemoveRecord calls. Each call
// looks at the next record, in rising order: one of Read, Drop, Rewrite or Keep, in the sequence
// the caller's walk makes (a record may be Read, then Dropped or Rewritten). The outcome, once
// Flush and End have run, is byte for byte that of RemoveRecord for each dropped record and
// WriteRecord for each rewritten one, made at the moment the record is looked at; only the
// moment at which a failed write is seen differs (a gathered write is made when the buffer is
// full or flushed). The counts in the handle and its header copy drop at each Drop, as
// RemoveRecord lowers them; the header reaches the file at End.
//
// The file must not change under the sweep, except through it.
#ifndef MEMOPACK_TABLE_TABLE_SWEEP_H_
#define MEMOPACK_TABLE_TABLE_SWEEP_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "io/read_window.h"
#include "io/sequential_writer.h"
#include "io/status.h"
#include "table/table_format.h"
#include "table/table_handle.h"

namespace memopack {

class TableSweep {
 public:
  // Memory that Reserve takes.
  static constexpr size_t kBufferBytes = 2 * kSweepBufferBytes;

  // The table must stay open for the life of the sweep.
  explicit TableSweep(TableHandle& table) : table_(table) {}

  // Notes the table's layout, its record count and the size of its file: the file's code when
  // the size cannot be had.
  [[nodiscard]] StatusCode Start();

  // Takes the buffers, kBufferBytes in all; after a successful Start, and once the caller knows
  // that the memory can be had.
  void Reserve();

  // ReadRecord of record i where it stands now, into `record` (RecordLength bytes): the bytes that
  // do not arrive read as zero (100 for a record not wholly in the file), and the deletion result
  // comes from its first byte. CurrentRecord becomes its present number.
  [[nodiscard]] StatusCode Read(int64_t i, std::span<uint8_t> record, int16_t& deletion_result);

  // Record i as the file held it at the start, when the read window already holds it whole;
  // otherwise null. Reads nothing.
  const uint8_t* Peek(int64_t i) const;

  // RemoveRecord of record i where it stands now, with its refusals (526, 514 as the work buffer
  // would be asked for). The first removal that moves records checks that every record after it
  // can be read (100 for one not wholly in the file), as the removal's moves would.
  [[nodiscard]] StatusCode Drop(int64_t i);

  // WriteRecord of record i where it stands now, from `record`: CurrentRecord and HeaderDirty are
  // set as WriteRecord sets them.
  [[nodiscard]] StatusCode Rewrite(int64_t i, std::span<const uint8_t> record);

  // Record i stays as it is: written at its new place once a removal before it moved the records
  // down (or a record before it was rewritten), otherwise left alone. A record past the count at
  // the start has nothing to keep.
  [[nodiscard]] StatusCode Keep(int64_t i);

  // Keep for every record from `first` to the count at the start.
  [[nodiscard]] StatusCode KeepFrom(int64_t first);

  // Makes the gathered writes.
  [[nodiscard]] StatusCode Flush();

  // After Flush, once a record was dropped: the end of the file that every removal leaves (one
  // 0x1A right after the last counted record, the file cut after it); then, when a record was
  // dropped or moved, the header copy written, and HeaderDirty cleared: the close writes no
  // header after it.
  [[nodiscard]] StatusCode End();

  int64_t dropped() const { return dropped_; }

 private:
  int64_t Position(int64_t n) const { return RecordOffset(table_.Header, n); }
  // The code of the first record of from..to that a move cannot read.
  StatusCode MoveReadCode(int64_t from, int64_t to) const;
  void StartWriting(int64_t n);

  TableHandle& table_;
  int64_t header_length_ = 0;
  int64_t record_length_ = 0;
  int64_t size_ = 0;         // of the file at the start
  int64_t start_count_ = 0;  // records at the start
  std::vector<uint8_t> read_buffer_;
  std::vector<uint8_t> write_buffer_;
  std::optional<ReadWindow> window_;
  std::optional<SequentialWriter> writer_;
  bool writing_ = false;  // the write cursor stands where the next kept record goes
  bool moved_ = false;    // a removal moved the records after it down
  int64_t dropped_ = 0;
};

}  // namespace memopack

#endif  // MEMOPACK_TABLE_TABLE_SWEEP_H_
