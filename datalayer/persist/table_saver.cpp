// Saving the pending rows of one table: every statement made first, then run
// in one transaction, rows together under one savepoint while they succeed
// and each under its own once one fails, and the rows' flags changed only
// after the commit.
#include "datalayer/persist/table_saver.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "agent/log.h"
#include "datalayer/db/connection_pool.h"
#include "datalayer/db/data_source_map.h"
#include "datalayer/db/db_statements.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/criteria.h"
#include "datalayer/memstore/result_set.h"
#include "datalayer/memstore/table_data.h"
#include "datalayer/persist/criteria_hold.hpp"
#include "datalayer/persist/index_entries.hpp"
#include "datalayer/persist/row_work.hpp"
#include "datalayer/persist/sql_literals.hpp"
#include "datalayer/persist/table_connection.hpp"

namespace fw::persist {

namespace {

// Rows run together between two savepoints, and the most statement text one
// insert of several rows carries (well below every engine's packet limit).
constexpr size_t kBatchRows = 250;
constexpr size_t kJoinedInsertBytes = size_t{1} << 20;

const char kSavepoint[] = "SAVEPOINT fw_save";
const char kReleaseSavepoint[] = "RELEASE SAVEPOINT fw_save";
const char kRollbackToSavepoint[] = "ROLLBACK TO SAVEPOINT fw_save";

// Begins a transaction on handle. Its first statement is a plain query:
// psqlODBC opens the transaction only before such a statement, and a
// savepoint it ran first would stand outside the transaction (a row that
// failed then could not be rolled back alone).
bool BeginSave(ConnectionHandle *handle, const char *dialect) {
    if (BeginDBTransaction(handle) != 1) {
        return false;
    }
    ResultSet *opened = ExecuteQuery(
        handle, strcmp(dialect, "FIREBIRD") == 0 ? "select 1 from RDB$DATABASE" : "select 1");
    FreeResultSet(opened);
    if (opened == nullptr) {
        RollbackDBTransaction(handle);
        return false;
    }
    return true;
}

// Begins the save's transaction. A begin that found the connection lost
// (the server went away or restarted since the handle was last used) is
// tried once more on a new connection: nothing has been written yet.
bool BeginSaveOn(TableConnection &connection) {
    if (BeginSave(connection.handle(), connection.dialect())) {
        return true;
    }
    return IsDBConnectionStale(connection.handle()) == 1 && connection.Renew() &&
           BeginSave(connection.handle(), connection.dialect());
}

struct PendingRow {
    RowObject *row;
    RowWork work;
    uint8_t flags;         // when its statement was made
    uint32_t changeCount;  // then
    char *statement;       // owned
    size_t tupleAt;        // an insert's "(values)" in statement; 0 when it cannot be joined
    size_t tupleLength;
    bool saved;
};

const char *WorkName(RowWork work) {
    return work == RowWork::kInsert ? "insert" : work == RowWork::kUpdate ? "update" : "delete";
}

bool Chosen(RowWork work, RowsToSave rows) {
    if (work == RowWork::kNone) {
        return false;
    }
    if (rows == RowsToSave::kDeletions) {
        return work == RowWork::kDelete;
    }
    return rows == RowsToSave::kAll || work != RowWork::kDelete;
}

class TableSave {
  public:
    TableSave(TableData *table, TableConnection &connection, RowsToSave rows)
        : table_(table),
          definition_(table->definition),
          connection_(connection),
          generator_(connection.generator()),
          rows_(rows),
          index_(table->name, connection.dialect()),
          insertPrefix_(std::string("insert into  ") + table->name + " values"),
          // Firebird takes one row per insert.
          joinInserts_(strcmp(connection.dialect(), "FIREBIRD") != 0) {}
    ~TableSave() {
        for (PendingRow &pending : pending_) {
            free(pending.statement);
        }
    }
    TableSave(const TableSave &) = delete;
    TableSave &operator=(const TableSave &) = delete;

    // Makes every statement; the rows are read only here.
    void Plan();
    bool HasWork() const { return !pending_.empty(); }
    // Runs the statements inside the transaction the caller has open on the
    // handle. false when the transaction was lost.
    bool RunStatements();
    // Whether a row could not be saved.
    bool failed() const { return failed_; }
    // Marks the saved rows (and removes the deleted ones) once the
    // transaction is committed.
    void Finish();

    bool Run() {
        Plan();
        if (pending_.empty()) {
            return !failed_;
        }
        if (!Execute()) {
            return false;
        }
        Finish();
        return !failed_;
    }

  private:
    void Keep(RowObject *row, RowWork work, uint8_t flags, uint32_t changeCount, char *statement);
    bool Execute();

    bool Together(size_t begin, size_t end);
    void OneByOne(size_t begin, size_t end);
    bool RunRange(size_t begin, size_t end);
    bool RunJoinedInserts(size_t begin, size_t end);
    bool RunRow(PendingRow &pending, bool report);
    bool RowExists(const PendingRow &pending);
    bool Run(const char *statement) { return ExecuteUpdate(handle(), statement) == 1; }
    // The connection's handle of the moment: a begin may renew it.
    ConnectionHandle *handle() const { return connection_.handle(); }
    void RollBackToSavepoint();

    TableData *table_;
    const TableDefn *definition_;
    TableConnection &connection_;
    const QueryGenerator *generator_;
    RowsToSave rows_;
    IndexEntries index_;
    std::string insertPrefix_;
    bool joinInserts_;
    std::vector<PendingRow> pending_;
    bool failed_ = false;  // a row could not be saved
    bool broken_ = false;  // the transaction is lost
};

// Every statement is made before the first one runs: the rows are read
// only here, so another thread changing a row while the statements run
// does not change what this save writes.
void TableSave::Plan() {
    for (RowObject *row = table_->firstRow; row != nullptr; row = row->next) {
        uint32_t changeCount = __atomic_load_n(&row->changeCount, __ATOMIC_ACQUIRE);
        uint8_t flags = FlagsOf(row);
        RowWork work = WorkFor(flags);
        if (!Chosen(work, rows_)) {
            continue;
        }
        char *statement = work == RowWork::kInsert ? generator_->GenInsertQuery(table_->name, row)
                          : work == RowWork::kUpdate
                              ? generator_->GenUpdateQuery(table_->name, row)
                              : generator_->GenDeleteQuery(table_->name, row);
        if (statement == nullptr) {
            LogError(
                "SaveTable : no %s statement can be made for the row of %s with %s; it "
                "stays to be saved\n",
                WorkName(work), table_->name, KeyText(definition_, row).c_str());
            failed_ = true;
            continue;
        }
        Keep(row, work, flags, changeCount, statement);
    }
}

void TableSave::Keep(RowObject *row, RowWork work, uint8_t flags, uint32_t changeCount,
                     char *statement) {
    PendingRow pending{row, work, flags, changeCount, statement, 0, 0, false};
    // An insert can join others when it is "<prefix>(values)" with the
    // statement end of its dialect.
    size_t length = strlen(statement);
    if (work == RowWork::kInsert && joinInserts_ &&
        strncmp(statement, insertPrefix_.c_str(), insertPrefix_.size()) == 0) {
        size_t end = length;
        if (end > 0 && statement[end - 1] == ';') {
            --end;
        }
        size_t at = insertPrefix_.size();
        if (end > at + 1 && statement[at] == '(' && statement[end - 1] == ')') {
            pending.tupleAt = at;
            pending.tupleLength = end - at;
        }
    }
    try {
        pending_.push_back(pending);
    } catch (...) {
        free(statement);
        throw;
    }
}

bool TableSave::RunStatements() {
    for (size_t begin = 0; begin < pending_.size() && !broken_; begin += kBatchRows) {
        size_t end = std::min(pending_.size(), begin + kBatchRows);
        if (!Together(begin, end) && !broken_) {
            OneByOne(begin, end);
        }
    }
    if (broken_) {
        LogError("SaveTable : the transaction saving %s was lost; its changes stay to be saved\n",
                 table_->name);
    }
    return !broken_;
}

bool TableSave::Execute() {
    if (!BeginSaveOn(connection_)) {
        LogError(
            "SaveTable : cannot begin a transaction to save %s; its changes stay to be "
            "saved\n",
            table_->name);
        return false;
    }
    if (!RunStatements()) {
        RollbackDBTransaction(handle());
        return false;
    }
    if (CommitDBTransaction(handle()) != 1) {
        LogError("SaveTable : the changes of %s could not be committed; they stay to be saved\n",
                 table_->name);
        return false;
    }
    return true;
}

// The rows run under one savepoint. false, with the savepoint rolled back,
// when any of them failed.
bool TableSave::Together(size_t begin, size_t end) {
    if (!Run(kSavepoint)) {
        return false;
    }
    if (RunRange(begin, end) && Run(kReleaseSavepoint)) {
        for (size_t i = begin; i < end; ++i) {
            pending_[i].saved = true;
        }
        return true;
    }
    RollBackToSavepoint();
    return false;
}

// Each row under a savepoint of its own: a row that fails leaves no trace
// in the transaction and the others go on.
void TableSave::OneByOne(size_t begin, size_t end) {
    for (size_t i = begin; i < end && !broken_; ++i) {
        PendingRow &pending = pending_[i];
        if (!Run(kSavepoint)) {
            LogError("SaveTable : the %s of the row of %s with %s could not be begun\n",
                     WorkName(pending.work), table_->name,
                     KeyText(definition_, pending.row).c_str());
            failed_ = true;
            continue;
        }
        if (RunRow(pending, true) && Run(kReleaseSavepoint)) {
            pending.saved = true;
        } else {
            failed_ = true;
            RollBackToSavepoint();
        }
    }
}

void TableSave::RollBackToSavepoint() {
    if (!Run(kRollbackToSavepoint)) {
        broken_ = true;
    }
}

// The statements of rows [begin, end), consecutive inserts joined into one.
bool TableSave::RunRange(size_t begin, size_t end) {
    size_t i = begin;
    while (i < end) {
        size_t joined = i;
        size_t bytes = insertPrefix_.size();
        while (joined < end && pending_[joined].tupleLength > 0 &&
               (joined == i || bytes + pending_[joined].tupleLength < kJoinedInsertBytes)) {
            bytes += pending_[joined].tupleLength + 1;
            ++joined;
        }
        if (joined - i > 1) {
            if (!RunJoinedInserts(i, joined)) {
                return false;
            }
            i = joined;
        } else if (!RunRow(pending_[i++], false)) {
            return false;
        }
    }
    return true;
}

bool TableSave::RunJoinedInserts(size_t begin, size_t end) {
    std::string statement = insertPrefix_;
    for (size_t i = begin; i < end; ++i) {
        if (i > begin) {
            statement += ',';
        }
        statement.append(pending_[i].statement + pending_[i].tupleAt, pending_[i].tupleLength);
    }
    int64_t count = -1;
    if (ExecuteUpdateCount(handle(), statement.c_str(), &count) != 1 ||
        (count != -1 && count != static_cast<int64_t>(end - begin))) {
        return false;
    }
    for (size_t i = begin; i < end && !index_.empty(); ++i) {
        if (!index_.Apply(handle(), pending_[i].row)) {
            return false;
        }
    }
    return true;
}

// One row's statement and its index entries; report: log why it failed.
bool TableSave::RunRow(PendingRow &pending, bool report) {
    int64_t count = -1;
    if (ExecuteUpdateCount(handle(), pending.statement, &count) != 1) {
        if (report) {
            LogError("Error in executing update query \n");
            LogError("QUERY : %s\n", pending.statement);
        }
        return false;
    }
    // An update or delete that matched no row has not done what the row
    // asks: the row is gone, or its key changed, in the database.
    if (pending.work != RowWork::kInsert && count == 0 &&
        !(pending.work == RowWork::kUpdate && RowExists(pending))) {
        if (report) {
            LogError(
                "SaveTable : no row of %s in the database has %s; the %s stays to be "
                "saved\n",
                table_->name, KeyText(definition_, pending.row).c_str(), WorkName(pending.work));
            LogError("QUERY : %s\n", pending.statement);
        }
        return false;
    }
    return index_.empty() || index_.Apply(handle(), pending.row);
}

// Some engines count an update that changed no value as changing no row:
// the row is asked for by its key.
bool TableSave::RowExists(const PendingRow &pending) {
    std::string condition = KeyCondition(generator_->name, definition_, pending.row);
    if (condition.empty()) {
        return false;
    }
    std::string query = std::string("select * from ") + table_->name + " where " + condition;
    ResultSet *set = ExecuteQuery(handle(), query.c_str());
    bool exists = set != nullptr && set->rowCount > 0;
    FreeResultSet(set);
    return exists;
}

// After the commit: saved rows carry ROW_FROM_DB alone, unless another
// thread changed them meanwhile (their new change stays pending); deleted
// rows leave the table.
void TableSave::Finish() {
    std::vector<RowObject *> deleted;
    for (PendingRow &pending : pending_) {
        if (!pending.saved) {
            continue;
        }
        RowObject *row = pending.row;
        if (pending.work == RowWork::kDelete) {
            __atomic_store_n(&row->flags, static_cast<uint8_t>(ROW_DELETED), __ATOMIC_RELEASE);
            deleted.push_back(row);
            continue;
        }
        uint8_t expected = pending.flags;
        bool unchanged =
            __atomic_load_n(&row->changeCount, __ATOMIC_ACQUIRE) == pending.changeCount &&
            __atomic_compare_exchange_n(&row->flags, &expected, static_cast<uint8_t>(ROW_FROM_DB),
                                        false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
        if (unchanged || pending.work != RowWork::kInsert) {
            continue;
        }
        // Inserted, then changed: it is in the database now, and its change
        // is still to be written.
        uint8_t flags = FlagsOf(row);
        while (!__atomic_compare_exchange_n(&row->flags, &flags,
                                            static_cast<uint8_t>((flags & ~ROW_NEW) | ROW_FROM_DB),
                                            false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        }
    }
    if (!deleted.empty()) {
        DeleteRowObjects(table_->name, deleted.data(), static_cast<int32_t>(deleted.size()));
    }
}

}  // namespace

bool SaveRows(const char *tableName, RowsToSave rows) {
    LogTrace("@@@ Inside SaveTable @@@\n");
    TableData *table = tableName != nullptr ? GetTableDataByName(tableName) : nullptr;
    if (table == nullptr) {
        // A caller that names a table it never loaded would otherwise see
        // only a 0, with nothing in the log to say why nothing was stored.
        LogError("SaveTable : table %s is not in memory; it is not saved\n",
                 tableName != nullptr ? tableName : "(none)");
        return false;
    }
    if (table->kind != TABLE_KIND_TABLE || table->definition == nullptr) {
        LogError("SaveTable : %s is not a table of the data dictionary; it is not saved\n",
                 table->name);
        return false;
    }
    CriteriaHold hold;
    TableConnection connection(table->name, TableConnection::Purpose::kSave);
    if (!connection.ok()) {
        if (connection.failure() == TableConnection::Failure::kNoMapEntry) {
            LogError(
                "SaveTable : table %s has no entry in the data-source map; it is not "
                "saved\n",
                table->name);
        }
        return false;
    }
    TableSave save(table, connection, rows);
    return save.Run();
}

namespace {

// The tables of one connection saved in one transaction.
struct SaveGroup {
    std::string connection;
    std::unique_ptr<TableConnection> held;
    std::vector<std::unique_ptr<TableSave>> saves;
    std::vector<std::string> tables;
    bool ok = true;

    void Run() {
        bool work = false;
        for (const auto &save : saves) {
            ok = ok && !save->failed();
            work = work || save->HasWork();
        }
        if (!ok || !work) {
            return;
        }
        if (!BeginSaveOn(*held)) {
            LogError("SaveTable : cannot begin a transaction to save %s\n", tables[0].c_str());
            ok = false;
            return;
        }
        for (const auto &save : saves) {
            ok = ok && save->RunStatements() && !save->failed();
        }
        if (!ok) {
            RollbackDBTransaction(held->handle());
            LogError(
                "SaveTable : no row of the %zu tables saved together with %s is saved, as "
                "one could not be\n",
                tables.size(), tables[0].c_str());
            return;
        }
        if (CommitDBTransaction(held->handle()) != 1) {
            LogError("SaveTable : the rows saved together with %s could not be committed\n",
                     tables[0].c_str());
            ok = false;
            return;
        }
        for (const auto &save : saves) {
            save->Finish();
        }
    }
};

}  // namespace

bool SaveTablesWhole(const std::vector<std::string> &names,
                     std::vector<std::string> *failedTables) {
    CriteriaHold hold;
    std::vector<std::unique_ptr<SaveGroup>> groups;
    std::vector<std::string> failed;
    for (const std::string &name : ParentsFirst(names)) {
        TableData *table = GetTableDataByName(name.c_str());
        const DataSourceMapEntry *entry = GetDataSourceMapEntry(name.c_str());
        if (table == nullptr || table->kind != TABLE_KIND_TABLE || entry == nullptr) {
            failed.push_back(name);
            continue;
        }
        SaveGroup *group = nullptr;
        for (const auto &candidate : groups) {
            if (candidate->connection == entry->connectionName) {
                group = candidate.get();
            }
        }
        if (group == nullptr) {
            groups.push_back(std::make_unique<SaveGroup>());
            group = groups.back().get();
            group->connection = entry->connectionName;
            group->held =
                std::make_unique<TableConnection>(table->name, TableConnection::Purpose::kSave);
            group->ok = group->held->ok();
        }
        group->tables.push_back(name);
        if (group->ok) {
            group->saves.push_back(
                std::make_unique<TableSave>(table, *group->held, RowsToSave::kAll));
            group->saves.back()->Plan();
        }
    }
    for (const auto &group : groups) {
        group->Run();
        group->held.reset();
        if (!group->ok) {
            failed.insert(failed.end(), group->tables.begin(), group->tables.end());
        }
    }
    if (failedTables != nullptr) {
        failedTables->insert(failedTables->end(), failed.begin(), failed.end());
    }
    return failed.empty();
}

}  // namespace fw::persist
