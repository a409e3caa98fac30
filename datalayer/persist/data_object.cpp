// Data objects, their collections and row units: creation, assembly and
// release, and the pool memory they are made of.
#include "datalayer/persist/data_object.h"

#include <strings.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/persist/data_object_internal.hpp"

namespace fw::persist {

// A failed pool allocation throws std::bad_alloc instead of returning NULL, so the helpers below
// need no null checks; the public functions run them under fw::Guarded with a failure result. Pool
// memory is not freed piece by piece: DestroyMemPool in FreeDataObject releases it.
void *PoolAlloc(MemPool *pool, size_t size) {
    void *memory = MemPoolAlloc(pool, size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

// A NULL text stays NULL; the copy includes the terminating zero.
char *PoolText(MemPool *pool, const char *text) {
    if (text == nullptr) {
        return nullptr;
    }
    size_t size = strlen(text) + 1;
    auto *copy = static_cast<char *>(PoolAlloc(pool, size));
    memcpy(copy, text, size);
    return copy;
}

// The storage size comes from GetColumnValueStorageSize for the type, which need not equal length;
// CopyColumnValueTo writes the value into it.
unsigned char *PoolValue(MemPool *pool, const unsigned char *value, int32_t length, uint8_t type) {
    if (value == nullptr) {
        return nullptr;
    }
    auto *copy =
        static_cast<unsigned char *>(PoolAlloc(pool, GetColumnValueStorageSize(length, type)));
    CopyColumnValueTo(value, length, type, copy);
    return copy;
}

// Both the list record and, in PoolListAppend, each node live in the pool, so a list is never
// released on its own.
Vector *PoolList(MemPool *pool) {
    auto *list = static_cast<Vector *>(PoolAlloc(pool, sizeof(Vector)));
    InitVector(list, nullptr);
    return list;
}

void PoolListAppend(MemPool *pool, Vector *list, void *element) {
    auto *node = static_cast<VectorNode *>(PoolAlloc(pool, sizeof(VectorNode)));
    node->element = element;
    node->next = nullptr;
    AddElement(list, node);
}

// calloc zeroes every field, so the collection chain and counts start empty. When the pool cannot
// be made there is nothing to destroy, and the record is freed directly.
DataObject *NewDataObject() {
    auto *dataObject = static_cast<DataObject *>(calloc(1, sizeof(DataObject)));
    if (dataObject == nullptr || CreateMemPool(&dataObject->pool, nullptr, nullptr) != 1) {
        free(dataObject);
        LogError("\nMEMORY ALLOCATION FOR DATAOBJECT FAILED\n");
        return nullptr;
    }
    try {
        // The keys are made with new, outside the pool, and FreeDataObject deletes them; it also
        // frees this half-built object when the list allocation throws.
        dataObject->keys = new DataObjectKeys();
        dataObject->tableList = PoolList(dataObject->pool);
    } catch (const std::bad_alloc &) {
        FreeDataObject(dataObject);
        LogError("\nMEMORY ALLOCATION FOR DATAOBJECT FAILED\n");
        return nullptr;
    }
    return dataObject;
}

// A case-insensitive linear search in link order; the first match wins.
RowCollection *FindCollection(const DataObject *dataObject, const char *table) {
    if (dataObject == nullptr || table == nullptr) {
        return nullptr;
    }
    for (RowCollection *collection = dataObject->firstRowCollection; collection != nullptr;
         collection = collection->next) {
        if (strcasecmp(collection->tableName, table) == 0) {
            return collection;
        }
    }
    return nullptr;
}

RowCollection *CollectionOfUnit(const DataObject *dataObject, const RowUnit *unit) {
    RowCollection *collection =
        unit != nullptr ? FindCollection(dataObject, unit->tableName) : nullptr;
    if (collection == nullptr) {
        LogError("The RowUnit belongs to Table %s, which is not in DO\n",
                 unit != nullptr && unit->tableName != nullptr ? unit->tableName : "(none)");
    }
    return collection;
}

// *collection receives the collection even when NULL is returned, so a caller can tell a table
// missing from the data object from a unit whose value count differs from its columnCount or that
// has no registered match.
RowUnit *RegisteredRow(DataObject *dataObject, const RowUnit *unit, RowCollection **collection) {
    RowCollection *found = unit != nullptr ? FindCollection(dataObject, unit->tableName) : nullptr;
    if (collection != nullptr) {
        *collection = found;
    }
    if (found == nullptr || unit->valueCount != found->columnCount) {
        return nullptr;
    }
    DataObjectKeys &keys = KeysOf(dataObject);
    return keys.Find(keys.ShapeOf(found), *unit);
}

// A NULL or unknown table is logged as an ERROR and gives NULL.
const TableDefn *DefinitionOf(const char *table) {
    const TableDefn *definition = table != nullptr ? GetTableDefn(table) : nullptr;
    if (definition == nullptr) {
        LogError("No Table Definition found for table %s.\n", table != nullptr ? table : "(none)");
    }
    return definition;
}

// Compares names case-sensitively, unlike FindCollection; gives the collection index, or -1 when
// not found or when column is NULL.
int32_t CollectionColumn(const RowCollection &collection, const char *column) {
    for (int32_t k = 0; column != nullptr && k < collection.columnCount; ++k) {
        if (strcmp(collection.columnNames[k], column) == 0) {
            return k;
        }
    }
    return -1;
}

// Maps a definition position back to its collection index; -1 for a column the collection does not
// hold.
int32_t ColumnAtDefinitionPosition(const RowCollection &collection, int32_t position) {
    for (int32_t k = 0; k < collection.columnCount; ++k) {
        if (collection.definitionPositions[k] == position) {
            return k;
        }
    }
    return -1;
}

// ForEachColumn visits every column; the found < 0 test keeps the first case-sensitive match.
int32_t DefinitionPosition(const TableDefn *definition, const char *column) {
    int32_t found = -1;
    ForEachColumn(definition, [&](const ColumnDefn &defn, int32_t position) {
        if (found < 0 && column != nullptr && strcmp(defn.columnName, column) == 0) {
            found = position;
        }
    });
    return found;
}

// NULL when position lies outside the definition.
const ColumnDefn *DefinitionColumn(const TableDefn *definition, int32_t position) {
    const ColumnDefn *found = nullptr;
    ForEachColumn(definition, [&](const ColumnDefn &column, int32_t at) {
        if (at == position) {
            found = &column;
        }
    });
    return found;
}

// Every position must be a column of definition, since DefinitionColumn's result is used without a
// check; MakeCollection guarantees this through PositionsOfNames. Names are copied into the pool,
// while the definition is kept by pointer.
RowCollection *NewCollection(MemPool *pool, const TableDefn *definition,
                             const std::vector<int32_t> &positions) {
    auto *collection = PoolArray<RowCollection>(pool, 1);
    auto count = static_cast<int32_t>(positions.size());
    collection->tableName = PoolText(pool, definition->tableName);
    collection->tableDefn = const_cast<TableDefn *>(definition);
    collection->columnCount = count;
    collection->columnNames = PoolArray<char *>(pool, positions.size() + 1);
    collection->columnTypes = PoolArray<uint8_t>(pool, positions.size());
    collection->definitionPositions = PoolArray<int32_t>(pool, positions.size());
    for (int32_t k = 0; k < count; ++k) {
        const ColumnDefn *column = DefinitionColumn(definition, positions[k]);
        collection->columnNames[k] = PoolText(pool, column->columnName);
        collection->columnTypes[k] = column->dataType;
        collection->definitionPositions[k] = positions[k];
    }
    return collection;
}

// True when the table has no constraint record or no primary-key columns; otherwise every key
// column must be selected, matched by exact name.
bool HoldsKeyColumns(const RowCollection &collection) {
    const ConstraintDefn *key =
        collection.tableDefn != nullptr ? collection.tableDefn->constraintDefn : nullptr;
    for (int32_t i = 0; key != nullptr && i < key->pkColumnCount; ++i) {
        if (CollectionColumn(collection, key->pkColumns[i]) < 0) {
            return false;
        }
    }
    return true;
}

// The pool allocations for the tableList entry come before any link changes, so a bad_alloc leaves
// the chain and tableCount untouched. Appending at the tail keeps the order in which the tables
// were added.
void LinkCollection(DataObject *dataObject, RowCollection *collection) {
    PoolListAppend(dataObject->pool, dataObject->tableList,
                   PoolText(dataObject->pool, collection->tableName));
    ++dataObject->tableCount;
    collection->next = nullptr;
    if (dataObject->lastRowCollection != nullptr) {
        dataObject->lastRowCollection->next = collection;
    } else {
        dataObject->firstRowCollection = collection;
    }
    dataObject->lastRowCollection = collection;
}

// Tail append in constant time; the unit's own next link is cleared, so it ends the chain.
void AppendUnit(RowCollection *collection, RowUnit *unit) {
    unit->next = nullptr;
    if (collection->lastRowUnit != nullptr) {
        collection->lastRowUnit->next = unit;
    } else {
        collection->firstRowUnit = unit;
    }
    collection->lastRowUnit = unit;
}

// The unit shares the collection's pooled table name rather than copying it. Setting pool makes
// FreeRowUnit ignore the unit.
RowUnit *NewUnit(MemPool *pool, const RowCollection &collection) {
    auto *unit = PoolArray<RowUnit>(pool, 1);
    unit->tableName = collection.tableName;
    unit->valueCount = collection.columnCount;
    unit->values = PoolArray<unsigned char *>(pool, static_cast<size_t>(collection.columnCount));
    unit->lengths = PoolArray<int32_t>(pool, static_cast<size_t>(collection.columnCount));
    unit->pool = pool;
    return unit;
}

// With the same collection on both sides, columns are copied by index; otherwise each target
// column is looked up by name. For example, from (ID, NAME) to (NAME), target 0 takes source 1.
// Target columns missing from the source are skipped, a NULL value gets length 0, and rowState is
// carried over but next is not.
RowUnit *CopyUnit(MemPool *pool, const RowUnit &unit, const RowCollection &from,
                  const RowCollection &to) {
    RowUnit *copy = NewUnit(pool, to);
    for (int32_t k = 0; k < to.columnCount; ++k) {
        int32_t source = &from == &to ? k : CollectionColumn(from, to.columnNames[k]);
        if (source < 0 || source >= unit.valueCount) {
            continue;
        }
        copy->values[k] =
            PoolValue(pool, unit.values[source], unit.lengths[source], to.columnTypes[k]);
        copy->lengths[k] = copy->values[k] != nullptr ? unit.lengths[source] : 0;
    }
    copy->rowState = unit.rowState;
    return copy;
}

namespace {

// names must end with a NULL entry.
int32_t CountNames(char *const *names) {
    int32_t count = 0;
    while (names[count] != nullptr) {
        ++count;
    }
    return count;
}

// The definition positions of names, each a column of the definition given
// once; false after an ERROR record otherwise.
bool PositionsOfNames(const TableDefn *definition, char *const *names,
                      std::vector<int32_t> &positions) {
    // Positions follow the order of names. For {"ID", "ID", NULL}, the second "ID" finds position
    // 0 already taken and fails.
    for (int32_t k = 0; names[k] != nullptr; ++k) {
        int32_t position = DefinitionPosition(definition, names[k]);
        if (position < 0) {
            LogError("Column %s is not a column of table %s.\n", names[k], definition->tableName);
            return false;
        }
        for (int32_t earlier : positions) {
            if (earlier == position) {
                LogError("Column %s of table %s is named twice.\n", names[k],
                         definition->tableName);
                return false;
            }
        }
        positions.push_back(position);
    }
    return true;
}

RowCollection *MakeCollection(const char *tableName, char *const *names, const uint8_t *types,
                              MemPool *pool) {
    const TableDefn *definition = DefinitionOf(tableName);
    if (definition == nullptr || names == nullptr || pool == nullptr) {
        return nullptr;
    }
    std::vector<int32_t> positions;
    if (!PositionsOfNames(definition, names, positions)) {
        return nullptr;
    }
    RowCollection *collection = NewCollection(pool, definition, positions);
    if (!HoldsKeyColumns(*collection)) {
        LogError("All Primary key columns were not selected.\n");
        return nullptr;
    }
    // Given types replace the definition's types index by index, so the array must have
    // columnCount entries.
    for (int32_t k = 0; types != nullptr && k < collection->columnCount; ++k) {
        collection->columnTypes[k] = types[k];
    }
    return collection;
}

// Pool copies of the n texts of texts (NULL stays NULL), with a NULL end
// entry when ended.
char **PoolTexts(MemPool *pool, int n, va_list texts, bool ended) {
    // Takes n arguments from texts, which the caller starts and ends; the ended form has one slot
    // more for the end entry.
    char **made = PoolArray<char *>(pool, static_cast<size_t>(n) + (ended ? 1 : 0));
    for (int i = 0; i < n; ++i) {
        made[i] = PoolText(pool, va_arg(texts, const char *));
    }
    return made;
}

// The names point into the definition rather than into copies, and each sits at its column
// position; the extra slot ends the list.
char **AllColumnNames(const TableDefn *definition, MemPool *pool) {
    int32_t count = definition->columnVect != nullptr ? definition->columnVect->count : 0;
    char **names = PoolArray<char *>(pool, static_cast<size_t>(count) + 1);
    ForEachColumn(definition, [&](const ColumnDefn &column, int32_t position) {
        names[position] = column.columnName;
    });
    return names;
}

}  // namespace

}  // namespace fw::persist

using namespace fw::persist;

DataObject *CreateDataObject(void) {
    LogTrace("@@@@  Inside CreateDataObject @@@@\n");
    return fw::Guarded<DataObject *>(nullptr, fw::kLogAllocationFailure,
                                     [] { return NewDataObject(); });
}

// Releases the keys, the owned query, then the pool; every collection, list and pool-made unit of
// the object goes with the pool.
void FreeDataObject(DataObject *dataObject) {
    LogTrace("@@@@  Inside FreeDataObject @@@@\n");
    if (dataObject == nullptr) {
        return;
    }
    delete dataObject->keys;
    FreeSelectQuery(dataObject->ownedQuery);
    DestroyMemPool(dataObject->pool);
    free(dataObject);
}

RowCollection *CreateRowCollection(const char *tableName, char *const *columnNames,
                                   const uint8_t *columnTypes, MemPool *pool) {
    LogTrace("@@@@  Inside CreateRowCollection @@@@\n");
    return fw::Guarded<RowCollection *>(nullptr, fw::kLogAllocationFailure, [&] {
        return MakeCollection(tableName, columnNames, columnTypes, pool);
    });
}

int AddTableToDO(DataObject *dataObject, const char *tableName, char **columnNames) {
    LogTrace("@@@@  Inside AddTableToDO @@@@\n");
    if (dataObject == nullptr) {
        LogError("DO is NULL.\n");
        return 0;
    }
    const TableDefn *definition = tableName != nullptr ? GetTableDefn(tableName) : nullptr;
    if (definition == nullptr) {
        LogError("Table Definition not found for %s.\n", tableName != nullptr ? tableName : "");
        return 0;
    }
    return fw::Guarded(0, fw::kLogAllocationFailure, [&] {
        // A NULL column list selects every column of the table, in definition order.
        char **names =
            columnNames != nullptr ? columnNames : AllColumnNames(definition, dataObject->pool);
        RowCollection *collection = MakeCollection(tableName, names, nullptr, dataObject->pool);
        if (collection == nullptr || AddRowCollectionToDO(dataObject, collection) != 1) {
            LogError("ADD ROW COLLECTION FAILED\n");
            return 0;
        }
        return 1;
    });
}

int AddRowCollectionToDO(DataObject *dataObject, RowCollection *collection) {
    LogTrace("@@@@  Inside AddRowCollectionToDO @@@@\n");
    if (collection == nullptr || dataObject == nullptr) {
        LogError("Cannot add Row Collection to DO.  Row Collection is NULL.\n");
        return 0;
    }
    // Table names are compared case-insensitively, so each table appears once. The collection is
    // linked, not copied.
    if (FindCollection(dataObject, collection->tableName) != nullptr) {
        LogError("Cannot add Row Collection to DO.  Table %s is in the DO already.\n",
                 collection->tableName);
        return 0;
    }
    return fw::Guarded(0, fw::kLogAllocationFailure, [&] {
        LinkCollection(dataObject, collection);
        return 1;
    });
}

int AddRowUnitToRowCollection(RowUnit *unit, RowCollection *collection) {
    LogTrace("@@@@ AddRowUnitToRowCollection @@@@\n");
    if (unit == nullptr || collection == nullptr) {
        return 0;
    }
    // A unit has one next link: linking one that has a successor, or that
    // ends this collection, would cut or loop a chain.
    if (unit->next != nullptr || unit == collection->lastRowUnit) {
        LogError("The RowUnit of %s is in a collection already.\n", unit->tableName);
        return 0;
    }
    AppendUnit(collection, unit);
    return 1;
}

RowUnit *CreateRowUnit(const char *tableName, int32_t valueCount, unsigned char **values,
                       int32_t *lengths, MemPool *pool) {
    LogTrace("@@@@  Inside CreateRowUnit @@@@\n");
    if (tableName == nullptr || valueCount < 0 || values == nullptr || lengths == nullptr) {
        return nullptr;
    }
    // values and lengths are taken as given, not copied. With a pool, the unit and its name live
    // in the pool; without one, both come from the heap, and FreeRowUnit also frees the values and
    // both arrays, so these must then come from malloc.
    return fw::Guarded<RowUnit *>(nullptr, fw::kLogAllocationFailure, [&]() -> RowUnit * {
        RowUnit *unit = nullptr;
        if (pool != nullptr) {
            unit = PoolArray<RowUnit>(pool, 1);
            unit->tableName = PoolText(pool, tableName);
        } else {
            unit = static_cast<RowUnit *>(calloc(1, sizeof(RowUnit)));
            char *name = strdup(tableName);
            if (unit == nullptr || name == nullptr) {
                free(unit);
                free(name);
                throw std::bad_alloc();
            }
            unit->tableName = name;
        }
        unit->valueCount = valueCount;
        unit->values = values;
        unit->lengths = lengths;
        unit->pool = pool;
        return unit;
    });
}

void FreeRowUnit(RowUnit *unit) {
    LogTrace("@@@@  Inside FreeRowUnit @@@@\n");
    // Pool units are left alone: their memory goes with the pool.
    if (unit == nullptr || unit->pool != nullptr) {
        return;
    }
    for (int32_t i = 0; unit->values != nullptr && i < unit->valueCount; ++i) {
        free(unit->values[i]);
    }
    free(unit->values);
    free(unit->lengths);
    free(unit->tableName);
    free(unit);
}

char **MakeColumnList(DataObject *dataObject, int n, ...) {
    LogTrace("@@ Inside MakeColumnList @@\n");
    if (dataObject == nullptr || n < 0) {
        return nullptr;
    }
    va_list texts;
    va_start(texts, n);
    char **list = fw::Guarded<char **>(nullptr, fw::kLogAllocationFailure,
                                       [&] { return PoolTexts(dataObject->pool, n, texts, true); });
    va_end(texts);
    // A NULL among the n texts makes CountNames stop early, so the list is refused and NULL
    // returned.
    return list != nullptr && CountNames(list) == n ? list : nullptr;
}

char **MakeStringColumnValuesList(DataObject *dataObject, int n, ...) {
    LogTrace("@@ Inside MakeStringColumnValuesList @@\n");
    if (dataObject == nullptr || n < 0) {
        return nullptr;
    }
    va_list texts;
    va_start(texts, n);
    char **list = fw::Guarded<char **>(nullptr, fw::kLogAllocationFailure, [&] {
        // No end entry here: exactly n slots, which may include NULL values.
        return PoolTexts(dataObject->pool, n, texts, false);
    });
    va_end(texts);
    return list;
}

int32_t *MakeLengthList(DataObject *dataObject, int n, ...) {
    LogTrace("@@ Inside MakeLengthList @@\n");
    if (dataObject == nullptr || n < 0) {
        return nullptr;
    }
    va_list numbers;
    va_start(numbers, n);
    int32_t *list = fw::Guarded<int32_t *>(nullptr, fw::kLogAllocationFailure, [&] {
        int32_t *made = PoolArray<int32_t>(dataObject->pool, static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            // Each length is read as an int32_t argument into a pool array of n entries.
            made[i] = va_arg(numbers, int32_t);
        }
        return made;
    });
    va_end(numbers);
    return list;
}
