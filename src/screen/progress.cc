#include "screen/progress.h"

#include <algorithm>
#include <array>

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
}

void PassProgress::Redraw(bool always) {
  if (!drawn_at_all_ || !ScreenIsDrawn()) return;
  const uint64_t now = NowMs();
  if (!always && last_drawn_ms_ && now - *last_drawn_ms_ < kProgressIntervalMs) return;
  last_drawn_ms_ = now;
  drawn_ = RowText(ProgressText(kept_ + removed_, total_, removed_));
  drawn_row_ = ProgressRow();
  WriteAt(drawn_, drawn_row_, 1, attribute_);
}

}  // namespace memopack
