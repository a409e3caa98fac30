// The select columns, tables, joins, group-by and sort columns of a stored
// query.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "agent/log.h"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/sql/stored_query_parts.hpp"

namespace fw::sql {

namespace {

// The first row of a detail statement, the cursor on it (no current row
// when there is none); NULL when the statement fails.
ResultSetPtr DetailRow(DefinitionConnections &connections, const char *table, const char *format,
                       int32_t id) {
    ResultSetPtr row = QueryDefinition(connections, table, format, id);
    if (row != nullptr) {
        GotoNextResultSetRow(row.get());
    }
    return row;
}

// The index of text among names, compared exactly; 0 when absent or not
// found.
uint8_t IndexOfName(const char *const *names, int count, const char *text) {
    for (int i = 0; text != nullptr && i < count; ++i) {
        if (strcmp(names[i], text) == 0) {
            return static_cast<uint8_t>(i);
        }
    }
    return 0;
}

// The identifiers a link statement lists; false when it fails. An empty
// list writes absentRecord at DEBUG level.
bool LinkedItems(DefinitionConnections &connections, const char *table, const char *format,
                 int32_t queryId, const char *absentRecord, std::vector<int32_t> &ids) {
    if (!LinkIdentifiers(connections, table, format, queryId, ids)) {
        return false;
    }
    if (ids.empty()) {
        LogDebug("%s", absentRecord);
    }
    return true;
}

bool PartFailed(const char *part, int32_t itemId, int32_t queryId) {
    LogError("The %s %d of stored query %d cannot be rebuilt\n", part, itemId, queryId);
    return false;
}

// The alias under which query lists table (letter case ignored), or NULL.
const char *AliasOfTable(const SelectQuery &query, const char *table) {
    if (table == nullptr) {
        return nullptr;
    }
    for (const VectorNode *node = query.tables->head; node != nullptr; node = node->next) {
        const auto *listed = static_cast<const SelectTable *>(node->element);
        if (listed->tableName != nullptr && strcasecmp(listed->tableName, table) == 0) {
            return listed->alias;
        }
    }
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

// The SORTTYPE of a sort row, read as a number.
struct SortType {
    IdentifierRead read = IdentifierRead::kAbsent;
    int32_t value = 1;
};

// The group-by or sort columns listed for the query; NULL after an ERROR
// record. *lastSortType receives the last SORTTYPE read (sort only).
Vector *ReadListColumns(DefinitionConnections &connections, int32_t queryId,
                        const SelectQuery &query, MemPool *pool, const char *part,
                        const std::vector<int32_t> &ids, const char *detailTable,
                        const char *detailFormat, SortType *lastSortType) {
    Vector *list = CreateColumnList(pool);
    if (list == nullptr) {
        return nullptr;
    }
    for (int32_t id : ids) {
        ResultSetPtr row = DetailRow(connections, detailTable, detailFormat, id);
        if (row == nullptr) {
            return nullptr;
        }
        Field table = TextField(*row, "TABLENAME");
        Field column = TextField(*row, "COLUMNNAME");
        if (lastSortType != nullptr) {
            lastSortType->read = IdentifierField(*row, "SORTTYPE", lastSortType->value);
            if (lastSortType->read == IdentifierRead::kNotANumber) {
                LogError("SORTTYPE of sort column %d is no number\n", id);
                PartFailed(part, id, queryId);
                return nullptr;
            }
        }
        // A table the query aliases can only be named by its alias.
        SelectColumn *listed = CreateListColumn(table.c_str(), AliasOfTable(query, table.c_str()),
                                                column.c_str(), nullptr, 0, 0, 0, pool);
        if (listed == nullptr || AddColumnToList(pool, listed, list) != 1) {
            PartFailed(part, id, queryId);
            return nullptr;
        }
    }
    return list;
}

}  // namespace

bool ReadStoredColumns(DefinitionConnections &connections, int32_t queryId, SelectQuery *query,
                       MemPool *pool) {
    std::vector<int32_t> ids;
    if (!LinkedItems(connections, "QueryvsColumns",
                     "SELECT COLUMN_ID FROM QueryvsColumns WHERE QUERY_ID = %d ORDER BY COLUMN_ID",
                     queryId, "\nNo Columns to be selected.\n", ids)) {
        return false;
    }
    for (int32_t id : ids) {
        ResultSetPtr row = DetailRow(connections, "ColumnDetails",
                                     "SELECT * FROM ColumnDetails WHERE COLUMN_ID = %d", id);
        if (row == nullptr) {
            return false;
        }
        Field name = TextField(*row, "COLUMNNAME");
        Field alias = TextField(*row, "COLUMNALIAS");
        Field table = TextField(*row, "TABLENAME");
        Field tableAlias = TextField(*row, "TABLEALIAS");
        Field function = TextField(*row, "FUNCTIONNAME");
        const ColumnDefn *definition = table.present && name.present
                                           ? GetColumnDefnEntry(table.c_str(), name.c_str())
                                           : nullptr;
        uint8_t type = definition != nullptr ? definition->dataType : KEL_SQL_CHAR;
        SelectColumn *column = CreateSelectColumn(
            table.c_str(), tableAlias.c_str(), name.c_str(), alias.c_str(), 0, type,
            IndexOfName(gv_aggregateFunctionNames, SQL_FUNCTION_NAME_COUNT, function.c_str()),
            pool);
        if (column == nullptr || AddColumnToSelectQuery(query, column) != 1) {
            return PartFailed("column", id, queryId);
        }
    }
    return true;
}

bool ReadStoredTables(DefinitionConnections &connections, int32_t queryId, SelectQuery *query,
                      MemPool *pool) {
    std::vector<int32_t> ids;
    if (!LinkedItems(connections, "QueryvsTables",
                     "SELECT TABLE_ID FROM QueryvsTables WHERE QUERY_ID = %d ORDER BY TABLE_ID",
                     queryId, "\nNo Tables to be selected\n", ids)) {
        return false;
    }
    for (int32_t id : ids) {
        ResultSetPtr row = DetailRow(connections, "TableDetails",
                                     "SELECT * FROM TableDetails WHERE TABLE_ID = %d", id);
        if (row == nullptr) {
            return false;
        }
        Field name = TextField(*row, "TABLENAME");
        Field alias = TextField(*row, "TABLEALIAS");
        if (alias.present) {
            printf("\nTable Alias = %s", alias.c_str());
        }
        SelectTable *table =
            name.present ? CreateSelectTable(name.c_str(), alias.c_str(), pool) : nullptr;
        if (table == nullptr || AddTableToSelectQuery(query, table) != 1) {
            return PartFailed("table", id, queryId);
        }
    }
    return true;
}

bool ReadStoredJoins(DefinitionConnections &connections, int32_t queryId, SelectQuery *query,
                     MemPool *pool) {
    std::vector<int32_t> ids;
    if (!LinkedItems(connections, "QueryvsJoins",
                     "SELECT JOIN_ID FROM QueryvsJoins WHERE QUERY_ID = %d ORDER BY JOIN_ID",
                     queryId, "\nNo Join details\n", ids)) {
        return false;
    }
    for (int32_t id : ids) {
        ResultSetPtr row = DetailRow(connections, "JoinDetails",
                                     "SELECT * FROM JoinDetails WHERE JOIN_ID = %d", id);
        if (row == nullptr) {
            return false;
        }
        Field baseTable = TextField(*row, "BASETABLENAME");
        Field baseAlias = TextField(*row, "BASETABLEALIAS");
        Field refTable = TextField(*row, "REFTABLENAME");
        Field refAlias = TextField(*row, "REFTABLEALIAS");
        Field baseColumn = TextField(*row, "BASETABLECOLUMN");
        Field refColumn = TextField(*row, "REFTABLECOLUMN");
        Field joinType = TextField(*row, "JOINTYPE");
        // The ON clause names each side as the FROM clause does: by its
        // alias when it has one.
        Vector *left = CreateColumnList(pool);
        Vector *right = CreateColumnList(pool);
        SelectColumn *leftColumn = CreateListColumn(baseTable.c_str(), baseAlias.c_str(),
                                                    baseColumn.c_str(), nullptr, 0, 0, 0, pool);
        SelectColumn *rightColumn = CreateListColumn(refTable.c_str(), refAlias.c_str(),
                                                     refColumn.c_str(), nullptr, 0, 0, 0, pool);
        bool built = left != nullptr && right != nullptr && leftColumn != nullptr &&
                     rightColumn != nullptr && AddColumnToList(pool, leftColumn, left) == 1 &&
                     AddColumnToList(pool, rightColumn, right) == 1;
        SelectJoin *join =
            built ? CreateSelectJoin(
                        baseTable.c_str(), baseAlias.c_str(), refTable.c_str(), refAlias.c_str(),
                        IndexOfName(gv_joinTypeNames, 2, joinType.c_str()), left, right, pool)
                  : nullptr;
        if (join == nullptr || AddJoinToSelectQuery(query, join) != 1) {
            return PartFailed("join", id, queryId);
        }
    }
    return true;
}

bool ReadStoredGroupBy(DefinitionConnections &connections, int32_t queryId, SelectQuery *query,
                       MemPool *pool) {
    std::vector<int32_t> ids;
    if (!LinkedItems(connections, "QueryvsGB",
                     "SELECT GB_ID FROM QueryvsGB WHERE QUERY_ID = %d ORDER BY GB_ID", queryId,
                     "\nNo GroupBy details\n", ids)) {
        return false;
    }
    if (ids.empty()) {
        return true;
    }
    Vector *columns =
        ReadListColumns(connections, queryId, *query, pool, "group-by column", ids,
                        "GroupByDetails", "SELECT * FROM GroupByDetails WHERE GB_ID = %d", nullptr);
    SelectGroupBy *groupBy =
        columns != nullptr ? CreateSelectGroupBy(columns, nullptr, pool) : nullptr;
    return groupBy != nullptr && SetSelectQueryGroupBy(query, groupBy) == 1;
}

bool ReadStoredSort(DefinitionConnections &connections, int32_t queryId, SelectQuery *query,
                    MemPool *pool) {
    std::vector<int32_t> ids;
    if (!LinkedItems(connections, "QueryvsSort",
                     "SELECT SORT_ID FROM QueryvsSort WHERE QUERY_ID = %d ORDER BY SORT_ID",
                     queryId, "\nNo Sort details\n", ids)) {
        return false;
    }
    if (ids.empty()) {
        return true;
    }
    SortType sortType;
    Vector *columns =
        ReadListColumns(connections, queryId, *query, pool, "sort column", ids, "SortDetails",
                        "SELECT * FROM SortDetails WHERE SORT_ID = %d", &sortType);
    if (columns == nullptr) {
        return false;
    }
    // One direction serves every sort column: the last row read gives it,
    // 0 descending and any other number (or none) ascending.
    bool ascending = sortType.read != IdentifierRead::kNumber || sortType.value != 0;
    SelectSort *sort = CreateSelectSort(columns, ascending ? 1 : 0, pool);
    return sort != nullptr && SetSelectQuerySort(query, sort) == 1;
}

bool ReadStoredQuery(DefinitionConnections &connections, int32_t queryId, SelectQuery *query) {
    MemPool *pool = query->pool;
    return ReadStoredColumns(connections, queryId, query, pool) &&
           ReadStoredTables(connections, queryId, query, pool) &&
           ReadStoredJoins(connections, queryId, query, pool) &&
           ReadStoredGroupBy(connections, queryId, query, pool) &&
           ReadStoredSort(connections, queryId, query, pool) &&
           ReadStoredCriteria(connections, queryId, query, pool);
}

}  // namespace fw::sql
