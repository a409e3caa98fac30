// db_test_support.hpp - what the database suites share: the engines bound
// from the environment that scripts/testdb.sh sets, and a fresh data layer
// state for each test.
#ifndef FW_TESTS_DATALAYER_DB_DB_TEST_SUPPORT_HPP
#define FW_TESTS_DATALAYER_DB_DB_TEST_SUPPORT_HPP

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "datalayer/db/conn_params.h"
#include "datalayer/db/db_provider.h"
#include "datalayer/memstore/result_set.h"

namespace fw::test {

// The databases are part of the test environment: a missing variable fails
// the test and says how to start them.
testing::AssertionResult GetEnv(const char *name, std::string &value);

struct Engine {
    const char *name;
    // The DSN field of connparams.txt (for the SQLITE provider the
    // database file), and the text that follows YES (for the SQLITE
    // provider a file: URI).
    const char *dsnVariable;
    const char *connectionStringVariable;
    const char *userVariable;  // nullptr: the engine has no users
    const char *passwordVariable;
    const char *hostVariable;  // nullptr: no server
    const char *portVariable;
    const char *databaseType;  // the dialect of connparams.txt
    const char *providerName;  // the provider of connparams.txt
};

// SQLite, PostgreSQL and MariaDB through ODBC, and SQLite through the
// native SQLITE provider.
extern const Engine kSqlite;
extern const Engine kPostgres;
extern const Engine kMariaDb;
extern const Engine kSqliteNative;

// An SQLite engine, whichever provider reaches it.
bool IsSqlite(const Engine &engine);

// The provider slot (db_provider.h) the engine's connections use.
int ProviderSlot(const Engine &engine);

// The connection text that reaches an SQLite database file of a test's own
// through the engine's provider: an ODBC connection string with
// odbcOptions appended (";Timeout=60000"), or a file: URI.
std::string SqliteConnectionText(const Engine &engine, const std::string &file,
                                 const std::string &odbcOptions = "");

inline void PrintTo(const Engine &engine, std::ostream *out) {
    *out << engine.name;
}
// Suites whose parameter is the engine's address print its name too.
inline void PrintTo(const Engine *engine, std::ostream *out) {
    *out << (engine != nullptr ? engine->name : "no engine");
}

// The connections a test opens with OpenDBConnection, closed and their
// entries freed when it goes (before the providers are taken down).
class TestConnections {
  public:
    TestConnections() = default;
    ~TestConnections() { CloseAll(); }
    TestConnections(const TestConnections &) = delete;
    TestConnections &operator=(const TestConnections &) = delete;

    // Opens entry, which is kept to the end: the handle, or nullptr.
    ConnectionHandle *Open(ConnParamsEntry *entry);
    // Closes one handle before the end.
    void Close(ConnectionHandle *handle);
    void CloseAll();

  private:
    std::vector<ConnParamsEntry *> entries_;
    std::vector<ConnectionHandle *> handles_;
};

// The cell of a result's row and column (both counted from 0), which the
// caller knows are there.
const ResultSetCell *CellAt(const ResultSet *set, int row, int column);

// A name unique to this test process, for tables on the shared databases.
std::string UniqueName(const std::string &prefix);

}  // namespace fw::test

#endif
