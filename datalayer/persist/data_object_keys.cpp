// Row identity in a data object: the index of rows by table and key values,
// the key texts that name rows in messages, and the column lists keys are
// read through.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/persist/data_object.h"
#include "datalayer/persist/data_object_internal.hpp"
#include "datalayer/persist/query_columns.hpp"
#include "util/kel_datetime.h"

namespace fw::persist {

namespace {

// These are the 64-bit FNV-1a offset basis and prime; Mix folds bytes in one at a time with XOR,
// then multiply.
constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

uint64_t Mix(uint64_t hash, const void *bytes, size_t size) {
    const auto *p = static_cast<const unsigned char *>(bytes);
    for (size_t i = 0; i < size; ++i) {
        hash = (hash ^ p[i]) * kFnvPrime;
    }
    return hash;
}

// The bytes that make a value what it is: a date value by its fields (its
// block holds pointers), a fixed-width value by its width, any other by its
// length.
struct ValueBytes {
    // Points either at the value itself or at date below, so a ValueBytes must not outlive its
    // source or be copied away from date.
    const void *data;
    size_t size;
    // Flags in byte 0 (1 date present, 2 time present), then the year's two bytes in memory order,
    // month, day, hour, minute, second. A missing part stays zero, and the flag keeps it apart
    // from a real zero.
    unsigned char date[8];
};

// Date values are reduced to their fields because their blocks hold pointers, which differ between
// equal dates. A type with a fixed width uses that width whatever length was recorded. Any other
// value uses its length, and a length of zero or less counts as no bytes.
ValueBytes BytesOf(const unsigned char *value, int32_t length, uint8_t type) {
    ValueBytes bytes{value, length > 0 ? static_cast<size_t>(length) : 0, {}};
    if (IsDateColumnType(type) == 1) {
        const auto *record = reinterpret_cast<const KelDateTime *>(value);
        if (record->date != nullptr) {
            bytes.date[0] = 1;
            memcpy(&bytes.date[1], &record->date->year, 2);
            bytes.date[3] = record->date->month;
            bytes.date[4] = record->date->day;
        }
        if (record->time != nullptr) {
            bytes.date[0] |= 2;
            bytes.date[5] = record->time->hour;
            bytes.date[6] = record->time->minute;
            bytes.date[7] = record->time->second;
        }
        bytes.data = bytes.date;
        bytes.size = sizeof bytes.date;
        return bytes;
    }
    const ColumnTypeFacts *facts = GetColumnTypeFacts(type);
    if (facts != nullptr && facts->width > 0) {
        bytes.size = static_cast<size_t>(facts->width);
    }
    return bytes;
}

// A key column the collection lacks (-1) or that lies past the unit's values reads as missing:
// NULL with length 0.
const unsigned char *KeyValue(const KeyShape &shape, size_t i, const RowUnit &unit,
                              int32_t *length) {
    int32_t column = shape.columns[i];
    if (column < 0 || column >= unit.valueCount) {
        *length = 0;
        return nullptr;
    }
    *length = unit.lengths[column];
    return unit.values[column];
}

}  // namespace

// Vacuously true for a keyless shape, which has no columns.
bool HoldsKeyValues(const KeyShape &shape, const RowUnit &unit) {
    for (size_t i = 0; i < shape.columns.size(); ++i) {
        int32_t length = 0;
        if (KeyValue(shape, i, unit, &length) == nullptr) {
            return false;
        }
    }
    return true;
}

// The values follow the table name with no separator, so keys 1 and 23 of table T give "T123", the
// same as 12 and 3. This text names rows in messages only; the index compares bytes. Key columns
// the collection lacks add nothing.
std::string KeyText(const RowCollection &collection, const RowUnit &unit) {
    std::string text = collection.tableName;
    const ConstraintDefn *key =
        collection.tableDefn != nullptr ? collection.tableDefn->constraintDefn : nullptr;
    for (int32_t i = 0; key != nullptr && i < key->pkColumnCount; ++i) {
        int32_t column = CollectionColumn(collection, key->pkColumns[i]);
        if (column < 0 || column >= unit.valueCount) {
            continue;
        }
        char *value =
            ConvertColumnValueToString(unit.values[column], collection.columnTypes[column]);
        text += value != nullptr ? value : "";
        free(value);
    }
    return text;
}

}  // namespace fw::persist

using namespace fw::persist;

// Computed once per collection pointer and cached. The returned reference stays valid as more
// shapes are added, since unordered_map never moves its elements on rehash. A key column missing
// from the collection gets position -1 and type 0. A table with no definition or no primary key is
// keyless.
const KeyShape &DataObjectKeys::ShapeOf(const RowCollection *collection) {
    auto found = shapes_.find(collection);
    if (found != shapes_.end()) {
        return found->second;
    }
    KeyShape shape{collection->tableDefn, {}, {}, true};
    const ConstraintDefn *key =
        collection->tableDefn != nullptr ? collection->tableDefn->constraintDefn : nullptr;
    for (int32_t i = 0; key != nullptr && i < key->pkColumnCount; ++i) {
        int32_t column = CollectionColumn(*collection, key->pkColumns[i]);
        shape.columns.push_back(column);
        shape.types.push_back(column >= 0 ? collection->columnTypes[column] : 0);
    }
    shape.keyless = shape.columns.empty();
    return shapes_.emplace(collection, std::move(shape)).first->second;
}

// Keyed units hash the definition pointer, then per key column a presence byte, the byte count and
// the bytes. Because shape.columns maps positions per collection, units of two collections of one
// table with different column orders hash alike when their key values match. A keyless unit hashes
// its own address, so it only ever matches itself.
DataObjectKeys::Entry DataObjectKeys::EntryOf(const KeyShape &shape, const RowUnit &unit) const {
    Entry entry{&shape, &unit, kFnvOffset};
    if (shape.keyless) {
        const RowUnit *self = &unit;
        entry.hash = Mix(kFnvOffset, &self, sizeof self);
        return entry;
    }
    entry.hash = Mix(entry.hash, &shape.definition, sizeof shape.definition);
    for (size_t i = 0; i < shape.columns.size(); ++i) {
        int32_t length = 0;
        const unsigned char *value = KeyValue(shape, i, unit, &length);
        unsigned char present = value != nullptr ? 1 : 0;
        entry.hash = Mix(entry.hash, &present, 1);
        if (value != nullptr) {
            ValueBytes bytes = BytesOf(value, length, shape.types[i]);
            entry.hash = Mix(entry.hash, &bytes.size, sizeof bytes.size);
            entry.hash = Mix(entry.hash, bytes.data, bytes.size);
        }
    }
    return entry;
}

namespace {

// The unit of a forgotten slot: its probe runs go on past it.
const RowUnit kForgotten{};

bool IsLive(const RowUnit *unit) {
    return unit != nullptr && unit != &kForgotten;
}

}  // namespace

// The hash is compared first to reject quickly. Keyless entries match only the same unit.
// Otherwise the definition and key types must agree; then per column, two missing values match,
// one missing does not, and present values must have the same bytes. a's type serves both sides
// because the types were just found equal.
bool DataObjectKeys::Equal(const Entry &a, const Entry &b) {
    if (a.hash != b.hash) {
        return false;
    }
    if (a.shape->keyless || b.shape->keyless) {
        return a.unit == b.unit;
    }
    if (a.shape->definition != b.shape->definition || a.shape->types != b.shape->types) {
        return false;
    }
    for (size_t i = 0; i < a.shape->columns.size(); ++i) {
        int32_t lengthA = 0;
        int32_t lengthB = 0;
        const unsigned char *valueA = KeyValue(*a.shape, i, *a.unit, &lengthA);
        const unsigned char *valueB = KeyValue(*b.shape, i, *b.unit, &lengthB);
        if (valueA == nullptr || valueB == nullptr) {
            if (valueA != valueB) {
                return false;
            }
            continue;
        }
        ValueBytes bytesA = BytesOf(valueA, lengthA, a.shape->types[i]);
        ValueBytes bytesB = BytesOf(valueB, lengthB, a.shape->types[i]);
        if (bytesA.size != bytesB.size || memcmp(bytesA.data, bytesB.data, bytesA.size) != 0) {
            return false;
        }
    }
    return true;
}

// The mask requires a power-of-two size, which Rebuild guarantees. Probing steps past forgotten
// slots and stops at a live equal entry or an empty slot. It ends because the table is never more
// than half used. slots_ must not be empty, which every caller checks or ensures.
size_t DataObjectKeys::SlotOf(const Entry &entry) const {
    size_t mask = slots_.size() - 1;
    for (size_t at = entry.hash & mask;; at = (at + 1) & mask) {
        const Entry &slot = slots_[at];
        if (slot.unit == nullptr || (IsLive(slot.unit) && Equal(slot, entry))) {
            return at;
        }
    }
}

// The size is the smallest power of two, at least 16, that is no less than 2*rows+2; rows 10 needs
// 22 and gets 32. Only live entries are reinserted, so forgotten slots disappear and used_ falls
// back to live_.
void DataObjectKeys::Rebuild(size_t rows) {
    size_t size = 16;
    while (size < 2 * rows + 2) {
        size *= 2;
    }
    std::vector<Entry> previous(size, Entry{nullptr, nullptr, 0});
    previous.swap(slots_);
    used_ = live_;
    for (const Entry &entry : previous) {
        if (IsLive(entry.unit)) {
            slots_[SlotOf(entry)] = entry;
        }
    }
}

// The probe ends on a live match or an empty slot, so the result is the matching unit or NULL,
// never kForgotten.
RowUnit *DataObjectKeys::Find(const KeyShape &shape, const RowUnit &probe) const {
    if (slots_.empty()) {
        return nullptr;
    }
    const Entry &slot = slots_[SlotOf(EntryOf(shape, probe))];
    return const_cast<RowUnit *>(slot.unit);
}

// The table grows before the new slot would push it past half used. With 16 slots and 7 used,
// 2*8+2 = 18 > 16, so it is rebuilt for 2*(live+1) rows; a fresh index has 0 slots and is rebuilt
// here first. A probe ending on a live slot means the key is taken: nothing changes and false is
// returned.
bool DataObjectKeys::Add(const KeyShape &shape, RowUnit *unit) {
    if (2 * (used_ + 1) + 2 > slots_.size()) {
        Rebuild(2 * (live_ + 1));
    }
    Entry entry = EntryOf(shape, *unit);
    Entry &slot = slots_[SlotOf(entry)];
    if (slot.unit != nullptr) {
        return false;
    }
    slot = entry;
    ++live_;
    ++used_;
    return true;
}

// Sizes the table once for live_+rows entries instead of letting Add double it repeatedly during a
// large build.
void DataObjectKeys::Reserve(size_t rows) {
    if (2 * (used_ + rows) + 2 > slots_.size()) {
        Rebuild(live_ + rows);
    }
}

// The slot is forgotten only when it holds this very unit; a different unit registered under the
// same key stays. used_ is left as it was, because the forgotten slot still lengthens probe runs
// until the next Rebuild.
void DataObjectKeys::Remove(const KeyShape &shape, RowUnit *unit) {
    if (slots_.empty()) {
        return;
    }
    Entry &slot = slots_[SlotOf(EntryOf(shape, *unit))];
    if (slot.unit == unit) {
        slot.unit = &kForgotten;
        --live_;
    }
}

namespace {

// The names of list (a Vector of texts), or of the columns query selects of
// table; false when neither can be had.
bool NamesOf(Vector *list, SelectQuery *query, const char *table, std::vector<std::string> &names) {
    // A scratch pool is made only when names must come from the query. Its list is copied into
    // std::string before the pool is destroyed, so names outlive it.
    MemPool *scratch = nullptr;
    if (list == nullptr) {
        if (query == nullptr || CreateMemPool(&scratch, nullptr, nullptr) != 1) {
            return false;
        }
        list = GetColumnListFromSelectQuery(query, table, scratch);
    }
    for (const VectorNode *node = list != nullptr ? list->head : nullptr; node != nullptr;
         node = node->next) {
        const auto *name = static_cast<const char *>(node->element);
        names.emplace_back(name != nullptr ? name : "");
    }
    DestroyMemPool(scratch);
    return list != nullptr;
}

}  // namespace

// The unit's values are taken to be in the order of the names (columnList, else the query's
// selected columns of the table). For each key column in key order, the value at the name whose
// definition position matches is appended after the table name. Key columns not among the names
// add nothing. The text is copied into the caller's pool.
char *GenerateKeyString(const RowUnit *unit, SelectQuery *query, Vector *columnList,
                        MemPool *pool) {
    LogTrace("@@@@  Inside GenerateKeyString @@@@\n");
    if (query == nullptr && columnList == nullptr) {
        LogError("Cannot construct keystring.  Both selectQueryPtr and columnList are NULL");
        return nullptr;
    }
    if (unit == nullptr || pool == nullptr) {
        return nullptr;
    }
    const TableDefn *definition = DefinitionOf(unit->tableName);
    if (definition == nullptr) {
        return nullptr;
    }
    return fw::Guarded<char *>(nullptr, fw::kLogAllocationFailure, [&]() -> char * {
        std::vector<std::string> names;
        if (!NamesOf(columnList, query, unit->tableName, names)) {
            return nullptr;
        }
        std::string text = unit->tableName;
        const ConstraintDefn *key = definition->constraintDefn;
        for (int32_t i = 0; key != nullptr && i < key->pkColumnCount; ++i) {
            int32_t keyPosition = DefinitionPosition(definition, key->pkColumns[i]);
            const ColumnDefn *column = DefinitionColumn(definition, keyPosition);
            for (size_t k = 0;
                 column != nullptr && k < names.size() && k < static_cast<size_t>(unit->valueCount);
                 ++k) {
                if (DefinitionPosition(definition, names[k].c_str()) == keyPosition) {
                    char *value = ConvertColumnValueToString(unit->values[k], column->dataType);
                    text += value != nullptr ? value : "";
                    free(value);
                }
            }
        }
        char *copy = PoolText(pool, text.c_str());
        LogTrace("KeyStr %s\n", copy);
        return copy;
    });
}

// Registers the unit in the object's key index. It returns 1 when the unit is inserted; 0 when a
// row of the same key is already there, the unit's table is not in the object, or memory runs out.
// keyText only labels the debug message; when it is NULL, KeyText supplies one.
int CheckForPKEntry(const char *keyText, RowUnit *unit, DataObject *dataObject) {
    LogTrace("@@@@  Inside CheckForPKEntry @@@@\n");
    RowCollection *collection = CollectionOfUnit(dataObject, unit);
    if (collection == nullptr) {
        return 0;
    }
    return fw::Guarded(0, fw::kLogAllocationFailure, [&] {
        const KeyShape &shape = KeysOf(dataObject).ShapeOf(collection);
        if (!KeysOf(dataObject).Add(shape, unit)) {
            LogDebug("HashKey %s Not Inserted\n",
                     keyText != nullptr ? keyText : KeyText(*collection, *unit).c_str());
            return 0;
        }
        LogTrace("HashKey Inserted\n");
        return 1;
    });
}

// Returns 1 when each primary-key column name appears exactly (case-sensitive) among the selected
// names. A table without a key passes. Names that cannot be had leave the list empty, which fails
// any keyed table.
int CheckSelectedColumnsForPK(const char *tableName, SelectQuery *query, Vector *columnList,
                              MemPool *pool) {
    LogTrace("@@@@  Inside CheckSelectedColumnsForPK @@@@\n");
    (void)pool;
    const TableDefn *definition = DefinitionOf(tableName);
    if (definition == nullptr) {
        return 0;
    }
    return fw::Guarded(0, fw::kLogAllocationFailure, [&] {
        std::vector<std::string> names;
        NamesOf(columnList, query, tableName, names);
        const ConstraintDefn *key = definition->constraintDefn;
        for (int32_t i = 0; key != nullptr && i < key->pkColumnCount; ++i) {
            bool selected = false;
            for (const std::string &name : names) {
                selected = selected || name == key->pkColumns[i];
            }
            if (!selected) {
                LogError("\nALL PRIMARY KEY COLUMNS SHOULD BE SELECTED FOR %s\n", tableName);
                return 0;
            }
        }
        return 1;
    });
}

// Definition positions of the listed names, in list order, with unknown names dropped: "b", "zz",
// "a" over columns a, b gives {1, 0} with count 2. PoolArray allocates at least one slot, so an
// empty result is still a non-NULL array with count 0.
int32_t *GetColumnIndex(Vector *columnList, const char *tableName, MemPool *pool, int32_t *count) {
    LogTrace("@@@@  Inside GetColumnIndex @@@@\n");
    const TableDefn *definition = DefinitionOf(tableName);
    if (definition == nullptr) {
        return nullptr;
    }
    if (columnList == nullptr || pool == nullptr) {
        return nullptr;
    }
    return fw::Guarded<int32_t *>(nullptr, fw::kLogAllocationFailure, [&] {
        std::vector<int32_t> positions;
        for (const VectorNode *node = columnList->head; node != nullptr; node = node->next) {
            int32_t position =
                DefinitionPosition(definition, static_cast<const char *>(node->element));
            if (position >= 0) {
                positions.push_back(position);
            }
        }
        auto *array = PoolArray<int32_t>(pool, positions.size());
        std::copy(positions.begin(), positions.end(), array);
        if (count != nullptr) {
            *count = static_cast<int32_t>(positions.size());
        }
        return array;
    });
}

// With no selected columns, every column of the table's definition is listed in definition order.
// Otherwise the list takes the columns selected under each appearance of the table (matched
// ignoring case), dropping exact repeats, ordered by their position in the select list.
Vector *GetColumnListFromSelectQuery(SelectQuery *query, const char *tableName, MemPool *pool) {
    LogTrace("@@@@  Inside GetColumnListFromSelectQuery @@@@\n");
    if (query == nullptr) {
        LogError("SelectQueryPtr is NULL.\n");
        return nullptr;
    }
    if (tableName == nullptr || pool == nullptr) {
        return nullptr;
    }
    return fw::Guarded<Vector *>(nullptr, fw::kLogAllocationFailure, [&]() -> Vector * {
        Vector *list = PoolList(pool);
        if (query->columns == nullptr || query->columns->head == nullptr) {
            const TableDefn *definition = GetTableDefn(tableName);
            if (definition == nullptr) {
                LogError("No definition for table %s.\n", tableName);
                return nullptr;
            }
            ForEachColumn(definition, [&](const ColumnDefn &column, int32_t) {
                PoolListAppend(pool, list, PoolText(pool, column.columnName));
            });
            return list;
        }
        std::vector<TableAppearance> appearances = AppearancesOf(*query);
        std::vector<std::vector<SelectedColumn>> selected;
        SelectedColumns(*query, appearances, selected);
        // Every column of the table once, in select order.
        std::vector<SelectedColumn> columns;
        for (size_t a = 0; a < appearances.size(); ++a) {
            if (strcasecmp(appearances[a].table, tableName) != 0) {
                continue;
            }
            for (const SelectedColumn &column : selected[a]) {
                bool known = false;
                for (const SelectedColumn &earlier : columns) {
                    known = known || strcmp(earlier.name, column.name) == 0;
                }
                if (!known) {
                    columns.push_back(column);
                }
            }
        }
        std::sort(columns.begin(), columns.end(),
                  [](const SelectedColumn &a, const SelectedColumn &b) {
                      return a.position < b.position;
                  });
        for (const SelectedColumn &column : columns) {
            PoolListAppend(pool, list, PoolText(pool, column.name));
        }
        return list;
    });
}

// The list lives in the object's pool and holds the collection's own name pointers, not copies, so
// it is only valid while the object is.
Vector *GetColumnListFromDO(const char *tableName, DataObject *dataObject) {
    LogTrace("@@@@  Inside GetColumnListFromDO @@@@\n");
    RowCollection *collection = FindCollection(dataObject, tableName);
    if (collection == nullptr) {
        LogError("rowCollectionPtr is NULL.\n");
        return nullptr;
    }
    return fw::Guarded<Vector *>(nullptr, fw::kLogAllocationFailure, [&] {
        Vector *list = PoolList(dataObject->pool);
        for (int32_t k = 0; k < collection->columnCount; ++k) {
            PoolListAppend(dataObject->pool, list, collection->columnNames[k]);
        }
        return list;
    });
}
