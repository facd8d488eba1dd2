// The CRC-32C used by the undo journal's on-disk format; its integers are coded by
// platform/coding.h.
#ifndef MEMOPACK_JOURNAL_UNDO_CODING_H_
#define MEMOPACK_JOURNAL_UNDO_CODING_H_

#include <cstddef>
#include <cstdint>

namespace memopack::undo {

// The CRC-32C (Castagnoli, reflected, as iSCSI and ext4 use it) of the bytes that `crc` already
// covers followed by data[0..n-1]. Crc32Extend(0, ...) starts a new checksum. It uses the
// processor's CRC32 instruction where there is one.
uint32_t Crc32Extend(uint32_t crc, const uint8_t* data, size_t n);

namespace detail {
// The table-driven form, and whether the instruction form is used (for the tests).
uint32_t Crc32Portable(uint32_t crc, const uint8_t* data, size_t n);
bool HasCrc32Instruction();
}  // namespace detail

}  // namespace memopack::undo

#endif  // MEMOPACK_JOURNAL_UNDO_CODING_H_
