#include "sample_db.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <queue>
#include <unordered_map>
#include <string_view>

#include "byte_writer.h"
#include "sample_content.h"
#include "sample_random.h"

namespace memopack::sample {

namespace {

// The memo versions are ordered on a schedule clock: call n is logged at time n * kCallSpacing,
// and each edit of its memo follows the one before after 1 to kMaxEditGap ticks, so the versions
// of one call spread over the next kMaxEditGap / kCallSpacing calls.
constexpr std::uint64_t kCallSpacing = 4;
constexpr std::uint64_t kMaxEditGap = 160;

// Receives the database's pieces in the order of the files: main records in record order, memos
// in memo-file order, and memo-table records in record order (each once its live block is known).
class DatabaseSink {
 public:
  virtual ~DatabaseSink() = default;
  virtual void MainRecord(std::uint32_t record, bool marked, std::string_view bytes) = 0;
  virtual void Memo(const MemoPlacement& placement, std::string_view text) = 0;
  virtual void MemoRecord(std::uint32_t record, bool marked, std::string_view bytes) = 0;
};

struct EditEvent {
  std::uint64_t time;
  std::uint32_t record;
  std::uint32_t version;
  bool operator>(const EditEvent& other) const {
    if (time != other.time) return time > other.time;
    if (record != other.record) return record > other.record;
    return version > other.version;
  }
};

// The time of the live edit of a reopened call: anywhere between its ordinary time and the last
// call's, drawn from the record's own stream so that the other draws stay as they are.
std::uint64_t ReopenedTime(const SampleOptions& options, std::uint32_t record,
                           std::uint64_t ordinary) {
  SampleRandom reopen(options.seed, record, Stream::kReopen);
  if (!reopen.Chance(options.reopened_percent)) return ordinary;
  const std::uint64_t last = std::uint64_t{options.records} * kCallSpacing;
  return ordinary >= last ? ordinary : reopen.Between(ordinary, last);
}

// The time of the live edit of a call that is not reopened, with shuffle_mib: up to as many ticks
// later as the memo file has taken that many MiB so far (`placed_bytes` over the first `ticks`;
// a guess of 1 KiB a tick before the first calls are placed).
std::uint64_t ShuffledTime(const SampleOptions& options, std::uint32_t record,
                           std::uint64_t ordinary, std::uint64_t placed_bytes,
                           std::uint64_t ticks) {
  if (options.shuffle_mib == 0) return ordinary;
  constexpr std::uint64_t kSettledTicks = 256;
  const std::uint64_t bytes_per_tick =
      ticks < kSettledTicks ? 1024 : std::max<std::uint64_t>(1, placed_bytes / ticks);
  const std::uint64_t span = (std::uint64_t{options.shuffle_mib} << 20) / bytes_per_tick;
  SampleRandom shuffle(options.seed, record, Stream::kShuffle);
  return ordinary + shuffle.Between(0, span);
}

// Drives `sink` through the whole database; returns the memo file's next free block.
std::int64_t WalkDatabase(const SampleOptions& options, DatabaseSink& sink) {
  const std::vector<bool> marks = MarkedRecords(options);
  const unsigned live_version = options.stale_versions;
  SampleRandom schedule(options.seed, 0, Stream::kSchedule);

  // Texts of the records with versions still to place; a reopened call's late live version
  // regenerates its text, so that the calls waiting for one hold no memory.
  struct Texts {
    LiveMemo live;
    unsigned waiting = 0;  // versions of the record not yet placed, its late one not counted
  };
  std::unordered_map<std::uint32_t, Texts> texts;
  std::deque<std::int32_t> live_blocks;  // from first_pending on; -1 until placed
  std::uint32_t first_pending = 1;
  std::priority_queue<EditEvent, std::vector<EditEvent>, std::greater<EditEvent>> events;
  std::int64_t next_block = 1;
  // Entry n is true when record n's live version is the late edit of a reopened call.
  std::vector<bool> late_live(options.records + std::size_t{1}, false);

  auto place = [&](const EditEvent& event, bool late) {
    LiveMemo regenerated;
    const LiveMemo* live = &regenerated;
    auto found = texts.find(event.record);
    if (late) {
      regenerated = GenerateLiveMemo(options.seed, event.record, options.records);
    } else {
      live = &found->second.live;
    }
    const std::size_t length = VersionLength(*live, event.version, options.stale_versions);
    std::uint8_t terminator = 1;
    if (options.terminator == Terminator::kDouble) terminator = 2;
    if (options.terminator == Terminator::kMixed) terminator = schedule.Chance(50) ? 2 : 1;
    const MemoPlacement placement{event.record, event.version,
                                  static_cast<std::int32_t>(next_block),
                                  static_cast<std::uint32_t>(length), terminator};
    sink.Memo(placement, std::string_view(live->text).substr(0, length));
    // One terminator: the call-logging program's block arithmetic, which leaves a whole empty
    // block after a memo that ends on a block boundary. Two: the blocks the bytes cover.
    const std::uint64_t bytes = length + terminator;
    next_block += static_cast<std::int64_t>(
        terminator == 1 ? bytes / kMemoBlockSize + 1 : (bytes + kMemoBlockSize - 1) / kMemoBlockSize);
    if (event.version == live_version) live_blocks[event.record - first_pending] = placement.block;
    if (!late && --found->second.waiting == 0) texts.erase(found);
  };
  auto flush_memo_records = [&] {
    while (!live_blocks.empty() && live_blocks.front() >= 0) {
      const std::uint32_t record = first_pending;
      const bool marked = marks[record - 1];
      sink.MemoRecord(record, marked,
                      MemoRecordBytes(options, record, marked, live_blocks.front()));
      live_blocks.pop_front();
      ++first_pending;
    }
  };
  for (std::uint32_t record = 1; record <= options.records; ++record) {
    sink.MainRecord(record, marks[record - 1], MainRecordBytes(options, record, marks[record - 1]));
    live_blocks.push_back(-1);
    Texts& own = texts[record];
    own.live = GenerateLiveMemo(options.seed, record, options.records);
    std::uint64_t time = record * kCallSpacing;
    for (std::uint32_t version = 0; version <= live_version; ++version) {
      std::uint64_t when = time;
      if (version == live_version && options.reopened_percent > 0) {
        when = ReopenedTime(options, record, time);
      }
      if (version == live_version && when == time && options.shuffle_mib > 0) {
        when = ShuffledTime(options, record, time,
                            static_cast<std::uint64_t>(next_block) * kMemoBlockSize,
                            record * kCallSpacing);
      }
      if (version == live_version) {
        late_live[record] = when != time;
      }
      events.push({when, record, version});
      if (!(version == live_version && late_live[record])) ++own.waiting;
      time += schedule.Between(1, kMaxEditGap);
    }
    if (own.waiting == 0) texts.erase(record);
    // Every later event lies at or after the next call's time: these are final.
    while (!events.empty() && events.top().time < (record + 1ULL) * kCallSpacing) {
      const EditEvent event = events.top();
      events.pop();
      place(event, event.version == live_version && late_live[event.record]);
    }
    flush_memo_records();
  }
  while (!events.empty()) {
    const EditEvent event = events.top();
    events.pop();
    place(event, event.version == live_version && late_live[event.record]);
  }
  flush_memo_records();
  return next_block;
}

std::string TableHeader(const SampleOptions& options, std::uint8_t version,
                        const FieldSpec* fields, std::size_t field_count) {
  std::string header(HeaderLength(field_count), '\0');
  const CivilDate date = DateFromDays(CallDay(options.records, options.records));
  header[0] = static_cast<char>(version);
  header[1] = static_cast<char>(date.year - 1900);
  header[2] = static_cast<char>(date.month);
  header[3] = static_cast<char>(date.day);
  PutLittle32(header, 4, options.records);
  PutLittle16(header, 8, static_cast<std::uint16_t>(HeaderLength(field_count)));
  PutLittle16(header, 10, static_cast<std::uint16_t>(RecordLength(fields, field_count)));
  for (std::size_t i = 0; i < field_count; ++i) {
    const std::size_t entry = 32 + 32 * i;
    const std::string_view name = fields[i].name;
    for (std::size_t k = 0; k < name.size(); ++k) {
      char c = name[k];
      if (options.lowercase_field_names && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      header[entry + k] = c;
    }
    header[entry + 11] = fields[i].type;
    header[entry + 16] = static_cast<char>(fields[i].length);
  }
  header.back() = kDescriptorEnd;
  return header;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

std::string FileName(const SampleOptions& options, std::string name) {
  if (options.lowercase_file_names) {
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return name;
}

class FileSink : public DatabaseSink {
 public:
  // `placements`, when not null, receives every memo placed.
  FileSink(GapFill gap_fill, std::vector<MemoPlacement>* placements)
      : gap_fill_(gap_fill), placements_(placements) {}

  ByteWriter main_table;
  ByteWriter memo_table;
  ByteWriter memo_file;
  std::uint32_t marked = 0;

  void MainRecord(std::uint32_t, bool is_marked, std::string_view bytes) override {
    if (is_marked) ++marked;
    main_table.Write(bytes);
  }

  void Memo(const MemoPlacement& placement, std::string_view text) override {
    const std::uint64_t start = static_cast<std::uint64_t>(placement.block) * kMemoBlockSize;
    const std::uint64_t gap = start - memo_file.size();
    if (gap_fill_ == GapFill::kZeros || previous_.empty()) {
      memo_file.WriteRepeated('\0', gap);
    } else {
      // What a writer reusing its block buffer leaves: the rest of the text it held before.
      std::string leftover(gap, '\0');
      for (std::uint64_t i = 0; i < gap; ++i) {
        leftover[i] = previous_[(previous_end_ + i) % previous_.size()];
      }
      memo_file.Write(leftover);
    }
    memo_file.Write(text);
    memo_file.WriteRepeated(kMemoTerminator, placement.terminator_length);
    if (placements_ != nullptr) placements_->push_back(placement);
    if (gap_fill_ == GapFill::kLeftover && !text.empty()) {
      previous_.assign(text);
      previous_end_ = (text.size() + placement.terminator_length) % text.size();
    }
  }

  void MemoRecord(std::uint32_t, bool, std::string_view bytes) override {
    memo_table.Write(bytes);
  }

 private:
  GapFill gap_fill_;
  std::vector<MemoPlacement>* placements_;
  std::string previous_;  // the last text written, for GapFill::kLeftover
  std::size_t previous_end_ = 0;
};

class LiveRecordSink : public DatabaseSink {
 public:
  explicit LiveRecordSink(const SampleOptions& options) : options_(options) {}

  std::deque<std::string> main_records;  // of the unmarked records whose memo record is not out
  std::vector<LiveRecord> live;

  void MainRecord(std::uint32_t, bool marked, std::string_view bytes) override {
    if (!marked) main_records.emplace_back(bytes);
  }
  void Memo(const MemoPlacement&, std::string_view) override {}
  void MemoRecord(std::uint32_t record, bool marked, std::string_view bytes) override {
    if (marked) return;
    live.push_back({record, std::move(main_records.front()), std::string(bytes),
                    MemoText(options_, record, options_.stale_versions)});
    main_records.pop_front();
  }

 private:
  const SampleOptions& options_;
};

}  // namespace

std::string MainTableName(const SampleOptions& options) { return FileName(options, "Q5MAIN.DBF"); }
std::string MemoTableName(const SampleOptions& options) { return FileName(options, "Q5MEMO.DBF"); }
std::string MemoFileName(const SampleOptions& options) { return FileName(options, "Q5MEMO.DBT"); }

bool GenerateSampleDatabase(const SampleOptions& options, const std::string& directory,
                            SampleSummary& summary, bool keep_placements, std::string& error) {
  if (options.records > kMaxRecords || options.marked_percent > 100 ||
      options.reopened_percent > 100 || options.shuffle_mib > kMaxShuffleMib ||
      options.stale_versions > kMaxStaleVersions) {
    error = "options out of range";
    return false;
  }
  summary = SampleSummary{};
  FileSink sink(options.gap_fill, keep_placements ? &summary.placements : nullptr);
  if (!sink.main_table.Open(JoinPath(directory, MainTableName(options))) ||
      !sink.memo_table.Open(JoinPath(directory, MemoTableName(options))) ||
      !sink.memo_file.Open(JoinPath(directory, MemoFileName(options)))) {
    error = !sink.main_table.error().empty()   ? sink.main_table.error()
            : !sink.memo_table.error().empty() ? sink.memo_table.error()
                                               : sink.memo_file.error();
    return false;
  }
  sink.main_table.Write(TableHeader(options, options.main_version, kMainFields, kMainFieldCount));
  sink.memo_table.Write(TableHeader(options, options.memo_version, kMemoFields, kMemoFieldCount));
  sink.memo_file.WriteRepeated('\0', kMemoBlockSize);

  const std::int64_t next_block = WalkDatabase(options, sink);

  sink.main_table.Write(std::string_view(&kEndOfTable, 1));
  sink.memo_table.Write(std::string_view(&kEndOfTable, 1));
  // A memo file without memos is a fresh one: its first block holds one terminator.
  if (options.records == 0) sink.memo_file.Write(std::string_view(&kMemoTerminator, 1));
  std::string next_free(4, '\0');
  PutLittle32(next_free, 0, static_cast<std::uint32_t>(next_block));
  sink.memo_file.Rewrite(0, next_free);

  summary.records = options.records;
  summary.marked = sink.marked;
  summary.next_free_block = static_cast<std::int32_t>(next_block);
  summary.main_table_bytes = sink.main_table.size();
  summary.memo_table_bytes = sink.memo_table.size();
  summary.memo_file_bytes = sink.memo_file.size();
  for (ByteWriter* writer : {&sink.main_table, &sink.memo_table, &sink.memo_file}) {
    if (!writer->Close()) {
      error = writer->error();
      return false;
    }
  }
  return true;
}

std::vector<bool> MarkedRecords(const SampleOptions& options) {
  const std::uint32_t count = options.records;
  const std::uint64_t wanted = (static_cast<std::uint64_t>(count) * options.marked_percent + 50) / 100;
  std::vector<bool> marks(count, false);
  if (options.clustered) {
    for (std::uint64_t i = 0; i < wanted && i < count; ++i) marks[i] = true;
    return marks;
  }
  // Selection sampling: exactly `wanted` records, each set of them equally likely.
  SampleRandom rng(options.seed, 0, Stream::kMarks);
  std::uint64_t chosen = 0;
  for (std::uint32_t i = 0; i < count && chosen < wanted; ++i) {
    if (rng.Between(0, count - i - 1) < wanted - chosen) {
      marks[i] = true;
      ++chosen;
    }
  }
  return marks;
}

std::string MemoText(const SampleOptions& options, std::uint32_t record, std::uint32_t version) {
  LiveMemo live = GenerateLiveMemo(options.seed, record, options.records);
  live.text.resize(VersionLength(live, version, options.stale_versions));
  return live.text;
}

std::string MainRecordBytes(const SampleOptions& options, std::uint32_t record, bool marked) {
  std::string bytes(1, marked ? '*' : ' ');
  bytes += MainFieldBytes(options.seed, record);
  return bytes;
}

std::string MemoRecordBytes(const SampleOptions& options, std::uint32_t record, bool marked,
                            std::int32_t block) {
  std::string bytes(1, marked ? '*' : ' ');
  bytes += MemoFieldBytes(options.seed, record, options.records);
  bytes += BlockNumberText(block);
  return bytes;
}

std::string BlockNumberText(std::int32_t block) {
  std::string digits = std::to_string(block);
  if (digits.size() < kMemoFieldWidth) digits.insert(0, kMemoFieldWidth - digits.size(), ' ');
  return digits;
}

std::vector<LiveRecord> ExpectedLiveRecords(const SampleOptions& options) {
  LiveRecordSink sink(options);
  WalkDatabase(options, sink);
  return std::move(sink.live);
}

}  // namespace memopack::sample
