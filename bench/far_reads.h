// The reads a pack makes of the old memo file, and which of them lie away from its sweep.
//
// The bench's floor of a pack adds to the io limit the cost of the reads that a pass in record
// order over memos out of file order cannot make sequentially. They are taken from the pack
// itself: the whole program (RunMain) runs in this process on a scratch copy of the database,
// over a file system that records every read of the old memo file as it is issued (offset and
// length), before any cache or widening. The pack's window over the memo file only ever moves
// forward and reads contiguous pieces, except where it jumps over bytes no record names; every
// other read (a memo far from the window read exactly, the further pieces of a long one, the
// header and the fingerprint of the file) is a far read. The recording is not timed.
#ifndef MEMOPACK_BENCH_FAR_READS_H_
#define MEMOPACK_BENCH_FAR_READS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_info.h"
#include "platform/forwarding_file_system.h"

namespace memopack::bench {

// One read as the program issued it: `length` bytes asked for at `offset`.
struct MemoRead {
  int64_t offset = 0;
  int64_t length = 0;
  friend bool operator==(const MemoRead&, const MemoRead&) = default;
};

// Over another file system: every read of a file whose identity is `memo_file` (however it was
// opened, and under whatever name) is appended to reads(), in the order issued; the bytes written
// to the journal (Q5PACK.NEW and Q5PACK.JNL, in any case) are counted. Everything else passes
// through unchanged. Not for use from several threads.
class ReadRecorder : public platform::ForwardingFileSystem {
 public:
  ReadRecorder(platform::FileSystem* base, platform::FileIdentity memo_file)
      : ForwardingFileSystem(base), memo_file_(memo_file) {}

  const std::vector<MemoRead>& reads() const { return reads_; }
  int64_t journal_bytes() const { return journal_bytes_; }
  // How many times the memo file was opened.
  int memo_opens() const { return memo_opens_; }

 protected:
  std::unique_ptr<platform::File> WrapFile(std::string_view name,
                                           std::unique_ptr<platform::File> file) override;

 private:
  platform::FileIdentity memo_file_;
  std::vector<MemoRead> reads_;
  int64_t journal_bytes_ = 0;
  int memo_opens_ = 0;
};

// Entry i is true when reads[i] belongs to the sweep: the heaviest (in bytes) sequence of reads,
// in the order issued, each starting at or after the end of the one before. The window's reads
// form it (contiguous, or a jump forward); a read away from it, behind it or ahead of where it
// goes on, is not in it.
std::vector<bool> SweepReads(const std::vector<MemoRead>& reads);

// The reads that are not the sweep's, in the order issued.
std::vector<MemoRead> FarReads(const std::vector<MemoRead>& reads);

// What one recorded pack gives.
struct PackRecording {
  int exit_code = -1;
  std::vector<MemoRead> reads;  // every read of the old memo file
  std::vector<MemoRead> far;    // FarReads(reads)
  int64_t journal_bytes = 0;
  int64_t memo_file_bytes = 0;  // the old memo file's size before the pack
};

// Packs the database in `directory` (memopack DIR, in this process, through a ReadRecorder over
// the file system in use). The process's current directory is then `directory`. False, with a
// message, when the memo file cannot be found or the pack does not end with exit code 0.
bool RecordPack(const std::string& directory, PackRecording* recording, std::string* error);

// The memo file's name in `directory`, found as the program finds it (case ignored); empty when
// there is none.
std::string FindMemoFile(const std::string& directory);

// The text form of a list of reads: one "offset length" line each.
std::string FormatReads(const std::vector<MemoRead>& reads);
bool ParseReads(std::string_view text, std::vector<MemoRead>* reads, std::string* error);

// An fio iolog (version 2) that reads `reads` from `path`, in order.
std::string FioIolog(const std::vector<MemoRead>& reads, const std::string& path);

}  // namespace memopack::bench

#endif  // MEMOPACK_BENCH_FAR_READS_H_
