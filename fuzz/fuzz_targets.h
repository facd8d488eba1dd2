// The entry points of the four fuzz targets under the names they have in the
// memopack_fuzztargets library, where each target's LLVMFuzzerTestOneInput is renamed so that
// one program (the corpus replay test) can link all four. The libFuzzer executables compile
// each target with its usual name instead.
#ifndef MEMOPACK_FUZZ_FUZZ_TARGETS_H_
#define MEMOPACK_FUZZ_FUZZ_TARGETS_H_

#include <cstddef>
#include <cstdint>

extern "C" {
int MemopackFuzzTable(const uint8_t* data, size_t size);  // fuzz/table_fuzz.cc
int MemopackFuzzMemo(const uint8_t* data, size_t size);   // fuzz/memo_fuzz.cc
int MemopackFuzzPack(const uint8_t* data, size_t size);   // fuzz/pack_fuzz.cc
int MemopackFuzzJournal(const uint8_t* data, size_t size);  // fuzz/journal_fuzz.cc
}

#endif  // MEMOPACK_FUZZ_FUZZ_TARGETS_H_
