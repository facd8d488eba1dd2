// The packing pass: the program's one job.
#ifndef MEMOPACK_APP_PACK_MEMOS_H_
#define MEMOPACK_APP_PACK_MEMOS_H_

namespace memopack {

enum class PackOutcome {
  kCommitted,  // the packed files are in place
  kNotPacked,  // the pack did not happen; the data files are as they were
};

// Opens the data files, walks the memo table, and swaps the memo files at the end.
PackOutcome PackMemos();

}  // namespace memopack

#endif  // MEMOPACK_APP_PACK_MEMOS_H_
