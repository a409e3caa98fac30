/*
 * Loads connparams.txt into one process-wide registry of ConnParamsEntry records and answers
 * lookups on it. LoadConnParamsEntryFromFile opens the file with OpenDataFile and passes each
 * line, with its number, to AddLine. AddLine splits the line into ten words, parses the port,
 * builds an entry with CreateConnParamsEntry and hands it to AddConnParamsEntry. The registry owns
 * every entry it accepts, and lookups return pointers into it. A std::bad_alloc thrown by AddLine
 * ends the load inside fw::Guarded, whose fallback value is 0.
 */
#include "datalayer/db/conn_params.h"

#include <strings.h>

#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/db/config_file.hpp"
#include "datalayer/db/data_source_map.h"
#include "util/name_registry.hpp"
#include "util/string_util.h"

namespace {

// The key function the registry reads each entry's name through when it matches names.
const char *ConnectionName(const ConnParamsEntry *entry) {
    return entry->connectionName;
}

// Connection names compare exactly.
fw::util::NameRegistry<ConnParamsEntry> &Entries() {
    // Allocated on first use and never deleted, so no destructor runs on the registry at process
    // exit.
    static auto *registry =
        new fw::util::NameRegistry<ConnParamsEntry>(fw::util::NameCase::kExact, ConnectionName);
    return *registry;
}

// The ten fields run from host to the YES/NO flag; the connection string is not one of them,
// because it is taken whole from what follows the tenth word.
constexpr size_t kWordsPerLine = 10;

// The port as the decimal reading of the word, kept modulo 65536; false when
// the word is not an optional sign and digits.
bool ParsePort(std::string_view word, uint16_t &port) {
    size_t i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) {
        negative = word[i] == '-';
        ++i;
    }
    // An empty word, or a lone "+" or "-", is not a port.
    if (i == word.size()) {
        return false;
    }
    uint32_t value = 0;
    for (; i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9') {
            return false;
        }
        // Wrapping modulo 2^32 leaves the low 16 bits right, because 65536 divides 2^32, so a
        // digit string of any length still gives its value modulo 65536.
        value = value * 10u + static_cast<uint32_t>(word[i] - '0');
    }
    // Unsigned negation wraps: "-1" gives 4294967295, which casts to 65535, and "70000" gives
    // 4464.
    port = static_cast<uint16_t>(negative ? 0u - value : value);
    return true;
}

// One line of connparams.txt into the list; false (with the reason logged)
// for a line that cannot become an entry.
void AddLine(const std::string &line, int lineNumber) {
    // Checked before splitting because a NUL is not a blank, so it would land inside a word, and
    // the c_str() copies below would stop at it.
    if (fw::db::HoldsNul(line)) {
        LogError("connparams.txt line %d holds a NUL byte; it is skipped\n", lineNumber);
        return;
    }
    std::string_view rest;
    std::vector<std::string_view> words = fw::db::SplitWords(line, kWordsPerLine, &rest);
    // Every word SplitWords returns holds at least one byte, so [0] is in range. A '#' only marks
    // a comment as the first byte of the first word, after any leading blanks.
    if (words.empty() || words[0][0] == '#') {
        return;
    }
    if (words.size() < kWordsPerLine) {
        LogError("connparams.txt line %d has %d of the 10 fields; it is skipped\n", lineNumber,
                 static_cast<int>(words.size()));
        return;
    }
    uint16_t port = 0;
    if (!ParsePort(words[1], port)) {
        LogError("connparams.txt line %d: the port is not a number; the line is skipped\n",
                 lineNumber);
        return;
    }
    // Copied so that each field ends in a NUL for the C API, since the views point into line and
    // are not terminated.
    std::string w[kWordsPerLine];
    for (size_t i = 0; i < kWordsPerLine; ++i) {
        w[i] = std::string(words[i]);
    }
    // Matched without regard to case; any other word, "NO" included, means no connection string.
    bool useConnectionString = strcasecmp(w[9].c_str(), "YES") == 0;
    std::string connectionString;
    // rest starts with the separator after the tenth word, and substr(1) drops only that one byte.
    // With "YES  x" the string is " x". With YES at the end of the line, it stays empty, and an
    // empty string rather than NULL is passed on.
    if (useConnectionString && !rest.empty()) {
        connectionString = std::string(rest.substr(1));
    }
    // Only "NULL" in capitals means no password: "null" is a password.
    const char *password = w[4] == "NULL" ? nullptr : w[4].c_str();
    // The sixth field is read but ignored: reserved is always passed as 0.
    ConnParamsEntry *entry = CreateConnParamsEntry(
        w[0].c_str(), port, w[2].c_str(), w[3].c_str(), password, 0, w[6].c_str(),
        useConnectionString ? 1 : 0, useConnectionString ? connectionString.c_str() : nullptr,
        w[7].c_str(), w[8].c_str());
    // Every field is there: no entry means memory ran out, and the file
    // fails rather than lose a connection without a word.
    if (entry == nullptr) {
        throw std::bad_alloc();
    }
    if (!AddConnParamsEntry(entry)) {
        // A failed add leaves the entry with the caller, so it is freed here before the load
        // fails.
        FreeConnParamsEntry(entry);
        throw std::bad_alloc();
    }
}

}  // namespace

int LoadConnParamsEntryFromFile(const char *path) {
    return fw::Guarded(0, fw::kLogFailure, [&]() {
        LogTrace("@@@ Inside LoadConnParamsEntryFromFile @@@\n");
        fw::db::ConfigFile file = fw::db::OpenDataFile(path, "connparams.txt");
        if (!file.IsOpen()) {
            LogError("Cannot open Connection Parameters File.\n");
            return 0;
        }
        std::string line;
        // Numbers count every line read, skipped ones included, so ERROR records match the line
        // numbers in the file.
        for (int lineNumber = 1; file.ReadLine(line); ++lineNumber) {
            AddLine(line, lineNumber);
        }
        // Also returned when every line was skipped.
        return 1;
    });
}

ConnParamsEntry *CreateConnParamsEntry(const char *host, uint16_t port, const char *dsn,
                                       const char *userName, const char *password, int32_t reserved,
                                       const char *connectionName, uint8_t useConnectionString,
                                       const char *connectionString, const char *providerName,
                                       const char *databaseType) {
    // calloc zeroes every field, so texts with a NULL source stay NULL, and FreeConnParamsEntry
    // can free an entry that is only partly filled.
    auto *entry = static_cast<ConnParamsEntry *>(calloc(1, sizeof(ConnParamsEntry)));
    if (entry == nullptr) {
        return nullptr;
    }
    entry->port = port;
    entry->reserved = reserved;
    entry->useConnectionString = useConnectionString;
    struct {
        char **target;
        const char *source;
    } texts[] = {{&entry->host, host},
                 {&entry->dsn, dsn},
                 {&entry->userName, userName},
                 {&entry->password, password},
                 {&entry->connectionName, connectionName},
                 {&entry->connectionString, connectionString},
                 {&entry->providerName, providerName},
                 {&entry->databaseType, databaseType}};
    for (auto &text : texts) {
        // Any result other than 1 counts as a failed copy; the texts copied before it are already
        // stored in entry and are freed with it.
        if (text.source != nullptr && AllocateAndSetString(text.target, text.source) != 1) {
            FreeConnParamsEntry(entry);
            return nullptr;
        }
    }
    return entry;
}

// The free calls below are harmless for fields that were never set, since free ignores NULL.
void FreeConnParamsEntry(ConnParamsEntry *entry) {
    if (entry == nullptr) {
        return;
    }
    free(entry->host);
    free(entry->dsn);
    free(entry->userName);
    free(entry->password);
    free(entry->connectionName);
    free(entry->connectionString);
    free(entry->providerName);
    free(entry->databaseType);
    free(entry);
}

int AddConnParamsEntry(ConnParamsEntry *entry) {
    if (entry == nullptr) {
        return 0;
    }
    return Entries().Add(entry) ? 1 : 0;
}

ConnParamsEntry *GetConnParamsEntry(const char *connectionName) {
    return Entries().Find(connectionName);
}

int DeleteConnParamsEntry(const char *connectionName) {
    // Taken out of the registry before it is freed; 0 when no entry of that name was listed.
    ConnParamsEntry *entry = Entries().RemoveNamed(connectionName);
    if (entry == nullptr) {
        return 0;
    }
    FreeConnParamsEntry(entry);
    return 1;
}

void FreeAllConnParamsEntries(void) {
    // The registry calls FreeConnParamsEntry on each entry as it empties itself.
    Entries().Clear(FreeConnParamsEntry);
}

Vector *GetConnParamsList(void) {
    return Entries().List();
}

const char *GetDefaultConnectionName(void) {
    ConnParamsEntry *entry = Entries().First();
    if (entry == nullptr) {
        return nullptr;
    }
    // Only entries built directly with a NULL name can get here; a line read from the file always
    // yields a name.
    if (entry->connectionName == nullptr) {
        LogError("Connection Name IS NULL\n");
        return nullptr;
    }
    return entry->connectionName;
}

const char *GetProviderNameForConnection(const char *connectionName) {
    // Unlike GetDatabaseTypeForConnection, a miss here writes nothing to the log.
    ConnParamsEntry *entry = Entries().Find(connectionName);
    return entry != nullptr ? entry->providerName : nullptr;
}

const char *GetDatabaseTypeForConnection(const char *connectionName) {
    ConnParamsEntry *entry = GetConnParamsEntry(connectionName);
    if (entry == nullptr) {
        LogError("dbConnPtr is NULL for Connection Name %s \n",
                 connectionName != nullptr ? connectionName : "(null)");
        return nullptr;
    }
    return entry->databaseType;
}

const char *GetConnectionNameForTable(const char *tableName) {
    DataSourceMapEntry *entry = GetDataSourceMapEntry(tableName);
    if (entry == nullptr) {
        LogError("No DataSourceMap Entry for Table name %s \n",
                 tableName != nullptr ? tableName : "(null)");
        return nullptr;
    }
    return entry->connectionName;
}
