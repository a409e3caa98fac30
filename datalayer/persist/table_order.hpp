// table_order.hpp - the foreign-key order of a data object's tables and the
// walks along foreign keys that fetching by a row needs. Internal to the
// data layer.
#ifndef FW_DATALAYER_PERSIST_TABLE_ORDER_HPP
#define FW_DATALAYER_PERSIST_TABLE_ORDER_HPP

#include <string>
#include <vector>

namespace fw::persist {

// names ordered so that a table follows the tables it refers to; tables
// without such a reference keep their order (SortTableByFK).
std::vector<std::string> ReferencedTablesFirst(const std::vector<std::string> &names);

// Whether following the foreign keys that start at table's column leads
// to targetColumn of targetTable (or whether the two are the same).
bool LeadsTo(const char *table, const char *column, const char *targetTable,
             const char *targetColumn);

}  // namespace fw::persist

#endif
