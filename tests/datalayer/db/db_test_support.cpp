/*
 * Binds the database test suites to engines found through environment variables, and gives them
 * small helpers. Each Engine constant names the variables that carry its DSN, connection string,
 * credentials and server, plus the dialect and provider strings written into connection
 * parameters. IsSqlite and ProviderSlot compare those strings, and SqliteConnectionText uses the
 * provider to choose between a file: URI and an ODBC string. TestConnections records each entry it
 * is given and each handle that opened, so CloseAll can close the handles before freeing the
 * entries. CellAt walks a result's linked rows and cells, and UniqueName appends the process id to
 * a prefix.
 */
#include "tests/datalayer/db/db_test_support.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "datalayer/db/connection_pool.h"

namespace fw::test {

testing::AssertionResult GetEnv(const char *name, std::string &value) {
    const char *text = std::getenv(name);
    // A variable exported as an empty string fails just like a missing one, so an empty value
    // never reaches the caller.
    if (text == nullptr || *text == '\0') {
        return testing::AssertionFailure()
               << name
               << " is not set: run the tests through scripts/test.sh, or start the test "
                  "databases with scripts/testdb.sh start and eval \"$(scripts/testdb.sh env)\" "
                  "before running ctest";
    }
    // value is written only on success, so a caller that pre-fills it keeps that text when the
    // variable is absent and the assertion fails.
    value = text;
    return testing::AssertionSuccess();
}

const Engine kSqlite{"SQLite",
                     "FW_TEST_SQLITE_DSN",
                     "FW_TEST_SQLITE_CONNSTR",
                     nullptr,
                     nullptr,
                     nullptr,
                     nullptr,
                     "SQLITE",
                     "ODBC"};
const Engine kPostgres{"PostgreSQL",
                       "FW_TEST_PGSQL_DSN",
                       "FW_TEST_PGSQL_CONNSTR",
                       "FW_TEST_PGSQL_USER",
                       "FW_TEST_PGSQL_PASSWORD",
                       "FW_TEST_PGSQL_HOST",
                       "FW_TEST_PGSQL_PORT",
                       "PGSQL",
                       "ODBC"};
const Engine kMariaDb{"MariaDB",
                      "FW_TEST_MARIADB_DSN",
                      "FW_TEST_MARIADB_CONNSTR",
                      "FW_TEST_MARIADB_USER",
                      "FW_TEST_MARIADB_PASSWORD",
                      "FW_TEST_MARIADB_HOST",
                      "FW_TEST_MARIADB_PORT",
                      "MYSQL",
                      "ODBC"};
// Shares the SQLITE dialect with kSqlite and differs only in its provider, which is what
// ProviderSlot and SqliteConnectionText test.
const Engine kSqliteNative{"SQLiteNative",
                           "FW_TEST_SQLITE_DB",
                           "FW_TEST_SQLITE_URI",
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr,
                           "SQLITE",
                           "SQLITE"};

bool IsSqlite(const Engine &engine) {
    return std::string(engine.databaseType) == "SQLITE";
}

int ProviderSlot(const Engine &engine) {
    // For example, kSqliteNative gives 1 and kSqlite, kPostgres and kMariaDb give 0, because all
    // three use the ODBC provider.
    return std::string(engine.providerName) == "SQLITE" ? 1 : 0;
}

std::string SqliteConnectionText(const Engine &engine, const std::string &file,
                                 const std::string &odbcOptions) {
    if (ProviderSlot(engine) == 1) {
        return "file:" + file;
    }
    // odbcOptions must bring its own leading semicolon: file /tmp/a.db with ";Timeout=60000" gives
    // Driver=SQLite3;Database=/tmp/a.db;StepAPI=1;Timeout=60000.
    return "Driver=SQLite3;Database=" + file + ";StepAPI=1" + odbcOptions;
}

ConnectionHandle *TestConnections::Open(ConnParamsEntry *entry) {
    // The entry is recorded before the open, so CloseAll frees it even when OpenDBConnection
    // returns nullptr.
    entries_.push_back(entry);
    ConnectionHandle *handle = OpenDBConnection(entry);
    if (handle != nullptr) {
        handles_.push_back(handle);
    }
    return handle;
}

void TestConnections::Close(ConnectionHandle *handle) {
    CloseDBConnection(handle);
    // handle must be one that Open returned and that has not been closed yet, since find is not
    // checked against end(). The handle's entry stays in entries_ until CloseAll.
    handles_.erase(std::find(handles_.begin(), handles_.end(), handle));
}

void TestConnections::CloseAll() {
    // Handles are closed first and entries freed after, so no open connection outlives the
    // parameters it was made from.
    for (ConnectionHandle *handle : handles_) {
        CloseDBConnection(handle);
    }
    for (ConnParamsEntry *entry : entries_) {
        FreeConnParamsEntry(entry);
    }
    handles_.clear();
    entries_.clear();
}

const ResultSetCell *CellAt(const ResultSet *set, int row, int column) {
    // Neither loop checks for a null next pointer, so the row and column must exist in set.
    const ResultSetRow *r = set->rows;
    for (int i = 0; i < row; ++i) {
        r = r->next;
    }
    const ResultSetCell *cell = r->cells;
    for (int i = 0; i < column; ++i) {
        cell = cell->next;
    }
    return cell;
}

std::string UniqueName(const std::string &prefix) {
    // Every call with the same prefix in one process gives the same name, which is why the tests
    // drop a table of that name before creating it.
    return prefix + "_" + std::to_string(getpid());
}

}  // namespace fw::test
