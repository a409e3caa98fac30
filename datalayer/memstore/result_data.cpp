/*
 * Holds the rows of a query result in a singly linked list with a tail pointer and a read cursor.
 * It answers column names, types and values through the table's or view's column definitions. Rows
 * are appended by AddRowToResultData and read one at a time with GotoNextRowObject, and value
 * lookups read the row under the cursor. The result holds row pointers only: freeing it frees the
 * list entries, not the rows.
 */
#include "datalayer/memstore/result_data.h"

#include <strings.h>

#include <cstdlib>

#include "agent/log.h"
#include "datalayer/memstore/columns.hpp"

namespace {

using fw::memstore::ColumnInfo;
using fw::memstore::ColumnSource;

ColumnSource ColumnsOf(const ResultData *result) {
    return {result->kind, result->tableDefinition, result->viewDefinition};
}

}  // namespace

ResultData *CreateResultData(int32_t rowCount, int32_t columnCount, TableData *table) {
    LogTrace("@@@ Inside CreateResultData @@@\n");
    if (table == nullptr) {
        return nullptr;
    }
    auto *result = static_cast<ResultData *>(calloc(1, sizeof(ResultData)));
    if (result == nullptr) {
        return nullptr;
    }
    result->kind = table->kind;
    // Only the definition that matches kind is kept, and any other kind keeps neither.
    result->tableDefinition = table->kind == TABLE_KIND_TABLE ? table->definition : nullptr;
    result->viewDefinition =
        table->kind == TABLE_KIND_CUSTOM_VIEW ? table->viewDefinition : nullptr;
    // rowCount starts at the given value and rises by one with each appended row.
    result->rowCount = rowCount;
    result->columnCount = columnCount;
    return result;
}

int AddRowToResultData(RowObject *row, ResultData *result) {
    if (row == nullptr || result == nullptr) {
        return 0;
    }
    auto *entry = static_cast<ResultDataEntry *>(malloc(sizeof(ResultDataEntry)));
    if (entry == nullptr) {
        return 0;
    }
    entry->row = row;
    entry->next = nullptr;
    (result->last != nullptr ? result->last->next : result->rows) = entry;
    result->last = entry;
    ++result->rowCount;
    return 1;
}

void FreeResultData(ResultData *result) {
    LogTrace("@@@ Inside FreeResultData @@@\n");
    if (result == nullptr) {
        return;
    }
    for (ResultDataEntry *entry = result->rows; entry != nullptr;) {
        ResultDataEntry *next = entry->next;
        free(entry);
        entry = next;
    }
    free(result);
}

RowObject *GotoNextRowObject(ResultData *result) {
    LogTrace("@@@ Inside GotoNextRowObject @@@\n");
    if (result == nullptr) {
        return nullptr;
    }
    // A null cursor means before the first row. With rows A and B, calls return A, B, then null,
    // and the next call starts at A again.
    result->cursor = result->cursor == nullptr ? result->rows : result->cursor->next;
    return result->cursor != nullptr ? result->cursor->row : nullptr;
}

void ResetResultDataCursor(ResultData *result) {
    LogTrace("@@@ Inside ResetResultDataCursor @@@\n");
    if (result != nullptr) {
        result->cursor = nullptr;
    }
}

unsigned char *GetColumnValueByName(const char *columnName, int32_t *length,
                                    const ResultData *result) {
    LogTrace("\t@@@@@ GetColumnValueByName() @@@@@\n");
    // Set first, so every failure reports length 0.
    if (length != nullptr) {
        *length = 0;
    }
    if (result == nullptr || result->cursor == nullptr) {
        return nullptr;
    }
    int32_t index = ColumnsOf(result).Find(columnName, result->columnCount);
    if (index < 0) {
        return nullptr;
    }
    const RowObject *row = result->cursor->row;
    // A NULL value also reports length 0.
    if (length != nullptr && row->values[index] != nullptr) {
        *length = row->lengths[index];
    }
    return row->values[index];
}

uint8_t GetColumnTypeByName(const char *columnName, const ResultData *result) {
    LogTrace("\t@@@@@ Inside GetColumnTypeByName() @@@@@\n");
    if (result == nullptr || columnName == nullptr) {
        return 0;
    }
    // A view answers for its base columns' names, as the table loader asks.
    uint8_t type = 0;
    ColumnsOf(result).ForEach(result->columnCount, [&](int32_t, const ColumnInfo &column) {
        // Matched against the base name, not the column's own name; 0 when nothing matches.
        if (column.baseName != nullptr && strcasecmp(column.baseName, columnName) == 0) {
            type = column.type;
            return false;
        }
        return true;
    });
    return type;
}

const char *GetColumnNameByIndex(int32_t index, const ResultData *result) {
    LogTrace("\t@@@@@ Inside GetColumnNameByIndex() @@@@@\n");
    if (result == nullptr || index < 0) {
        return nullptr;
    }
    const char *name = nullptr;
    // Stays null when index is past the columns described.
    ColumnsOf(result).ForEach(result->columnCount, [&](int32_t i, const ColumnInfo &column) {
        if (i == index) {
            name = column.name;
            return false;
        }
        return true;
    });
    return name;
}

const char *GetTableNameFromResultData(const ResultData *result) {
    LogTrace("\t@@@@@ Inside GetTableNameFromResultData() @@@@@\n");
    if (result == nullptr) {
        return nullptr;
    }
    // A view answers with the first of its tables.
    if (result->kind == TABLE_KIND_CUSTOM_VIEW) {
        const CustomViewDefn *view = result->viewDefinition;
        return view != nullptr && view->tableCount > 0 && view->tableNames != nullptr
                   ? view->tableNames[0]
                   : nullptr;
    }
    return result->tableDefinition != nullptr ? result->tableDefinition->tableName : nullptr;
}
