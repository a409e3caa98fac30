// Saving a data object all or nothing: every statement made before the
// first runs, one transaction per connection, inserts and updates parents
// first and deletes children first, and the rows' states changed only once
// their transactions are committed.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/db/data_source_map.h"
#include "datalayer/db/db_statements.h"
#include "datalayer/persist/data_object_build.hpp"
#include "datalayer/persist/data_object_internal.hpp"
#include "datalayer/persist/data_object_persist.h"
#include "datalayer/persist/index_entries.hpp"
#include "datalayer/persist/row_work.hpp"
#include "datalayer/persist/sql_literals.hpp"
#include "datalayer/persist/table_connection.hpp"

using namespace fw::persist;

namespace {

// The tables of one connection: one handle held and one transaction.
struct Connection {
    // Connection name from the table's data-source map entry; tables mapped to the same name share
    // this one handle and so one transaction.
    std::string name;
    std::unique_ptr<TableConnection> held;
    // Set only after BeginDBTransaction succeeds; RollBackOpen rolls back just the connections
    // that are begun and not committed.
    bool begun = false;
    // Set per connection as its commit succeeds; Finish changes row states only for rows whose
    // connection is committed.
    bool committed = false;
};

// One row to write, with its statement made at plan time, so that every statement exists before
// any transaction begins.
struct PlannedRow {
    RowCollection *collection;
    RowUnit *unit;
    RowWork work;
    Connection *connection;
    const IndexEntries *index;
    std::unique_ptr<RowView> view;  // the row as its statement wrote it
    std::string statement;          // empty: nothing to write (an update of keys only)
};

// A state for which WorkFor asks no work is refused unless it is one of the quiet states, so Plan
// stops the whole save on it rather than silently skipping the row.
bool IsInvalidState(RowState state) {
    // 0 and 1 need nothing, nor a row made and deleted in memory (10, 14).
    bool quiet = state == 0 || state == ROW_FROM_DB ||
                 (state & (ROW_NEW | ROW_DELETED)) == (ROW_NEW | ROW_DELETED);
    return WorkFor(state) == RowWork::kNone && !quiet;
}

// Fewer fetched columns than the table definition has means a full-row update would overwrite
// unfetched columns, so MakeStatement sends such updates to CollectionUpdate.
bool HoldsAllColumns(const RowCollection &collection) {
    return collection.columnCount == collection.tableDefn->columnVect->count;
}

// An update of the columns the collection holds only, so that the columns a
// query did not fetch keep their values in the database.
bool CollectionUpdate(const char *dialect, const RowCollection &collection, const RowObject &row,
                      std::string &statement) {
    const TableDefn *definition = collection.tableDefn;
    std::string assignments;
    // Walks the collection's own columns; primary key columns, matched without case, are skipped
    // because they go into the where condition rather than the set list.
    for (int32_t k = 0; k < collection.columnCount; ++k) {
        const char *name = collection.columnNames[k];
        const ConstraintDefn *key = definition->constraintDefn;
        bool isKey = false;
        for (int32_t i = 0; key != nullptr && i < key->pkColumnCount; ++i) {
            isKey = isKey || strcasecmp(key->pkColumns[i], name) == 0;
        }
        if (isKey) {
            continue;
        }
        // definitionPositions maps the collection's k-th column to its slot in the row's values
        // and lengths arrays.
        int32_t at = collection.definitionPositions[k];
        std::string literal = SqlLiteral(dialect, collection.columnTypes[k], row.values[at],
                                         row.lengths[at], collection.tableName, name);
        // An empty literal means the value could not be written as SQL; returning false makes
        // MakeStatement log and fail the plan.
        if (literal.empty()) {
            return false;
        }
        assignments.append(assignments.empty() ? "" : ",").append(name).append("=").append(literal);
    }
    // Only key columns are held, so there is nothing to set; the cleared statement makes Execute
    // skip the row while Finish still marks it read from the database.
    if (assignments.empty()) {
        statement.clear();
        return true;
    }
    std::string condition = KeyCondition(dialect, definition, &row);
    if (condition.empty()) {
        LogError("Cannot generate update query for table %s: a key value is missing\n",
                 collection.tableName);
        return false;
    }
    statement.assign("update ")
        .append(collection.tableName)
        .append(" set ")
        .append(assignments)
        .append(" where ")
        .append(condition);
    return true;
}

// Holds one save from plan to finish; the destructor rolls back any transaction still open, so
// every early return leaves the database untouched.
class DataObjectSave {
  public:
    explicit DataObjectSave(DataObject *dataObject) : dataObject_(dataObject) {}
    ~DataObjectSave() { RollBackOpen(); }
    DataObjectSave(const DataObjectSave &) = delete;
    DataObjectSave &operator=(const DataObjectSave &) = delete;

    // Plans the rows of collection (only unit, when given); deletes are
    // kept apart, to run after every insert and update, the last planned
    // collection's first.
    bool Plan(RowCollection *collection, RowUnit *only = nullptr);
    // Runs the planned statements and commits; the states change after.
    bool Run();
    // Counts upserts plus the deletes of every collection; Save uses it to refuse a single-row
    // save for which nothing was planned.
    size_t planned() const {
        size_t rows = upserts_.size();
        for (const auto &collection : deletes_) {
            rows += collection.size();
        }
        return rows;
    }

  private:
    Connection *ConnectionFor(const RowCollection &collection);
    const IndexEntries *IndexFor(const RowCollection &collection, const char *dialect);
    bool MakeStatement(PlannedRow &planned);
    bool Execute(PlannedRow &planned);
    bool RowExists(const PlannedRow &planned);
    void RollBackOpen();
    void Finish();

    DataObject *dataObject_;
    // One entry per distinct connection name, in the order first needed; Run begins and commits
    // them in this order.
    std::vector<std::unique_ptr<Connection>> connections_;
    // indexes_ and indexTables_ are parallel: the index at position i belongs to the table named
    // at position i.
    std::vector<std::unique_ptr<IndexEntries>> indexes_;
    std::vector<std::string> indexTables_;
    std::vector<PlannedRow> upserts_;
    std::vector<std::vector<PlannedRow>> deletes_;               // per collection, in plan order
    std::vector<std::pair<RowCollection *, bool>> collections_;  // and whether planned whole
};

// Reuses an open Connection when its name matches exactly; otherwise opens a TableConnection for
// saving and keeps it only if it is ok, returning null so Plan fails.
Connection *DataObjectSave::ConnectionFor(const RowCollection &collection) {
    const DataSourceMapEntry *entry = GetDataSourceMapEntry(collection.tableName);
    if (entry == nullptr || entry->connectionName == nullptr) {
        LogError(
            "SaveDataObject : table %s has no entry in the data-source map; nothing is "
            "saved\n",
            collection.tableName);
        return nullptr;
    }
    for (const auto &connection : connections_) {
        if (connection->name == entry->connectionName) {
            return connection.get();
        }
    }
    auto connection = std::make_unique<Connection>();
    connection->name = entry->connectionName;
    connection->held =
        std::make_unique<TableConnection>(collection.tableName, TableConnection::Purpose::kSave);
    if (!connection->held->ok()) {
        LogError("SaveDataObject : no connection for table %s; nothing is saved\n",
                 collection.tableName);
        return nullptr;
    }
    connections_.push_back(std::move(connection));
    return connections_.back().get();
}

// Caches one IndexEntries per table name, compared without case, built with the dialect of the
// connection that first asked for it.
const IndexEntries *DataObjectSave::IndexFor(const RowCollection &collection, const char *dialect) {
    for (size_t i = 0; i < indexTables_.size(); ++i) {
        if (strcasecmp(indexTables_[i].c_str(), collection.tableName) == 0) {
            return indexes_[i].get();
        }
    }
    indexes_.push_back(std::make_unique<IndexEntries>(collection.tableName, dialect));
    indexTables_.emplace_back(collection.tableName);
    return indexes_.back().get();
}

// A connection is looked up only when a row needs work, so a collection with nothing to write
// opens none; it still records an empty delete list and an entry in collections_ so Finish sweeps
// it.
bool DataObjectSave::Plan(RowCollection *collection, RowUnit *only) {
    Connection *connection = nullptr;
    std::vector<PlannedRow> deletes;
    // With only given the loop runs once, for that unit alone.
    for (RowUnit *unit = only != nullptr ? only : collection->firstRowUnit; unit != nullptr;
         unit = only != nullptr ? nullptr : unit->next) {
        RowWork work = WorkFor(unit->rowState);
        if (IsInvalidState(unit->rowState)) {
            LogError("Invalid State for keyStr.  Cannot Save.\n");
            LogError("SaveDataObject : the row %s is in state %d; nothing is saved\n",
                     KeyText(*collection, *unit).c_str(), unit->rowState);
            return false;
        }
        if (work == RowWork::kNone) {
            continue;
        }
        if (connection == nullptr && (connection = ConnectionFor(*collection)) == nullptr) {
            return false;
        }
        PlannedRow planned{collection,
                           unit,
                           work,
                           connection,
                           IndexFor(*collection, connection->held->dialect()),
                           std::make_unique<RowView>(),
                           std::string()};
        if (!MakeStatement(planned)) {
            return false;
        }
        (work == RowWork::kDelete ? deletes : upserts_).push_back(std::move(planned));
    }
    // Reversed so a collection's deletes run from its last row to its first; with collections A
    // then B planned, Run deletes B's rows last-to-first, then A's.
    std::reverse(deletes.begin(), deletes.end());
    deletes_.push_back(std::move(deletes));
    // Records whether the whole collection was planned; Finish drops rows made and deleted in
    // memory only from collections planned whole.
    collections_.emplace_back(collection, only == nullptr);
    return true;
}

// Reads the unit into a RowObject view, then asks the connection's generator for the statement;
// the generator's malloc'd string is copied and freed here.
bool DataObjectSave::MakeStatement(PlannedRow &planned) {
    const RowCollection &collection = *planned.collection;
    if (!planned.view->Read(collection, *planned.unit)) {
        LogError("Cannot convert RowUnit to RowObject.\n");
        return false;
    }
    const QueryGenerator *generator = planned.connection->held->generator();
    RowObject *row = planned.view->row();
    char *statement = nullptr;
    switch (planned.work) {
        case RowWork::kInsert:
            statement = generator->GenInsertQuery(collection.tableName, row);
            break;
        case RowWork::kUpdate:
            // A partial collection uses CollectionUpdate; when that fails, the break leaves
            // statement null so the error below is logged.
            if (!HoldsAllColumns(collection)) {
                if (CollectionUpdate(generator->name, collection, *row, planned.statement)) {
                    return true;
                }
                break;
            }
            statement = generator->GenUpdateQuery(collection.tableName, row);
            break;
        default:
            statement = generator->GenDeleteQuery(collection.tableName, row);
            break;
    }
    if (statement == nullptr) {
        LogError("QueryPtr is NULL.\n");
        LogError("SaveDataObject : no statement can be made for the row %s; nothing is saved\n",
                 KeyText(collection, *planned.unit).c_str());
        return false;
    }
    // Freed also when the copy runs out of memory.
    std::unique_ptr<char, decltype(&free)> owned(statement, &free);
    planned.statement = statement;
    return true;
}

// Some engines count an update that changed no value as changing no row:
// the row is asked for by its key.
bool DataObjectSave::RowExists(const PlannedRow &planned) {
    std::string condition = KeyCondition(planned.connection->held->dialect(),
                                         planned.collection->tableDefn, planned.view->row());
    if (condition.empty()) {
        return false;
    }
    std::string query =
        std::string("select * from ") + planned.collection->tableName + " where " + condition;
    ResultSet *set = ExecuteQuery(planned.connection->held->handle(), query.c_str());
    bool exists = set != nullptr && set->rowCount > 0;
    FreeResultSet(set);
    return exists;
}

// An empty statement succeeds without touching the database or the index entries.
bool DataObjectSave::Execute(PlannedRow &planned) {
    if (planned.statement.empty()) {
        return true;
    }
    ConnectionHandle *handle = planned.connection->held->handle();
    int64_t count = -1;
    // ExecuteUpdateCount reports success as 1; count starts at -1 so only a reported zero trips
    // the check below.
    if (ExecuteUpdateCount(handle, planned.statement.c_str(), &count) != 1) {
        LogError("Error in executing update query \n");
        LogError("QUERY : %s\n", planned.statement.c_str());
        return false;
    }
    // An update or delete that matched no row has not done what the row
    // asks: the row is gone, or its key changed, in the database.
    if (planned.work != RowWork::kInsert && count == 0 &&
        !(planned.work == RowWork::kUpdate && RowExists(planned))) {
        LogError("SaveDataObject : no row of %s in the database has the key of %s\n",
                 planned.collection->tableName,
                 KeyText(*planned.collection, *planned.unit).c_str());
        LogError("QUERY : %s\n", planned.statement.c_str());
        return false;
    }
    // Index entries are applied on the same handle, so they commit or roll back with the row.
    return planned.index->empty() || planned.index->Apply(handle, planned.view->row());
}

// Clears begun after rolling back, so the destructor's second call does not roll back the same
// connection again.
void DataObjectSave::RollBackOpen() {
    for (const auto &connection : connections_) {
        if (connection->begun && !connection->committed) {
            RollbackDBTransaction(connection->held->handle());
            connection->begun = false;
        }
    }
}

// Begins a transaction on every connection before running any statement; a failed begin rolls back
// those already begun.
bool DataObjectSave::Run() {
    for (const auto &connection : connections_) {
        if (BeginDBTransaction(connection->held->handle()) != 1) {
            LogError(
                "SaveDataObject : cannot begin a transaction on connection %s; nothing is "
                "saved\n",
                connection->name.c_str());
            RollBackOpen();
            return false;
        }
        connection->begun = true;
    }
    // all_of stops at the first row that fails, and the delete loop below does not start once ran
    // is false.
    bool ran = std::all_of(upserts_.begin(), upserts_.end(),
                           [&](PlannedRow &planned) { return Execute(planned); });
    // Walks deletes_ from the last planned collection to the first, the reverse of the insert and
    // update order.
    for (auto collection = deletes_.rbegin(); ran && collection != deletes_.rend(); ++collection) {
        ran = std::all_of(collection->begin(), collection->end(),
                          [&](PlannedRow &planned) { return Execute(planned); });
    }
    if (!ran) {
        LogError("SaveDataObject : a row could not be saved; no row of the object is saved\n");
        RollBackOpen();
        return false;
    }
    bool committed = true;
    // Commits in connection order; after the first failed commit the rest are not tried. With
    // three connections and the second failing, the first stays committed and the second and third
    // are rolled back just below.
    for (const auto &connection : connections_) {
        if (committed && CommitDBTransaction(connection->held->handle()) == 1) {
            connection->committed = true;
            continue;
        }
        if (committed) {
            LogError("SaveDataObject : the rows of connection %s could not be committed\n",
                     connection->name.c_str());
        }
        committed = false;
    }
    RollBackOpen();
    // Runs even after a partial commit, so rows of committed connections still get their new
    // states.
    Finish();
    return committed;
}

// The rows of the committed connections become rows read from the
// database; deleted rows (and rows made and deleted in memory, once every
// connection committed) leave their collections.
void DataObjectSave::Finish() {
    // True only when every connection committed; with no connections at all, all_of gives true, so
    // rows made and deleted in memory are still dropped.
    bool whole = std::all_of(connections_.begin(), connections_.end(),
                             [](const auto &connection) { return connection->committed; });
    std::unordered_set<const RowUnit *> gone;
    for (PlannedRow &planned : upserts_) {
        if (planned.connection->committed) {
            planned.unit->rowState = ROW_FROM_DB;
        }
    }
    for (const auto &collection : deletes_) {
        for (const PlannedRow &planned : collection) {
            if (planned.connection->committed) {
                gone.insert(planned.unit);
            }
        }
    }
    // Rows that leave a collection are also removed from the data object's key index for that
    // collection.
    DataObjectKeys &keys = KeysOf(dataObject_);
    for (const auto &[collection, planned] : collections_) {
        const KeyShape &shape = keys.ShapeOf(collection);
        RowUnit *kept = nullptr;
        RowUnit *unit = collection->firstRowUnit;
        // The list is rebuilt by relinking kept units through AppendUnit, keeping their original
        // order.
        collection->firstRowUnit = nullptr;
        collection->lastRowUnit = nullptr;
        while (unit != nullptr) {
            RowUnit *next = unit->next;
            bool madeAndDeleted =
                whole && planned &&
                (unit->rowState & (ROW_NEW | ROW_DELETED)) == (ROW_NEW | ROW_DELETED);
            if (gone.count(unit) != 0 || madeAndDeleted) {
                keys.Remove(shape, unit);
                // The current row moves to the last kept unit before it, or to null if none was
                // kept before it.
                if (collection->currentRowUnit == unit) {
                    collection->currentRowUnit = kept;
                }
            } else {
                AppendUnit(collection, unit);
                kept = unit;
            }
            unit = next;
        }
    }
}

// Plans every collection before any transaction begins; a planning failure returns 0 with nothing
// begun and nothing written.
int Save(DataObject *dataObject, const std::vector<RowCollection *> &collections, RowUnit *only) {
    DataObjectSave save(dataObject);
    for (RowCollection *collection : collections) {
        if (!save.Plan(collection, only)) {
            return 0;
        }
    }
    // A single-row save that needs no work counts as a failure, while a collection or object with
    // nothing to write goes on to Run and succeeds.
    if (only != nullptr && save.planned() == 0) {
        LogError("QueryPtr is NULL.\n");
        return 0;
    }
    return save.Run() ? 1 : 0;
}

}  // namespace

int SaveDataObject(DataObject *dataObject) {
    LogTrace("@@@@  Inside SaveDataObject @@@@\n");
    if (dataObject == nullptr) {
        return 0;
    }
    return fw::Guarded(0, fw::kLogAllocationFailure, [&] {
        // The sorted table list sets the collection order: inserts and updates follow it and
        // deletes run against it.
        SortTableList(dataObject);
        std::vector<RowCollection *> collections;
        // Table names with no collection in the object are skipped.
        for (const VectorNode *node = dataObject->tableList->head; node != nullptr;
             node = node->next) {
            RowCollection *collection =
                FindCollection(dataObject, static_cast<const char *>(node->element));
            if (collection != nullptr) {
                collections.push_back(collection);
            }
        }
        return Save(dataObject, collections, nullptr);
    });
}

int SaveRowCollection(RowCollection *collection, DataObject *dataObject) {
    LogTrace("@@@@  Inside SaveRowCollection @@@@\n");
    // The collection must be the very one the object finds under its table name, not just one with
    // the same name.
    if (collection == nullptr || FindCollection(dataObject, collection->tableName) != collection) {
        LogError("SaveRowCollection : the collection is not one of the DO's\n");
        return 0;
    }
    return fw::Guarded(0, fw::kLogAllocationFailure,
                       [&] { return Save(dataObject, {collection}, nullptr); });
}

int SaveRowUnit(RowUnit *unit, DataObject *dataObject) {
    LogTrace("@@@@  Inside SaveRowUnit @@@@\n");
    RowCollection *collection = CollectionOfUnit(dataObject, unit);
    if (collection == nullptr) {
        return 0;
    }
    return fw::Guarded(0, fw::kLogAllocationFailure, [&] {
        // The unit must be registered in the data object; Save then plans only this row of its
        // collection.
        RowUnit *row = RegisteredRow(dataObject, unit);
        if (row == nullptr) {
            LogError("Row to be found is not present in DO. \n");
            return 0;
        }
        return Save(dataObject, {collection}, row);
    });
}
