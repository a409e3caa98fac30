/*
 * Brings up the data-layer parts one command needs, one at a time, and shuts them down in its
 * destructor. Each part that started sets its own flag, and ~Session tears down only the flagged
 * parts, in the reverse of the order in which they start. The select command calls Start,
 * LoadDictionary, LoadConnectionFiles, StartProviders, ChooseDialect, OpenPool and then LoadTable.
 * Before a data-layer call, the steps drain LogCapture with TakeErrors, so the errors taken
 * afterwards belong to that call alone. tableFiles_ maps each upper-cased table name to the first
 * file that defined it.
 */
#include "quillon/session.hpp"

#include <strings.h>

#include <cctype>

#include "agent/log.h"
#include "datalayer/db/conn_params.h"
#include "datalayer/db/connection_pool.h"
#include "datalayer/db/data_source_map.h"
#include "datalayer/db/db_provider.h"
#include "datalayer/db/query_dispatch.h"
#include "datalayer/dictionary/dictionary_loader.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/mem_pool.h"
#include "datalayer/persist/table_load.h"
#include "datalayer/sql/sql_generators.h"

namespace fw::quillon {

namespace {

// Takes its argument by value and upper-cases it in place. Each char is passed to toupper as
// unsigned char, so bytes above 127 are never passed as negative values.
std::string UpperCase(std::string text) {
    for (char &c : text) {
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// Gives 0 when the registry has no list, so a file loaded before any definition exists starts its
// count at zero.
int32_t RegisteredTableCount() {
    Vector *definitions = GetTableDefnList();
    return definitions != nullptr ? definitions->count : 0;
}

}  // namespace

// Linear, case-insensitive search over the data layer's dialect names. For example, "pgsql" gives
// the index of "PGSQL", and a name matching none gives -1.
int DialectIndexOf(const std::string &name) {
    for (int index = 0; index < DIALECT_COUNT; ++index) {
        if (strcasecmp(name.c_str(), GetDialectName(index)) == 0) {
            return index;
        }
    }
    return -1;
}

Session::~Session() {
    if (tablesLoaded_) {
        UnLoadAllTable();
    }
    if (poolOpened_) {
        CloseAllDBConnections();
    }
    if (providersStarted_) {
        DeInitDBProvider();
    }
    if (connectionsRead_) {
        FreeAllConnParamsEntries();
        FreeAllDataSourceMapEntries();
        // Clears the map-valid flag that ChooseDialect may have set, together with the freed
        // entries it refers to.
        SetDSNMapValid(0, 0);
    }
    if (registryStarted_) {
        FreeTableDefnList();
        FreeQueryGenerators();
    }
    if (poolsStarted_) {
        TerminateMemPool();
    }
    if (logStarted_) {
        CloseLog();
        FreeLogParams();
    }
}

bool Session::Start(const Console &console) {
    if (!log_.Install()) {
        console.Error("cannot keep the data layer's log in a temporary file");
        return false;
    }
    // Each flag is set as soon as its part starts, so a failure at a later step still lets the
    // destructor shut down the parts that did start.
    logStarted_ = true;
    if (InitializeMemPool() != 1) {
        console.Error("out of memory");
        return false;
    }
    poolsStarted_ = true;
    InitTableDefnList();
    // The flag is set before RegisterQueryGenerators runs, so FreeQueryGenerators runs in the
    // destructor even when registration fails.
    registryStarted_ = true;
    if (RegisterQueryGenerators() != 1) {
        console.Error("cannot register the SQL generators");
        return false;
    }
    return true;
}

bool Session::LoadDictionary(Problems &problems) {
    std::string listing = directory_.File(kDictionaryListing);
    if (!directory_.HasFile(kDictionaryListing)) {
        problems.Add(listing, "cannot be read");
        return false;
    }
    for (const ListedWord &word : ReadListedWords(listing)) {
        std::string path = directory_.File(word.text);
        if (!directory_.HasFile(word.text)) {
            problems.Add(Where(listing, word.line),
                         "names " + word.text + ", which cannot be read");
            continue;
        }
        // Nodes past the first `before` are taken to be this file's definitions. For example, with
        // 3 definitions already registered and a file adding 2, only the 4th and 5th nodes are
        // recorded with this path.
        int32_t before = RegisteredTableCount();
        // Drains older log records so that AddLogged reports only what this file's reader logged.
        log_.TakeErrors();
        LoadDataDictFromXMLFile(path.c_str());
        problems.AddLogged(log_.TakeErrors(), word.text, path);
        VectorNode *node = GetTableDefnList()->head;
        for (int32_t i = 0; node != nullptr; node = node->next, ++i) {
            if (i < before) {
                continue;
            }
            std::string name = static_cast<const TableDefn *>(node->element)->tableName;
            // emplace keeps the first file's path. A repeat of a name in any letter case collides
            // on the upper-cased key and is reported as a redefinition.
            auto [known, added] = tableFiles_.emplace(UpperCase(name), path);
            if (!added) {
                problems.Add(path, "table " + name + " is defined again (first in " +
                                       known->second + "); the data layer uses the first");
            }
        }
    }
    // Unreadable listed files and reader errors are left in problems; false comes only from a
    // missing listing.
    return true;
}

bool Session::LoadDictionary(const Console &console) {
    Problems problems;
    bool loaded = LoadDictionary(problems);
    problems.Print(console.err, loaded ? "quillon: warning: " : "quillon: ");
    return loaded;
}

std::string Session::FileOfTable(const std::string &table) const {
    auto found = tableFiles_.find(UpperCase(table));
    return found != tableFiles_.end() ? found->second : std::string();
}

bool Session::LoadConnectionFiles(Problems &problems) {
    // Set before any check, so the destructor frees the entry lists and resets the map flag even
    // when this returns early.
    connectionsRead_ = true;
    std::string connParams = directory_.File(kConnParamsFile);
    if (!directory_.HasFile(kConnParamsFile)) {
        problems.Add(connParams, "cannot be read");
        return false;
    }
    log_.TakeErrors();
    LoadConnParamsEntryFromFile(connParams.c_str());
    problems.AddLogged(log_.TakeErrors(), kConnParamsFile, connParams);
    std::string map = directory_.File(kDataSourceMapFile);
    if (!directory_.HasFile(kDataSourceMapFile)) {
        problems.Add(map, "cannot be read");
        // A missing data-source map is recorded as a problem but does not stop the command, unlike
        // a missing connparams file.
        return true;
    }
    // No drain is needed here, because the AddLogged call above already took the log's records.
    LoadDataSourceMapEntryFromFile(map.c_str());
    problems.AddLogged(log_.TakeErrors(), kDataSourceMapFile, map);
    return true;
}

void Session::ChooseDialect() {
    Vector *entries = GetConnParamsList();
    if (entries == nullptr || entries->head == nullptr) {
        return;
    }
    const auto *first = static_cast<const ConnParamsEntry *>(entries->head->element);
    // Only the first connection's databaseType decides. A missing or unrecognised name leaves the
    // flag unset, so tables go to the default dialect.
    int index = first->databaseType != nullptr ? DialectIndexOf(first->databaseType) : -1;
    if (index >= 0) {
        SetDSNMapValid(1, static_cast<uint8_t>(index));
    }
}

bool Session::StartProviders(const Console &console) {
    if (InitDBProvider() != 1) {
        // The message carries the errors the providers logged while failing to load.
        console.Error("cannot load the database providers: " + JoinMessages(log_.TakeErrors()));
        return false;
    }
    providersStarted_ = true;
    return true;
}

void Session::OpenPool() {
    EstablishDBConnectionPool(1);
    poolOpened_ = true;
}

bool Session::LoadTable(const std::string &table, std::string &error) {
    log_.TakeErrors();
    // Set before loading, so a table that loaded only partly is still unloaded by the destructor.
    tablesLoaded_ = true;
    if (::LoadTable(table.c_str()) != 1) {
        error = JoinMessages(log_.TakeErrors());
        return false;
    }
    return true;
}

}  // namespace fw::quillon
