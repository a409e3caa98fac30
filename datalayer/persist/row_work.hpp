// row_work.hpp - what saving does with a row, by its flags. Internal to the
// data layer.
#ifndef FW_DATALAYER_PERSIST_ROW_WORK_HPP
#define FW_DATALAYER_PERSIST_ROW_WORK_HPP

#include <cstdint>

#include "datalayer/memstore/row_object.h"
#include "datalayer/memstore/table_data.h"

namespace fw::persist {

enum class RowWork : uint8_t { kNone, kInsert, kUpdate, kDelete };

// Exactly ROW_FROM_DB and ROW_MODIFIED: an update; ROW_FROM_DB and
// ROW_DELETED: a delete; exactly ROW_NEW, or with ROW_MODIFIED: an insert;
// anything else (a row made and deleted in memory) needs nothing.
inline RowWork WorkFor(uint8_t flags) {
    if (flags == (ROW_FROM_DB | ROW_MODIFIED)) {
        return RowWork::kUpdate;
    }
    if ((flags & ROW_FROM_DB) != 0 && (flags & ROW_DELETED) != 0) {
        return RowWork::kDelete;
    }
    if (flags == ROW_NEW || flags == (ROW_NEW | ROW_MODIFIED)) {
        return RowWork::kInsert;
    }
    return RowWork::kNone;
}

inline uint8_t FlagsOf(const RowObject *row) {
    return __atomic_load_n(&row->flags, __ATOMIC_ACQUIRE);
}

// The rows of table a save would write.
inline int32_t CountPendingChanges(const TableData *table) {
    int32_t pending = 0;
    for (const RowObject *row = table->firstRow; row != nullptr; row = row->next) {
        pending += WorkFor(FlagsOf(row)) != RowWork::kNone ? 1 : 0;
    }
    return pending;
}

}  // namespace fw::persist

#endif
