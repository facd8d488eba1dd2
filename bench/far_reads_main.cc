// memopack-far-reads: packs a scratch copy of a database in this process, recording the reads of
// its old memo file, and writes the far ones (bench/far_reads.h) for the bench's replay.
//
//   memopack-far-reads DIR LIST [--iolog FILE --iolog-path PATH] [--alignment A]
//
// DIR is packed (it must be a copy: the pack changes it). LIST receives the far reads, one
// "offset length" line each, as the pack issued them; FILE, when given, an fio iolog of the same
// reads widened to A bytes (default 4096) and read from PATH. Standard output gets one line of
// key=value pairs: reads (all reads of the memo file), far, far_bytes, far_ahead (the far reads
// that reach past the bytes the sweep has read when they are issued), journal_bytes, memo_bytes.
// The pack's own screen goes to standard error. Exit code 0, or 1 with a line on standard error.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "far_reads.h"
#include "replay.h"

namespace {

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

int Usage() {
  std::fprintf(stderr,
               "usage: memopack-far-reads DIR LIST [--iolog FILE --iolog-path PATH] "
               "[--alignment A]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace memopack::bench;
  if (argc < 3) return Usage();
  const std::string directory = argv[1];
  const std::string list = std::filesystem::absolute(argv[2]).string();
  std::string iolog, iolog_path;
  int64_t alignment = 4096;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const std::string value = argv[i + 1];
    if (option == "--iolog") {
      iolog = std::filesystem::absolute(value).string();
    } else if (option == "--iolog-path") {
      iolog_path = value;
    } else if (option == "--alignment") {
      const auto [end, failure] =
          std::from_chars(value.data(), value.data() + value.size(), alignment);
      if (failure != std::errc() || end != value.data() + value.size() || alignment <= 0 ||
          (alignment & (alignment - 1)) != 0) {
        return Usage();
      }
    } else {
      return Usage();
    }
  }
  if ((argc - 3) % 2 != 0 || iolog.empty() != iolog_path.empty()) return Usage();
  // The pack draws its screen on standard output; the summary line takes its place there.
  const int summary = dup(STDOUT_FILENO);
  if (summary < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    std::perror("memopack-far-reads: dup");
    return 1;
  }
  PackRecording recording;
  std::string error;
  if (!RecordPack(directory, &recording, &error)) {
    std::fprintf(stderr, "memopack-far-reads: %s\n", error.c_str());
    return 1;
  }
  if (!WriteText(list, FormatReads(recording.far)) ||
      (!iolog.empty() && !WriteText(iolog, FioIolog(Widen(recording.far, alignment), iolog_path)))) {
    std::fprintf(stderr, "memopack-far-reads: cannot write %s\n", list.c_str());
    return 1;
  }
  int64_t far_bytes = 0;
  for (const MemoRead& read : recording.far) far_bytes += read.length;
  // Far reads of bytes the sweep has not read yet, when they are issued: those behind it find
  // their pages in the cache when the memory holds them.
  const std::vector<bool> sweep = SweepReads(recording.reads);
  int64_t sweep_end = 0, ahead = 0;
  for (size_t i = 0; i < recording.reads.size(); ++i) {
    const MemoRead& read = recording.reads[i];
    if (sweep[i]) sweep_end = read.offset + read.length;
    else if (read.offset + read.length > sweep_end) ++ahead;
  }
  const std::string line =
      "reads=" + std::to_string(recording.reads.size()) + " far=" +
      std::to_string(recording.far.size()) + " far_bytes=" + std::to_string(far_bytes) +
      " journal_bytes=" + std::to_string(recording.journal_bytes) +
      " memo_bytes=" + std::to_string(recording.memo_file_bytes) + "\n";
  if (write(summary, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
  return 0;
}
