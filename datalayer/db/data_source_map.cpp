/*
 * Keeps the process-wide map from table names to connection names, filled from dsn_table_map.txt,
 * plus two atomic values that select the SQL dialect. Loading reads the file line by line. AddLine
 * splits each line into pairs, builds one entry per pair with CreateDataSourceMapEntry and appends
 * it with AddDataSourceMapEntry to a NameRegistry keyed by table name. Lookups and deletes go
 * through the same registry, which owns an entry once it is added. FreeEntry releases an entry's
 * two strings and then the record itself.
 */
#include "datalayer/db/data_source_map.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/db/config_file.hpp"
#include "util/name_registry.hpp"
#include "util/string_util.h"

namespace {

const char *MappedTable(const DataSourceMapEntry *entry) {
    return entry->tableName;
}

// Table names compare ignoring case.
fw::util::NameRegistry<DataSourceMapEntry> &Map() {
    // The registry is created on first use and never deleted. Entries are keyed through
    // MappedTable, so a lookup by name matches an entry's tableName.
    static auto *registry = new fw::util::NameRegistry<DataSourceMapEntry>(
        fw::util::NameCase::kIgnoreCase, MappedTable);
    return *registry;
}

// Both values are read and written without the map's lock; each load or store is atomic on its
// own.
std::atomic<uint8_t> g_mapValid{0};
std::atomic<uint8_t> g_dialectIndex{0};

// Indexed by the DIALECT_ values; for example, index 1 gives "PGSQL".
const char *const kDialectNames[DIALECT_COUNT] = {"MYSQL", "PGSQL", "FIREBIRD", "SQLITE"};

void FreeEntry(DataSourceMapEntry *entry) {
    if (entry != nullptr) {
        free(entry->tableName);
        free(entry->connectionName);
        free(entry);
    }
}

// One line of dsn_table_map.txt: pairs of a table name and a connection
// name. A line that is not whole pairs is skipped, so that it cannot pair a
// word with one of the next line and shift every mapping after it.
void AddLine(const std::string &line, int lineNumber) {
    if (fw::db::HoldsNul(line)) {
        LogError("dsn_table_map.txt line %d holds a NUL byte; it is skipped\n", lineNumber);
        return;
    }
    std::vector<std::string_view> words = fw::db::SplitWords(line, line.size());
    // For example, "orders sales customers" has three words and is skipped whole, while "orders
    // sales customers crm" adds orders to sales and customers to crm.
    if (words.size() % 2 != 0) {
        LogError(
            "dsn_table_map.txt line %d is not pairs of a table and a connection; it is "
            "skipped\n",
            lineNumber);
        return;
    }
    for (size_t i = 0; i < words.size(); i += 2) {
        std::string table(words[i]);
        std::string connection(words[i + 1]);
        // Both names are there: no entry means memory ran out, and the file
        // fails rather than lose a table's connection without a word.
        DataSourceMapEntry *entry = CreateDataSourceMapEntry(table.c_str(), connection.c_str());
        // The exception ends the whole load. Pairs already added, from this line and from earlier
        // ones, stay in the map.
        if (entry == nullptr) {
            throw std::bad_alloc();
        }
        if (!AddDataSourceMapEntry(entry)) {
            // The map did not take the entry, so it is still this function's to free before
            // failing.
            FreeEntry(entry);
            throw std::bad_alloc();
        }
    }
}

}  // namespace

void SetDSNMapValid(uint8_t status, uint8_t dialectIndex) {
    LogTrace("@@@ Inside SetDSNMapValid @@@\n");
    // Status 1 leaves the dialect index as it was.
    if (status == 1) {
        g_mapValid = 1;
    } else if (status == 0) {
        // The index is checked before anything is written, so a refused call changes neither
        // value.
        if (dialectIndex >= DIALECT_COUNT) {
            LogError("Invalid dialect index %d\n", dialectIndex);
            return;
        }
        g_mapValid = 0;
        // For example, SetDSNMapValid(0, 2) leaves the flag 0 and the index 2, which
        // GetDialectName turns into "FIREBIRD".
        g_dialectIndex = dialectIndex;
    } else {
        LogError("\nInvalid Status\n");
    }
}

uint8_t IsDSNMapValid(void) {
    return g_mapValid;
}

uint8_t GetDialectIndex(void) {
    return g_dialectIndex;
}

const char *GetDialectName(int dialectIndex) {
    // Negative indexes and indexes of DIALECT_COUNT or more both give NULL.
    return dialectIndex >= 0 && dialectIndex < DIALECT_COUNT ? kDialectNames[dialectIndex]
                                                             : nullptr;
}

int LoadDataSourceMapEntryFromFile(const char *path) {
    // An exception thrown by AddLine, such as bad_alloc when memory runs out, comes back as the
    // result 0.
    return fw::Guarded(0, fw::kLogFailure, [&]() {
        LogTrace("@@@ Inside LoadDataSourceMapEntryFromFile @@@\n");
        fw::db::ConfigFile file = fw::db::OpenDataFile(path, "dsn_table_map.txt");
        if (!file.IsOpen()) {
            LogError("Cannot open DataSourceMap Entry File.\n");
            return 0;
        }
        std::string line;
        for (int lineNumber = 1; file.ReadLine(line); ++lineNumber) {
            AddLine(line, lineNumber);
        }
        return 1;
    });
}

DataSourceMapEntry *CreateDataSourceMapEntry(const char *tableName, const char *connectionName) {
    LogTrace("@@@ Inside CreateDataSourceMapEntry @@@\n");
    if (tableName == nullptr || connectionName == nullptr) {
        return nullptr;
    }
    // calloc starts both names as NULL, so FreeEntry below frees only the copies that were made.
    // Because of the ||, the second copy is not tried once the first fails.
    auto *entry = static_cast<DataSourceMapEntry *>(calloc(1, sizeof(DataSourceMapEntry)));
    if (entry == nullptr) {
        return nullptr;
    }
    if (AllocateAndSetString(&entry->tableName, tableName) != STRING_COPY_OK ||
        AllocateAndSetString(&entry->connectionName, connectionName) != STRING_COPY_OK) {
        FreeEntry(entry);
        return nullptr;
    }
    return entry;
}

int AddDataSourceMapEntry(DataSourceMapEntry *entry) {
    LogTrace("@@@ Inside AddDataSourceMapEntry @@@\n");
    if (entry == nullptr) {
        return 0;
    }
    return Map().Add(entry) ? 1 : 0;
}

int DeleteDataSourceMapEntry(const char *tableName) {
    LogTrace("@@@ Inside DeleteDataSourceMapEntry @@@\n");
    if (tableName == nullptr) {
        return 0;
    }
    // Removes the first entry that matches ignoring case, so a duplicate listed later becomes the
    // one found afterwards.
    DataSourceMapEntry *entry = Map().RemoveNamed(tableName);
    if (entry == nullptr) {
        return 0;
    }
    FreeEntry(entry);
    return 1;
}

DataSourceMapEntry *GetDataSourceMapEntry(const char *tableName) {
    LogTrace("@@@ Inside GetDataSourceMapEntry @@@\n");
    if (tableName == nullptr) {
        return nullptr;
    }
    return Map().Find(tableName);
}

void FreeAllDataSourceMapEntries(void) {
    LogTrace("@@@ Inside FreeAllDataSourceMapEntries @@@\n");
    // Every entry goes through FreeEntry, so both its strings are released along with the record.
    Map().Clear(FreeEntry);
}
