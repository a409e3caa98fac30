// firebird_test_db.hpp - the embedded Firebird test database, reached through
// the Firebird client library (Debian ships no Firebird ODBC driver).
//
// Every statement is prepared and executed on its own, in a transaction of
// its own that is committed when the statement succeeds and rolled back when
// it fails, the way an ODBC connection in autocommit mode runs it. A query's
// rows come back as a ResultSet typed the way the data layer types the rows
// of its ODBC drivers, so the generators' row conversions read them alike.
#ifndef FW_TESTS_DATALAYER_SQL_FIREBIRD_TEST_DB_HPP
#define FW_TESTS_DATALAYER_SQL_FIREBIRD_TEST_DB_HPP

#include <gtest/gtest.h>

#include <string>

#include "datalayer/db/db_provider.h"
#include "datalayer/memstore/result_set.h"

namespace fw::test {

class FirebirdTestDb {
  public:
    FirebirdTestDb() = default;
    ~FirebirdTestDb();
    FirebirdTestDb(const FirebirdTestDb &) = delete;
    FirebirdTestDb &operator=(const FirebirdTestDb &) = delete;

    // Attaches to the database that scripts/testdb.sh made
    // (FW_TEST_FIREBIRD_DB, with its FIREBIRD configuration).
    testing::AssertionResult Attach();

    // Runs a statement that returns no rows; the failure carries the
    // engine's message.
    testing::AssertionResult Execute(const std::string &statement);

    // Runs a query; its rows in a new ResultSet (the caller frees it with
    // FreeResultSet), or NULL with the engine's message in LastError().
    ResultSet *Query(const std::string &statement);

    const std::string &LastError() const { return lastError_; }

  private:
    struct Statement;

    bool Run(const std::string &statement, ResultSet **rows);

    unsigned int attachment_ = 0;  // isc_db_handle
    std::string lastError_;
};

// A database provider named "FIREBIRD_TEST" whose connections are
// attachments to the test database, so the data layer's own calls
// (connections, statements, table creation) run on Firebird as on the ODBC
// engines. Register and load it with RegisterDBProvider and LoadDBProvider.
// Failed statements write the engine's message as an ERROR record; the
// transaction and blob operations are not offered (they answer 0 or NULL).
extern const DBProvider kFirebirdTestProvider;

}  // namespace fw::test

#endif
