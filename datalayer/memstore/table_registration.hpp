// table_registration.hpp - the making and registering of a TableData, shared
// by tables and custom views; internal to the memory store.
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

}  // namespace fw::memstore

#endif
