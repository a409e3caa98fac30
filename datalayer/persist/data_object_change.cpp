// Changing the rows of a data object: inserts, updates, deletes (also by
// criteria) and values set. Changes only set row states; saving writes them.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/db/sequence_generator.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/memstore/criteria.h"
#include "datalayer/persist/criteria_hold.hpp"
#include "datalayer/persist/data_object.h"
#include "datalayer/persist/data_object_internal.hpp"

using namespace fw::persist;

namespace {

// Passed to fw::Guarded by the two value setters below in place of kLogAllocationFailure, so that
// a failure while copying the new value is recorded with this text.
constexpr fw::BoundaryLog kMemcpyFailed{LogError, "Memcpy Failed.\n"};

// The next number of column's sequence in the column's own type (4 bytes
// for an INT, 8 for a BIGINT, the digits for a text column), in pool; NULL
// after an ERROR record when the sequence gives none.
unsigned char *GeneratedValue(MemPool *pool, const char *table, const ColumnDefn &column,
                              int32_t *length) {
    // A negative number from the sequence counts as no number; the text then stays unconverted and
    // the ERROR record below is written.
    int32_t number = GenerateID(table, &column);
    unsigned char *value = nullptr;
    if (number >= 0) {
        // Only numbers of zero or more reach here, so at most ten digits plus the terminator are
        // written, which the 16 bytes hold.
        char text[16];
        snprintf(text, sizeof text, "%d", number);
        *length = static_cast<int32_t>(strlen(text));
        // *length goes in as the digit count and comes back as the length of the typed value; for
        // example 42 is "42" with length 2, and for an INT column the value then takes 4 bytes.
        value = ConvertStringToColumnValue(text, length, column.dataType);
    }
    // Reached both when the sequence gives no number and when the digits cannot be converted to
    // the column's type.
    if (value == nullptr) {
        LogError("InsertRowUnit : no number for column %s of table %s from sequence %s\n",
                 column.columnName, table, column.generatorName);
        return nullptr;
    }
    unsigned char *copy = nullptr;
    // The converted value is a heap buffer released with free, so it is released before
    // PoolValue's exception is rethrown as well as after a normal copy; the pool copy is what the
    // unit keeps.
    try {
        copy = PoolValue(pool, value, *length, column.dataType);
    } catch (...) {
        free(value);
        throw;
    }
    free(value);
    return copy;
}

// Fills the generated and default values unit lacks; false, with the
// values filled taken out again, when a sequence gives no number.
bool FillMissingValues(MemPool *pool, const RowCollection &collection, RowUnit *unit,
                       std::vector<int32_t> &filled) {
    // Only columns the caller left NULL are filled; a value the caller gave, even for a generated
    // column, is kept.
    for (int32_t k = 0; k < collection.columnCount; ++k) {
        if (unit->values[k] != nullptr) {
            continue;
        }
        const ColumnDefn *column =
            DefinitionColumn(collection.tableDefn, collection.definitionPositions[k]);
        int32_t length = 0;
        unsigned char *value = nullptr;
        // A sequence takes precedence over a default value; a column with neither stays NULL.
        if (column->generatorName != nullptr) {
            value = GeneratedValue(pool, collection.tableName, *column, &length);
            if (value == nullptr) {
                // The columns filled so far stay listed in filled, so the caller's TakeBack also
                // clears them.
                return false;
            }
        } else if (column->defaultValue != nullptr) {
            length = column->defaultValueLength;
            value = PoolValue(pool, column->defaultValue, length, column->dataType);
        }
        if (value != nullptr) {
            unit->values[k] = value;
            unit->lengths[k] = length;
            // Each column filled here is recorded, so that a failed insert can leave the unit as
            // the caller gave it.
            filled.push_back(k);
        }
    }
    return true;
}

// Clears only the listed columns; their pool copies are not released, as they belong to the pool.
void TakeBack(RowUnit *unit, const std::vector<int32_t> &filled) {
    for (int32_t k : filled) {
        unit->values[k] = nullptr;
        unit->lengths[k] = 0;
    }
}

// 1 when the row joined its collection and the key index, else 0; on 0 the unit is left with the
// values it came with.
int Insert(RowUnit *unit, DataObject *dataObject) {
    RowCollection *collection = CollectionOfUnit(dataObject, unit);
    if (collection == nullptr) {
        return 0;
    }
    // Every column position of the collection is read from the unit, so a unit with another count
    // is refused before anything is changed.
    if (unit->valueCount != collection->columnCount) {
        LogError("The RowUnit of %s holds %d values where its collection has %d columns.\n",
                 unit->tableName, unit->valueCount, collection->columnCount);
        return 0;
    }
    LogDebug("Inserting Row\n");
    MemPool *pool = dataObject->pool;
    // A unit of another pool is copied in, so that it lives as long as the
    // object does and nothing of the object leads out of it.
    RowUnit *row = unit->pool == pool ? unit : CopyUnit(pool, *unit, *collection, *collection);
    std::vector<int32_t> filled;
    if (!FillMissingValues(pool, *collection, row, filled)) {
        // When the unit was copied, the copy is what was filled and what is cleared; the caller's
        // unit was never touched.
        TakeBack(row, filled);
        return 0;
    }
    DataObjectKeys &keys = KeysOf(dataObject);
    const KeyShape &shape = keys.ShapeOf(collection);
    // Checked after filling, so a key column given by a sequence or a default value counts as
    // present.
    if (!HoldsKeyValues(shape, *row)) {
        LogError("A row of %s without a value for each key column cannot be inserted.\n",
                 collection->tableName);
        TakeBack(row, filled);
        return 0;
    }
    // A duplicate key is not an error: it is reported at DEBUG level and the insert returns 0.
    if (keys.Find(shape, *row) != nullptr) {
        LogDebug("Row with keyStr %s already exists.\n", KeyText(*collection, *row).c_str());
        TakeBack(row, filled);
        return 0;
    }
    // The row is indexed by key before it is appended, so the next insert of the same key finds
    // it.
    keys.Add(shape, row);
    row->rowState = ROW_NEW;
    // The caller's unit is marked too, so its state is right even when the inserted row is a copy
    // of it.
    unit->rowState = ROW_NEW;
    AppendUnit(collection, row);
    return 1;
}

// A unit of table's collection holding copies of values; NULL after
// "Cannot create rowUnit.\n".
RowUnit *UnitOfValues(DataObject *dataObject, const char *tableName, unsigned char *const *values,
                      const int32_t *lengths) {
    RowCollection *collection = FindCollection(dataObject, tableName);
    if (collection == nullptr || values == nullptr || lengths == nullptr) {
        LogError("Cannot create rowUnit.\n");
        return nullptr;
    }
    RowUnit *unit = NewUnit(dataObject->pool, *collection);
    for (int32_t k = 0; k < collection->columnCount; ++k) {
        // Each value is copied into the object's pool; a NULL value gives a NULL column that
        // Insert may then fill.
        unit->values[k] =
            PoolValue(dataObject->pool, values[k], lengths[k], collection->columnTypes[k]);
        // A column with no copy gets length 0, whatever length the caller passed.
        unit->lengths[k] = unit->values[k] != nullptr ? lengths[k] : 0;
    }
    return unit;
}

// A unit of table's collection of texts converted whole; NULL after
// "Cannot create RowUnit.\n".
RowUnit *UnitOfTexts(DataObject *dataObject, const char *tableName, char *const *texts) {
    RowCollection *collection = FindCollection(dataObject, tableName);
    if (collection == nullptr || texts == nullptr) {
        LogError("Cannot create RowUnit.\n");
        return nullptr;
    }
    RowUnit *unit = NewUnit(dataObject->pool, *collection);
    for (int32_t k = 0; k < collection->columnCount; ++k) {
        // A NULL text leaves the column NULL, so Insert can fill it from a sequence or a default
        // value.
        if (texts[k] == nullptr) {
            continue;
        }
        uint8_t type = collection->columnTypes[k];
        int32_t length = -1;
        // Called first with no buffer to learn the size the typed value needs; 0 means the text
        // does not fit the column's type.
        size_t size = ConvertStringToColumnValueIn(texts[k], &length, type, nullptr, 0);
        if (size == 0) {
            LogError("Column %s of table %s cannot take the text %s.\n", collection->columnNames[k],
                     tableName, texts[k]);
            LogError("Cannot create RowUnit.\n");
            return nullptr;
        }
        auto *value = static_cast<unsigned char *>(PoolAlloc(dataObject->pool, size));
        // Set back to -1 as for the measuring call, since that call can change it.
        length = -1;
        // A date is read again, which allocates: it can fail the second time.
        if (ConvertStringToColumnValueIn(texts[k], &length, type, value, size) != size) {
            LogError("Cannot create RowUnit.\n");
            return nullptr;
        }
        unit->values[k] = value;
        unit->lengths[k] = length;
    }
    return unit;
}

// The matching units of table, in order (the first only, when first).
// false, after an ERROR record, when the criteria cannot be used or a unit
// cannot be read.
bool MatchCriteria(const char *tableName, DataObject *dataObject, const char *criteria, bool first,
                   std::vector<RowUnit *> &matches) {
    RowCollection *collection = GetRowCollection(tableName, dataObject);
    if (collection == nullptr) {
        return false;
    }
    // Declared before the tree is parsed, so it is in scope for every path out of this function.
    CriteriaHold hold;
    CriteriaNode *tree = ParseCriteria(criteria);
    if (tree == nullptr) {
        LogError("The criteria %s cannot be read.\n", criteria != nullptr ? criteria : "(none)");
        return false;
    }
    bool read = true;
    try {
        // A failure to resolve the criteria's columns against the table is thrown as
        // std::bad_alloc, which the callers' fw::Guarded reports.
        if (ResolveCriteriaColumns(collection->tableDefn->columnVect, tree) != 1) {
            throw std::bad_alloc();
        }
        // One view is reused for every unit; each Read replaces the row it holds.
        RowView view;
        // Every unit in list order is tested, including units already marked deleted.
        for (RowUnit *unit = collection->firstRowUnit; unit != nullptr; unit = unit->next) {
            if (!view.Read(*collection, *unit)) {
                LogError("RowObject is NULL.\n");
                read = false;
                break;
            }
            // Only a result of exactly 1 is a match.
            if (EvaluateCriteria(view.row(), tree) == 1) {
                matches.push_back(unit);
                if (first) {
                    break;
                }
            }
        }
    } catch (...) {
        // The tree is freed on the throwing path as well as after the loop, then the exception
        // goes on to the caller.
        FreeCriteriaTree(tree);
        throw;
    }
    FreeCriteriaTree(tree);
    return read;
}

// The collection whose column a value is set in, the column in *column;
// NULL after the record that names the table or column the object lacks
// (the column by name when namesColumn), or the key column.
RowCollection *SettableColumn(const char *columnName, const char *tableName, DataObject *dataObject,
                              bool namesColumn, int32_t *column) {
    RowCollection *collection = FindCollection(dataObject, tableName);
    if (collection == nullptr) {
        LogError(" Table %s is not present in DO\n", tableName != nullptr ? tableName : "(none)");
        return nullptr;
    }
    *column = CollectionColumn(*collection, columnName);
    // namesColumn only chooses which record is written; both cases return NULL.
    if (*column < 0 && namesColumn) {
        LogError("Passed column %s is not present in DO.\n",
                 columnName != nullptr ? columnName : "(none)");
    } else if (*column < 0) {
        LogError("Passed column is not present in DO.\n");
    }
    if (*column < 0) {
        return nullptr;
    }
    // A table without a constraint definition has no key columns to refuse, and the loop does not
    // run.
    const ConstraintDefn *key = collection->tableDefn->constraintDefn;
    for (int32_t i = 0; key != nullptr && i < key->pkColumnCount; ++i) {
        // A key column is refused because the row's place in the key index rests on its key
        // values.
        if (strcmp(key->pkColumns[i], columnName) == 0) {
            LogError(
                "Column %s of table %s is a primary-key column: setting it would make the "
                "row another one.\n",
                columnName, collection->tableName);
            return nullptr;
        }
    }
    return collection;
}

// Replaces the column's pointer with a pool copy and adds ROW_MODIFIED to the flags already set,
// so a row still marked ROW_NEW keeps that mark.
void SetValue(RowUnit *unit, int32_t column, const unsigned char *value, int32_t length,
              uint8_t type, MemPool *pool) {
    unsigned char *copy = PoolValue(pool, value, length, type);
    unit->values[column] = copy;
    unit->lengths[column] = copy != nullptr ? length : 0;
    unit->rowState |= ROW_MODIFIED;
}

}  // namespace

int InsertRowUnit(RowUnit *unit, DataObject *dataObject) {
    LogTrace("@@@@  Inside InsertRowUnit @@@@\n");
    // These are checked before Insert, which reads the unit's table name to find its collection.
    if (unit == nullptr || dataObject == nullptr || unit->tableName == nullptr) {
        return 0;
    }
    // Insert runs under fw::Guarded with 0 as its fallback result.
    return fw::Guarded(0, fw::kLogAllocationFailure, [&] { return Insert(unit, dataObject); });
}

int InsertRowIntoDO(DataObject *dataObject, const char *tableName, unsigned char **values,
                    const int32_t *lengths) {
    LogTrace("@@ Inside InsertRowIntoDO @@\n");
    if (dataObject == nullptr) {
        LogError("Cannot create rowUnit.\n");
        return 0;
    }
    return fw::Guarded(0, fw::kLogAllocationFailure, [&] {
        RowUnit *unit = UnitOfValues(dataObject, tableName, values, lengths);
        if (unit == nullptr) {
            return 0;
        }
        if (Insert(unit, dataObject) != 1) {
            LogError("Cannot Insert RowUnit.\n");
            return 0;
        }
        return 1;
    });
}

int InsertStringRowIntoDO(DataObject *dataObject, const char *tableName, char *const *texts) {
    LogTrace("@@ Inside InsertStringRowIntoDO @@\n");
    if (dataObject == nullptr) {
        LogError("Cannot create RowUnit.\n");
        return 0;
    }
    return fw::Guarded(0, fw::kLogAllocationFailure, [&] {
        RowUnit *unit = UnitOfTexts(dataObject, tableName, texts);
        if (unit == nullptr) {
            return 0;
        }
        if (Insert(unit, dataObject) != 1) {
            LogError("Cannot insert RowUnit.\n");
            return 0;
        }
        return 1;
    });
}

int UpdateRowUnit(RowUnit *unit, DataObject *dataObject) {
    LogTrace("@@@@  Inside UpdateRowUnit @@@@\n");
    return fw::Guarded(0, fw::kLogAllocationFailure, [&] {
        RowCollection *collection = nullptr;
        // Finds the object's own row for the given unit and its collection; the unit may be that
        // row or a separate one.
        RowUnit *row = RegisteredRow(dataObject, unit, &collection);
        if (row == nullptr) {
            LogError("Row to be updated is not present in DO. \n");
            return 0;
        }
        LogDebug("Updating Row\n");
        // For a separate unit, fresh arrays of pool copies replace the row's arrays whole; the
        // unit must hold at least row->valueCount values.
        if (row != unit) {
            MemPool *pool = dataObject->pool;
            auto **values = PoolArray<unsigned char *>(pool, static_cast<size_t>(row->valueCount));
            auto *lengths = PoolArray<int32_t>(pool, static_cast<size_t>(row->valueCount));
            for (int32_t k = 0; k < row->valueCount; ++k) {
                values[k] =
                    PoolValue(pool, unit->values[k], unit->lengths[k], collection->columnTypes[k]);
                lengths[k] = values[k] != nullptr ? unit->lengths[k] : 0;
            }
            row->values = values;
            row->lengths = lengths;
        }
        // Added to the flags already set, so a new row stays new and is also marked modified.
        row->rowState |= ROW_MODIFIED;
        return 1;
    });
}

int DeleteRowUnit(RowUnit *unit, DataObject *dataObject) {
    LogTrace("@@@@  Inside DeleteRowUnit @@@@\n");
    // Only the lookup runs under fw::Guarded; setting the flag cannot throw.
    RowUnit *row = fw::Guarded<RowUnit *>(nullptr, fw::kLogAllocationFailure,
                                          [&] { return RegisteredRow(dataObject, unit); });
    if (row == nullptr) {
        LogError("Row to be deleted is not present in DO. \n");
        return 0;
    }
    // The row stays in its collection and in the key index; only its state marks it for deletion
    // at save time.
    row->rowState |= ROW_DELETED;
    return 1;
}

int DeleteRowUnitOnCriteria(const char *tableName, DataObject *dataObject, const char *criteria) {
    LogTrace("@@@@  Inside DeleteRowUnitOnCriteria @@@@\n");
    return fw::Guarded(0, fw::kLogAllocationFailure, [&] {
        std::vector<RowUnit *> matches;
        // When any unit cannot be read, no row is marked, even those matched before it.
        if (!MatchCriteria(tableName, dataObject, criteria, false, matches)) {
            return 0;
        }
        for (RowUnit *unit : matches) {
            unit->rowState |= ROW_DELETED;
        }
        return 1;
    });
}

RowUnit *FindRowUnitOnCriteria(const char *tableName, DataObject *dataObject,
                               const char *criteria) {
    LogTrace("@@@@  Inside DeleteRowUnitOnCriteria @@@@\n");
    return fw::Guarded<RowUnit *>(nullptr, fw::kLogAllocationFailure, [&]() -> RowUnit * {
        std::vector<RowUnit *> matches;
        // No match and a failed match both return NULL; only the failure leaves an ERROR record.
        if (!MatchCriteria(tableName, dataObject, criteria, true, matches) || matches.empty()) {
            return nullptr;
        }
        return matches.front();
    });
}

int SetValueForRowUnit(const char *columnName, const char *tableName, const unsigned char *value,
                       int32_t length, DataObject *dataObject) {
    LogTrace("@@@@ Inside SetValueForRowUnit @@@@@\n");
    int32_t column = -1;
    RowCollection *collection = SettableColumn(columnName, tableName, dataObject, true, &column);
    if (collection == nullptr) {
        return 0;
    }
    // Only the last unit of the collection is set, and the cursor is moved to it.
    RowUnit *unit = collection->lastRowUnit;
    // The cursor is moved even when the collection is empty and it becomes NULL.
    collection->currentRowUnit = unit;
    if (unit == nullptr) {
        LogError("Table %s has no row to set column %s of.\n", collection->tableName, columnName);
        return 0;
    }
    return fw::Guarded(0, kMemcpyFailed, [&] {
        SetValue(unit, column, value, length, collection->columnTypes[column], dataObject->pool);
        return 1;
    });
}

int SetValueForAllRowUnits(const char *columnName, const char *tableName,
                           const unsigned char *value, int32_t length, DataObject *dataObject) {
    LogTrace("@@@@ Inside SetValueForAllRowUnits @@@@@\n");
    int32_t column = -1;
    RowCollection *collection = SettableColumn(columnName, tableName, dataObject, false, &column);
    if (collection == nullptr) {
        return 0;
    }
    return fw::Guarded(0, kMemcpyFailed, [&] {
        // From the cursor on, as GotoNextRowUnit would deliver them.
        RowUnit *unit = collection->currentRowUnit != nullptr ? collection->currentRowUnit->next
                                                              : collection->firstRowUnit;
        // For example, with the cursor on the second of four units, the third and fourth are set
        // and the first two keep their values.
        for (; unit != nullptr; unit = unit->next) {
            SetValue(unit, column, value, length, collection->columnTypes[column],
                     dataObject->pool);
        }
        // The cursor is cleared, so the next walk starts from the first unit again.
        collection->currentRowUnit = nullptr;
        return 1;
    });
}
