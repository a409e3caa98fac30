// table_registration.hpp - the making and registering of a TableData, shared
// by tables and custom views; internal to the data layer.
#ifndef FW_DATALAYER_MEMSTORE_TABLE_REGISTRATION_HPP
#define FW_DATALAYER_MEMSTORE_TABLE_REGISTRATION_HPP

#include <cstdint>

#include "datalayer/memstore/table_data.h"

namespace fw::memstore {

// Registers a new empty TableData named by a copy of name. False, with
// nothing made, when a table of that name is registered (ignoring case) or
// memory runs out; definition and view are only referred to, never freed.
bool RegisterNewTableData(const char *name, TableKind kind, TableDefn *definition,
                          CustomViewDefn *view, int32_t columnCount);

// Puts fresh, unregistered, in the registry in the place of old, which is
// taken out but not freed. False when memory runs out: then old stays
// registered and fresh stays the caller's, so a table is never lost on
// the way.
bool ReplaceRegisteredTable(TableData *old, TableData *fresh);

}  // namespace fw::memstore

#endif
