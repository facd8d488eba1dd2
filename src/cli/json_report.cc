#include "cli/json_report.h"

#include <nlohmann/json.hpp>

#include "screen/error_box.h"

namespace memopack {

namespace {

using Json = nlohmann::ordered_json;

Json OrNull(const std::optional<uint64_t>& value) { return value ? Json(*value) : Json(nullptr); }

Json OrNull(std::string_view text) { return text.empty() ? Json(nullptr) : Json(std::string(text)); }

Json Strings(const std::vector<std::string>& texts) {
  Json list = Json::array();
  for (const std::string& text : texts) list.push_back(text);
  return list;
}

const char* RecoveryName(RecoveryOutcome outcome) {
  switch (outcome) {
    case RecoveryOutcome::kNoJournal: return "none";
    case RecoveryOutcome::kRestored: return "undo";
    case RecoveryOutcome::kCleanedUp: return "clean_up";
    case RecoveryOutcome::kForeignJournal: return "not_ours";
    case RecoveryOutcome::kRefused: return "refused";
  }
  return "none";
}

// What the start-up of a pack did with a journal it found.
Json RecoveryDone(const std::optional<RecoveryReport>& report) {
  if (!report) return nullptr;
  switch (report->outcome) {
    case RecoveryOutcome::kNoJournal: return nullptr;
    case RecoveryOutcome::kRestored: return "undone";
    case RecoveryOutcome::kCleanedUp: return "cleaned_up";
    case RecoveryOutcome::kForeignJournal: return "not_ours";
    case RecoveryOutcome::kRefused: return "refused";
  }
  return nullptr;
}

const char* LockName(RunLockSeen seen) {
  switch (seen) {
    case RunLockSeen::kFree: return "free";
    case RunLockSeen::kNoLockFile: return "none";
    case RunLockSeen::kHeld: return "held";
    case RunLockSeen::kUnknown: return "unknown";
  }
  return "unknown";
}

Json Box(const BoxShown& box) {
  return Json{{"code", box.code},
              {"message", box.message},
              {"file", OrNull(box.file)},
              {"cause", box.cause}};
}

Json Tally(const RecordTally& tally) {
  return Json{{"count", tally.count}, {"first", tally.first}, {"detail", tally.detail}};
}

Json StopObject(Json code, Json message, Json file, Json cause, Json line, Json record) {
  return Json{{"code", std::move(code)},     {"message", std::move(message)},
              {"file", std::move(file)},     {"cause", std::move(cause)},
              {"line", std::move(line)},     {"record", std::move(record)}};
}

// Where a pack or a restore stopped: the last box shown and the last line written.
Json RunStop(const RunFacts& facts, const RunOutcome& outcome) {
  if (facts.exit_code == 0) return nullptr;
  const Json line = outcome.lines.empty() ? Json(nullptr) : Json(outcome.lines.back());
  if (outcome.boxes.empty()) return StopObject(nullptr, nullptr, nullptr, nullptr, line, nullptr);
  const BoxShown& box = outcome.boxes.back();
  return StopObject(box.code, box.message, OrNull(box.file), box.cause, line, nullptr);
}

Json CheckStop(const CheckReport& report, const std::vector<std::string>& findings) {
  if (report.lock == RunLockSeen::kHeld) {
    return StopObject(nullptr, nullptr, nullptr, nullptr, findings.back(), nullptr);
  }
  if (!report.stop) return nullptr;
  const PassStop& stop = *report.stop;
  const Json record = stop.record > 0 ? Json(stop.record) : Json(nullptr);
  if (stop.message.empty()) {
    return StopObject(nullptr, nullptr, nullptr, nullptr, stop.line, record);
  }
  const auto code = static_cast<int16_t>(stop.code);
  return StopObject(code, std::string(stop.message), OrNull(stop.file),
                    CauseLine(code, stop.file, stop.cause), OrNull(stop.line), record);
}

Json CheckObject(const CheckReport& report, const std::vector<std::string>& findings) {
  const CheckFigures& f = report.figures;
  return Json{{"lock", LockName(report.lock)},
              {"journal", RecoveryName(report.journal.outcome)},
              {"temp", OrNull(report.temp)},
              {"stale_temp", report.stale_temp},
              {"older_backup", OrNull(report.older_backup)},
              {"walked", report.walked},
              {"walk_finished", report.walked && f.walked},
              {"main_records", f.main_count},
              {"memo_records", f.memo_count},
              {"main_held", f.main_held},
              {"memo_held", f.memo_held},
              {"main_marked", f.main_marked},
              {"memo_marked", f.memo_marked},
              {"marked_in_main_only", f.marked_in_main_only},
              {"main_beyond_memo", f.main_beyond_memo},
              {"removed", f.removed},
              {"kept", f.kept},
              {"kept_without_memo", f.kept_without_memo},
              {"memo_bytes", f.memo_size},
              {"memo_bytes_after_pack", f.new_memo_size},
              {"blank_memo", Tally(f.blank)},
              {"not_a_block", Tally(f.not_a_block)},
              {"past_end", Tally(f.past_end)},
              {"unreadable_memo", Tally(f.unreadable_memo)},
              {"no_end_mark", Tally(f.no_end_mark)},
              {"findings", Strings(findings)}};
}

}  // namespace

const std::vector<std::string_view>& JsonReportKeys() {
  static const std::vector<std::string_view> keys = {
      "command",       "dir",         "dir_hex",         "outcome",
      "exit_code",     "seconds",     "interrupted",     "records_kept",
      "records_removed", "records_without_memo", "memo_bytes_before", "memo_bytes_after",
      "stopped",       "recovery",    "kept_copies",     "left_behind",
      "boxes",         "lines",       "check"};
  return keys;
}

std::string HexBytes(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

std::string JsonReport(const RunFacts& facts, const RunOutcome& outcome) {
  Json report;
  report["command"] = facts.command;
  report["dir"] = facts.directory;
  report["dir_hex"] = HexBytes(facts.directory);
  report["outcome"] = facts.outcome;
  report["exit_code"] = facts.exit_code;
  report["seconds"] = static_cast<double>(facts.elapsed_ms) / 1000.0;
  report["interrupted"] = facts.interrupted;

  Json kept = nullptr, removed = nullptr, without_memo = nullptr, before = nullptr,
       after = nullptr, stopped = nullptr, check = nullptr;
  if (facts.check) {
    const CheckReport& c = *facts.check;
    const std::vector<std::string> findings = CheckLines(c);
    if (c.walked) before = c.figures.memo_size;
    if (c.walked && c.figures.walked) {
      kept = c.figures.kept;
      removed = c.figures.removed;
      without_memo = c.figures.kept_without_memo;
      after = c.figures.new_memo_size;
    }
    stopped = CheckStop(c, findings);
    check = CheckObject(c, findings);
  } else {
    if (outcome.totals && facts.exit_code == 0) {
      kept = outcome.totals->kept;
      removed = outcome.totals->removed;
      without_memo = outcome.totals->without_memo;
      before = OrNull(outcome.totals->memo_bytes_before);
      after = OrNull(outcome.totals->memo_bytes_after);
    }
    stopped = RunStop(facts, outcome);
  }
  report["records_kept"] = kept;
  report["records_removed"] = removed;
  report["records_without_memo"] = without_memo;
  report["memo_bytes_before"] = before;
  report["memo_bytes_after"] = after;
  report["stopped"] = stopped;
  report["recovery"] = RecoveryDone(facts.recovery);
  report["kept_copies"] = Strings(facts.restore ? facts.restore->kept : std::vector<std::string>{});
  report["left_behind"] = Strings(outcome.left_behind);
  Json boxes = Json::array();
  for (const BoxShown& box : outcome.boxes) boxes.push_back(Box(box));
  report["boxes"] = boxes;
  report["lines"] = Strings(outcome.lines);
  report["check"] = check;
  // Names from old DOS media may hold bytes that are not UTF-8: each becomes U+FFFD.
  return report.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace memopack
