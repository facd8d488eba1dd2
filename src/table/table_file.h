// Opening and closing tables, and writing the header copy back.
//
// A handle is reachable to the caller only while open (State 505): a failed open releases it
// again. Between open and close `Header` is the only copy of the header that the library updates;
// it reaches the file through WriteTableHeader (at once) or CloseTable (when HeaderDirty is set).
// Every operation here leaves its code in LastStatus.
#ifndef MEMOPACK_TABLE_TABLE_FILE_H_
#define MEMOPACK_TABLE_TABLE_FILE_H_

#include <cstdint>
#include <memory>
#include <string_view>

#include "io/status.h"
#include "table/table_handle.h"

namespace memopack {

// Opens the table with OpenMode 0, 1 or 2. On success `handle` holds a handle in State 505,
// CurrentRecord 0, HeaderDirty 0, LockFlags 0, ShareMode 1, 32 or 64, and the field directory
// built. For OpenMode 1 and 2 the file is first marked shareable (the outcome ignored) and the 32
// header bytes are read under the header lock, which waits while another open holds bytes 4..7;
// the lock results are ignored. Refusals: 514 when the handle cannot be had (`handle` untouched);
// the platform's code when the open or header read fails (100 for a file under 32 bytes); 501 when
// the version byte AND 0x7F is not 3; and BuildFieldDirectory's refusals (548, 549, 514, read
// codes). On every failure but the first one the file is closed and `handle` is null.
StatusCode OpenTable(std::string_view file_name, int16_t open_mode,
                     std::unique_ptr<TableHandle>& handle);

// Positions the file at 0, writes the header back when HeaderDirty is set, closes the file and
// releases the handle (null afterwards), answering the close's code. A failure of the positioning
// or of the header write leaves the handle open and unchanged. 506 for a null or closed handle.
StatusCode CloseTable(std::unique_ptr<TableHandle>& handle);

// Writes the 32 header bytes at position 0 now; HeaderDirty stays as it was. 101 for a short
// write; 506 for a null or closed handle.
StatusCode WriteTableHeader(std::unique_ptr<TableHandle>& handle);
StatusCode WriteTableHeader(TableHandle& handle);

}  // namespace memopack

#endif  // MEMOPACK_TABLE_TABLE_FILE_H_
