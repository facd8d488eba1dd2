// The io room (src/io/): the transfers that both formats make, below the table and memo rooms: the
// positioned transfers (this file), a read window for a file read in rising order
// (io/read_window.h), a sequential writer that gathers appended bytes into large writes
// (io/sequential_writer.h), and the libraries' status word that every one of them and every table
// and memo operation leaves its code in (io/status.h). It includes only the platform room.
#ifndef MEMOPACK_IO_TRANSFER_H_
#define MEMOPACK_IO_TRANSFER_H_

#include <cstddef>
#include <cstdint>

#include "platform/error.h"
#include "platform/file.h"

namespace memopack::io {

// The one seek-then-transfer of the program: positions the file at `offset`, then reads n bytes.
// 0 when all n arrived; kShortRead when the end of the file came first; Seek's or Read's number
// when either was refused. *done (when given) receives the bytes read: 0 when the positioning
// failed.
[[nodiscard]] platform::Error ReadAt(platform::File& file, int64_t offset, void* buffer, size_t n,
                                     size_t* done = nullptr);

// Positions the file at `offset`, then writes n bytes: 0 when all n were stored, kShortWrite when
// fewer were, Seek's or Write's number when either was refused.
[[nodiscard]] platform::Error WriteAt(platform::File& file, int64_t offset, const void* buffer,
                                      size_t n);

}  // namespace memopack::io

#endif  // MEMOPACK_IO_TRANSFER_H_
