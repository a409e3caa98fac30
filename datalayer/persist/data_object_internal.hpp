// data_object_internal.hpp - what the data object modules share: pool
// memory that reports exhaustion by throwing (the public calls' boundary
// turns it into their failure), collections and their columns, the index of
// rows by key, and rows read as RowObjects without copies. Internal to the
// data layer.
#ifndef FW_DATALAYER_PERSIST_DATA_OBJECT_INTERNAL_HPP
#define FW_DATALAYER_PERSIST_DATA_OBJECT_INTERNAL_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "datalayer/memstore/row_object.h"
#include "datalayer/persist/data_object.h"

namespace fw::persist {

// ---- Pool memory. Each throws std::bad_alloc when the pool is exhausted.

void *PoolAlloc(MemPool *pool, size_t size);

template <class T>
T *PoolArray(MemPool *pool, size_t count) {
    auto *array = static_cast<T *>(PoolAlloc(pool, count == 0 ? sizeof(T) : count * sizeof(T)));
    for (size_t i = 0; i < count; ++i) {
        array[i] = T();
    }
    return array;
}

// A copy of text; NULL for NULL.
char *PoolText(MemPool *pool, const char *text);

// A copy of a value of type whose recorded length is length (a date value
// whole, its pointers into the copy); NULL for a missing value.
unsigned char *PoolValue(MemPool *pool, const unsigned char *value, int32_t length, uint8_t type);

// A list whose record and nodes live in pool. Never give it to FreeVector.
Vector *PoolList(MemPool *pool);
void PoolListAppend(MemPool *pool, Vector *list, void *element);

// ---- Data objects and collections.

// A new empty data object, or NULL after the creation failure record.
DataObject *NewDataObject();

// The first collection of table (ignoring case), or NULL.
RowCollection *FindCollection(const DataObject *dataObject, const char *table);

// The collection of unit's table; NULL after "The RowUnit belongs to Table
// %s, which is not in DO\n".
RowCollection *CollectionOfUnit(const DataObject *dataObject, const RowUnit *unit);

// The object's row of unit's key (unit itself when it is the object's), or
// NULL; its collection in *collection. Throws std::bad_alloc only.
RowUnit *RegisteredRow(DataObject *dataObject, const RowUnit *unit,
                       RowCollection **collection = nullptr);

// The definition of table; NULL after "No Table Definition found for table
// %s.\n".
const TableDefn *DefinitionOf(const char *table);

// The position of column (exactly) among the collection's columns, or -1.
int32_t CollectionColumn(const RowCollection &collection, const char *column);

// A new empty collection of the definition's columns at positions, in
// pool. Throws std::bad_alloc only.
RowCollection *NewCollection(MemPool *pool, const TableDefn *definition,
                             const std::vector<int32_t> &positions);

// Whether the collection holds every primary-key column of its table.
bool HoldsKeyColumns(const RowCollection &collection);

// Links collection into the object and lists its table.
void LinkCollection(DataObject *dataObject, RowCollection *collection);

void AppendUnit(RowCollection *collection, RowUnit *unit);

// A new unit of the collection's table (state 0, every value missing) in
// pool.
RowUnit *NewUnit(MemPool *pool, const RowCollection &collection);

// A copy in pool of unit, a unit of from, in the columns of to (matched by
// name; columns of to that from lacks are missing), with the same state.
RowUnit *CopyUnit(MemPool *pool, const RowUnit &unit, const RowCollection &from,
                  const RowCollection &to);

// The collection's column at definition position, or -1.
int32_t ColumnAtDefinitionPosition(const RowCollection &collection, int32_t position);

// ---- The index of rows by table and key values.

// Where a table's key values stand in a collection's units.
struct KeyShape {
    const TableDefn *definition;
    std::vector<int32_t> columns;  // collection position of each key column, in key order
    std::vector<uint8_t> types;
    bool keyless;  // the table has no key: each unit is a row of its own
};

}  // namespace fw::persist

struct DataObjectKeys {
    // The key shape of collection (kept while the object lives).
    const fw::persist::KeyShape &ShapeOf(const RowCollection *collection);

    // The registered unit with the key values of values (a unit's values
    // in the shape's collection); for a keyless table, probe itself when it
    // is registered.
    RowUnit *Find(const fw::persist::KeyShape &shape, const RowUnit &probe) const;

    // Registers unit: false when a unit of its key is registered already.
    // Throws std::bad_alloc only.
    bool Add(const fw::persist::KeyShape &shape, RowUnit *unit);

    // Makes room for rows more rows, so that a large build does not grow
    // the index step by step.
    void Reserve(size_t rows);

    // Forgets unit (when it is registered).
    void Remove(const fw::persist::KeyShape &shape, RowUnit *unit);

  private:
    // A registered unit with the hash of its key, or an empty slot (unit
    // NULL), or the slot of a unit forgotten (unit kForgotten).
    struct Entry {
        const fw::persist::KeyShape *shape;
        const RowUnit *unit;
        uint64_t hash;
    };

    Entry EntryOf(const fw::persist::KeyShape &shape, const RowUnit &unit) const;
    static bool Equal(const Entry &a, const Entry &b);
    // The slot of the entry equal to entry, or of the empty slot that ends
    // its probe run (the slots are never full).
    size_t SlotOf(const Entry &entry) const;
    // Rebuilds the slots with room for at least rows entries, dropping the
    // forgotten ones.
    void Rebuild(size_t rows);

    std::unordered_map<const RowCollection *, fw::persist::KeyShape> shapes_;
    // Open addressing with linear probing, at most half full: a lookup
    // touches one slot and, on a hit, one unit, whatever the number of rows.
    std::vector<Entry> slots_;
    size_t live_ = 0;
    size_t used_ = 0;  // live and forgotten slots
};

namespace fw::persist {

// The registry of dataObject for unit's collection.
inline DataObjectKeys &KeysOf(DataObject *dataObject) {
    return *dataObject->keys;
}

// Whether the unit holds every key value of its shape.
bool HoldsKeyValues(const KeyShape &shape, const RowUnit &unit);

// The key text of a unit of collection, for messages: the table name and
// the text of each key value in key order, without separator.
std::string KeyText(const RowCollection &collection, const RowUnit &unit);

// ---- Rows read as RowObjects.

// A RowObject over a unit's values in its definition's column order,
// without copies: a column the unit lacks reads as its default, else as no
// value when it is nullable. Valid while the unit and definition are.
class RowView {
  public:
    // false, after "Cannot save RowUnit. Column %s is not not nullable and
    // does not have a default value\n", when a column can be none of these.
    bool Read(const RowCollection &collection, const RowUnit &unit);
    RowObject *row() { return &row_; }

  private:
    std::vector<unsigned char *> values_;
    std::vector<int32_t> lengths_;
    RowObject row_{};
};

// Calls visit(column, position) for each column of definition in order.
template <class Visit>
void ForEachColumn(const TableDefn *definition, Visit &&visit) {
    int32_t position = 0;
    for (const VectorNode *node = definition != nullptr && definition->columnVect != nullptr
                                      ? definition->columnVect->head
                                      : nullptr;
         node != nullptr; node = node->next, ++position) {
        visit(*static_cast<const ColumnDefn *>(node->element), position);
    }
}

// The position of column (exactly) in definition, or -1.
int32_t DefinitionPosition(const TableDefn *definition, const char *column);

// The column of definition at position, or NULL.
const ColumnDefn *DefinitionColumn(const TableDefn *definition, int32_t position);

}  // namespace fw::persist

#endif
