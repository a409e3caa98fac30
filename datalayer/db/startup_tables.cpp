// The tables the start-up makes sure the database has.
#include "datalayer/db/startup_tables.hpp"

#include <cstdlib>

#include "agent/log.h"
#include "datalayer/db/conn_params.h"
#include "datalayer/db/connection_pool.h"
#include "datalayer/db/data_source_map.h"
#include "datalayer/db/db_statements.h"
#include "datalayer/db/query_dispatch.h"
#include "datalayer/dictionary/table_registry.h"

namespace fw::db {

namespace {

// Two columns, in this order: new sequences are inserted as (name, 300).
const char kSequenceTable[] = "SeqGenState";
const char kCreateSequenceTable[] =
    "create table SeqGenState (SEQNAME varchar(64) not null primary key, CURRENTBATCHEND bigint)";

// The calling thread's handle of a connection (NULL: the pool's only one),
// given back when this goes.
class Held {
  public:
    explicit Held(const char *connectionName)
        : name_(connectionName), handle_(GetDBConnection(connectionName)) {}
    ~Held() {
        if (handle_ != nullptr) {
            ReleaseDBConnection(name_);
        }
    }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    ConnectionHandle *get() const { return handle_; }

  private:
    const char *name_;
    ConnectionHandle *handle_;
};

// Creates table on handle with statement unless it is there. false when it
// is missing and the CREATE fails. Processes that start together on a new
// database all find the table missing and all create it: a CREATE that fails
// because another one made the table meanwhile leaves the table there, not
// made here (so its default rows are that process's to store).
bool EnsureTable(ConnectionHandle *handle, const char *table, const char *statement, bool *made) {
    *made = false;
    if (DBTableExists(handle, table) == 1) {
        return true;
    }
    LogInfo("Table %s is not in the database; it is created\n", table);
    if (statement != nullptr && ExecuteUpdate(handle, statement) == 1) {
        *made = true;
        return true;
    }
    if (statement != nullptr && DBTableExists(handle, table) == 1) {
        LogInfo("Table %s was created by another connection meanwhile\n", table);
        return true;
    }
    LogError("Cannot create table %s.\n", table);
    return false;
}

}  // namespace

bool CreateMissingTables(std::vector<std::string> *created) {
    Vector *definitions = GetTableDefnList();
    for (VectorNode *node = definitions != nullptr ? definitions->head : nullptr; node != nullptr;
         node = node->next) {
        const char *table = static_cast<const TableDefn *>(node->element)->tableName;
        const DataSourceMapEntry *entry = GetDataSourceMapEntry(table);
        if (entry == nullptr && IsDSNMapValid() == 1) {
            LogError("Table %s has no entry in the data-source map; it is not created\n", table);
            continue;
        }
        Held handle(entry != nullptr ? entry->connectionName : nullptr);
        if (handle.get() == nullptr) {
            LogError("Cannot create table %s: no database connection for it.\n", table);
            return false;
        }
        char *statement = GenerateCreateTableQuery(table);
        bool made = false;
        bool ok = EnsureTable(handle.get(), table, statement, &made);
        free(statement);
        if (!ok) {
            return false;
        }
        if (made) {
            created->emplace_back(table);
        }
    }
    return true;
}

bool CreateMissingSequenceTables() {
    if (GetTableDefn(kSequenceTable) != nullptr) {
        return true;
    }
    Vector *entries = GetConnParamsList();
    for (VectorNode *node = entries != nullptr ? entries->head : nullptr; node != nullptr;
         node = node->next) {
        const char *connection =
            static_cast<const ConnParamsEntry *>(node->element)->connectionName;
        Held handle(connection);
        bool made = false;
        if (handle.get() == nullptr ||
            !EnsureTable(handle.get(), kSequenceTable, kCreateSequenceTable, &made)) {
            return false;
        }
    }
    return true;
}

}  // namespace fw::db
