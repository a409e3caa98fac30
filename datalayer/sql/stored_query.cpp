// Stored queries rebuilt, generated, run and logged.
#include "datalayer/sql/stored_query.h"

#include <strings.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/db/conn_params.h"
#include "datalayer/db/connection_pool.h"
#include "datalayer/db/data_source_map.h"
#include "datalayer/db/db_statements.h"
#include "datalayer/db/query_dispatch.h"
#include "datalayer/dictionary/dictionary_loader.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/sql/sql_generators.h"
#include "datalayer/sql/stored_query_parts.hpp"

namespace {

using fw::sql::DefinitionConnections;

// Lets a unique_ptr own a SelectQuery, so every return of RunStoredQuery and LogStoredQuery frees
// it with FreeSelectQuery.
struct SelectQueryDeleter {
    void operator()(SelectQuery *query) const { FreeSelectQuery(query); }
};
using SelectQueryPtr = std::unique_ptr<SelectQuery, SelectQueryDeleter>;

// The memory pools, started for one call and stopped again.
class PoolScope {
  public:
    // Remembers whether InitializeMemPool succeeded, so the destructor terminates only pools this
    // scope started.
    PoolScope() : started_(InitializeMemPool() == 1) {}
    ~PoolScope() {
        if (started_) {
            TerminateMemPool();
        }
    }
    PoolScope(const PoolScope &) = delete;
    PoolScope &operator=(const PoolScope &) = delete;
    bool started() const { return started_; }

  private:
    bool started_;
};

// The data layer RunStoredQueries brings up for itself, and takes down
// again when it goes, also after a start that failed half-way.
class ReducedDataLayer {
  public:
    ReducedDataLayer() = default;
    ~ReducedDataLayer() { Stop(); }
    ReducedDataLayer(const ReducedDataLayer &) = delete;
    ReducedDataLayer &operator=(const ReducedDataLayer &) = delete;

    // false after an ERROR record naming the step that failed.
    bool Start();

  private:
    void Stop();

    // Each flag is set only after its step succeeded, and Stop undoes only flagged steps. A start
    // that failed half-way is therefore taken down exactly as far as it came.
    bool logOpened_ = false;
    bool poolStarted_ = false;
    bool providerStarted_ = false;
};

// Statements take the dialect of each table's own connection when the
// first connection names a dialect, as the full start-up does.
void ChooseDialect() {
    // Start calls this only after checking that the list's head is non-null. Only the first entry
    // is looked at; when its databaseType is NULL or matches no dialect name case-insensitively,
    // the DSN map is left as it was.
    const VectorNode *first = GetConnParamsList()->head;
    const auto *entry = static_cast<const ConnParamsEntry *>(first->element);
    for (uint8_t index = 0; index < DIALECT_COUNT; ++index) {
        if (entry->databaseType != nullptr &&
            strcasecmp(entry->databaseType, GetDialectName(index)) == 0) {
            SetDSNMapValid(1, index);
            return;
        }
    }
}

bool Failed(const char *step) {
    LogError("RunStoredQueries : %s failed.\n", step);
    return false;
}

bool ReducedDataLayer::Start() {
    // A log that was already open before Start is not marked as opened, so Stop leaves it open.
    bool logWasOpen = gv_logFilePtr != nullptr;
    InitLogDefaults();
    if (OpenLogTruncate() != 1) {
        return false;
    }
    logOpened_ = !logWasOpen;
    if (InitializeMemPool() != 1) {
        return Failed("InitializeMemPool");
    }
    poolStarted_ = true;
    if (InitDBProvider() != 1) {
        return Failed("InitDBProvider");
    }
    providerStarted_ = true;
    InitTableDefnList();
    if (RegisterQueryGenerators() != 1) {
        return Failed("RegisterQueryGenerators");
    }
    // Without the dictionary the stored columns are only typed as CHAR.
    if (LoadAllDataDictFiles() != 1) {
        Failed("LoadAllDataDictFiles");
    }
    PrintAllTableDefns();
    if (LoadDataSourceMapEntryFromFile("..\\data\\dsn_table_map.txt") != 1) {
        return Failed("LoadDataSourceMapEntryFromFile");
    }
    if (LoadConnParamsEntryFromFile("..\\data\\connparams.txt") != 1 ||
        GetConnParamsList()->head == nullptr) {
        return Failed("LoadConnParamsEntryFromFile");
    }
    // Runs after the connection list it reads is loaded and before the connections are
    // established.
    ChooseDialect();
    if (EstablishDBConnections() != 1) {
        return Failed("EstablishDBConnections");
    }
    return true;
}

void ReducedDataLayer::Stop() {
    // Everything from the connections down to the provider is torn down whenever the provider
    // started, even when a later step such as RegisterQueryGenerators failed. SetDSNMapValid(0, 0)
    // clears any dialect that ChooseDialect set.
    if (providerStarted_) {
        CloseAllDBConnections();
        FreeAllConnParamsEntries();
        FreeAllDataSourceMapEntries();
        SetDSNMapValid(0, 0);
        FreeTableDefnList();
        FreeQueryGenerators();
        DeInitDBProvider();
    }
    if (poolStarted_) {
        TerminateMemPool();
    }
    // Only a log that Start opened itself is closed.
    if (logOpened_) {
        CloseLog();
        FreeLogParams();
    }
}

// Rebuilds, generates and runs one stored query, writing its rows to the
// log; a query that fails is reported and left.
void RunStoredQuery(DefinitionConnections &connections, int32_t queryId) {
    SelectQueryPtr query(CreateSelectQuery());
    if (query == nullptr) {
        return;
    }
    if (!fw::sql::ReadStoredQuery(connections, queryId, query.get())) {
        LogError("Stored query %d cannot be rebuilt; it is not run.\n", queryId);
        return;
    }
    const char *table = GetSelectQueryFirstTable(query.get());
    // The connection of the query's first table runs the statement. Without a table or its
    // connection nothing is generated, and both cases log the same record as a failed generation.
    ConnectionHandle *handle = table != nullptr ? connections.For(table) : nullptr;
    char *statement = handle != nullptr ? GenerateSelectQuery(query.get()) : nullptr;
    if (statement == nullptr) {
        LogError("Stored query %d cannot be generated; it is not run.\n", queryId);
        return;
    }
    fw::sql::ResultSetPtr result(ExecuteQuery(handle, statement));
    if (result == nullptr) {
        LogError("Stored query %d failed: %s\n", queryId, statement);
    } else {
        PrintResultSet(result.get());
    }
    // Freed after either branch, since the failure record prints the statement.
    free(statement);
}

int RunAll() {
    // Declared before the connections and the QueryDetails result, so those are destroyed first
    // and released before the layer they use is stopped, on every return.
    ReducedDataLayer layer;
    if (!layer.Start()) {
        return 0;
    }
    DefinitionConnections connections;
    fw::sql::ResultSetPtr list(fw::sql::QueryDefinition(
        connections, "QueryDetails", "SELECT QUERY_ID FROM QueryDetails ORDER BY QUERY_ID", 0));
    if (list == nullptr) {
        LogError("Query failed\n");
        return 0;
    }
    // Each row holds one query identifier, in increasing order. A row whose field is not a number
    // is logged and skipped, and a failing query does not stop the rest; the result is 1 even when
    // every query failed.
    while (GotoNextResultSetRow(list.get()) != nullptr) {
        int32_t queryId = 0;
        if (fw::sql::IdentifierField(*list, nullptr, queryId) != fw::sql::IdentifierRead::kNumber) {
            LogError("QueryDetails holds a row without a query identifier\n");
            continue;
        }
        RunStoredQuery(connections, queryId);
    }
    return 1;
}

// Serialises RunStoredQueries, so two calls cannot both find no provider loaded and start the data
// layer together.
std::mutex g_runLock;

}  // namespace

// The provider check and the whole run happen under g_runLock. A provider already loaded at index
// 0 makes the call return 0 without starting anything.
int RunStoredQueries(void) {
    return fw::Guarded(0, fw::kLogAllocationFailure, [] {
        std::lock_guard<std::mutex> lock(g_runLock);
        // Its start-up would replace the providers, pools and connections
        // that the running data layer's callers hold.
        if (GetLoadedDBProvider(0) != nullptr) {
            LogError("RunStoredQueries : the data layer is running already.\n");
            return 0;
        }
        return RunAll();
    });
}

int LogStoredQuery(int32_t queryId) {
    return fw::Guarded(0, fw::kLogAllocationFailure, [&] {
        // Unlike RunStoredQueries, no data layer is started here, only the memory pools, which
        // stop again on every return.
        PoolScope pools;
        if (!pools.started()) {
            return 0;
        }
        SelectQueryPtr query(CreateSelectQuery());
        if (query == nullptr) {
            return 0;
        }
        DefinitionConnections connections;
        if (!fw::sql::ReadStoredQuery(connections, queryId, query.get())) {
            LogError("Stored query %d cannot be rebuilt.\n", queryId);
            return 0;
        }
        // The statement is generated only to learn whether it can be. It is freed at once, and the
        // result is 1 exactly when generation gave a statement.
        char *statement = GenerateSelectQuery(query.get());
        free(statement);
        return statement != nullptr ? 1 : 0;
    });
}

namespace {

// One part of a stored query read on connections of its own.
using PartReader = bool (*)(DefinitionConnections &, int32_t, SelectQuery *, MemPool *);

// A null query or pool returns 0 before any connection is made. Each call gets connections of its
// own, which go when the call returns.
int ReadPart(PartReader read, int32_t queryId, SelectQuery *query, MemPool *pool) {
    if (query == nullptr || pool == nullptr) {
        return 0;
    }
    return fw::Guarded(0, fw::kLogAllocationFailure, [&] {
        DefinitionConnections connections;
        return read(connections, queryId, query, pool) ? 1 : 0;
    });
}

}  // namespace

// This reader and the five after it differ only in the part reader they hand to ReadPart.
int ReadQueryColumns(int32_t queryId, SelectQuery *query, MemPool *pool) {
    return ReadPart(fw::sql::ReadStoredColumns, queryId, query, pool);
}

int ReadQueryTables(int32_t queryId, SelectQuery *query, MemPool *pool) {
    return ReadPart(fw::sql::ReadStoredTables, queryId, query, pool);
}

int ReadQueryJoins(int32_t queryId, SelectQuery *query, MemPool *pool) {
    return ReadPart(fw::sql::ReadStoredJoins, queryId, query, pool);
}

int ReadQueryGroupBy(int32_t queryId, SelectQuery *query, MemPool *pool) {
    return ReadPart(fw::sql::ReadStoredGroupBy, queryId, query, pool);
}

int ReadQuerySort(int32_t queryId, SelectQuery *query, MemPool *pool) {
    return ReadPart(fw::sql::ReadStoredSort, queryId, query, pool);
}

int ReadQueryCriteria(int32_t queryId, SelectQuery *query, MemPool *pool) {
    return ReadPart(fw::sql::ReadStoredCriteria, queryId, query, pool);
}

// The caller's handle is lent to the connections, so the tree is read on the caller's connection.
CriteriaCondition *ReadCriteriaTree(int32_t nodeId, MemPool *pool, ConnectionHandle *handle) {
    if (pool == nullptr || handle == nullptr) {
        return nullptr;
    }
    return fw::Guarded<CriteriaCondition *>(nullptr, fw::kLogAllocationFailure, [&] {
        DefinitionConnections connections;
        connections.Lend(handle);
        return fw::sql::ReadStoredTree(connections, nodeId, pool);
    });
}

// Unlike ReadCriteriaTree, no handle is taken; the comparison is read on connections of its own.
CriteriaCondition *ReadRelationalCondition(int32_t relationalId, MemPool *pool) {
    if (pool == nullptr) {
        return nullptr;
    }
    return fw::Guarded<CriteriaCondition *>(nullptr, fw::kLogAllocationFailure, [&] {
        DefinitionConnections connections;
        return fw::sql::ReadStoredComparison(connections, relationalId, pool);
    });
}

// A query without a criteria root is no error: found stays false, text stays empty, an empty DEBUG
// record is logged and the result is 1. Only a failed read of the root or of the text returns 0.
int LogQueryCriteriaText(int32_t queryId, MemPool *) {
    return fw::Guarded(0, fw::kLogAllocationFailure, [&] {
        DefinitionConnections connections;
        int32_t rootId = 0;
        bool found = false;
        std::string text;
        if (!fw::sql::ReadCriteriaRoot(connections, queryId, &rootId, &found) ||
            (found && !fw::sql::StoredCriteriaText(connections, rootId, text))) {
            LogError("The criteria of stored query %d cannot be read\n", queryId);
            return 0;
        }
        LogDebug("\n%s\n", text.c_str());
        return 1;
    });
}
