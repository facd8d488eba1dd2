/*
 * Makes up the content of a record: its fields in both tables and its memo with the lengths of
 * earlier versions. The three generators each build their own SampleRandom from the seed, the
 * record number and a stream, so a record's content does not depend on which records were
 * generated before it. Within a stream, adding or removing a draw changes the values drawn after
 * it. CallDay() gives a memo's first note and the memo table's start date the same day, and
 * VersionLength() relies on the note ends that GenerateLiveMemo() collects.
 */
#include "sample_content.h"

#include <string_view>

#include "sample_layout.h"
#include "sample_random.h"

namespace memopack::sample {

namespace {

// ---- Calendar (proleptic Gregorian, days counted from 1970-01-01) ----

std::int64_t DaysFromDate(int year, int month, int day) {
  // Years are counted from March, so the leap day falls at the end of the year and January and
  // February belong to the year before. For 1993-01-04 that gives year 1992, era 4, year_of_era
  // 392 and day_of_year 309; day_of_era is 143484 and the result 8404.
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t year_of_era = y - era * 400;
  // Maps March to 0 and February to 11; (153 * m + 2) / 5 is then the number of days before month
  // m, such as 31 for April and 306 for January.
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era of 400 years has 146097 days, and 719468 moves day zero from 0000-03-01 to 1970-01-01.
  return era * 146097 + day_of_era - 719468;
}

const std::int64_t kFirstCallDay = DaysFromDate(1993, 1, 4);
constexpr std::int64_t kCallSpanDays = 1800;

std::string TwoDigits(int value) {
  return std::string{static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

std::string ClockText(unsigned minutes_of_day) {
  return TwoDigits(static_cast<int>(minutes_of_day / 60)) + ":" +
         TwoDigits(static_cast<int>(minutes_of_day % 60));
}

// Appends `value` cut or blank-filled to exactly `width` bytes.
void AppendField(std::string& out, std::string_view value, std::size_t width) {
  if (value.size() > width) value = value.substr(0, width);
  out.append(value);
  out.append(width - value.size(), ' ');
}

std::string Digits(SampleRandom& rng, int count) {
  std::string digits;
  for (int i = 0; i < count; ++i) digits += static_cast<char>('0' + rng.Between(0, 9));
  return digits;
}

// ---- Word pools: fictional vendors, products and customers ----

constexpr const char* kVendors[] = {
    "Corvane Software", "Delta Point Systems", "Brightline Data", "Halvorsen Tech",
    "Quillon Labs",     "Marrow & Finch",      "Tessaract Inc.",  "Northgale Computing",
};
constexpr const char* kProducts[] = {
    "LedgerPro 3.0", "ShipTrak 2.1", "MedBill 4.2",   "InvoiceMate 1.1", "PayDesk 1.5",
    "StockWise 2.0", "RouteMap 5",   "TimeClock Plus", "FormFiler 2.3",  "CaseBook 1.0",
};
constexpr const char* kFirstNames[] = {
    "Ann",   "Bob",  "Carla", "Dennis", "Elena", "Frank", "Gail",  "Hector", "Irene", "Jack",
    "Karen", "Luis", "Maria", "Nolan",  "Olga",  "Peter", "Rosa",  "Steve",  "Tina",  "Walt",
};
constexpr const char* kLastNames[] = {
    "Abbott", "Barnes", "Castillo", "Dunn",   "Ellison", "Fischer", "Garza",   "Holm",
    "Ingram", "Jensen", "Kowalski", "Larkin", "Moreno",  "Nakamura", "Okafor", "Pruitt",
};
constexpr const char* kCustomers[] = {
    "Bluefield Dental Group",  "Marsh & Lowry Insurance", "Tri-County Feed Supply",
    "Oakridge Public Library", "Kessler Machine Works",   "Pine Hollow Realty",
    "Delmar Auto Parts",       "Westgate Travel",         "Summit Legal Services",
    "Riverside Family Clinic", "Lakeview School District", "Copperline Freight",
};
constexpr const char* kStreets[] = {
    "Oak St",     "Main St",      "Elm Ave",     "Industrial Pkwy", "Market St",
    "Lincoln Rd", "River Dr",     "Maple Ln",    "Commerce Blvd",   "Hillcrest Ct",
};
struct Place {
  const char* city;
  const char* state;
  const char* zip_prefix;
};
constexpr Place kPlaces[] = {
    {"Springfield", "IL", "627"}, {"Dayton", "OH", "454"},    {"Fresno", "CA", "937"},
    {"Albany", "NY", "122"},      {"Tulsa", "OK", "741"},     {"Spokane", "WA", "992"},
    {"Macon", "GA", "312"},       {"Lubbock", "TX", "794"},   {"Duluth", "MN", "558"},
    {"Reno", "NV", "895"},
};
constexpr const char* kHardware[] = {
    "286-12 1MB 20MB HD",  "386SX-16 2MB 40MB HD", "386DX-33 4MB 80MB HD",  "486DX-33 8MB 120MB",
    "486DX2-66 16MB 340MB", "486SX-25 4MB 170MB",  "Pentium-60 16MB 540MB", "486 laptop 8MB 200MB",
};
constexpr const char* kSoftware[] = {
    "DOS 5.0",          "DOS 6.22",        "DOS 6.2 / Windows 3.1", "Windows for Workgroups",
    "NetWare 3.12 client", "DOS 6.0 / LANtastic", "OS/2 2.1",     "DOS 3.3",
};
constexpr const char* kProblems[] = {
    "Printer stops after page 1", "Hangs at login prompt",  "Out of memory in reports",
    "Modem drops the line",       "Index file corrupted",   "Garbled screen after upgrade",
    "Backup skips directory",     "Totals do not match",    "Install fails on disk 3",
    "Slow since driver update",   "Cannot open saved files", "License count exceeded",
};
constexpr const char* kOrigins[] = {"PHONE", "PHONE", "PHONE", "FAX", "EMAIL", "BBS", "WALK-IN", "LETTER"};
constexpr const char* kTechnicians[] = {"JRH", "MKL", "TDW", "SAP", "BNC", "LQV"};
constexpr const char* kFirstOpeners[] = {
    "Caller reports that", "Customer says", "Message left overnight:", "Caller is upset because",
};
constexpr const char* kLaterOpeners[] = {
    "Follow-up call:", "Second call about this:", "Callback:", "Customer called again,",
};
constexpr const char* kSymptoms[] = {
    "the printer on LPT1 stops after the first page",
    "the workstation hangs at the login prompt",
    "the report module aborts with an out of memory message",
    "the modem drops the line after about two minutes",
    "the index of the customer file is reported as corrupted",
    "the screen goes blank as soon as the import starts",
    "characters on the screen are garbled since the upgrade",
    "the nightly backup job skips the shared data directory",
    "the invoice totals no longer match the ledger",
    "the mouse cursor freezes in the setup program",
    "everything runs very slowly since the new drivers went in",
    "files saved to drive F: cannot be opened again",
    "the install program stops on disk 3 with a read error",
    "the program says the license count is exceeded with only two users on",
};
constexpr const char* kActions[] = {
    "Asked the caller to reboot and try again",
    "Had the customer check the cable connections at both ends",
    "Walked the caller through the CONFIG.SYS settings",
    "Suggested raising FILES to 60 and BUFFERS to 30",
    "Sent a replacement disk set by overnight mail",
    "Verified the serial number against the registration list",
    "Escalated to second-level support",
    "Dialled in to the customer's system to look at the error log",
    "Recommended running the disk check utility before anything else",
    "Reinstalled the network shell together with the caller",
    "Had the caller rebuild the indexes from the utilities menu",
    "Removed the memory manager from AUTOEXEC.BAT as a test",
    "Compared the printer setup with a working machine in the office",
    "Faxed the technical note on shared directories",
};
constexpr const char* kOutcomes[] = {
    "Problem solved, caller satisfied.",
    "Caller will call back after testing.",
    "Waiting for the customer to send the error log.",
    "Could not reproduce the fault here.",
    "Fix confirmed by the customer.",
    "Left a message on the answering machine.",
    "Closed at the customer's request.",
    "Will check with development and call back tomorrow.",
};

// ---- Memo notes ----

constexpr std::size_t kLineWidth = 72;

// Appends `words` word by word to `text`, breaking lines with CR LF before kLineWidth.
void AppendWrapped(std::string& text, std::string_view words, std::size_t& column) {
  // column is carried from call to call, so the sentences of a note run on in one paragraph.
  while (!words.empty()) {
    const std::size_t space = words.find(' ');
    const std::string_view word = words.substr(0, space);
    words = space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
    // The 1 is the blank before the word: at column 67 a four-letter word ends at 72 and stays, at
    // column 68 it moves to the next line. A word wider than the line is never split.
    if (column > 0 && column + 1 + word.size() > kLineWidth) {
      text += "\r\n";
      column = 0;
    }
    if (column > 0) {
      text += ' ';
      ++column;
    }
    text.append(word);
    column += word.size();
  }
}

void AppendNote(SampleRandom& rng, std::int64_t day, unsigned minutes, std::string& text) {
  const bool first = text.empty();
  const CivilDate date = DateFromDays(day);
  text += TwoDigits(date.month) + "/" + TwoDigits(date.day) + "/" + TwoDigits(date.year % 100) +
          " " + ClockText(minutes) + " " + rng.Pick(kTechnicians) + "\r\n";
  std::size_t column = 0;
  const char* opener = first ? rng.Pick(kFirstOpeners) : rng.Pick(kLaterOpeners);
  AppendWrapped(text, std::string(opener) + " " + rng.Pick(kSymptoms) + ".", column);
  const std::uint64_t actions = rng.Between(1, 5);
  for (std::uint64_t i = 0; i < actions; ++i) {
    AppendWrapped(text, std::string(rng.Pick(kActions)) + ".", column);
  }
  AppendWrapped(text, rng.Pick(kOutcomes), column);
  text += "\r\n\r\n";
}

// The live text's length. Records at fixed places of every run of 37 get the sizes that matter
// most to a packer; the others are drawn, mostly short.
std::size_t TargetLength(std::uint32_t record, SampleRandom& rng) {
  // Record 42 leaves 5 and so gets 511 bytes, as do records 5 and 79. The fixed places guarantee
  // these sizes for any seed once there are at least 33 records.
  switch (record % 37) {
    case 5: return 511;    // text and one terminator fill one block
    case 13: return 1023;  // ... two blocks
    case 21: return rng.Between(4097, 8000);
    case 29: return rng.Between(8193, 12000);
    case 33: return 4095;  // the longest text that fits a 4096-byte transfer
    default: break;
  }
  // Of the 100 values, 70 give a short text and 1 gives a text above 8192 bytes. Lengths from 4001
  // to 4096 come only from the fixed case 33.
  const std::uint64_t draw = rng.Between(0, 99);
  if (draw < 70) return rng.Between(80, 500);
  if (draw < 90) return rng.Between(501, 2000);
  if (draw < 96) return rng.Between(2001, 4000);
  if (draw < 99) return rng.Between(4097, 8000);
  return rng.Between(8193, 12000);
}

}  // namespace

CivilDate DateFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  // Takes out the leap days before dividing by 365. Day 8404 has day_of_era 143484, and 143484 -
  // 98 + 3 - 0 = 143389 gives year 392 of the era.
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // mp counts months from March as 0. Day 309 gives 10, which is January, and the year goes up by
  // one because January and February close the shifted year: 1992 becomes 1993.
  const std::int64_t mp = (5 * day_of_year + 2) / 153;
  const int day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int year = static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
  return {year, month, day};
}

std::int64_t CallDay(std::uint32_t record, std::uint32_t record_count) {
  // Record numbers start at 1; 0 would wrap in record - 1, and a count of 0 would divide by zero.
  if (record_count == 0 || record == 0) return kFirstCallDay;
  // Spreads the calls evenly in record order: with 40 records, record 21 falls 20 * 1800 / 40 =
  // 900 days after the first. The product needs 64 bits, as 4999999 * 1800 is above the 32-bit
  // range.
  return kFirstCallDay + static_cast<std::int64_t>(record - 1) * kCallSpanDays / record_count;
}

std::string DateFieldText(std::int64_t days) {
  const CivilDate date = DateFromDays(days);
  return TwoDigits(date.year / 100) + TwoDigits(date.year % 100) + TwoDigits(date.month) +
         TwoDigits(date.day);
}

LiveMemo GenerateLiveMemo(std::uint64_t seed, std::uint32_t record, std::uint32_t record_count) {
  SampleRandom rng(seed, record, Stream::kMemoText);
  const std::size_t target = TargetLength(record, rng);
  LiveMemo memo;
  memo.text.reserve(target + 1024);
  std::int64_t day = CallDay(record, record_count);
  // Whole notes are added until the target is reached, so the last one may run past it. Each
  // starts zero to three days after the one before.
  while (memo.text.size() < target) {
    AppendNote(rng, day, static_cast<unsigned>(rng.Between(8 * 60, 17 * 60 + 45)), memo.text);
    memo.note_ends.push_back(memo.text.size());
    day += static_cast<std::int64_t>(rng.Between(0, 3));
  }
  if (memo.text.size() > target) {
    // Cut to the target, still ending with a whole CR LF.
    memo.text.resize(target - 2);
    // A cut between CR and LF would leave a lone CR before the new line end, so it becomes a
    // blank. For a target of 511, 509 bytes are kept and CR LF fills the rest.
    if (!memo.text.empty() && memo.text.back() == '\r') memo.text.back() = ' ';
    memo.text += "\r\n";
  }
  // Keeps only ends strictly inside the text. The end of the last note always goes, as it lies at
  // or past the target, so each remaining entry is a place where an earlier version can stop.
  while (!memo.note_ends.empty() && memo.note_ends.back() >= memo.text.size()) {
    memo.note_ends.pop_back();
  }
  return memo;
}

std::size_t VersionLength(const LiveMemo& live, std::uint32_t version, unsigned stale_versions) {
  const std::size_t length = live.text.size();
  // Versions count up from 0, and version stale_versions is the live text itself.
  if (version >= stale_versions || length == 0) return length;
  // Earlier versions grow in even steps, each cut back to the last whole note that fits. With 1200
  // bytes, two stale versions and notes ending at 350 and 700, version 0 wants 400 and gets 350,
  // and version 1 wants 800 and gets 700.
  const std::size_t wanted = length * (version + 1) / (stale_versions + 1);
  std::size_t cut = 0;
  for (std::size_t end : live.note_ends) {
    if (end <= wanted) cut = end;
  }
  // Without a note end early enough the cut falls inside the first note, at one byte or more, so
  // no earlier version of a non-empty memo is empty.
  if (cut == 0) cut = wanted == 0 ? 1 : wanted;
  return cut;
}

std::string MainFieldBytes(std::uint64_t seed, std::uint32_t record) {
  SampleRandom rng(seed, record, Stream::kMainFields);
  const Place& place = rng.Pick(kPlaces);
  const std::string vendor = rng.Pick(kVendors);
  std::string out;
  out.reserve(kMainRecordLength);
  // Fields are joined in the order of kMainFields with no separators, so a value is found only by
  // the widths before it; a call out of order would put values under the wrong fields.
  AppendField(out, vendor, kMainFields[0].length);
  AppendField(out, rng.Pick(kProducts), kMainFields[1].length);
  AppendField(out, std::string(rng.Pick(kFirstNames)) + " " + rng.Pick(kLastNames),
              kMainFields[2].length);
  AppendField(out, rng.Pick(kCustomers), kMainFields[3].length);
  AppendField(out, std::to_string(rng.Between(10, 9999)) + " " + rng.Pick(kStreets),
              kMainFields[4].length);
  AppendField(out, place.city, kMainFields[5].length);
  AppendField(out, place.state, kMainFields[6].length);
  AppendField(out, std::string(place.zip_prefix) + Digits(rng, 2), kMainFields[7].length);
  std::string phone = "(";
  phone += Digits(rng, 3);
  phone += ") 555-";
  phone += Digits(rng, 4);
  AppendField(out, phone, kMainFields[8].length);
  AppendField(out, rng.Pick(kHardware), kMainFields[9].length);
  AppendField(out, rng.Pick(kSoftware), kMainFields[10].length);
  AppendField(out, vendor.substr(0, 2) + "-" + Digits(rng, 8), kMainFields[11].length);
  AppendField(out, rng.Pick(kProblems), kMainFields[12].length);
  AppendField(out, rng.Chance(70) ? "T" : "F", kMainFields[13].length);
  return out;
}

std::string MemoFieldBytes(std::uint64_t seed, std::uint32_t record, std::uint32_t record_count) {
  SampleRandom rng(seed, record, Stream::kMemoFields);
  const std::int64_t day = CallDay(record, record_count);
  const unsigned start = static_cast<unsigned>(rng.Between(8 * 60, 17 * 60 + 59));
  const unsigned elapsed =
      static_cast<unsigned>(rng.Chance(90) ? rng.Between(2, 59) : rng.Between(60, 480));
  // May pass midnight: a start of 1079 (17:59) and 480 minutes give 1559, so the stop date moves
  // on by 1559 / 1440 = 1 day and the clock shows 1559 % 1440 = 119, that is 01:59.
  const unsigned stop = start + elapsed;
  std::string out;
  // The result stops before the memo field, so the block number is left for the caller to add.
  out.reserve(kMemoFieldOffset - 1);
  AppendField(out, rng.Pick(kOrigins), kMemoFields[0].length);
  AppendField(out, DateFieldText(day), kMemoFields[1].length);
  AppendField(out, ClockText(start), kMemoFields[2].length);
  AppendField(out, DateFieldText(day + stop / (24 * 60)), kMemoFields[3].length);
  AppendField(out, ClockText(stop % (24 * 60)), kMemoFields[4].length);
  AppendField(out, ClockText(elapsed), kMemoFields[5].length);
  return out;
}

}  // namespace memopack::sample
