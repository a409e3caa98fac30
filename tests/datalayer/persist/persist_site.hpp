// persist_site.hpp - what the persistence suites share: a database of the
// test's own on each engine (a new database on the servers, a new file for
// SQLite), a data directory over it for InitQuillon (the order-keeping
// example of examples/data with a connparams.txt for that database, through
// the engine's provider), and plain ODBC access to it beside the data
// layer's.
#ifndef FW_TESTS_DATALAYER_PERSIST_PERSIST_SITE_HPP
#define FW_TESTS_DATALAYER_PERSIST_PERSIST_SITE_HPP

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "datalayer/db/db_provider.h"
#include "tests/datalayer/db/db_test_support.hpp"
#include "tests/support/test_support.hpp"

namespace fw::test {

// One ODBC connection of the test's own, outside the data layer.
class RawConnection {
  public:
    RawConnection() = default;
    ~RawConnection();
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    testing::AssertionResult Connect(const std::string &connectionString);
    void Close();
    testing::AssertionResult Execute(const std::string &statement);
    // Every row of a query, each value as the driver's text ("NULL" for
    // none), the values of a row joined by '|'.
    std::vector<std::string> Rows(const std::string &query);

  private:
    void *environment_ = nullptr;
    void *connection_ = nullptr;
};

// A provider "HOOKED" that is the engine's provider, except that it calls
// the statement hook (when one is set) before each update statement it
// runs. Install it before InitQuillon and name it in connparams.txt: the
// start-up then finds the provider slots taken and keeps them.
void InstallHookedProvider(const Engine &engine);
void SetStatementHook(std::function<void(const std::string &statement)> hook);

class QuillonSite {
  public:
    explicit QuillonSite(const Engine &engine) : engine_(engine) {}
    ~QuillonSite();
    QuillonSite(const QuillonSite &) = delete;
    QuillonSite &operator=(const QuillonSite &) = delete;

    // Makes the database and the data directory: a copy of examples/data
    // whose connparams.txt names one connection "main" of provider (the
    // engine's when empty) to the database. The working directory becomes
    // root/run, so that "..\data\" is the data directory too.
    // SQLite waits up to sqliteTimeoutMs for a lock another connection
    // holds.
    testing::AssertionResult Create(const std::string &provider = "", int sqliteTimeoutMs = 20000);

    bool IsSqlite() const { return engine_.hostVariable == nullptr; }
    const std::string &root() const { return dir_.path(); }
    std::string DataFile(const std::string &name) const { return dir_.File("data/" + name); }
    const std::string &connectionString() const { return connectionString_; }
    std::string Log() const { return ReadFile(dir_.File("logs/quillon.log")); }

    // The test's own connection to the database.
    RawConnection &raw() { return raw_; }

    // Ends every other session on the database (the servers), holds a read
    // lock on it that no writer can commit past (SQLite through ODBC), or,
    // from the statement hook, lets the file grow no more (SQLite through
    // the native provider, whose readers hold back no writer), until
    // GiveDatabaseBack.
    testing::AssertionResult TakeDatabaseAway();
    void GiveDatabaseBack();

  private:
    const Engine &engine_;
    TempDir dir_;
    std::string database_;  // a server database of the test's own
    std::string serverConnectionString_;
    std::string connectionString_;  // the raw connection's
    std::string dataLayerText_;     // what follows YES in connparams.txt
    std::string savedDirectory_;
    RawConnection raw_;
    RawConnection locker_;
    ConnectionHandle *filled_ = nullptr;  // the native connection TakeDatabaseAway filled
};

// Adds the stored-query definition tables of examples/data to the site's
// data directory (dictionary, default rows), each mapped to connection;
// before InitQuillon, which creates and fills them.
void AddStoredQueryTables(const QuillonSite &site, const std::string &connection);

}  // namespace fw::test

#endif
