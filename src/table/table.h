// The whole table-file library.
#ifndef MEMOPACK_TABLE_TABLE_H_
#define MEMOPACK_TABLE_TABLE_H_

#include "table/field_directory.h"
#include "table/records.h"
#include "table/removal.h"
#include "io/status.h"
#include "table/support.h"
#include "table/table_file.h"
#include "table/table_format.h"
#include "table/table_handle.h"
#include "table/table_lock.h"

#endif  // MEMOPACK_TABLE_TABLE_H_
