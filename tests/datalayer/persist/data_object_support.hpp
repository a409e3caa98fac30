// data_object_support.hpp - what the data object suites share: result sets
// made as a driver hands them out, select queries over tables, and the rows
// of a data object as texts.
#ifndef FW_TESTS_DATALAYER_PERSIST_DATA_OBJECT_SUPPORT_HPP
#define FW_TESTS_DATALAYER_PERSIST_DATA_OBJECT_SUPPORT_HPP

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/result_set.h"
#include "datalayer/persist/data_object.h"
#include "datalayer/sql/select_query.h"
#include "util/kel_datetime.h"

namespace fw::test {

using Cell = std::optional<std::string>;

struct ResultColumn {
    std::string name;
    uint8_t type;
};

// A result as a driver hands it out: each cell the value of its text in its
// column's type (std::nullopt: a database NULL).
inline ResultSet *MakeResult(const std::vector<ResultColumn> &columns,
                             const std::vector<std::vector<Cell>> &rows) {
    auto *described =
        static_cast<ResultSetColumn *>(calloc(columns.size() + 1, sizeof(ResultSetColumn)));
    for (size_t c = 0; c < columns.size(); ++c) {
        described[c].name = strdup(columns[c].name.c_str());
        described[c].type = columns[c].type;
    }
    ResultSetRow *list = nullptr;
    for (const std::vector<Cell> &row : rows) {
        EXPECT_EQ(columns.size(), row.size());
        ResultSetCell *cells = nullptr;
        for (size_t c = 0; c < columns.size() && c < row.size(); ++c) {
            unsigned char *value = nullptr;
            int32_t length = 0;
            if (row[c]) {
                length = static_cast<int32_t>(row[c]->size());
                value = ConvertStringToColumnValue(row[c]->c_str(), &length, columns[c].type);
                EXPECT_NE(nullptr, value) << *row[c];
            }
            cells = AppendResultSetCellTakingData(cells, static_cast<uint32_t>(length), value);
        }
        list = AppendResultSetRow(list, cells);
    }
    return CreateResultSet(list, described, static_cast<int32_t>(columns.size()));
}

// The columns of a table's definition in a result of "select *".
inline std::vector<ResultColumn> ColumnsOf(const char *table) {
    std::vector<ResultColumn> columns;
    for (VectorNode *node = GetTableDefn(table)->columnVect->head; node != nullptr;
         node = node->next) {
        const auto *column = static_cast<const ColumnDefn *>(node->element);
        columns.push_back({column->columnName, column->dataType});
    }
    return columns;
}

// A value's text; a date or time of its column's kind only, whether or not
// the value holds the other part.
inline std::string ValueText(const unsigned char *value, uint8_t type) {
    if (value == nullptr) {
        return "NULL";
    }
    if (type == KEL_SQL_DATE || type == KEL_SQL_TIME) {
        const auto *record = reinterpret_cast<const KelDateTime *>(value);
        char *part =
            type == KEL_SQL_DATE ? KelDateToString(record->date) : KelTimeToString(record->time);
        std::string copy = part != nullptr ? part : "?";
        free(part);
        return copy;
    }
    char *text = ConvertColumnValueToString(value, type);
    std::string copy = text != nullptr ? text : "?";
    free(text);
    return copy;
}

// A unit as "value|value|...#state", its values by its collection's types.
inline std::string UnitText(const RowCollection &collection, const RowUnit &unit) {
    std::string text;
    for (int32_t k = 0; k < unit.valueCount; ++k) {
        text += (k > 0 ? "|" : "") + ValueText(unit.values[k], collection.columnTypes[k]);
    }
    return text + "#" + std::to_string(unit.rowState);
}

// The units of table in collection order; empty without a collection.
inline std::vector<std::string> Rows(DataObject *dataObject, const char *table) {
    std::vector<std::string> rows;
    for (RowCollection *collection = dataObject != nullptr ? dataObject->firstRowCollection
                                                           : nullptr;
         collection != nullptr; collection = collection->next) {
        if (strcmp(collection->tableName, table) != 0) {
            continue;
        }
        for (RowUnit *unit = collection->firstRowUnit; unit != nullptr; unit = unit->next) {
            rows.push_back(UnitText(*collection, *unit));
        }
    }
    return rows;
}

inline std::vector<std::string> Names(const Vector *list) {
    std::vector<std::string> names;
    for (const VectorNode *node = list != nullptr ? list->head : nullptr; node != nullptr;
         node = node->next) {
        names.emplace_back(static_cast<const char *>(node->element));
    }
    return names;
}

inline std::vector<std::string> ColumnNames(const RowCollection *collection) {
    std::vector<std::string> names;
    for (int32_t k = 0; collection != nullptr && k < collection->columnCount; ++k) {
        names.emplace_back(collection->columnNames[k]);
    }
    return names;
}

// "select * from" the tables, each with its alias (empty: none).
inline SelectQuery *QueryOf(const std::vector<std::pair<std::string, std::string>> &tables) {
    SelectQuery *query = CreateSelectQuery();
    for (const auto &[table, alias] : tables) {
        AddTableToSelectQuery(
            query,
            CreateSelectTable(table.c_str(), alias.empty() ? nullptr : alias.c_str(), query->pool));
    }
    return query;
}

// Every customer with its orders and their lines (the caller frees it with
// FreeSelectQuery).
inline SelectQuery *OrdersQuery() {
    SelectQuery *query = CreateSelectQuery();
    AddSelectJoin(query, "CUSTOMERS", nullptr, "ORDERS", nullptr, SQL_JOIN_INNER,
                  MakeColumnVectorForJoin(query->pool, "CUSTOMERS", 1, "CUSTOMER_ID"),
                  MakeColumnVectorForJoin(query->pool, "ORDERS", 1, "CUSTOMER_ID"));
    AddSelectJoin(query, nullptr, nullptr, "ORDER_LINES", nullptr, SQL_JOIN_LEFT,
                  MakeColumnVectorForJoin(query->pool, "ORDERS", 1, "ORDER_ID"),
                  MakeColumnVectorForJoin(query->pool, "ORDER_LINES", 1, "ORDER_ID"));
    return query;
}

// A list of names made in pool, as callers hand table lists in.
inline Vector *NameList(MemPool *pool, const std::vector<std::string> &names) {
    Vector *list = CreateColumnList(pool);
    for (const std::string &name : names) {
        char *copy = static_cast<char *>(MemPoolAlloc(pool, name.size() + 1));
        memcpy(copy, name.c_str(), name.size() + 1);
        auto *node = static_cast<VectorNode *>(MemPoolAlloc(pool, sizeof(VectorNode)));
        node->element = copy;
        node->next = nullptr;
        AddElement(list, node);
    }
    return list;
}

}  // namespace fw::test

#endif
