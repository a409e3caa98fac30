// Reading a data object: its tables, collections and rows, the values of
// a column, and a row as a RowObject of its whole table.
#include <strings.h>

#include <cstring>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/persist/data_object.h"
#include "datalayer/persist/data_object_internal.hpp"

namespace fw::persist {

// A column the unit holds keeps its value, a NULL one too when the column
// may be NULL: a row read with a NULL there must not come back with the
// column's default.
bool RowView::Read(const RowCollection &collection, const RowUnit &unit) {
    const TableDefn *definition = collection.tableDefn;
    // The arrays are sized for the whole table, indexed by definition position, not by the
    // collection's columns.
    size_t count =
        definition->columnVect != nullptr ? static_cast<size_t>(definition->columnVect->count) : 0;
    values_.assign(count, nullptr);
    lengths_.assign(count, 0);
    // This turns false at the first column that is not nullable and has neither a value nor a
    // default. Later such columns are not logged, but the loop still fills the rest.
    bool whole = true;
    ForEachColumn(definition, [&](const ColumnDefn &column, int32_t position) {
        auto at = static_cast<size_t>(position);
        // A negative k means the collection lacks this column. The unit's valueCount bounds it as
        // well.
        int32_t k = ColumnAtDefinitionPosition(collection, position);
        bool held = k >= 0 && k < unit.valueCount;
        if (held && unit.values[k] != nullptr) {
            values_[at] = unit.values[k];
            lengths_[at] = unit.lengths[k];
        } else if (held && column.isNullable) {
            // stays NULL
        } else if (column.defaultValue != nullptr) {
            // A column that is not held, or held as NULL without being nullable, takes the table's
            // default.
            values_[at] = column.defaultValue;
            lengths_[at] = column.defaultValueLength;
        } else if (!column.isNullable && whole) {
            LogError(
                "Cannot save RowUnit. Column %s is not not nullable and does not have a "
                "default value\n",
                column.columnName);
            whole = false;
        }
    });
    // row_ points into this view's own vectors, so it is valid only while the view lives and until
    // the next Read.
    row_.values = values_.data();
    row_.lengths = lengths_.data();
    // The unit's state goes through unchanged as the row's flags.
    row_.flags = unit.rowState;
    row_.next = nullptr;
    row_.changeCount = 0;
    return whole;
}

}  // namespace fw::persist

using namespace fw::persist;

namespace {

bool Contains(const DataObject *dataObject, const char *tableName) {
    if (dataObject == nullptr || tableName == nullptr) {
        return false;
    }
    for (const VectorNode *node = dataObject->tableList->head; node != nullptr; node = node->next) {
        // Table names are compared without regard to case.
        if (strcasecmp(static_cast<const char *>(node->element), tableName) == 0) {
            return true;
        }
    }
    return false;
}

// The collection of tableName, after "Invalid Column Entered.\n" when it
// lacks columnName; the column in *column.
RowCollection *CollectionWithColumn(DataObject *dataObject, const char *tableName,
                                    const char *columnName, int32_t *column) {
    // GetRowCollection logs a missing table and also makes the collection the object's current
    // one.
    RowCollection *collection = GetRowCollection(tableName, dataObject);
    if (collection == nullptr) {
        return nullptr;
    }
    *column = CollectionColumn(*collection, columnName);
    if (*column < 0) {
        LogError("Invalid Column Entered.\n");
        return nullptr;
    }
    return collection;
}

}  // namespace

Vector *GetTableList(DataObject *dataObject) {
    LogTrace("@@@@  Inside GetTableList @@@@\n");
    if (dataObject == nullptr) {
        LogError("DataObjectPtr is NULL.\n");
        return nullptr;
    }
    return dataObject->tableList;
}

int ContainsTableInDO(const char *tableName, DataObject *dataObject) {
    LogTrace("@@@@  Inside ContainsTableInDO @@@@\n");
    return Contains(dataObject, tableName) ? 1 : 0;
}

int IsDOEmpty(DataObject *dataObject) {
    LogTrace("@@@@  Inside IsDOEmpty @@@@\n");
    // A NULL object counts as empty. So does an object whose table list is filled but which holds
    // no collection.
    return dataObject == nullptr || dataObject->firstRowCollection == nullptr ? 1 : 0;
}

RowCollection *GetRowCollection(const char *tableName, DataObject *dataObject) {
    LogTrace("@@@@  Inside GetRowCollection @@@@\n");
    RowCollection *collection = FindCollection(dataObject, tableName);
    if (collection == nullptr) {
        LogError("Table %s is not present in DO.\n", tableName != nullptr ? tableName : "(none)");
        return nullptr;
    }
    // This is a side effect of every successful lookup: the found collection becomes the object's
    // current collection.
    dataObject->currentRowCollection = collection;
    return collection;
}

RowUnit *GetFirstRowUnit(const char *tableName, DataObject *dataObject) {
    LogTrace("@@@@  Inside GetFirstRowUnit @@@@\n");
    RowCollection *collection = GetRowCollection(tableName, dataObject);
    return collection != nullptr ? collection->firstRowUnit : nullptr;
}

RowUnit *GetLastRowUnit(const char *tableName, DataObject *dataObject) {
    LogTrace("@@@@  Inside GetLastRowUnit @@@@\n");
    // Unlike GetRowCollection, this leaves currentRowCollection as it is, but it moves the
    // collection's row cursor to the last row.
    RowCollection *collection = FindCollection(dataObject, tableName);
    if (collection == nullptr) {
        LogError("Table %s not present in DO\n", tableName != nullptr ? tableName : "(none)");
        return nullptr;
    }
    collection->currentRowUnit = collection->lastRowUnit;
    return collection->lastRowUnit;
}

RowUnit *GetNthRowUnit(int n, const char *tableName, DataObject *dataObject) {
    LogTrace("@@@@  Inside GetNthRowUnit @@@@\n");
    RowCollection *collection = GetRowCollection(tableName, dataObject);
    if (collection == nullptr) {
        return nullptr;
    }
    RowUnit *unit = collection->firstRowUnit;
    // n counts from 1: n = 3 steps forward twice. Any n of 1 or less gives the first row.
    for (int i = 1; i < n && unit != nullptr; ++i) {
        unit = unit->next;
    }
    if (unit == nullptr) {
        LogError("Cannot get %d row. \n", n);
    }
    return unit;
}

// A cursor over the collection. From a NULL cursor it starts at the first row. Stepping past the
// last row sets the cursor back to NULL, so the call after that restarts at the first row.
RowUnit *GotoNextRowUnit(RowCollection *collection) {
    LogTrace("@@@@  Inside GotoNextRowUnit @@@@\n");
    if (collection == nullptr) {
        LogError("RowCollectionPtr is NULL.\n");
        return nullptr;
    }
    if (collection->currentRowUnit != nullptr) {
        collection->currentRowUnit = collection->currentRowUnit->next;
        if (collection->currentRowUnit == nullptr) {
            LogDebug("Reached end of rowUnits.\n");
        }
        return collection->currentRowUnit;
    }
    if (collection->firstRowUnit == nullptr) {
        LogError("No RowUnits present in RowCollection.\n");
        return nullptr;
    }
    collection->currentRowUnit = collection->firstRowUnit;
    return collection->currentRowUnit;
}

RowUnit *FindRowUnit(RowUnit *unit, DataObject *dataObject) {
    LogTrace("@@@@  Inside FindRowUnit @@@@\n");
    // The row is looked up by its key among the rows registered in the object.
    RowUnit *found = fw::Guarded<RowUnit *>(nullptr, fw::kLogAllocationFailure,
                                            [&] { return RegisteredRow(dataObject, unit); });
    if (found == nullptr) {
        LogError("Row to be found is not present in DO. \n");
    }
    return found;
}

unsigned char *GetFirstValue(const char *columnName, const char *tableName,
                             DataObject *dataObject) {
    LogTrace("@@@@  Inside GetFirstValue @@@@\n");
    int32_t column = -1;
    RowCollection *collection = CollectionWithColumn(dataObject, tableName, columnName, &column);
    if (collection == nullptr || collection->firstRowUnit == nullptr) {
        return nullptr;
    }
    // The stored value itself is returned, not a pool copy, so it changes with the row.
    return collection->firstRowUnit->values[column];
}

unsigned char *GetColumnValueFromDO(DataObject *dataObject, const char *tableName,
                                    const char *columnName, int n) {
    LogTrace("@@@@  Inside GetColumnValueFromDO @@@@\n");
    int32_t column = -1;
    if (CollectionWithColumn(dataObject, tableName, columnName, &column) == nullptr) {
        return nullptr;
    }
    // The row is found by its position; n follows GetNthRowUnit's counting.
    RowUnit *unit = GetNthRowUnit(n, tableName, dataObject);
    if (unit == nullptr) {
        return nullptr;
    }
    RowCollection *collection = FindCollection(dataObject, tableName);
    // A pool copy of the value, made with the column's type, so the caller may keep it as long as
    // the pool lives.
    return fw::Guarded<unsigned char *>(nullptr, fw::kLogAllocationFailure, [&] {
        return PoolValue(dataObject->pool, unit->values[column], unit->lengths[column],
                         collection->columnTypes[column]);
    });
}

unsigned char **GetColumnValuesFromDO(const char *columnName, const char *tableName,
                                      DataObject *dataObject, int32_t *count) {
    LogTrace("@@@@  Inside GetColumnValuesFromDO @@@@\n");
    int32_t column = -1;
    RowCollection *collection = CollectionWithColumn(dataObject, tableName, columnName, &column);
    if (collection == nullptr) {
        return nullptr;
    }
    return fw::Guarded<unsigned char **>(nullptr, fw::kLogAllocationFailure, [&] {
        // Two passes: the first counts the rows so the pool array can be sized, the second copies
        // each value.
        size_t units = 0;
        for (const RowUnit *unit = collection->firstRowUnit; unit != nullptr; unit = unit->next) {
            ++units;
        }
        auto **values = PoolArray<unsigned char *>(dataObject->pool, units);
        size_t i = 0;
        for (const RowUnit *unit = collection->firstRowUnit; unit != nullptr; unit = unit->next) {
            values[i++] = PoolValue(dataObject->pool, unit->values[column], unit->lengths[column],
                                    collection->columnTypes[column]);
        }
        // count is written only on success. An empty collection gives a zero-length array and a
        // count of 0.
        if (count != nullptr) {
            *count = static_cast<int32_t>(units);
        }
        return values;
    });
}

RowObject *GetRowObjectFromRowUnit(RowUnit *unit, DataObject *dataObject) {
    LogTrace("@@@@  Inside GetRowObjectFromRowUnit @@@@\n");
    RowCollection *collection = CollectionOfUnit(dataObject, unit);
    if (collection == nullptr) {
        return nullptr;
    }
    return fw::Guarded<RowObject *>(nullptr, fw::kLogAllocationFailure, [&]() -> RowObject * {
        RowView view;
        // Fails when a column that is not nullable has neither a value nor a default.
        if (!view.Read(*collection, *unit)) {
            return nullptr;
        }
        const RowObject &read = *view.row();
        MemPool *pool = dataObject->pool;
        // The row covers every column of the table, including those the collection does not hold,
        // which Read filled with defaults or NULL.
        size_t count = static_cast<size_t>(collection->tableDefn->columnVect->count);
        auto *row = PoolArray<RowObject>(pool, 1);
        row->values = PoolArray<unsigned char *>(pool, count);
        row->lengths = PoolArray<int32_t>(pool, count);
        ForEachColumn(collection->tableDefn, [&](const ColumnDefn &column, int32_t position) {
            // The values are copied into the object's pool, because the view's arrays die when the
            // view goes out of scope.
            row->values[position] =
                PoolValue(pool, read.values[position], read.lengths[position], column.dataType);
            // A NULL value gets length 0 rather than the length Read left for it.
            row->lengths[position] = row->values[position] != nullptr ? read.lengths[position] : 0;
        });
        row->flags = unit->rowState;
        return row;
    });
}
