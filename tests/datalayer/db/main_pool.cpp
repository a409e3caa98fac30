/*
 * Sets up, uses and tears down the process-wide connection pool for suites that share one pooled
 * connection named main. OpenMainPool brings up the providers, registers one connection-text entry
 * built from the engine, and establishes the pooled connections. RunOnMain borrows main, runs one
 * update and returns the handle. CloseMainPool closes the connections, frees the entries and takes
 * the providers down, in that order. OpenMainPool must have succeeded before RunOnMain finds a
 * handle.
 */
#include "tests/datalayer/db/main_pool.hpp"

#include "datalayer/db/conn_params.h"
#include "datalayer/db/connection_pool.h"
#include "datalayer/db/db_provider.h"
#include "datalayer/db/db_statements.h"

namespace fw::test {

testing::AssertionResult OpenMainPool(const Engine &engine, const std::string &sqliteText) {
    std::string text = sqliteText;
    // Only server engines name a host variable. On the SQLite engines the caller's text is used as
    // it is, and the environment is not read.
    if (engine.hostVariable != nullptr) {
        testing::AssertionResult found = GetEnv(engine.connectionStringVariable, text);
        if (!found) {
            return found;
        }
    }
    if (InitDBProvider() != 1) {
        return testing::AssertionFailure() << "InitDBProvider failed";
    }
    // The flag 1 goes with the connection text, as OpenByString passes it in the provider suite.
    // The DSN argument "x" is only a placeholder.
    if (AddConnParamsEntry(CreateConnParamsEntry("localhost", 0, "x", nullptr, nullptr, 0, "main",
                                                 1, text.c_str(), engine.providerName,
                                                 engine.databaseType)) != 1 ||
        EstablishDBConnections() != 1) {
        return testing::AssertionFailure() << "cannot pool a connection to " << engine.name;
    }
    return testing::AssertionSuccess();
}

void CloseMainPool() {
    CloseAllDBConnections();
    FreeAllConnParamsEntries();
    DeInitDBProvider();
}

testing::AssertionResult RunOnMain(const std::string &statement) {
    ConnectionHandle *handle = GetDBConnection("main");
    if (handle == nullptr) {
        return testing::AssertionFailure() << "no handle of main for " << statement;
    }
    int ran = ExecuteUpdate(handle, statement.c_str());
    // The handle is released before the result is checked, so a failing statement does not leave
    // main borrowed.
    ReleaseDBConnection("main");
    if (ran != 1) {
        return testing::AssertionFailure() << "failed: " << statement;
    }
    return testing::AssertionSuccess();
}

}  // namespace fw::test
