// query_columns.hpp - where the rows of each table stand in the result of a
// select query: the tables in the order the result holds them, and the
// result position of every column selected of each. Internal to the data
// layer.
#ifndef FW_DATALAYER_PERSIST_QUERY_COLUMNS_HPP
#define FW_DATALAYER_PERSIST_QUERY_COLUMNS_HPP

#include <cstdint>
#include <vector>

#include "datalayer/sql/select_query.h"

namespace fw::persist {

// One place a table takes in a query's from-clause.
struct TableAppearance {
    const char *table;  // as the query spells it
    const char *alias;  // or NULL
    bool optional;      // the right side of a left join: all its columns may be NULL
};

// The query's tables in the order a "select *" result holds their columns:
// the left table of its first join, the right table of every join, then
// its tables. A table may appear more than once.
std::vector<TableAppearance> AppearancesOf(const SelectQuery &query);

// The names of the tables of appearances, each once (the first spelling;
// compared ignoring case), in order.
std::vector<const char *> DistinctTables(const std::vector<TableAppearance> &appearances);

// A column of the result that holds a value of an appearance's table.
struct SelectedColumn {
    const char *name;
    int32_t position;  // in the result row
};

// For each appearance, the columns the query selects of it: for "select
// *" every column of the table's definition, one table after the other;
// otherwise the plain select columns (no aggregates) that belong to the
// appearance by their table alias, by their table name, or, in a query of
// one table, without either, in select order. false, after an ERROR
// record, for a "select *" over a table without definition (the positions
// of every later table would be unknown).
bool SelectedColumns(const SelectQuery &query, const std::vector<TableAppearance> &appearances,
                     std::vector<std::vector<SelectedColumn>> &selected);

// The number of columns the result of the query has, by the same rules.
int32_t ResultWidth(const std::vector<std::vector<SelectedColumn>> &selected,
                    const SelectQuery &query);

}  // namespace fw::persist

#endif
