// Merging one data object's changes into another, and cloning data
// objects. Rows are always copied into the receiving object's pool: a row
// unit has one next link, so moving it would tie the two objects' chains
// together.
#include <strings.h>

#include <vector>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/persist/data_object_internal.hpp"
#include "datalayer/persist/data_object_persist.h"

using namespace fw::persist;

namespace {

// Both bits a row carries when it was made in memory and then deleted (states 10 and 14). Merge
// tests for both together, so a row that is only new or only deleted is still copied.
constexpr RowState kMadeAndDeleted = ROW_NEW | ROW_DELETED;

// Exact comparisons: only 9 and 13 count, so a row whose state carries any further bit is not
// taken for a database delete.
bool IsDeletedFromDatabase(RowState state) {
    return state == (ROW_FROM_DB | ROW_DELETED) ||
           state == (ROW_FROM_DB | ROW_MODIFIED | ROW_DELETED);
}

// Adds a copy of unit (of from) to collection to, in its state.
void AddCopy(DataObject *target, RowCollection *to, const RowUnit &unit,
             const RowCollection &from) {
    // The copy is laid out for the receiving collection's columns and lives in the target's pool,
    // so the source can be freed afterwards.
    RowUnit *copy = CopyUnit(target->pool, unit, from, *to);
    DataObjectKeys &keys = KeysOf(target);
    // It is appended only when the target's key index accepts it. A refused copy stays in the pool
    // but never joins the chain.
    if (keys.Add(keys.ShapeOf(to), copy)) {
        AppendUnit(to, copy);
    }
}

// row (of to) takes copies of the values of unit (of from) for the columns
// both hold.
void TakeValues(DataObject *target, RowUnit *row, const RowCollection &to, const RowUnit &unit,
                const RowCollection &from) {
    // The copy is made in to's layout. Columns that to holds and from lacks come back from the
    // copy without a usable value, so the loop below puts the row's old values back for them.
    RowUnit *copy = CopyUnit(target->pool, unit, from, to);
    for (int32_t k = 0; k < to.columnCount; ++k) {
        // Example: to holds id, name and age, and from holds id and name. For age,
        // CollectionColumn gives a negative index, so the row keeps its own age.
        if (CollectionColumn(from, to.columnNames[k]) < 0) {
            copy->values[k] = row->values[k];
            copy->lengths[k] = row->lengths[k];
        }
    }
    // Only the value and length arrays are swapped in. The row keeps its place in the chain, its
    // next link and its key registration.
    row->values = copy->values;
    row->lengths = copy->lengths;
    // The flag is added with OR, so a row read from the database (1) becomes 5, which a save turns
    // into an update.
    row->rowState |= ROW_MODIFIED;
}

void MergeInto(DataObject *target, RowCollection *to, DataObject *source,
               const RowCollection &from) {
    // The key is read from each unit with the source collection's shape, because the source may
    // place the key columns differently from the target.
    const KeyShape &fromShape = KeysOf(source).ShapeOf(&from);
    for (const RowUnit *unit = from.firstRowUnit; unit != nullptr; unit = unit->next) {
        // A null result means the target has no row under this key in any of its collections.
        RowUnit *row = KeysOf(target).Find(fromShape, *unit);
        RowState state = unit->rowState;
        // Exactly ROW_FROM_DB and ROW_MODIFIED (5).
        if (state == (ROW_FROM_DB | ROW_MODIFIED)) {
            if (row != nullptr) {
                TakeValues(target, row, *to, *unit, from);
            } else {
                AddCopy(target, to, *unit, from);
            }
        } else if (state == ROW_NEW || state == (ROW_NEW | ROW_MODIFIED)) {
            if (row != nullptr) {
                LogError("Cannot Insert Row with keystring %s.  Row already exists.",
                         KeyText(from, *unit).c_str());
            } else {
                AddCopy(target, to, *unit, from);
            }
        } else if (IsDeletedFromDatabase(state)) {
            if (row != nullptr) {
                // The existing row is marked deleted with its other bits kept; its values are not
                // touched.
                row->rowState |= ROW_DELETED;
            } else {
                AddCopy(target, to, *unit, from);
            }
        }
    }
}

DataObject *Merge(DataObject *target, DataObject *source) {
    for (const RowCollection *from = source->firstRowCollection; from != nullptr;
         from = from->next) {
        // Collections are matched by table name.
        RowCollection *to = FindCollection(target, from->tableName);
        if (to != nullptr) {
            // Rows can only be matched by key, so both sides must hold their key columns.
            // Returning here leaves in target the collections already merged.
            if (!HoldsKeyColumns(*to) || !HoldsKeyColumns(*from)) {
                LogError("Cannot merge the rows of %s: a collection lacks its key columns.\n",
                         from->tableName);
                return nullptr;
            }
            MergeInto(target, to, source, *from);
            continue;
        }
        // The definition positions are copied into a vector, which is the form NewCollection
        // takes.
        std::vector<int32_t> positions(from->definitionPositions,
                                       from->definitionPositions + from->columnCount);
        to = NewCollection(target->pool, from->tableDefn, positions);
        for (int32_t k = 0; k < from->columnCount; ++k) {
            // Column types are carried over one by one so that cells keep the source's types.
            to->columnTypes[k] = from->columnTypes[k];
        }
        // The collection is linked before rows are added, which lets the key index find it by its
        // shape.
        LinkCollection(target, to);
        for (const RowUnit *unit = from->firstRowUnit; unit != nullptr; unit = unit->next) {
            // Made-and-deleted rows are dropped. Every other row keeps its state, so a row read
            // from the database is not inserted again.
            if ((unit->rowState & kMadeAndDeleted) != kMadeAndDeleted) {
                AddCopy(target, to, *unit, *from);
            }
        }
    }
    return target;
}

// A copy of collection (of source) in clone's pool, with a copy of every
// unit registered in clone; NULL, with nothing registered, when a unit's
// key is registered already.
RowCollection *CloneCollection(const RowCollection &collection, DataObject *clone) {
    // Same construction as Merge's new-collection branch, but in the clone's pool.
    std::vector<int32_t> positions(collection.definitionPositions,
                                   collection.definitionPositions + collection.columnCount);
    RowCollection *copy = NewCollection(clone->pool, collection.tableDefn, positions);
    for (int32_t k = 0; k < collection.columnCount; ++k) {
        copy->columnTypes[k] = collection.columnTypes[k];
    }
    DataObjectKeys &keys = KeysOf(clone);
    const KeyShape &shape = keys.ShapeOf(copy);
    // Removes the keys of the units already appended. Each unit is appended only after its key was
    // added, so the chain is exactly the set registered so far.
    auto forget = [&] {
        for (RowUnit *unit = copy->firstRowUnit; unit != nullptr; unit = unit->next) {
            keys.Remove(shape, unit);
        }
    };
    try {
        for (const RowUnit *unit = collection.firstRowUnit; unit != nullptr; unit = unit->next) {
            RowUnit *unitCopy = CopyUnit(clone->pool, *unit, collection, *copy);
            // Add refuses a key the clone already holds.
            if (!keys.Add(shape, unitCopy)) {
                LogError("Cannot add the newRowUnit into hash table.\n");
                // The clone's key index is rolled back before the NULL return, so nothing of this
                // collection stays registered.
                forget();
                return nullptr;
            }
            AppendUnit(copy, unitCopy);
        }
    } catch (...) {
        // The same rollback runs on any exception, which is then rethrown to the caller.
        forget();
        throw;
    }
    return copy;
}

DataObject *Clone(DataObject *source) {
    // The clone starts empty, and each collection is linked only after all its rows have been
    // copied and registered.
    DataObject *clone = NewDataObject();
    if (clone == nullptr) {
        return nullptr;
    }
    try {
        for (const RowCollection *collection = source->firstRowCollection; collection != nullptr;
             collection = collection->next) {
            RowCollection *copy = CloneCollection(*collection, clone);
            // The first collection that fails discards the whole clone, so the caller gets NULL
            // and never a partial object.
            if (copy == nullptr) {
                FreeDataObject(clone);
                return nullptr;
            }
            LinkCollection(clone, copy);
        }
        // The table list in the source's order (a save may have sorted it).
        Vector *tables = PoolList(clone->pool);
        // Each table name is copied into the clone's pool, so the clone's list does not point into
        // the source.
        for (const VectorNode *node = source->tableList->head; node != nullptr; node = node->next) {
            PoolListAppend(clone->pool, tables,
                           PoolText(clone->pool, static_cast<const char *>(node->element)));
        }
        clone->tableList = tables;
        // tableCount is taken from the rebuilt list, not from the source.
        clone->tableCount = tables->count;
    } catch (...) {
        // The clone is freed before rethrowing, so a throw leaves nothing behind either.
        FreeDataObject(clone);
        throw;
    }
    // A query the source owns goes with the source.
    clone->selectQuery = source->selectQuery != source->ownedQuery ? source->selectQuery : nullptr;
    return clone;
}

}  // namespace

DataObject *MergeDataObject(DataObject *target, DataObject *source) {
    LogTrace("@@@@  Inside MergeDataObject @@@@\n");
    // Either argument being NULL gives NULL with nothing logged.
    if (target == nullptr || source == nullptr) {
        return nullptr;
    }
    // Merging an object into itself returns it unchanged.
    if (target == source) {
        return target;
    }
    // When Merge throws, the result is the nullptr given here, logged with this message.
    return fw::Guarded<DataObject *>(nullptr,
                                     fw::BoundaryLog{LogError, "tempRowCollection is NULL\n"},
                                     [&] { return Merge(target, source); });
}

DataObject *CloneDataObject(DataObject *dataObject) {
    LogTrace("@@@@  Inside CloneDataObject @@@@\n");
    if (dataObject == nullptr) {
        return nullptr;
    }
    return fw::Guarded<DataObject *>(nullptr, fw::kLogAllocationFailure,
                                     [&] { return Clone(dataObject); });
}

RowCollection *CloneRowCollection(RowCollection *collection, DataObject *clone,
                                  DataObject *source) {
    LogTrace("@@@@ Inside CloneRowCollection  @@@@\n");
    (void)source;
    if (collection == nullptr || clone == nullptr) {
        return nullptr;
    }
    // Checked before cloning, because the copy is built from the collection's table definition.
    if (collection->tableDefn == nullptr) {
        LogError("No Table Definition found for table %s.\n", collection->tableName);
        return nullptr;
    }
    return fw::Guarded<RowCollection *>(nullptr,
                                        fw::BoundaryLog{LogError, "MEMEORY_ALLOCATION_FAILURE.\n"},
                                        [&] { return CloneCollection(*collection, clone); });
}

RowUnit *CloneRowUnit(RowUnit *unit, DataObject *clone, DataObject *source) {
    LogTrace("@@@@ Inside CloneRowUnit @@@@\n");
    // A NULL unit takes the same error path as a table that either object lacks.
    RowCollection *to = unit != nullptr ? FindCollection(clone, unit->tableName) : nullptr;
    RowCollection *from = unit != nullptr ? FindCollection(source, unit->tableName) : nullptr;
    if (to == nullptr || from == nullptr) {
        LogError("Cannot add the newRowUnit into hash table.\n");
        return nullptr;
    }
    return fw::Guarded<RowUnit *>(nullptr, fw::kLogAllocationFailure, [&]() -> RowUnit * {
        // The copy uses the source collection's layout to read and the clone collection's layout
        // to write.
        RowUnit *copy = CopyUnit(clone->pool, *unit, *from, *to);
        DataObjectKeys &keys = KeysOf(clone);
        // The copy is registered under its key but is not appended to to's chain. It is returned
        // for the caller to place.
        if (!keys.Add(keys.ShapeOf(to), copy)) {
            LogError("Cannot add the newRowUnit into hash table.\n");
            return nullptr;
        }
        return copy;
    });
}
