// The data layer's start-up and shut-down.
#include "datalayer/db/startup.h"

#include <strings.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/db/conn_params.h"
#include "datalayer/db/connection_pool.h"
#include "datalayer/db/data_source_map.h"
#include "datalayer/db/db_provider.h"
#include "datalayer/db/query_dispatch.h"
#include "datalayer/db/sequence_generator.h"
#include "datalayer/db/startup_tables.hpp"
#include "datalayer/dictionary/dictionary_loader.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/mem_pool.h"
#include "datalayer/persist/default_data.hpp"
#include "datalayer/persist/personality.h"
#include "datalayer/persist/table_load.h"
#include "datalayer/sql/sql_generators.h"

namespace {

// What a start-up brought up, so that the shut-down releases exactly that,
// also after a start-up that failed half-way.
struct Started {
    bool attempted = false;  // from InitQuillon until DeInitQuillon
    bool log = false;
    bool memPool = false;
};

std::mutex g_lifecycle;
Started g_started;
// The root texts given, kept for as long as the process runs: the library
// root refers to the text rather than copying it, also after a shut-down.
std::deque<std::string> g_roots;

// The dialect every table's statements take: each table's connection's own
// type when the first connection names a dialect, whether it is reached by
// a data source or by a connection string.
void ChooseDialect() {
    Vector *entries = GetConnParamsList();
    const auto *first = static_cast<const ConnParamsEntry *>(entries->head->element);
    for (uint8_t index = 0; index < DIALECT_COUNT; ++index) {
        if (first->databaseType != nullptr &&
            strcasecmp(first->databaseType, GetDialectName(index)) == 0) {
            SetDSNMapValid(1, index);
            return;
        }
    }
}

bool CreateTablesAndStoreDefaults() {
    std::vector<std::string> created;
    if (!fw::db::CreateMissingTables(&created) || !fw::db::CreateMissingSequenceTables()) {
        return false;
    }
    if (SequenceGenerator() != 1) {
        LogError("SequenceGenerator failed.\n");
        return false;
    }
    if (LoadAllTables() != 1) {
        LogError(
            "Error in loading tables from loadtablelist.txt.  Please check if there are any "
            "entries in your loadtablelist.txt or load the required tables manually.\n");
    }
    if (!fw::persist::StoreDefaultDataOfNewTables(created)) {
        LogError("Cannot save default data.\n");
        return false;
    }
    return true;
}

int Start(const char *root) {
    // Several steps log a failure and carry on (a dictionary file, a listed
    // table); when memory ran out in any of them the data layer would run
    // without what it lost, so the start-up fails instead.
    const unsigned long failuresBefore = fw::AllocationFailuresSeen();
    if (root != nullptr) {
        g_roots.emplace_back(root);
        SetQuillonRoot(g_roots.back().c_str());
    } else {
        SetQuillonRoot(nullptr);
    }
    if (InitLogDefaults() != 1 || OpenLogAppend() != 1) {
        return 0;
    }
    g_started.log = true;
    if (InitializeMemPool() != 1) {
        LogError("InitializeMemPool failed.\n");
        return 0;
    }
    g_started.memPool = true;
    if (InitDBProvider() != 1) {
        LogError("InitDBProvider failed. Already initialized.\n");
    }
    InitTableDefnList();
    if (RegisterQueryGenerators() != 1 || InitSequenceGenerator() != 1) {
        LogError("MEMORY_ALLOCATION_FAILURE\n");
        return 0;
    }
    if (LoadAllDataDictFiles() != 1) {
        LogError("LoadAllDataDictFiles failed.\n");
        return 0;
    }
    if (LoadDataSourceMapEntryFromFile("..\\data\\dsn_table_map.txt") != 1) {
        LogError("LoadDataSourceMapEntryFromFile failed.\n");
        return 0;
    }
    if (LoadConnParamsEntryFromFile("..\\data\\connparams.txt") != 1) {
        LogError("LoadConnParamsEntryFromFile failed.\n");
        return 0;
    }
    if (GetConnParamsList() == nullptr || GetConnParamsList()->head == nullptr) {
        LogError("No entires in data source vector. InitQuillon failed.\n");
        return 0;
    }
    ChooseDialect();
    if (EstablishDBConnections() != 1) {
        LogError("EstablishDBConnections failed.\n");
        return 0;
    }
    if (!CreateTablesAndStoreDefaults()) {
        return 0;
    }
    if (fw::AllocationFailuresSeen() != failuresBefore) {
        LogError("InitQuillon : memory ran out while starting; the start-up fails.\n");
        return 0;
    }
    LogDebug(
        "\nWelcome to Quillon.  You have successfully initialised the appropriate parameters, "
        "loaded the mentioned files/tables and established connection with the DB.\n");
    return 1;
}

void Stop() {
    LogTrace("Inside DeInitQuillon.\n");
    DeInitPersonality();
    UnLoadAllTable();
    FreeSequenceGenerator();
    CloseAllDBConnections();
    DeInitDBProvider();
    FreeAllConnParamsEntries();
    FreeAllDataSourceMapEntries();
    SetDSNMapValid(0, 0);
    FreeTableDefnList();
    FreeQueryGenerators();
    if (g_started.memPool) {
        TerminateMemPool();
    }
    if (g_started.log) {
        CloseLog();
        FreeLogParams();
    }
    g_started = Started{};
}

}  // namespace

int InitQuillon(const char *root) {
    std::lock_guard<std::mutex> lock(g_lifecycle);
    if (g_started.attempted) {
        LogError("InitQuillon : the data layer is started already; DeInitQuillon comes first.\n");
        return 0;
    }
    g_started.attempted = true;
    return fw::Guarded(0, fw::kLogAllocationFailure, [&] { return Start(root); });
}

void DeInitQuillon(void) {
    std::lock_guard<std::mutex> lock(g_lifecycle);
    if (!g_started.attempted) {
        return;
    }
    fw::GuardedVoid(fw::kLogFailure, Stop);
}
