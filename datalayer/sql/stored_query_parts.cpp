// The select columns, tables, joins, group-by and sort columns of a stored
// query.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "agent/log.h"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/sql/stored_query_parts.hpp"

namespace fw::sql {

namespace {

// A part of a stored query: the link statement that lists its items for a
// query, and the detail statement of one item.
struct Part {
    const char *name;  // for messages
    const char *linkTable;
    // Takes one %d, the query identifier, and selects only the item identifier column, ordered by
    // it, so that LinkIdentifiers returns the items in identifier order.
    const char *linkStatement;
    const char *absentRecord;  // DEBUG record of a query without the part
    const char *detailTable;
    // Takes one %d, the identifier of a single item; it is run once per item, so a query with five
    // columns costs one link statement and five detail statements.
    const char *detailStatement;
};

// The five parts differ only in their table names, their identifier column and their messages, so
// ForEachItem serves them all; the criteria are not a Part because they form a tree rather than a
// list.
constexpr Part kColumns = {"column",
                           "QueryvsColumns",
                           "SELECT COLUMN_ID FROM QueryvsColumns WHERE QUERY_ID = %d ORDER BY "
                           "COLUMN_ID",
                           "\nNo Columns to be selected.\n",
                           "ColumnDetails",
                           "SELECT * FROM ColumnDetails WHERE COLUMN_ID = %d"};
constexpr Part kTables = {
    "table",
    "QueryvsTables",
    "SELECT TABLE_ID FROM QueryvsTables WHERE QUERY_ID = %d ORDER BY TABLE_ID",
    "\nNo Tables to be selected\n",
    "TableDetails",
    "SELECT * FROM TableDetails WHERE TABLE_ID = %d"};
constexpr Part kJoins = {"join",
                         "QueryvsJoins",
                         "SELECT JOIN_ID FROM QueryvsJoins WHERE QUERY_ID = %d ORDER BY JOIN_ID",
                         "\nNo Join details\n",
                         "JoinDetails",
                         "SELECT * FROM JoinDetails WHERE JOIN_ID = %d"};
constexpr Part kGroupBy = {"group-by column",
                           "QueryvsGB",
                           "SELECT GB_ID FROM QueryvsGB WHERE QUERY_ID = %d ORDER BY GB_ID",
                           "\nNo GroupBy details\n",
                           "GroupByDetails",
                           "SELECT * FROM GroupByDetails WHERE GB_ID = %d"};
constexpr Part kSort = {"sort column",
                        "QueryvsSort",
                        "SELECT SORT_ID FROM QueryvsSort WHERE QUERY_ID = %d ORDER BY SORT_ID",
                        "\nNo Sort details\n",
                        "SortDetails",
                        "SELECT * FROM SortDetails WHERE SORT_ID = %d"};

// Calls build(id, row) for each item the query has of part, in the order
// of the item identifiers, with the item's detail row as the current row
// of row (none when the item has no detail row). false after an ERROR
// record when a statement fails or build refuses an item; *found tells
// whether the query has the part at all.
template <class Build>
bool ForEachItem(DefinitionConnections &connections, const Part &part, int32_t queryId, bool *found,
                 Build &&build) {
    std::vector<int32_t> ids;
    // LinkIdentifiers fills ids from the link statement; when that fails, nothing has been added
    // to the query yet.
    if (!LinkIdentifiers(connections, part.linkTable, part.linkStatement, queryId, ids)) {
        return false;
    }
    *found = !ids.empty();
    // A query without the part leaves found false and still returns true, so a missing part is
    // never an error.
    if (!*found) {
        LogDebug("%s", part.absentRecord);
    }
    for (int32_t id : ids) {
        ResultSetPtr row = QueryDefinition(connections, part.detailTable, part.detailStatement, id);
        if (row == nullptr) {
            return false;
        }
        // A missing detail row is not refused here: build then reads every field as absent and
        // decides for itself. For example, ReadStoredTables refuses the item because TABLENAME is
        // absent, while ReadStoredColumns builds a column with no name.
        GotoNextResultSetRow(row.get());
        if (!build(id, *row)) {
            // Names the part, the item and the query, e.g. "The table 7 of stored query 3 cannot
            // be rebuilt". The loop stops at the first refused item, and the items already added
            // stay in the query.
            LogError("The %s %d of stored query %d cannot be rebuilt\n", part.name, id, queryId);
            return false;
        }
    }
    return true;
}

// The index of text among names, compared exactly; 0 when absent or not
// found.
uint8_t IndexOfName(const char *const *names, int count, const char *text) {
    // A NULL text skips the loop. Because a match on names[0] also returns 0, the caller cannot
    // tell the first name from no match.
    for (int i = 0; text != nullptr && i < count; ++i) {
        if (strcmp(names[i], text) == 0) {
            return static_cast<uint8_t>(i);
        }
    }
    return 0;
}

// The alias under which query lists table (letter case ignored), or NULL.
const char *AliasOfTable(const SelectQuery &query, const char *table) {
    if (table == nullptr) {
        return nullptr;
    }
    // Listed tables are searched before join sides, and the first match wins. Its alias may itself
    // be NULL, and then no alias is used even if a later entry has one.
    for (const VectorNode *node = query.tables->head; node != nullptr; node = node->next) {
        const auto *listed = static_cast<const SelectTable *>(node->element);
        if (listed->tableName != nullptr && strcasecmp(listed->tableName, table) == 0) {
            return listed->alias;
        }
    }
    // Within each join the left (base) side is tried before the right (reference) side.
    for (const VectorNode *node = query.joins->head; node != nullptr; node = node->next) {
        const auto *join = static_cast<const SelectJoin *>(node->element);
        if (join->leftTable != nullptr && strcasecmp(join->leftTable, table) == 0) {
            return join->leftAlias;
        }
        if (join->rightTable != nullptr && strcasecmp(join->rightTable, table) == 0) {
            return join->rightAlias;
        }
    }
    return nullptr;
}

// Appends the column of a group-by or sort row to list. A table the query
// aliases can only be named by its alias.
bool AddListedColumn(const SelectQuery &query, const ResultSet &row, Vector *list, MemPool *pool) {
    Field table = TextField(row, "TABLENAME");
    Field column = TextField(row, "COLUMNNAME");
    // Group-by and sort columns carry no type and no function. The alias lookup only finds tables
    // and joins that were added before this call.
    SelectColumn *listed = CreateListColumn(table.c_str(), AliasOfTable(query, table.c_str()),
                                            column.c_str(), nullptr, 0, 0, 0, pool);
    // The list is checked after the column is created. When CreateColumnList failed in the caller,
    // every item is refused with the same message.
    return list != nullptr && listed != nullptr && AddColumnToList(pool, listed, list) == 1;
}

}  // namespace

bool ReadStoredColumns(DefinitionConnections &connections, int32_t queryId, SelectQuery *query,
                       MemPool *pool) {
    bool found = false;
    return ForEachItem(connections, kColumns, queryId, &found, [&](int32_t, const ResultSet &row) {
        Field name = TextField(row, "COLUMNNAME");
        Field alias = TextField(row, "COLUMNALIAS");
        Field table = TextField(row, "TABLENAME");
        Field tableAlias = TextField(row, "TABLEALIAS");
        Field function = TextField(row, "FUNCTIONNAME");
        // The dictionary is consulted only when both TABLENAME and COLUMNNAME are present;
        // otherwise the column is typed KEL_SQL_CHAR.
        const ColumnDefn *definition = table.present && name.present
                                           ? GetColumnDefnEntry(table.c_str(), name.c_str())
                                           : nullptr;
        uint8_t type = definition != nullptr ? definition->dataType : KEL_SQL_CHAR;
        // FUNCTIONNAME is matched exactly against the aggregate names. An absent or unknown
        // function gives index 0, the same index as the first name.
        SelectColumn *column = CreateSelectColumn(
            table.c_str(), tableAlias.c_str(), name.c_str(), alias.c_str(), 0, type,
            IndexOfName(gv_aggregateFunctionNames, SQL_FUNCTION_NAME_COUNT, function.c_str()),
            pool);
        return column != nullptr && AddColumnToSelectQuery(query, column) == 1;
    });
}

bool ReadStoredTables(DefinitionConnections &connections, int32_t queryId, SelectQuery *query,
                      MemPool *pool) {
    bool found = false;
    return ForEachItem(connections, kTables, queryId, &found, [&](int32_t, const ResultSet &row) {
        Field name = TextField(row, "TABLENAME");
        Field alias = TextField(row, "TABLEALIAS");
        if (alias.present) {
            // The alias goes to standard output, not to the log.
            printf("\nTable Alias = %s", alias.c_str());
        }
        // A table row needs TABLENAME; a missing or NULL name refuses the item and with it the
        // whole query.
        SelectTable *table =
            name.present ? CreateSelectTable(name.c_str(), alias.c_str(), pool) : nullptr;
        return table != nullptr && AddTableToSelectQuery(query, table) == 1;
    });
}

bool ReadStoredJoins(DefinitionConnections &connections, int32_t queryId, SelectQuery *query,
                     MemPool *pool) {
    bool found = false;
    return ForEachItem(connections, kJoins, queryId, &found, [&](int32_t, const ResultSet &row) {
        Field baseTable = TextField(row, "BASETABLENAME");
        Field baseAlias = TextField(row, "BASETABLEALIAS");
        Field refTable = TextField(row, "REFTABLENAME");
        Field refAlias = TextField(row, "REFTABLEALIAS");
        // The ON clause names each side as the FROM clause does: by its
        // alias when it has one.
        Vector *left = CreateColumnList(pool);
        Vector *right = CreateColumnList(pool);
        SelectColumn *leftColumn =
            CreateListColumn(baseTable.c_str(), baseAlias.c_str(),
                             TextField(row, "BASETABLECOLUMN").c_str(), nullptr, 0, 0, 0, pool);
        SelectColumn *rightColumn =
            CreateListColumn(refTable.c_str(), refAlias.c_str(),
                             TextField(row, "REFTABLECOLUMN").c_str(), nullptr, 0, 0, 0, pool);
        if (left == nullptr || right == nullptr || leftColumn == nullptr ||
            rightColumn == nullptr || AddColumnToList(pool, leftColumn, left) != 1 ||
            AddColumnToList(pool, rightColumn, right) != 1) {
            return false;
        }
        // Only the first two join type names are considered, so an absent, NULL or unmatched
        // JOINTYPE gives type 0.
        uint8_t type = IndexOfName(gv_joinTypeNames, 2, TextField(row, "JOINTYPE").c_str());
        SelectJoin *join = CreateSelectJoin(baseTable.c_str(), baseAlias.c_str(), refTable.c_str(),
                                            refAlias.c_str(), type, left, right, pool);
        return join != nullptr && AddJoinToSelectQuery(query, join) == 1;
    });
}

bool ReadStoredGroupBy(DefinitionConnections &connections, int32_t queryId, SelectQuery *query,
                       MemPool *pool) {
    bool found = false;
    // One list collects the columns of every group-by row; it is created even when the query has
    // no group-by and is then left unused.
    Vector *columns = CreateColumnList(pool);
    if (!ForEachItem(connections, kGroupBy, queryId, &found, [&](int32_t, const ResultSet &row) {
            return AddListedColumn(*query, row, columns, pool);
        })) {
        return false;
    }
    // With no group-by rows nothing is set on the query and the call succeeds.
    SelectGroupBy *groupBy = found ? CreateSelectGroupBy(columns, nullptr, pool) : nullptr;
    return !found || (groupBy != nullptr && SetSelectQueryGroupBy(query, groupBy) == 1);
}

bool ReadStoredSort(DefinitionConnections &connections, int32_t queryId, SelectQuery *query,
                    MemPool *pool) {
    bool found = false;
    Vector *columns = CreateColumnList(pool);
    // One direction serves every sort column: the last row read gives it,
    // 0 descending and any other number (or none) ascending.
    bool ascending = true;
    if (!ForEachItem(connections, kSort, queryId, &found, [&](int32_t id, const ResultSet &row) {
            int32_t direction = 1;
            // direction stays 1 unless SORTTYPE holds a number. A NULL or missing cell keeps the
            // sort ascending, while text that is no number refuses the query.
            IdentifierRead read = IdentifierField(row, "SORTTYPE", direction);
            if (read == IdentifierRead::kNotANumber) {
                LogError("SORTTYPE of sort column %d is no number\n", id);
                return false;
            }
            // Rows with SORTTYPE 0 then 1 sort ascending, 1 then 0 sort descending, and 0 then
            // NULL sort ascending, because each row overwrites the direction.
            ascending = read != IdentifierRead::kNumber || direction != 0;
            return AddListedColumn(*query, row, columns, pool);
        })) {
        return false;
    }
    // The direction reaches CreateSelectSort as 1 for ascending and 0 for descending.
    SelectSort *sort = found ? CreateSelectSort(columns, ascending ? 1 : 0, pool) : nullptr;
    return !found || (sort != nullptr && SetSelectQuerySort(query, sort) == 1);
}

// All parts are built in the query's own pool. Tables and joins are read before group-by and sort,
// because AliasOfTable looks up the aliases they add.
bool ReadStoredQuery(DefinitionConnections &connections, int32_t queryId, SelectQuery *query) {
    MemPool *pool = query->pool;
    // The && chain stops at the first part that fails, leaving the earlier parts in the query, and
    // the criteria are read last.
    return ReadStoredColumns(connections, queryId, query, pool) &&
           ReadStoredTables(connections, queryId, query, pool) &&
           ReadStoredJoins(connections, queryId, query, pool) &&
           ReadStoredGroupBy(connections, queryId, query, pool) &&
           ReadStoredSort(connections, queryId, query, pool) &&
           ReadStoredCriteria(connections, queryId, query, pool);
}

}  // namespace fw::sql
