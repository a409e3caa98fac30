// data_object_build.hpp - data objects built from query results. Internal
// to the data layer.
#ifndef FW_DATALAYER_PERSIST_DATA_OBJECT_BUILD_HPP
#define FW_DATALAYER_PERSIST_DATA_OBJECT_BUILD_HPP

#include <string>

#include "datalayer/memstore/result_set.h"
#include "datalayer/persist/data_object.h"
#include "datalayer/sql/select_query.h"

namespace fw::persist {

// The dialect in which the database of table writes its results: its
// connection's database type, or the one dialect of the dialect index
// when the data-source map is not in use. NULL when it has none.
const char *DialectOfTable(const char *table);

// Runs query on the connection of its first table; its result (the
// caller's), or NULL after an ERROR record. *dialect receives the dialect
// of the connection.
ResultSet *RunSelectQuery(SelectQuery *query, std::string *dialect);

// Reads result, the rows query selected in dialect, into new collections
// of dataObject, one per table of the query that has a definition and no
// collection in the object yet. false, after an ERROR record, when the
// result cannot be read into the tables (the object may then hold part of
// it).
bool ReadResult(DataObject *dataObject, const ResultSet &result, const SelectQuery &query,
                const char *dialect);

// Puts the object's table list in foreign-key order.
void SortTableList(DataObject *dataObject);

}  // namespace fw::persist

#endif
