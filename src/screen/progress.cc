#include "screen/progress.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "screen/show_line.h"
#include "console/console.h"
#include "outcome/run_outcome.h"
#include "platform/env.h"

namespace memopack {

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint8_t kOwnColours = 0x07;  // the terminal's own colours

// `bytes` in the unit, with one decimal cut off: "11.7".
std::string InUnit(uint64_t bytes, uint64_t unit) {
  const uint64_t tenths = (bytes % unit) * 10 / unit;
  return std::to_string(bytes / unit) + "." + std::to_string(tenths);
}

std::string RecordsPart(uint64_t kept, uint64_t removed, uint64_t without_memo) {
  std::string text = "Records kept " + GroupedNumber(kept) + ", removed " + GroupedNumber(removed);
  if (without_memo > 0) text += ", " + GroupedNumber(without_memo) + " without a memo";
  return text + ".";
}

// The row as drawn: the text, cut to the screen's width and filled with blanks to it.
std::string RowText(std::string text) {
  text.resize(kScreenColumns, ' ');
  return text;
}

uint64_t NowMs() { return platform::CurrentEnv().clock->NowMs(); }

std::optional<uint64_t> FileSize(MemoHandle& memo) {
  int64_t size = 0;
  if (memo.MemoFile == nullptr || memo.MemoFile->Size(&size) != platform::kOk || size < 0) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(size);
}

}  // namespace

int ProgressRow() { return ScreenRows(); }

std::string GroupedNumber(uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ' ';
    grouped += digits[i];
  }
  return grouped;
}

std::string SizePair(uint64_t before, uint64_t after) {
  const uint64_t larger = std::max(before, after);
  if (larger < kMiB) return GroupedNumber(before) + " -> " + GroupedNumber(after) + " bytes";
  static constexpr std::array<const char*, 3> kUnits = {"MiB", "GiB", "TiB"};
  uint64_t unit = kMiB;
  size_t index = 0;
  while (index + 1 < kUnits.size() && larger / 1024 >= unit) {
    unit *= 1024;
    ++index;
  }
  return InUnit(before, unit) + " -> " + InUnit(after, unit) + " " + kUnits[index];
}

std::string ProgressText(uint64_t seen, uint64_t total, uint64_t removed) {
  const std::string text = " Records " + GroupedNumber(seen) + " of " +
                           GroupedNumber(std::max(seen, total)) + " seen, " +
                           GroupedNumber(removed) + " removed ";
  return text.substr(0, kScreenColumns);
}

std::string ClockText(uint64_t ms) {
  const uint64_t seconds = ms / 1000;
  char text[32];
  if (seconds < 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                  static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60),
                  static_cast<unsigned long long>(seconds % 60));
  }
  return text;
}

std::string ShareAndTime(uint64_t done, uint64_t total, uint64_t elapsed_ms) {
  total = std::max(done, total);
  // Whole percent, cut down: 100% only when everything is done. In long double, so that no
  // product of two counts overflows.
  const uint64_t percent =
      total == 0 || done == total
          ? 100
          : std::min<uint64_t>(99, static_cast<uint64_t>(static_cast<long double>(done) * 100 /
                                                          static_cast<long double>(total)));
  std::string text = " " + std::to_string(percent) + "%  " + ClockText(elapsed_ms) + " gone";
  if (done > 0) {
    const long double left = static_cast<long double>(elapsed_ms) *
                             static_cast<long double>(total - done) / static_cast<long double>(done);
    // An estimate past any time a run can take is cut down to one: it must fit an integer.
    constexpr long double kLongestMs = 1e15L;
    text += ", about " + ClockText(static_cast<uint64_t>(std::min(left, kLongestMs))) + " left";
  }
  return text + " ";
}

std::string WalkRowText(uint64_t seen, uint64_t total, uint64_t removed, uint64_t elapsed_ms) {
  const std::string time = ShareAndTime(seen, total, elapsed_ms);
  const std::string records_of =
      " Records " + GroupedNumber(seen) + " of " + GroupedNumber(std::max(seen, total));
  const std::string candidates[] = {
      time + ProgressText(seen, total, removed),
      time + records_of + ", " + GroupedNumber(removed) + " removed ",
      time + records_of + " ",
  };
  for (const std::string& text : candidates) {
    if (text.size() <= static_cast<size_t>(kScreenColumns)) return text;
  }
  return time.substr(0, kScreenColumns);
}

std::string SavingRowText(uint64_t copied, uint64_t total, uint64_t elapsed_ms) {
  return (" Saving the tables for the undo:" + ShareAndTime(copied, total, elapsed_ms))
      .substr(0, kScreenColumns);
}

std::string TotalsText(uint64_t kept, uint64_t removed, uint64_t without_memo,
                       std::optional<uint64_t> old_memo_bytes,
                       std::optional<uint64_t> new_memo_bytes) {
  std::string text = RecordsPart(kept, removed, without_memo);
  if (old_memo_bytes && new_memo_bytes) {
    text += " Memo file " + SizePair(*old_memo_bytes, *new_memo_bytes);
  }
  return text;
}

PassProgress::~PassProgress() { ClearFigure(); }

void PassProgress::Start(int32_t total) {
  total_ = total > 0 ? static_cast<uint64_t>(total) : 0;
  kept_ = removed_ = without_memo_ = 0;
  last_drawn_ms_.reset();
  started_ms_ = NowMs();
  old_memo_bytes_.reset();
  new_memo_bytes_.reset();
  finished_ = false;
  Redraw(true);
}

void PassProgress::RecordKept() {
  ++kept_;
  Redraw(false);
}

void PassProgress::RecordKeptWithoutMemo() {
  ++without_memo_;
  RecordKept();
}

void PassProgress::RecordRemoved() {
  ++removed_;
  Redraw(false);
}

void PassProgress::Finish(MemoHandle& old_memo, MemoHandle& new_memo) {
  Redraw(true);
  old_memo_bytes_ = FileSize(old_memo);
  new_memo_bytes_ = FileSize(new_memo);
  finished_ = true;
}

void PassProgress::ShowTotals() {
  if (!finished_) return;
  ClearFigure();
  const uint8_t saved = TextAttribute;
  TextAttribute = kOwnColours;
  NotePassTotals(PassTotals{kept_, removed_, without_memo_, old_memo_bytes_, new_memo_bytes_});
  ShowStepLine(TotalsText(kept_, removed_, without_memo_, old_memo_bytes_, new_memo_bytes_));
  TextAttribute = saved;
}

void PassProgress::ClearFigure() {
  if (drawn_.empty()) return;
  // A line scrolled over the row since belongs to the lines, not to the figure.
  if (ScreenIsDrawn() && ScreenRowText(drawn_row_) == drawn_) {
    WriteAt(std::string(kScreenColumns, ' '), drawn_row_, 1, kOwnColours);
  }
  drawn_.clear();
  SetStandingFigure(0, {});
}

void PassProgress::ShowSaving(int64_t copied, int64_t total) {
  if (!drawn_at_all_ || !ScreenIsDrawn()) return;
  const uint64_t now = NowMs();
  if (!saving_started_ms_) {
    saving_started_ms_ = now;
    last_drawn_ms_.reset();
  }
  const uint64_t done = copied > 0 ? static_cast<uint64_t>(copied) : 0;
  const uint64_t whole = total > 0 ? static_cast<uint64_t>(total) : 0;
  if (!DrawnNow(done >= whole)) return;
  Draw(SavingRowText(done, whole, now - *saving_started_ms_));
}

bool PassProgress::DrawnNow(bool always) {
  const uint64_t now = NowMs();
  if (!always && last_drawn_ms_ && now - *last_drawn_ms_ < kProgressIntervalMs) return false;
  last_drawn_ms_ = now;
  return true;
}

void PassProgress::Draw(const std::string& text) {
  drawn_ = RowText(text);
  drawn_row_ = ProgressRow();
  WriteAt(drawn_, drawn_row_, 1, attribute_);
  SetStandingFigure(drawn_row_, drawn_);
}

void PassProgress::Redraw(bool always) {
  if (!drawn_at_all_ || !ScreenIsDrawn()) return;
  if (!DrawnNow(always)) return;
  Draw(WalkRowText(kept_ + removed_, total_, removed_, NowMs() - started_ms_));
}

}  // namespace memopack
