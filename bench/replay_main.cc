// memopack-replay: reads a list of reads (bench/far_reads.h, "offset length" lines) from a file
// as direct random reads by 32 threads, each read widened to the alignment (bench/replay.h).
//
//   memopack-replay FILE LIST [--threads N] [--alignment A] [--buffered]
//
// Standard output gets one line: seconds, reads (preads issued), bytes (returned), planned (the
// reads of the list). Exit code 0, 1 when a read or the file fails, 2 for a usage error.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "far_reads.h"
#include "replay.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: memopack-replay FILE LIST [--threads N] [--alignment A] [--buffered]\n");
  return 2;
}

bool Number(const std::string& text, int64_t* value) {
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return failure == std::errc() && end == text.data() + text.size() && *value > 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace memopack::bench;
  if (argc < 3) return Usage();
  ReplayOptions options;
  for (int i = 3; i < argc; ++i) {
    const std::string option = argv[i];
    int64_t value = 0;
    if (option == "--buffered") {
      options.direct = false;
    } else if ((option == "--threads" || option == "--alignment") && i + 1 < argc &&
               Number(argv[i + 1], &value)) {
      if (option == "--threads") options.threads = static_cast<int>(value);
      else options.alignment = value;
      ++i;
    } else {
      return Usage();
    }
  }
  std::ifstream in(argv[2], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<MemoRead> reads;
  std::string error;
  if (!in || !ParseReads(text.str(), &reads, &error)) {
    std::fprintf(stderr, "memopack-replay: %s: %s\n", argv[2],
                 error.empty() ? "cannot read" : error.c_str());
    return 1;
  }
  ReplayResult result;
  if (!Replay(argv[1], reads, options, &result, &error)) {
    std::fprintf(stderr, "memopack-replay: %s\n", error.c_str());
    return 1;
  }
  std::printf("seconds=%.6f reads=%lld bytes=%lld planned=%zu\n", result.seconds,
              static_cast<long long>(result.reads), static_cast<long long>(result.bytes),
              reads.size());
  return 0;
}
