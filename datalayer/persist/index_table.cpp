// The walks along the foreign keys of the data dictionary, and the index
// tables of dominant tables.
#include "datalayer/persist/index_table.h"

#include <strings.h>

#include <atomic>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/db/db_statements.h"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/result_set.h"
#include "datalayer/persist/index_entries.hpp"
#include "datalayer/persist/sql_literals.hpp"
#include "datalayer/persist/table_connection.hpp"

namespace {

// The check in place until SetDominantTableCheck installs one: it answers 0 for every table, so no
// foreign key then yields an index target.
int KnowsNoDominantTable(const char *) {
    return 0;
}

// Held as an atomic function pointer so that IsDominant always loads a whole pointer, even while
// SetDominantTableCheck swaps it.
std::atomic<DominantTableCheck> g_isDominant{KnowsNoDominantTable};

// Only an answer of exactly 1 counts as dominant; any other value, 0 or not, is taken as "not
// dominant".
bool IsDominant(const char *tableName) {
    return g_isDominant.load()(tableName) == 1;
}

// NULL when there is no definition or no constraint definition, so callers need no further checks
// before walking the list.
const Vector *ForeignKeysOf(const TableDefn *definition) {
    return definition != nullptr && definition->constraintDefn != nullptr
               ? definition->constraintDefn->foreignKeyVect
               : nullptr;
}

// A foreign-key list that exists but holds no node counts as no foreign keys.
bool HasForeignKeys(const TableDefn *definition) {
    const Vector *keys = ForeignKeysOf(definition);
    return keys != nullptr && keys->head != nullptr;
}

// A table and column the walk has passed.
struct Passed {
    const char *table;
    // NULL when the walk entered the table without a column, as FindRootTable does for a NULL
    // columnName.
    const char *column;
};

// Table names match ignoring case, columns exactly, and two NULL columns match; ("ORDERS", "ID")
// matches ("orders", "ID") but not ("orders", "id") or ("orders", NULL).
bool SamePlace(const Passed &a, const char *table, const char *column) {
    if (strcasecmp(a.table, table) != 0) {
        return false;
    }
    return a.column == nullptr ? column == nullptr
                               : column != nullptr && strcmp(a.column, column) == 0;
}

// Depth-first walk along foreign keys: path_ holds the chain from the start to the current place,
// for cycle detection only, and each end found is appended as a pair to the two lists; after the
// first failed append ok_ stays false and later ends are dropped, but the walk still runs to
// completion.
class RootWalk {
  public:
    RootWalk(Vector *tables, Vector *columns) : tables_(tables), columns_(columns) {}

    bool ok() const { return ok_; }

    // An unknown table only logs and contributes no end; cycle detection comes after the
    // definition lookup, so it never hides that record.
    void From(const char *tableName, const char *columnName) {
        const TableDefn *definition = GetTableDefn(tableName);
        if (definition == nullptr) {
            LogError("No table definition found for %s\n", tableName);
            return;
        }
        for (const Passed &passed : path_) {
            if (SamePlace(passed, tableName, columnName)) {
                return;  // round a cycle: no end on this chain
            }
        }
        // The keys followed are those whose local column is columnName, or all of them for NULL:
        // for ITEM with ORDER_ID -> ORDERS.ID and PART_ID -> PARTS.ID, From("ITEM", "ORDER_ID")
        // follows one and From("ITEM", NULL) follows both.
        std::vector<const ForeignKeyDefn *> next;
        const Vector *keys = ForeignKeysOf(definition);
        for (const VectorNode *node = keys != nullptr ? keys->head : nullptr; node != nullptr;
             node = node->next) {
            const auto *pair = static_cast<const ForeignKeyDefn *>(node->element);
            if (columnName == nullptr ||
                (pair->localColumn != nullptr && strcmp(pair->localColumn, columnName) == 0)) {
                next.push_back(pair);
            }
        }
        // No foreign key leaves this place, so it is an end; the table name appended is the
        // definition's own text, not the caller's.
        if (next.empty()) {
            Append(definition->tableName, columnName);
            return;
        }
        // Pushed before the recursion and popped after it, so only the current chain counts as a
        // cycle; a table reached by two different chains is appended once per chain.
        path_.push_back(Passed{tableName, columnName});
        for (const ForeignKeyDefn *pair : next) {
            if (pair->referenceTable != nullptr) {
                From(pair->referenceTable, pair->referenceColumn);
            }
        }
        path_.pop_back();
    }

  private:
    // Keeps the two lists in step: an entry goes into both or into neither.
    void Append(const char *table, const char *column) {
        if (!ok_) {
            return;
        }
        if (AddElementValue(tables_, const_cast<char *>(table)) != 1) {
            ok_ = false;
        } else if (AddElementValue(columns_, const_cast<char *>(column)) != 1) {
            // The two lists stay pairs: the table goes again.
            DeleteElementAt(tables_, tables_->count - 1);
            ok_ = false;
        }
    }

    Vector *tables_;
    Vector *columns_;
    std::vector<Passed> path_;
    bool ok_ = true;
};

// ExecuteUpdate reports success as 1; any other answer logs the statement text that failed.
bool Run(ConnectionHandle *handle, const std::string &statement) {
    if (ExecuteUpdate(handle, statement.c_str()) == 1) {
        return true;
    }
    LogError("QUERY : %s\n", statement.c_str());
    return false;
}

// Whether statement selects at least one row; false also when it fails
// (with *failed set).
bool SelectsRows(ConnectionHandle *handle, const std::string &statement, bool *failed) {
    // *failed is set only when no result set came back, so a query that ran and found no rows
    // returns false with *failed false.
    ResultSet *set = ExecuteQuery(handle, statement.c_str());
    *failed = set == nullptr;
    bool any = set != nullptr && set->rowCount > 0;
    FreeResultSet(set);
    return any;
}

}  // namespace

// NULL puts the default back instead of storing NULL, so IsDominant always has a function to call.
void SetDominantTableCheck(DominantTableCheck check) {
    g_isDominant.store(check != nullptr ? check : KnowsNoDominantTable);
}

// The result is 0 when memory runs out during the walk or when an append failed (walk.ok() false);
// ends appended before that stay in the lists.
int FindRootTable(const char *tableName, const char *columnName, Vector *rootTables,
                  Vector *rootColumns) {
    LogTrace("@@@ Inside FindRootTable @@@\n");
    if (tableName == nullptr || rootTables == nullptr || rootColumns == nullptr) {
        return 0;
    }
    return fw::Guarded(0, fw::kLogAllocationFailure, [&] {
        RootWalk walk(rootTables, rootColumns);
        walk.From(tableName, columnName);
        return walk.ok() ? 1 : 0;
    });
}

// An explicit definition wins over tableName, and positions count from 0 in column-vector order:
// with columns (ID, NAME, ORDER_ID), "ORDER_ID" gives 2 and "order_id" gives -1.
int32_t GetColIndex(const char *columnName, const char *tableName, const TableDefn *definition) {
    LogTrace("@@@ Inside GetColIndex @@@\n");
    if (definition == nullptr && tableName != nullptr) {
        definition = GetTableDefn(tableName);
    }
    if (definition == nullptr || definition->columnVect == nullptr || columnName == nullptr) {
        return -1;
    }
    int32_t position = 0;
    for (const VectorNode *node = definition->columnVect->head; node != nullptr;
         node = node->next, ++position) {
        if (strcmp(static_cast<const ColumnDefn *>(node->element)->columnName, columnName) == 0) {
            return position;
        }
    }
    return -1;
}

namespace fw::persist {

// Each foreign key is paired with the ends its own chain reaches; an end
// counts when it is the one key column of an indexed dominant table.
IndexEntries::IndexEntries(const char *tableName, const char *dialect)
    : table_(tableName), dialect_(dialect) {
    // A table without foreign keys leaves targets_ and tableLiteral_ empty, so empty() is true and
    // Apply does nothing.
    const TableDefn *definition = GetTableDefn(tableName);
    if (!HasForeignKeys(definition)) {
        LogTrace("No References.\n");
        return;
    }
    uint8_t textType = KEL_SQL_VARCHAR;
    // The table name is written once as a text literal of the dialect, the form the TABLENAME
    // column of every index table is compared and filled with.
    tableLiteral_ = fw::persist::SqlLiteral(
        dialect, textType, reinterpret_cast<const unsigned char *>(tableName),
        static_cast<int32_t>(strlen(tableName)), tableName, "TABLENAME");
    for (const VectorNode *node = ForeignKeysOf(definition)->head; node != nullptr;
         node = node->next) {
        const auto *pair = static_cast<const ForeignKeyDefn *>(node->element);
        int32_t position = GetColIndex(pair->localColumn, tableName, definition);
        // Skips a foreign key whose local column is not in the table's definition, or that names
        // no referenced table.
        if (position < 0 || pair->referenceTable == nullptr) {
            continue;
        }
        Vector ends{};
        Vector endColumns{};
        RootWalk walk(&ends, &endColumns);
        // The walk starts at the referenced column, so the end is where that chain stops: with
        // ITEM.ORDER_ID -> ORDERS.ID and no key leaving ORDERS.ID, the end is (ORDERS, ID); if
        // ORDERS.ID referenced CUSTOMER.ID, it would be (CUSTOMER, ID).
        walk.From(pair->referenceTable, pair->referenceColumn);
        for (VectorNode *end = ends.head, *column = endColumns.head;
             end != nullptr && column != nullptr; end = end->next, column = column->next) {
            const char *dominant = static_cast<const char *>(end->element);
            const char *reached = static_cast<const char *>(column->element);
            const TableDefn *dominantDefinition = GetTableDefn(dominant);
            const ConstraintDefn *key =
                dominantDefinition != nullptr ? dominantDefinition->constraintDefn : nullptr;
            // Only an end on a table the check calls dominant, with a one-column key that equals
            // the reached column ignoring case, becomes a target; composite keys never do.
            if (!IsDominant(dominant) || key == nullptr || key->pkColumnCount != 1 ||
                reached == nullptr || strcasecmp(key->pkColumns[0], reached) != 0) {
                continue;
            }
            targets_.push_back(Target{
                position,
                static_cast<const ColumnDefn *>(
                    GetNthElement(definition->columnVect, position, definition->columnVect->head)
                        ->element),
                dominantDefinition->tableName, key->pkColumns[0]});
        }
        // The ends' texts are borrowed from the dictionary, so only the two lists are released.
        FreeVector(&ends);
        FreeVector(&endColumns);
    }
}

bool IndexEntries::Apply(ConnectionHandle *handle, const RowObject *row) const {
    // The flags are read once, so that both added and removed are judged on the same value.
    uint8_t flags = __atomic_load_n(&row->flags, __ATOMIC_ACQUIRE);
    // Added needs the flags to be exactly ROW_NEW or ROW_NEW|ROW_MODIFIED, so for instance
    // ROW_NEW|ROW_DELETED is neither; removed needs both the ROW_FROM_DB and ROW_DELETED bits,
    // whatever else is set.
    bool added = flags == ROW_NEW || flags == (ROW_NEW | ROW_MODIFIED);
    bool removed = (flags & ROW_FROM_DB) != 0 && (flags & ROW_DELETED) != 0;
    for (const Target &target : targets_) {
        const unsigned char *value = row->values[target.position];
        if (value == nullptr || (!added && !removed)) {
            continue;  // a row without the key refers to no dominant row
        }
        std::string key =
            SqlLiteral(dialect_, target.local->dataType, value, row->lengths[target.position],
                       table_.c_str(), target.local->columnName);
        // An empty key or table literal counts as failure; the first failure stops the loop, and
        // the statements of earlier targets have already run inside the caller's transaction.
        bool done = !key.empty() && !tableLiteral_.empty() &&
                    (added ? Insert(handle, target, key) : Remove(handle, target, key));
        if (!done) {
            LogError("Cannot Add Entry Into Index Table\n");
            return false;
        }
    }
    return true;
}

// Checks for the pair first so that it is stored at most once; a failed SELECT returns false
// without trying the INSERT.
bool IndexEntries::Insert(ConnectionHandle *handle, const Target &target,
                          const std::string &key) const {
    // For key column ID, key 42 and table ITEM this gives " WHERE ID = 42 AND TABLENAME = 'ITEM'".
    const std::string condition = " WHERE " + std::string(target.keyColumn) + " = " + key +
                                  " AND TABLENAME = " + tableLiteral_;
    bool failed = false;
    if (SelectsRows(handle, "SELECT TABLENAME FROM " + target.dominant + "_IDX" + condition,
                    &failed)) {
        return true;  // the pair is there once already
    }
    if (failed) {
        return false;
    }
    // VALUES lists the key first and TABLENAME second, the column order in which the index table
    // is created.
    std::string statement =
        "INSERT INTO " + target.dominant + "_IDX VALUES (" + key + ", " + tableLiteral_ + ")";
    LogTrace("Insert Query for %s_IDX: %s\n", target.dominant.c_str(), statement.c_str());
    return Run(handle, statement);
}

// Looks in the table itself, not in the index, for rows still holding the key; the deleted row's
// own DELETE has already run, so that row is no longer found.
bool IndexEntries::Remove(ConnectionHandle *handle, const Target &target,
                          const std::string &key) const {
    const char *local = target.local->columnName;
    bool failed = false;
    if (SelectsRows(
            handle,
            "SELECT " + std::string(local) + " FROM " + table_ + " WHERE " + local + " = " + key,
            &failed)) {
        return true;  // another row of the table still refers to the key
    }
    if (failed) {
        return false;
    }
    // Removes only this table's pair for the key; pairs of other tables referring to the same
    // dominant row stay.
    return Run(handle, "DELETE FROM " + target.dominant + "_IDX WHERE " + target.keyColumn + " = " +
                           key + " AND TABLENAME = " + tableLiteral_);
}

}  // namespace fw::persist

// The targets are worked out from the dictionary again on every call; a table with no target
// returns 1 without using the handle.
int AddEntryToIndexTable(const char *tableName, RowObject *row) {
    LogTrace("@@@ Inside AddEntryToIndexTable @@@\n");
    if (tableName == nullptr || row == nullptr) {
        return 0;
    }
    return fw::Guarded(0, fw::kLogAllocationFailure, [&] {
        fw::persist::TableConnection connection(tableName,
                                                fw::persist::TableConnection::Purpose::kLoad);
        if (!connection.ok()) {
            LogError("Cannot Add Entry Into Index Table\n");
            return 0;
        }
        fw::persist::IndexEntries entries(tableName, connection.dialect());
        return entries.empty() || entries.Apply(connection.handle(), row) ? 1 : 0;
    });
}
