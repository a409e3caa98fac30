// stored_query_parts.hpp - the parts of a stored query read into a
// SelectQuery, each on connections taken once for the whole query.
// Internal to the data layer; stored_query.h says what each part means.
#ifndef FW_DATALAYER_SQL_STORED_QUERY_PARTS_HPP
#define FW_DATALAYER_SQL_STORED_QUERY_PARTS_HPP

#include <cstdint>
#include <string>

#include "datalayer/memstore/mem_pool.h"
#include "datalayer/sql/select_query.h"
#include "datalayer/sql/stored_query_reader.hpp"

namespace fw::sql {

// Each false after an ERROR record when its part cannot be rebuilt.
bool ReadStoredColumns(DefinitionConnections &connections, int32_t queryId, SelectQuery *query,
                       MemPool *pool);
bool ReadStoredTables(DefinitionConnections &connections, int32_t queryId, SelectQuery *query,
                      MemPool *pool);
bool ReadStoredJoins(DefinitionConnections &connections, int32_t queryId, SelectQuery *query,
                     MemPool *pool);
bool ReadStoredGroupBy(DefinitionConnections &connections, int32_t queryId, SelectQuery *query,
                       MemPool *pool);
bool ReadStoredSort(DefinitionConnections &connections, int32_t queryId, SelectQuery *query,
                    MemPool *pool);
bool ReadStoredCriteria(DefinitionConnections &connections, int32_t queryId, SelectQuery *query,
                        MemPool *pool);

// The six parts in order, into query (of its own pool).
bool ReadStoredQuery(DefinitionConnections &connections, int32_t queryId, SelectQuery *query);

// The criteria tree below nodeId, or a comparison alone; NULL after an
// ERROR record (or the DEBUG record "\nInvalid ID\n" for a missing
// comparison row).
CriteriaCondition *ReadStoredTree(DefinitionConnections &connections, int32_t nodeId,
                                  MemPool *pool);
CriteriaCondition *ReadStoredComparison(DefinitionConnections &connections, int32_t relationalId,
                                        MemPool *pool);

// The root node of the stored query's criteria: false after an ERROR
// record when it cannot be read; *found 0 when the query has none.
bool ReadCriteriaRoot(DefinitionConnections &connections, int32_t queryId, int32_t *rootId,
                      bool *found);

// The plain text of the criteria tree below nodeId; false after an ERROR
// record when the tree cannot be read.
bool StoredCriteriaText(DefinitionConnections &connections, int32_t nodeId, std::string &text);

}  // namespace fw::sql

#endif
