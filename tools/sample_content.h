// Content of one sample record: its field values, its call date and its memo texts. Each is a
// function of (seed, record number) alone.
#ifndef MEMOPACK_TOOLS_SAMPLE_CONTENT_H_
#define MEMOPACK_TOOLS_SAMPLE_CONTENT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace memopack::sample {

// A calendar date.
struct CivilDate {
  int year;
  int month;  // 1..12
  int day;    // 1..31
};

// Days since 1970-01-01 to the date, and back.
CivilDate DateFromDays(std::int64_t days);

// The day of record n's call: calls run in record order over about five years from 1993-01-04.
std::int64_t CallDay(std::uint32_t record, std::uint32_t record_count);

// "YYYYMMDD", the form of a dBASE date field.
std::string DateFieldText(std::int64_t days);

// The live memo text of a record, and the positions where each of its notes ends (just after
// the note's last CR LF, below text.size()): the cut points of its earlier versions.
struct LiveMemo {
  std::string text;
  std::vector<std::size_t> note_ends;
};
LiveMemo GenerateLiveMemo(std::uint64_t seed, std::uint32_t record, std::uint32_t record_count);

// Length of version `version` (0 .. stale_versions) of a memo whose live version is `live`.
// Versions grow with their number; the last is the whole text; none is empty unless the live
// text is.
std::size_t VersionLength(const LiveMemo& live, std::uint32_t version, unsigned stale_versions);

// The field values of the main-table record and of the memo-table record without MEMOFLD, in
// field order, each exactly its field's width.
std::string MainFieldBytes(std::uint64_t seed, std::uint32_t record);
std::string MemoFieldBytes(std::uint64_t seed, std::uint32_t record, std::uint32_t record_count);

}  // namespace memopack::sample

#endif  // MEMOPACK_TOOLS_SAMPLE_CONTENT_H_
