// Opening and closing tables, and writing the header copy back.
#ifndef MEMOPACK_TABLE_TABLE_FILE_H_
#define MEMOPACK_TABLE_TABLE_FILE_H_

#include <cstdint>
#include <memory>
#include <string_view>

#include "table/status.h"
#include "table/table_handle.h"

namespace memopack {

// Opens the table with OpenMode 0, 1 or 2. On success `handle` holds a handle in State 505; on
// every failure but the first memory check it is null afterwards (that one leaves it untouched).
StatusCode OpenTable(std::string_view file_name, int16_t open_mode,
                     std::unique_ptr<TableHandle>& handle);

// Writes the header back when HeaderDirty is set, closes the file, releases the handle.
StatusCode CloseTable(std::unique_ptr<TableHandle>& handle);

// Writes the 32 header bytes now; HeaderDirty stays as it was.
StatusCode WriteTableHeader(std::unique_ptr<TableHandle>& handle);

}  // namespace memopack

#endif  // MEMOPACK_TABLE_TABLE_FILE_H_
