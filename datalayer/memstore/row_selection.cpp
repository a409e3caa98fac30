// Selecting rows of a table into result data, and deleting rows, by
// criteria; both under the criteria lock.
#include <cstdint>
#include <cstdlib>

#include "agent/log.h"
#include "datalayer/memstore/criteria.h"
#include "datalayer/memstore/result_data.h"
#include "datalayer/memstore/table_data.h"

namespace {

// A criteria text parsed and bound to a table's columns, holding the
// criteria lock from the parse until it is released.
class BoundCriteria {
  public:
    explicit BoundCriteria(const char *text) {
        LockCriteria();
        tree_ = ParseCriteria(text);
    }
    ~BoundCriteria() {
        FreeCriteriaTree(tree_);
        UnlockCriteria();
    }
    BoundCriteria(const BoundCriteria &) = delete;
    BoundCriteria &operator=(const BoundCriteria &) = delete;

    bool Parsed() const { return tree_ != nullptr; }

    // Only a table with columns can be searched (a view has no definition
    // to bind to).
    bool Bind(const TableData *table) {
        return table->kind == TABLE_KIND_TABLE && table->columnCount > 0 &&
               table->definition != nullptr &&
               ResolveCriteriaColumns(table->definition->columnVect, tree_) == 1;
    }

    bool Matches(const RowObject *row) const { return EvaluateCriteria(row, tree_) == 1; }

  private:
    CriteriaNode *tree_ = nullptr;
};

ResultData *SelectAll(TableData *table) {
    ResultData *result = CreateResultData(0, table->columnCount, table);
    for (RowObject *row = table->firstRow; result != nullptr && row != nullptr; row = row->next) {
        if (!AddRowToResultData(row, result)) {
            FreeResultData(result);
            return nullptr;
        }
    }
    return result;
}

// Rows are usually allocated one after another, each after its value array
// and values, so walking the list steps through memory at an even stride
// that the processor does not foresee across the links. The blocks of a row
// some places ahead are fetched along that stride while this row is
// evaluated; a wrong guess costs only the fetch (a prefetch never faults).
void PrefetchAhead(const RowObject *row) {
    constexpr uintptr_t kRowsAhead = 12;
    if (row->next == nullptr) {
        return;
    }
    const auto here = reinterpret_cast<uintptr_t>(row);
    const uintptr_t stride = reinterpret_cast<uintptr_t>(row->next) - here;
    const uintptr_t toValues = reinterpret_cast<uintptr_t>(row->values) - here;
    const uintptr_t ahead = here + kRowsAhead * stride;
    __builtin_prefetch(reinterpret_cast<const void *>(ahead));
    __builtin_prefetch(reinterpret_cast<const void *>(ahead + toValues));
    __builtin_prefetch(reinterpret_cast<const void *>(ahead + toValues + 64));
}

ResultData *SelectMatching(TableData *table, const char *criteria) {
    BoundCriteria bound(criteria);
    if (!bound.Parsed() || !bound.Bind(table)) {
        return nullptr;
    }
    ResultData *result = CreateResultData(0, table->columnCount, table);
    if (result == nullptr) {
        return nullptr;
    }
    for (RowObject *row = table->firstRow; row != nullptr; row = row->next) {
        PrefetchAhead(row);
        if (bound.Matches(row) && !AddRowToResultData(row, result)) {
            LogError("not able to Add row \n");
            FreeResultData(result);
            return nullptr;
        }
    }
    return result;
}

}  // namespace

ResultData *SelectRows(const char *tableName, const char *criteria) {
    LogTrace("@@@ Inside SelectRows @@@\n");
    TableData *table = GetTableDataByName(tableName);
    if (table == nullptr) {
        return nullptr;
    }
    ResultData *result = criteria == nullptr ? SelectAll(table) : SelectMatching(table, criteria);
    ResetResultDataCursor(result);
    return result;
}

ResultData *SelectRowByRowIdx(const char *tableName, int32_t index) {
    LogTrace("@@@ Inside SelectRowByRowIdx @@@\n");
    TableData *table = GetTableDataByName(tableName);
    if (table == nullptr || index > table->rowCount) {
        return nullptr;
    }
    ResultData *result = CreateResultData(0, table->columnCount, table);
    if (result == nullptr) {
        return nullptr;
    }
    RowObject *row = table->firstRow;
    for (int32_t step = 1; row != nullptr && step < index; ++step) {
        row = row->next;
    }
    if (row != nullptr && !AddRowToResultData(row, result)) {
        FreeResultData(result);
        return nullptr;
    }
    ResetResultDataCursor(result);
    return result;
}

unsigned char *GetColumnValue(const char *tableName, const char *columnName, const char *criteria,
                              int32_t *length) {
    LogTrace("@@@ Inside GetColumnValue @@@\n");
    if (length != nullptr) {
        *length = 0;
    }
    ResultData *result = SelectRows(tableName, criteria);
    if (result == nullptr) {
        LogError("Error in executing SelectRows(%s,%s)\n", tableName != nullptr ? tableName : "",
                 criteria != nullptr ? criteria : "");
        return nullptr;
    }
    unsigned char *value = nullptr;
    if (GotoNextRowObject(result) == nullptr) {
        LogTrace("No such row available in the %s for %s", tableName,
                 criteria != nullptr ? criteria : "");
    } else if ((value = GetColumnValueByName(columnName, length, result)) == nullptr) {
        LogError("columnValue is NULL for :%s\n", columnName != nullptr ? columnName : "");
    }
    FreeResultData(result);
    return value;
}

int DeleteRowObjectByCriteria(const char *tableName, const char *criteria) {
    LogTrace("@@@ Inside DeleteRowObjectByCriteria @@@\n");
    TableData *table = criteria != nullptr ? GetTableDataByName(tableName) : nullptr;
    if (table == nullptr) {
        return 0;
    }
    BoundCriteria bound(criteria);
    if (!bound.Parsed() || !bound.Bind(table)) {
        return 0;
    }
    for (RowObject *row = table->firstRow; row != nullptr;) {
        RowObject *next = row->next;  // the row may be freed by its deletion
        if (bound.Matches(row)) {
            DeleteRowObject(tableName, row);
        }
        row = next;
    }
    return 1;
}
