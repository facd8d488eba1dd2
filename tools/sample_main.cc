// memopack-sample: writes a sample call-logging database for the demo, the tests and the
// benchmarks. Exit code 0 on success, 1 when the files cannot be written, 2 for a usage error.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "sample_cli.h"
#include "sample_db.h"

// Parses the arguments into a SampleCommand, creates its directory, has GenerateSampleDatabase
// write the three files there, and prints sizes from the summary it fills. Each step runs only if
// the one before succeeded, and parser and generator report failures through the same error
// string.
int main(int argc, char** argv) {
  using namespace memopack::sample;
  const std::vector<std::string> args(argv + 1, argv + argc);
  SampleCommand command;
  std::string error;
  if (!ParseSampleArguments(args, command, error)) {
    std::fprintf(stderr, "memopack-sample: %s\n%s", error.c_str(), kSampleUsage);
    return 2;
  }
  // Tested before the directory is created, so asking for help leaves the disk untouched.
  if (command.help) {
    std::fputs(kSampleUsage, stdout);
    return 0;
  }
  // The generator needs an existing directory. With ec, failure comes back as a code instead of an
  // exception, and a directory already there is no error.
  std::error_code ec;
  std::filesystem::create_directories(command.directory, ec);
  if (ec) {
    std::fprintf(stderr, "memopack-sample: cannot create %s: %s\n", command.directory.c_str(),
                 ec.message().c_str());
    return 1;
  }
  SampleSummary summary;
  // Passing false leaves summary.placements empty: 1000 records with 2 stale versions would
  // otherwise add 3000 entries.
  if (!GenerateSampleDatabase(command.options, command.directory, summary, false, error)) {
    std::fprintf(stderr, "memopack-sample: %s\n", error.c_str());
    return 1;
  }
  if (!command.quiet) {
    // The casts match %llu on platforms where uint64_t is unsigned long.
    std::printf("%u records (%u marked deleted) in %s: %s %llu bytes, %s %llu bytes, %s %llu bytes\n",
                summary.records, summary.marked, command.directory.c_str(),
                MainTableName(command.options).c_str(),
                static_cast<unsigned long long>(summary.main_table_bytes),
                MemoTableName(command.options).c_str(),
                static_cast<unsigned long long>(summary.memo_table_bytes),
                MemoFileName(command.options).c_str(),
                static_cast<unsigned long long>(summary.memo_file_bytes));
  }
  return 0;
}
