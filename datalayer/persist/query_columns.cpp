/*
 * Maps the result columns of a parsed select query to the table occurrences they come from.
 * AppearancesOf lists the from-clause occurrences in result order. SelectedColumns then fills one
 * column list per appearance, index-aligned with that vector: from the table definitions for
 * "select *", otherwise by matching each select column to an appearance. ResultWidth gives the row
 * width by the same rule, and DistinctTables reduces appearances to table names. Callers must pass
 * the same appearances vector throughout and read results by its indices.
 */
#include "datalayer/persist/query_columns.hpp"

#include <strings.h>

#include "agent/log.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/persist/data_object_internal.hpp"

namespace fw::persist {

namespace {

template <class T>
void ForEach(const Vector *list, T &&visit) {
    // Counts nodes from 0, so for select columns the index passed to visit is the column's
    // position in the result row.
    int32_t index = 0;
    for (const VectorNode *node = list != nullptr ? list->head : nullptr; node != nullptr;
         node = node->next, ++index) {
        visit(node->element, index);
    }
}

bool SameName(const char *a, const char *b) {
    return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

// The appearance column belongs to, or -1.
int AppearanceOf(const SelectColumn &column, const std::vector<TableAppearance> &appearances) {
    if (column.tableAlias != nullptr) {
        for (size_t a = 0; a < appearances.size(); ++a) {
            if (SameName(appearances[a].alias, column.tableAlias)) {
                return static_cast<int>(a);
            }
        }
        return -1;
    }
    if (column.tableName != nullptr) {
        // A table name may also be written where its alias belongs.
        for (size_t a = 0; a < appearances.size(); ++a) {
            if (SameName(appearances[a].alias, column.tableName)) {
                return static_cast<int>(a);
            }
        }
        for (size_t a = 0; a < appearances.size(); ++a) {
            if (SameName(appearances[a].table, column.tableName)) {
                return static_cast<int>(a);
            }
        }
        return -1;
    }
    return appearances.size() == 1 ? 0 : -1;
}

// DISTINCT still counts as a plain column. Any other function, or a missing column name, leaves
// the column unassigned.
bool IsPlainColumn(const SelectColumn &column) {
    return column.columnName != nullptr &&
           (column.function == SQL_FUNCTION_NONE || column.function == SQL_FUNCTION_DISTINCT);
}

}  // namespace

std::vector<TableAppearance> AppearancesOf(const SelectQuery &query) {
    std::vector<TableAppearance> appearances;
    // Only the first join contributes its left table; later joins add just their right tables.
    // optional is true only for the right side of a left join.
    bool leftTaken = false;
    ForEach(query.joins, [&](void *element, int32_t) {
        const auto &join = *static_cast<const SelectJoin *>(element);
        if (!leftTaken && join.leftTable != nullptr) {
            appearances.push_back({join.leftTable, join.leftAlias, false});
            leftTaken = true;
        }
        if (join.rightTable != nullptr) {
            appearances.push_back(
                {join.rightTable, join.rightAlias, join.joinType == SQL_JOIN_LEFT});
        }
    });
    ForEach(query.tables, [&](void *element, int32_t) {
        const auto &table = *static_cast<const SelectTable *>(element);
        if (table.tableName != nullptr) {
            appearances.push_back({table.tableName, table.alias, false});
        }
    });
    return appearances;
}

std::vector<const char *> DistinctTables(const std::vector<TableAppearance> &appearances) {
    std::vector<const char *> tables;
    for (const TableAppearance &appearance : appearances) {
        bool known = false;
        for (const char *table : tables) {
            known = known || SameName(table, appearance.table);
        }
        if (!known) {
            tables.push_back(appearance.table);
        }
    }
    return tables;
}

bool SelectedColumns(const SelectQuery &query, const std::vector<TableAppearance> &appearances,
                     std::vector<std::vector<SelectedColumn>> &selected) {
    // One cleared list per appearance keeps indices aligned with appearances, even for appearances
    // that get no columns.
    selected.assign(appearances.size(), {});
    if (query.columns == nullptr || query.columns->head == nullptr) {
        // Positions run on across tables in appearance order. Tables of 3 and 2 columns get
        // positions 0-2 and 3-4. A missing definition returns early and leaves selected partly
        // filled.
        int32_t position = 0;
        for (size_t a = 0; a < appearances.size(); ++a) {
            const TableDefn *definition = GetTableDefn(appearances[a].table);
            if (definition == nullptr) {
                LogError("No definition for table %s.\n", appearances[a].table);
                return false;
            }
            ForEachColumn(definition, [&](const ColumnDefn &column, int32_t) {
                selected[a].push_back({column.columnName, position++});
            });
        }
        return true;
    }
    ForEach(query.columns, [&](void *element, int32_t position) {
        const auto &column = *static_cast<const SelectColumn *>(element);
        // Position is the column's index in the select list. Unassigned columns (-1) are dropped
        // but still occupy their result positions.
        int a = IsPlainColumn(column) ? AppearanceOf(column, appearances) : -1;
        if (a >= 0) {
            selected[static_cast<size_t>(a)].push_back({column.columnName, position});
        }
    });
    return true;
}

int32_t ResultWidth(const std::vector<std::vector<SelectedColumn>> &selected,
                    const SelectQuery &query) {
    // With explicit columns, the width is the select-list length, including columns assigned to no
    // appearance. For "select *" it is the sum of the per-appearance lists.
    if (query.columns != nullptr && query.columns->head != nullptr) {
        return query.columns->count;
    }
    int32_t width = 0;
    for (const auto &columns : selected) {
        width += static_cast<int32_t>(columns.size());
    }
    return width;
}

}  // namespace fw::persist
