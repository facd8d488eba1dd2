#include "app/progress.h"

#include <algorithm>
#include <array>

#include "app/startup.h"
#include "console/console.h"
#include "platform/env.h"

namespace memopack {

namespace {

// The size in the largest binary unit it reaches, with one decimal cut off (not rounded):
// "11.7 MiB"; below one KiB in bytes.
std::string UnitSize(uint64_t bytes) {
  static constexpr std::array<const char*, 4> kUnits = {"KiB", "MiB", "GiB", "TiB"};
  uint64_t unit = 1;
  const char* name = nullptr;
  for (const char* candidate : kUnits) {
    if (bytes / 1024 < unit) break;
    unit *= 1024;
    name = candidate;
  }
  if (name == nullptr) return std::to_string(bytes) + " bytes";
  const uint64_t tenths = (bytes % unit) * 10 / unit;
  return std::to_string(bytes / unit) + "." + std::to_string(tenths) + " " + name;
}

std::string RecordsPart(uint64_t kept, uint64_t removed) {
  return " Records kept " + GroupedNumber(kept) + ", removed " + GroupedNumber(removed) + ".";
}

// The row as drawn: the text, cut to the screen's width and filled with blanks to it.
std::string RowText(std::string text) {
  // The full width lets a shorter text cover a longer one, and lets ClearFigure compare the whole
  // row.
  text.resize(kScreenColumns, ' ');
  return text;
}

uint64_t NowMs() { return platform::CurrentEnv().clock->NowMs(); }

// A null file, a failed call or a negative size all give nullopt, and TotalsText then drops the
// memo part.
std::optional<uint64_t> FileSize(MemoHandle& memo) {
  int64_t size = 0;
  if (memo.MemoFile == nullptr || memo.MemoFile->Size(&size) != platform::kOk || size < 0) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(size);
}

}  // namespace

std::string GroupedNumber(uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A blank goes in where the digits still to come are a multiple of three: "12345" gets it at i
    // = 2, with three left. The test on i keeps "123" from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ' ';
    grouped += digits[i];
  }
  return grouped;
}

std::string ProgressText(uint64_t seen, uint64_t total, uint64_t removed) {
  const std::string text = " Records " + GroupedNumber(seen) + " of " +
                           GroupedNumber(std::max(seen, total)) + " seen, " +
                           GroupedNumber(removed) + " removed ";
  return text.substr(0, kScreenColumns);
}

std::string TotalsText(uint64_t kept, uint64_t removed, std::optional<uint64_t> old_memo_bytes,
                       std::optional<uint64_t> new_memo_bytes) {
  const std::string records = RecordsPart(kept, removed);
  if (!old_memo_bytes || !new_memo_bytes) return (records + " ").substr(0, kScreenColumns);
  std::string text = records + " Memo file " + GroupedNumber(*old_memo_bytes) + " -> " +
                     GroupedNumber(*new_memo_bytes) + " bytes ";
  if (text.size() > static_cast<size_t>(kScreenColumns)) {
    text = records + " Memo file " + UnitSize(*old_memo_bytes) + " -> " +
           UnitSize(*new_memo_bytes) + " ";
  }
  return text.substr(0, kScreenColumns);
}

void PassProgress::Start(int32_t total) {
  total_ = total > 0 ? static_cast<uint64_t>(total) : 0;
  kept_ = removed_ = 0;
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

void PassProgress::ShowTotals() const {
  if (!finished_) return;
  const std::string totals = TotalsText(kept_, removed_, old_memo_bytes_, new_memo_bytes_);
  if (ScreenIsTerminal()) {
    WriteAt(RowText(totals), kProgressRow, 1, PassAttr);
  } else {
    ShowLine(totals);
  }
}

void PassProgress::Redraw(bool always) {
  if (!ScreenIsTerminal()) return;
  const uint64_t now = NowMs();
  if (!always && last_drawn_ms_ && now - *last_drawn_ms_ < kProgressIntervalMs) return;
  last_drawn_ms_ = now;
  WriteAt(RowText(ProgressText(kept_ + removed_, total_, removed_)), kProgressRow, 1, PassAttr);
}

}  // namespace memopack
