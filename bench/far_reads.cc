#include "far_reads.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <utility>

#include "cli/startup.h"
#include "platform/dos_names.h"
#include "platform/env.h"

namespace memopack::bench {

namespace {

// A file whose reads are recorded: the position is followed through Seek and every Read, and
// each Read is noted at the position it starts from, with the bytes asked for.
class RecordingFile : public platform::ForwardingFile {
 public:
  RecordingFile(std::unique_ptr<platform::File> base, std::vector<MemoRead>* reads)
      : ForwardingFile(std::move(base)), reads_(reads) {}

  platform::Error Seek(int64_t position) override {
    const platform::Error error = base().Seek(position);
    if (error == platform::kOk) position_ = position;
    return error;
  }
  platform::Error Read(void* buffer, size_t n, size_t* done) override {
    reads_->push_back({position_, static_cast<int64_t>(n)});
    const platform::Error error = base().Read(buffer, n, done);
    position_ += static_cast<int64_t>(*done);
    return error;
  }
  platform::Error Write(const void* buffer, size_t n, size_t* done) override {
    const platform::Error error = base().Write(buffer, n, done);
    position_ += static_cast<int64_t>(*done);
    return error;
  }

 private:
  std::vector<MemoRead>* reads_;
  int64_t position_ = 0;
};

// A file whose bytes written are added to a count.
class CountingFile : public platform::ForwardingFile {
 public:
  CountingFile(std::unique_ptr<platform::File> base, int64_t* written)
      : ForwardingFile(std::move(base)), written_(written) {}

  platform::Error Write(const void* buffer, size_t n, size_t* done) override {
    const platform::Error error = base().Write(buffer, n, done);
    *written_ += static_cast<int64_t>(*done);
    return error;
  }

 private:
  int64_t* written_;
};

std::string_view LastComponent(std::string_view name) {
  const size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

}  // namespace

std::unique_ptr<platform::File> ReadRecorder::WrapFile(std::string_view name,
                                                       std::unique_ptr<platform::File> file) {
  platform::FileInfo info;
  if (file->Describe(&info) == platform::kOk && info.identity == memo_file_) {
    ++memo_opens_;
    return std::make_unique<RecordingFile>(std::move(file), &reads_);
  }
  const std::string_view base_name = LastComponent(name);
  if (platform::SameNameIgnoringCase(base_name, "Q5PACK.NEW") ||
      platform::SameNameIgnoringCase(base_name, "Q5PACK.JNL")) {
    return std::make_unique<CountingFile>(std::move(file), &journal_bytes_);
  }
  return file;
}

std::vector<bool> SweepReads(const std::vector<MemoRead>& reads) {
  // The heaviest chain, by dynamic programming over the reads in order: best[j] is the most bytes
  // of a chain that ends with read j, found over the chains whose last read ends at or before
  // read j's offset. A Fenwick tree over the distinct end offsets keeps the best chain ending at
  // or before each of them.
  const size_t n = reads.size();
  std::vector<int64_t> ends(n);
  for (size_t i = 0; i < n; ++i) ends[i] = reads[i].offset + reads[i].length;
  std::vector<int64_t> keys = ends;
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  struct Best {
    int64_t bytes = 0;
    size_t read = SIZE_MAX;  // the chain's last read
  };
  std::vector<Best> tree(keys.size() + 1);
  auto query = [&](int64_t offset) {  // the best chain whose end is at most `offset`
    size_t k = static_cast<size_t>(std::upper_bound(keys.begin(), keys.end(), offset) -
                                   keys.begin());
    Best best;
    for (; k > 0; k -= k & (~k + 1)) {
      if (tree[k].bytes > best.bytes) best = tree[k];
    }
    return best;
  };
  auto update = [&](int64_t end, Best value) {
    size_t k = static_cast<size_t>(std::lower_bound(keys.begin(), keys.end(), end) -
                                   keys.begin()) + 1;
    for (; k < tree.size(); k += k & (~k + 1)) {
      if (value.bytes > tree[k].bytes) tree[k] = value;
    }
  };
  std::vector<size_t> before(n, SIZE_MAX);
  Best overall;
  for (size_t j = 0; j < n; ++j) {
    const Best prior = query(reads[j].offset);
    before[j] = prior.read;
    const Best chain{prior.bytes + reads[j].length, j};
    update(ends[j], chain);
    if (chain.bytes > overall.bytes) overall = chain;
  }
  std::vector<bool> sweep(n, false);
  for (size_t j = overall.read; j != SIZE_MAX; j = before[j]) sweep[j] = true;
  return sweep;
}

std::vector<MemoRead> FarReads(const std::vector<MemoRead>& reads) {
  const std::vector<bool> sweep = SweepReads(reads);
  std::vector<MemoRead> far;
  for (size_t i = 0; i < reads.size(); ++i) {
    if (!sweep[i]) far.push_back(reads[i]);
  }
  return far;
}

std::string FindMemoFile(const std::string& directory) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(directory, ec)) {
    const std::string name = entry.path().filename().string();
    if (platform::SameNameIgnoringCase(name, "Q5MEMO.DBT")) return entry.path().string();
  }
  return "";
}

bool RecordPack(const std::string& directory, PackRecording* recording, std::string* error) {
  *recording = PackRecording{};
  platform::FileSystem* files = platform::CurrentEnv().files;
  const std::string memo_file = FindMemoFile(directory);
  platform::FileInfo info;
  if (memo_file.empty() || files->Stat(memo_file, &info) != platform::kOk) {
    *error = "no memo file Q5MEMO.DBT in " + directory;
    return false;
  }
  recording->memo_file_bytes = info.size;
  ReadRecorder recorder(files, info.identity);
  {
    platform::ScopedEnv env(&recorder);
    std::string program = "memopack";
    std::string argument = directory;
    char* argv[] = {program.data(), argument.data(), nullptr};
    recording->exit_code = RunMain(2, argv);
  }
  recording->reads = recorder.reads();
  recording->far = FarReads(recording->reads);
  recording->journal_bytes = recorder.journal_bytes();
  if (recording->exit_code != 0) {
    *error = "the pack ended with exit code " + std::to_string(recording->exit_code);
    return false;
  }
  if (recorder.memo_opens() == 0) {
    *error = "the pack never opened the memo file " + memo_file;
    return false;
  }
  return true;
}

std::string FormatReads(const std::vector<MemoRead>& reads) {
  std::string text;
  text.reserve(reads.size() * 20);
  for (const MemoRead& read : reads) {
    text += std::to_string(read.offset);
    text += ' ';
    text += std::to_string(read.length);
    text += '\n';
  }
  return text;
}

bool ParseReads(std::string_view text, std::vector<MemoRead>* reads, std::string* error) {
  reads->clear();
  size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty()) continue;
    MemoRead read;
    const char* first = line.data();
    const char* last = line.data() + line.size();
    auto [after_offset, e1] = std::from_chars(first, last, read.offset);
    bool good = e1 == std::errc() && after_offset < last && *after_offset == ' ';
    if (good) {
      auto [after_length, e2] = std::from_chars(after_offset + 1, last, read.length);
      good = e2 == std::errc() && after_length == last;
    }
    if (!good || read.offset < 0 || read.length <= 0) {
      *error = "line " + std::to_string(line_number) + " is not \"offset length\": " +
               std::string(line);
      return false;
    }
    reads->push_back(read);
  }
  return true;
}

std::string FioIolog(const std::vector<MemoRead>& reads, const std::string& path) {
  std::string log = "fio version 2 iolog\n" + path + " add\n" + path + " open\n";
  for (const MemoRead& read : reads) {
    log += path + " read " + std::to_string(read.offset) + " " + std::to_string(read.length) +
           "\n";
  }
  log += path + " close\n";
  return log;
}

}  // namespace memopack::bench
