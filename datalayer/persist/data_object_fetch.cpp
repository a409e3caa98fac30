// Data objects fetched for one row (the rows of related tables that refer
// to its key) and for a condition over a list of tables.
#include <strings.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/persist/data_object_build.hpp"
#include "datalayer/persist/data_object_internal.hpp"
#include "datalayer/persist/data_object_persist.h"
#include "datalayer/persist/table_order.hpp"

using namespace fw::persist;

namespace {

// CopyCondition gives up past this depth, so a condition tree deeper than 4096 levels fails to
// copy instead of recursing without bound.
constexpr int kMaxConditionDepth = 4096;

// Collects the texts of list in first-seen order, dropping NULL elements and any name that equals
// an earlier one ignoring case; "A", "a", "B" gives "A", "B". list itself must not be NULL.
std::vector<std::string> DistinctNames(const Vector *list) {
    std::vector<std::string> names;
    for (const VectorNode *node = list->head; node != nullptr; node = node->next) {
        const auto *name = static_cast<const char *>(node->element);
        // A NULL element starts as known so it is skipped, and the short-circuit keeps strcasecmp
        // from ever seeing NULL.
        bool known = name == nullptr;
        for (const std::string &earlier : names) {
            known = known || strcasecmp(earlier.c_str(), name) == 0;
        }
        if (!known) {
            names.emplace_back(name);
        }
    }
    return names;
}

// A select query that the caller frees (FreeSelectQuery) when it goes.
struct OwnedQuery {
    // May be NULL when creation fails, so every user checks it before building on it.
    SelectQuery *query = CreateSelectQuery();
    ~OwnedQuery() { FreeSelectQuery(query); }
    OwnedQuery() = default;
    OwnedQuery(const OwnedQuery &) = delete;
    OwnedQuery &operator=(const OwnedQuery &) = delete;
    // Hands the query over and leaves NULL behind, so the destructor no longer frees what the new
    // owner keeps.
    SelectQuery *Release() {
        SelectQuery *released = query;
        query = nullptr;
        return released;
    }
};

// One key column of the unit's table and the unit's value of it.
struct KeyValue {
    // The key column as defined in the unit's own table; Equals converts when the compared column
    // has another type.
    const ColumnDefn *column;
    // Points into the unit's values array, so a KeyValue is only usable while the unit lives.
    const unsigned char *value;
    int32_t length;
};

// "table.column = value" with value made in the column's own type.
CriteriaCondition *Equals(SelectQuery *query, const char *table, const ColumnDefn &column,
                          const KeyValue &key) {
    // When the types differ, the key value goes through text: rendered with the key column's type,
    // then parsed in the compared column's type (length -1 lets the parser set it). A failure at
    // either step logs and yields NULL, which callers treat as failure.
    const unsigned char *value = key.value;
    int32_t length = key.length;
    unsigned char *converted = nullptr;
    if (column.dataType != key.column->dataType) {
        char *text = ConvertColumnValueToString(key.value, key.column->dataType);
        length = -1;
        converted =
            text != nullptr ? ConvertStringToColumnValue(text, &length, column.dataType) : nullptr;
        free(text);
        if (converted == nullptr) {
            LogError("The key value of %s cannot be compared with %s of table %s.\n",
                     key.column->columnName, column.columnName, table);
            return nullptr;
        }
        value = converted;
    }
    SelectColumn *selected = CreateSelectColumn(table, nullptr, column.columnName, nullptr, 0,
                                                column.dataType, SQL_FUNCTION_NONE, query->pool);
    CriteriaCondition *condition =
        selected != nullptr
            ? CreateCriteriaCondition(selected, value, length, SQL_OPERATOR_EQUAL, query->pool)
            : nullptr;
    free(converted);
    return condition;
}

// A NULL left means nothing has been built yet, so right starts the chain; both picks AND over OR.
CriteriaCondition *Join(CriteriaCondition *left, CriteriaCondition *right, bool both,
                        MemPool *pool) {
    if (left == nullptr) {
        return right;
    }
    return both ? CreateAndCriteria(left, right, pool) : CreateOrCriteria(left, right, pool);
}

// The condition that selects the rows of table that refer to the unit's
// key: each foreign key of table (its consecutive pairs to one table) whose
// columns lead to key columns of the unit's table, those columns equal to
// the unit's values; any one foreign key will do. NULL when none leads
// there (or a condition cannot be made, after an ERROR record).
CriteriaCondition *ReferringCondition(SelectQuery *query, const TableDefn &table,
                                      const char *rowTable, const std::vector<KeyValue> &keys,
                                      bool *failed) {
    // Consecutive foreign-key pairs that name the same reference table (ignoring case) form one
    // group whose equalities are ANDed; groups are ORed into any. For pairs (a→T.x), (b→T.y),
    // (c→U.z), the result is (a=… AND b=…) OR (c=…), each part present only where LeadsTo matched
    // a key column. A pair with a NULL reference table always starts a new group.
    CriteriaCondition *any = nullptr;
    CriteriaCondition *group = nullptr;
    const char *groupTable = nullptr;
    const Vector *pairs =
        table.constraintDefn != nullptr ? table.constraintDefn->foreignKeyVect : nullptr;
    for (const VectorNode *node = pairs != nullptr ? pairs->head : nullptr; node != nullptr;
         node = node->next) {
        const auto &pair = *static_cast<const ForeignKeyDefn *>(node->element);
        if (groupTable == nullptr || pair.referenceTable == nullptr ||
            strcasecmp(groupTable, pair.referenceTable) != 0) {
            // A group is flushed into any only when the next group begins.
            any = group != nullptr ? Join(any, group, false, query->pool) : any;
            group = nullptr;
            groupTable = pair.referenceTable;
        }
        const ColumnDefn *local =
            DefinitionColumn(&table, DefinitionPosition(&table, pair.localColumn));
        // A pair adds one equality for every key column LeadsTo connects it to; pairs that lead
        // nowhere add nothing and leave the group as it was.
        for (const KeyValue &key : keys) {
            if (local == nullptr || !LeadsTo(pair.referenceTable, pair.referenceColumn, rowTable,
                                             key.column->columnName)) {
                continue;
            }
            CriteriaCondition *equals = Equals(query, table.tableName, *local, key);
            // A failed equality or join empties the group, and the whole condition is abandoned
            // rather than the pair skipped.
            group = equals != nullptr ? Join(group, equals, true, query->pool) : nullptr;
            if (group == nullptr) {
                *failed = true;
                return nullptr;
            }
        }
    }
    // The loop never flushes the last group, so it is joined here.
    return group != nullptr ? Join(any, group, false, query->pool) : any;
}

// The condition that selects the unit's own row.
CriteriaCondition *OwnRowCondition(SelectQuery *query, const char *table,
                                   const std::vector<KeyValue> &keys) {
    // ANDs an equality for every key column; any failure returns NULL. keys is never empty here
    // because KeyValuesOf rejects tables without a primary key.
    CriteriaCondition *all = nullptr;
    for (const KeyValue &key : keys) {
        CriteriaCondition *equals = Equals(query, table, *key.column, key);
        all = equals != nullptr ? Join(all, equals, true, query->pool) : nullptr;
        if (all == nullptr) {
            return nullptr;
        }
    }
    return all;
}

// The key columns of the unit's table with the unit's values, read at the
// columns' positions in the definition; false after an ERROR record.
bool KeyValuesOf(const RowUnit &unit, const TableDefn &definition, std::vector<KeyValue> &keys) {
    // The unit's values are indexed by definition position, which is why the unit must hold every
    // column: a key column at position 2 is read from values[2].
    const ConstraintDefn *key = definition.constraintDefn;
    if (key == nullptr || key->pkColumnCount <= 0) {
        LogError("The RowUnit of %s cannot name its rows: the table has no primary key.\n",
                 unit.tableName);
        return false;
    }
    if (unit.valueCount != definition.columnVect->count) {
        LogError("The RowUnit of %s does not hold every column of its table.\n", unit.tableName);
        return false;
    }
    for (int32_t i = 0; i < key->pkColumnCount; ++i) {
        int32_t position = DefinitionPosition(&definition, key->pkColumns[i]);
        // A negative position means the key column's name is not among the definition's columns.
        if (position < 0 || unit.values[position] == nullptr) {
            LogError("The RowUnit of %s has no value for its key column %s.\n", unit.tableName,
                     key->pkColumns[i]);
            return false;
        }
        keys.push_back({DefinitionColumn(&definition, position), unit.values[position],
                        unit.lengths[position]});
    }
    return true;
}

// Fetches the rows of table that condition selects into dataObject.
bool FetchInto(DataObject *dataObject, SelectQuery *query, const char *table,
               CriteriaCondition *condition) {
    // The query must be fresh: the table is added, then the criteria are set. A non-1 status from
    // either call is failure.
    if (AddTableToSelectQuery(query, CreateSelectTable(table, nullptr, query->pool)) != 1 ||
        SetSelectQueryCriteria(query, condition) != 1) {
        return false;
    }
    std::string dialect;
    // RunSelectQuery fills dialect, which ReadResult needs to read the rows.
    ResultSet *result = RunSelectQuery(query, &dialect);
    if (result == nullptr) {
        return false;
    }
    bool read = false;
    // ReadResult may throw (pool exhaustion), so the result set is freed before the exception goes
    // on to the public boundary.
    try {
        read = ReadResult(dataObject, *result, *query, dialect.c_str());
    } catch (...) {
        FreeResultSet(result);
        throw;
    }
    FreeResultSet(result);
    return read;
}

// Each distinct table is queried on its own. The unit's table (the same definition pointer)
// fetches the unit's own row; any other table fetches its rows whose foreign keys lead to the
// unit's key. Tables without a definition or without such a foreign key are skipped. Any other
// failure stops at once, leaving the partly filled object for the caller to free.
bool FetchByRowUnit(DataObject *dataObject, const std::vector<std::string> &tables,
                    const RowUnit &unit, const TableDefn &definition) {
    std::vector<KeyValue> keys;
    if (!KeyValuesOf(unit, definition, keys)) {
        return false;
    }
    for (const std::string &table : tables) {
        const TableDefn *tableDefinition = DefinitionOf(table.c_str());
        if (tableDefinition == nullptr) {
            continue;
        }
        // Each condition is built in its query's pool, so a new query per table keeps one table's
        // criteria out of the next; it is freed at the end of the iteration.
        OwnedQuery query;
        if (query.query == nullptr) {
            return false;
        }
        bool failed = false;
        CriteriaCondition *condition =
            tableDefinition == &definition
                ? OwnRowCondition(query.query, table.c_str(), keys)
                : ReferringCondition(query.query, *tableDefinition, definition.tableName, keys,
                                     &failed);
        // The unit's own row must always be selectable, so a missing own-row condition is a
        // failure rather than a skipped table.
        if (failed || (condition == nullptr && tableDefinition == &definition)) {
            return false;
        }
        if (condition == nullptr) {
            LogError("No constraints for table %s.\n", table.c_str());
            continue;
        }
        if (!FetchInto(dataObject, query.query, table.c_str(), condition)) {
            return false;
        }
    }
    // Rows are fetched in the order of the caller's list; the sort runs once all tables are in.
    SortTableList(dataObject);
    return true;
}

// Deep-copies the condition into pool so the query's criteria live and die with the query. A leaf
// (a node with a column) copies its column and reuses the value pointer and length. An inner node
// with OR becomes OR, any other operator AND. A missing child, a failed allocation or depth over
// the limit yields NULL for the whole copy.
CriteriaCondition *CopyCondition(const CriteriaCondition *node, MemPool *pool, int depth) {
    if (node == nullptr || depth > kMaxConditionDepth) {
        return nullptr;
    }
    if (node->column != nullptr) {
        const SelectColumn &column = *node->column;
        SelectColumn *copy = CreateSelectColumn(
            column.tableName, column.tableAlias, column.columnName, column.columnAlias,
            column.number, column.dataType, column.function, pool);
        return copy != nullptr ? CreateCriteriaCondition(copy, node->value, node->valueLength,
                                                         node->operatorIndex, pool)
                               : nullptr;
    }
    CriteriaCondition *left = CopyCondition(node->left, pool, depth + 1);
    CriteriaCondition *right = CopyCondition(node->right, pool, depth + 1);
    if (left == nullptr || right == nullptr) {
        return nullptr;
    }
    return node->operatorIndex == SQL_OPERATOR_OR ? CreateOrCriteria(left, right, pool)
                                                  : CreateAndCriteria(left, right, pool);
}

}  // namespace

// The guarded boundary turns pool exhaustion inside the lambda into a NULL result with an
// allocation failure record.
DataObject *GetDataObjectByRowUnit(Vector *tableList, const RowUnit *unit) {
    LogTrace("@@@@ Inside GetDataObjectByRowUnit @@@@\n");
    if (tableList == nullptr || unit == nullptr || unit->tableName == nullptr) {
        return nullptr;
    }
    return fw::Guarded<DataObject *>(nullptr, fw::kLogAllocationFailure, [&]() -> DataObject * {
        std::vector<std::string> tables = DistinctNames(tableList);
        // The unit's table must appear in the list (ignoring case); otherwise its own row would
        // never be fetched.
        bool listed = false;
        for (const std::string &table : tables) {
            listed = listed || strcasecmp(table.c_str(), unit->tableName) == 0;
        }
        if (!listed) {
            LogError("RowUnit belongs to table %s, which is not present in the tableList.\n",
                     unit->tableName);
            return nullptr;
        }
        const TableDefn *definition = DefinitionOf(unit->tableName);
        if (definition == nullptr) {
            return nullptr;
        }
        DataObject *dataObject = NewDataObject();
        if (dataObject == nullptr) {
            return nullptr;
        }
        // On failure or exception the half-filled object is freed, so the caller gets either a
        // complete object or NULL.
        bool fetched = false;
        try {
            fetched = FetchByRowUnit(dataObject, tables, *unit, *definition);
        } catch (...) {
            FreeDataObject(dataObject);
            throw;
        }
        if (!fetched) {
            FreeDataObject(dataObject);
            return nullptr;
        }
        return dataObject;
    });
}

// All distinct tables go into one query, with the caller's condition copied into that query's
// pool; the caller's condition stays untouched and stays the caller's. A NULL condition sets no
// criteria and selects every row.
DataObject *GetDataObjectByCriteria(Vector *tableList, const CriteriaCondition *condition) {
    LogTrace("@@@@ Inside GetDataObjectByCriteria @@@@\n");
    if (tableList == nullptr) {
        LogError("Cannot create DataObject.\n");
        return nullptr;
    }
    return fw::Guarded<DataObject *>(nullptr, fw::kLogAllocationFailure, [&]() -> DataObject * {
        OwnedQuery query;
        if (query.query == nullptr) {
            return nullptr;
        }
        for (const std::string &table : DistinctNames(tableList)) {
            if (AddTableToSelectQuery(query.query, CreateSelectTable(table.c_str(), nullptr,
                                                                     query.query->pool)) != 1) {
                return nullptr;
            }
        }
        CriteriaCondition *copy = nullptr;
        if (condition != nullptr &&
            (copy = CopyCondition(condition, query.query->pool, 0)) == nullptr) {
            LogError("Cannot create DataObject.\n");
            return nullptr;
        }
        SetSelectQueryCriteria(query.query, copy);
        DataObject *dataObject = GetDataObject(query.query);
        if (dataObject == nullptr) {
            LogError("Cannot create DataObject.\n");
            return nullptr;
        }
        // The object now keeps the query (and the copied condition in its pool), so OwnedQuery
        // must let go of it rather than free it.
        dataObject->ownedQuery = query.Release();
        return dataObject;
    });
}
