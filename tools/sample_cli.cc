#include "sample_cli.h"

#include <charconv>
#include <cstdint>

namespace memopack::sample {

const char kSampleUsage[] =
    "usage: memopack-sample [options] DIRECTORY\n"
    "Writes a sample call-logging database (Q5MAIN.DBF, Q5MEMO.DBF, Q5MEMO.DBT) into DIRECTORY.\n"
    "  --records N          records in each table (default 40, at most 5000000)\n"
    "  --seed S             seed; the same options give the same bytes (default 1)\n"
    "  --marked-percent P   share of records marked deleted, 0 to 100 (default 20)\n"
    "  --clustered          the marked records are the first ones\n"
    "  --reopened P         share of calls reopened later, 0 to 100 (default 0): their live memo\n"
    "                       lies anywhere later in the memo file, out of record order\n"
"  --shuffle M          live memos of the calls not reopened up to about M MiB later than in\n"
    "                       record order, 0 to 64 (default 0): out of order within that distance\n"
    "  --stale K            earlier versions of each memo left in the memo file, 0 to 20 (default 2)\n"
    "  --terminator T       double (0x1A 0x1A, as dBASE III writes; default), single (0x1A)\n"
    "                       or mixed\n"
    "  --gap G              bytes after a memo's terminator: zeros (default) or leftover\n"
    "  --lowercase-names    file names in lower case\n"
    "  --lowercase-fields   field names in lower case\n"
    "  --main-version HEX   version byte of Q5MAIN.DBF (default 03)\n"
    "  --memo-version HEX   version byte of Q5MEMO.DBF (default 83)\n"
    "  --quiet              no summary line\n";

namespace {

bool ParseNumber(const std::string& text, int base, std::uint64_t max, std::uint64_t& value) {
  // from_chars skips no blanks and takes no plus sign, minus sign or 0x prefix here, and the test
  // on stop rejects anything left over, as in "12x". A number too large for 64 bits comes back as
  // a failure. value may already be changed when the result is false, as with a number above max.
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, value, base);
  return !text.empty() && failure == std::errc() && stop == end && value <= max;
}

}  // namespace

bool ParseSampleArguments(const std::vector<std::string>& args, SampleCommand& command,
                          std::string& error) {
  command = SampleCommand{};
  SampleOptions& options = command.options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    auto number = [&](int base, std::uint64_t max, std::uint64_t& out) {
      std::string text;
      if (!value(text)) return false;
      if (!ParseNumber(text, base, max, out)) {
        error = "bad value for " + arg + ": " + text;
        return false;
      }
      return true;
    };
    std::uint64_t n = 0;
    std::string word;
    if (arg == "--help" || arg == "-h") {
      command.help = true;
      return true;
    } else if (arg == "--records") {
      if (!number(10, kMaxRecords, n)) return false;
      options.records = static_cast<std::uint32_t>(n);
    } else if (arg == "--seed") {
      if (!number(10, UINT64_MAX, n)) return false;
      options.seed = n;
    } else if (arg == "--marked-percent") {
      if (!number(10, 100, n)) return false;
      options.marked_percent = static_cast<unsigned>(n);
    } else if (arg == "--reopened") {
      if (!number(10, 100, n)) return false;
      options.reopened_percent = static_cast<unsigned>(n);
    } else if (arg == "--shuffle") {
      if (!number(10, kMaxShuffleMib, n)) return false;
      options.shuffle_mib = static_cast<unsigned>(n);
    } else if (arg == "--stale") {
      if (!number(10, kMaxStaleVersions, n)) return false;
      options.stale_versions = static_cast<unsigned>(n);
    } else if (arg == "--main-version" || arg == "--memo-version") {
      if (!number(16, 0xFF, n)) return false;
      (arg == "--main-version" ? options.main_version : options.memo_version) =
          static_cast<std::uint8_t>(n);
    } else if (arg == "--clustered") {
      options.clustered = true;
    } else if (arg == "--lowercase-names") {
      options.lowercase_file_names = true;
    } else if (arg == "--lowercase-fields") {
      options.lowercase_field_names = true;
    } else if (arg == "--quiet") {
      command.quiet = true;
    } else if (arg == "--terminator") {
      if (!value(word)) return false;
      if (word == "single") options.terminator = Terminator::kSingle;
      else if (word == "double") options.terminator = Terminator::kDouble;
      else if (word == "mixed") options.terminator = Terminator::kMixed;
      else {
        error = "bad value for --terminator: " + word;
        return false;
      }
    } else if (arg == "--gap") {
      if (!value(word)) return false;
      if (word == "zeros") options.gap_fill = GapFill::kZeros;
      else if (word == "leftover") options.gap_fill = GapFill::kLeftover;
      else {
        error = "bad value for --gap: " + word;
        return false;
      }
    } else if (!arg.empty() && arg[0] == '-') {
      error = "unknown option " + arg;
      return false;
    } else if (!command.directory.empty()) {
      error = "more than one directory: " + arg;
      return false;
    } else {
      command.directory = arg;
    }
  }
  if (command.directory.empty()) {
    error = "no directory given";
    return false;
  }
  return true;
}

}  // namespace memopack::sample
