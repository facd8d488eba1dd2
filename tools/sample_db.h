// Sample databases of the help-desk call-logging program: the main call table Q5MAIN.DBF, the
// memo table Q5MEMO.DBF (parallel to it, record for record) and the memo file Q5MEMO.DBT.
//
// The files are written byte by byte by this generator alone, so that they check the table and
// memo libraries independently. A database is a function of its SampleOptions: the same options
// give the same bytes. Every record's content is drawn from streams of its own, so the functions
// below regenerate any record, or any version of its memo, without generating the others.
//
// The memo file looks like one that has been in use: each call's memo was re-appended every time
// it was edited, so `stale_versions` earlier versions of every memo lie in the file, interleaved
// with the versions of other calls, and the live version, the one MEMOFLD names, comes after
// all of its record's stale ones. With `reopened_percent`, that share of the calls is reopened
// long after newer calls were logged: their live version lies anywhere later in the file, up to
// the end, so the order of the live memos in the file is no longer that of the records. With
// `shuffle_mib`, the last edit of every call that is not reopened comes a while later, so that its
// live version lies up to about that many MiB of the memo file after where it would lie: the live
// memos are out of record order, but only within that distance. Texts
// are help-desk notes in CR LF lines; some are longer than a block, some longer than 4096 and
// 8192 bytes, and some end at a block boundary (511 or 1023 bytes of text: one 0x1A fills their
// last block exactly, the pair is split across two). Records 5, 13, 21, 29 and 33 of every run
// of 37 always get the sizes 511, 1023, 4097..8000, 8193..12000 and 4095 bytes.
#ifndef MEMOPACK_TOOLS_SAMPLE_DB_H_
#define MEMOPACK_TOOLS_SAMPLE_DB_H_

#include <cstdint>
#include <string>
#include <vector>

#include "sample_layout.h"

namespace memopack::sample {

enum class Terminator {
  kSingle,  // one 0x1A after each text, as the call-logging program writes
  kDouble,  // 0x1A 0x1A, as dBASE III and python3-dbf write (the default)
  kMixed,   // each memo one or the other, drawn from the seed
};

// What fills the bytes between a memo's terminator and the start of the next block.
enum class GapFill {
  kZeros,
  kLeftover,  // bytes of the text written before, as a writer that reuses its buffer leaves them
};

struct SampleOptions {
  std::uint32_t records = 40;  // records in each table, 0 to kMaxRecords
  std::uint64_t seed = 1;
  unsigned marked_percent = 20;  // share of records marked deleted, rounded to whole records
  bool clustered = false;        // the marked records are the first ones, not scattered
  unsigned stale_versions = 2;   // earlier versions of each memo left in the memo file
  unsigned reopened_percent = 0;  // share of calls whose live version comes long after
  unsigned shuffle_mib = 0;  // live versions up to this many MiB later than in record order
  Terminator terminator = Terminator::kDouble;
  GapFill gap_fill = GapFill::kZeros;
  bool lowercase_file_names = false;   // q5main.dbf, q5memo.dbf, q5memo.dbt
  bool lowercase_field_names = false;  // descriptor names stored in lower case
  std::uint8_t main_version = 0x03;    // version byte of Q5MAIN.DBF
  std::uint8_t memo_version = 0x83;    // version byte of Q5MEMO.DBF (0x83: has a memo field)
};

inline constexpr std::uint32_t kMaxRecords = 5'000'000;
inline constexpr unsigned kMaxStaleVersions = 20;
inline constexpr unsigned kMaxShuffleMib = 64;

// One memo as it stands in the memo file.
struct MemoPlacement {
  std::uint32_t record;       // 1-based record number in the generated tables
  std::uint32_t version;      // 0 .. stale_versions; stale_versions is the live one
  std::int32_t block;         // first block; the text starts at block * 512
  std::uint32_t text_length;  // bytes before the terminator
  std::uint8_t terminator_length;  // 1 or 2 bytes of 0x1A
};

struct SampleSummary {
  std::uint32_t records = 0;
  std::uint32_t marked = 0;
  std::int32_t next_free_block = 0;  // as the memo file's header holds it
  std::uint64_t main_table_bytes = 0;
  std::uint64_t memo_table_bytes = 0;
  std::uint64_t memo_file_bytes = 0;
  std::vector<MemoPlacement> placements;  // in file order; filled only when asked for
};

// The names the generator gives the three files (lower case with lowercase_file_names).
std::string MainTableName(const SampleOptions& options);
std::string MemoTableName(const SampleOptions& options);
std::string MemoFileName(const SampleOptions& options);

// Writes the three files into `directory`, which must exist; files of those names are replaced.
// On success fills `summary` (its placements only when `keep_placements`) and returns true; on
// failure returns false with a message in `error`, the files possibly half written.
bool GenerateSampleDatabase(const SampleOptions& options, const std::string& directory,
                            SampleSummary& summary, bool keep_placements, std::string& error);

// Regenerated content. Record numbers are 1-based, 1 to options.records.

// Entry n - 1 is true when record n is marked deleted ("*" in both tables).
std::vector<bool> MarkedRecords(const SampleOptions& options);

// The text of a version of record n's memo, without terminator; version stale_versions is the
// live text. Earlier versions are prefixes of later ones: the call-logging program appends notes.
std::string MemoText(const SampleOptions& options, std::uint32_t record, std::uint32_t version);

// Whole records, deletion flag included: kMainRecordLength and kMemoRecordLength bytes.
std::string MainRecordBytes(const SampleOptions& options, std::uint32_t record, bool marked);
std::string MemoRecordBytes(const SampleOptions& options, std::uint32_t record, bool marked,
                            std::int32_t block);

// Block number as a memo field holds it: decimal, right-aligned in 10 characters.
std::string BlockNumberText(std::int32_t block);

// What a pack of the database must leave: the unmarked records in their order, each with its
// records as generated (MEMOFLD still naming the old block) and its live memo text.
struct LiveRecord {
  std::uint32_t record;  // number in the generated tables
  std::string main_record;
  std::string memo_record;
  std::string text;
};
std::vector<LiveRecord> ExpectedLiveRecords(const SampleOptions& options);

}  // namespace memopack::sample

#endif  // MEMOPACK_TOOLS_SAMPLE_DB_H_
