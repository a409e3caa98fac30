// main_pool.hpp - for the suites that work through the connection pool: one
// connection named "main" to an engine, opened by EstablishDBConnections and
// so shared by every thread.
#ifndef FW_TESTS_DATALAYER_DB_MAIN_POOL_HPP
#define FW_TESTS_DATALAYER_DB_MAIN_POOL_HPP

#include <gtest/gtest.h>

#include <string>

#include "tests/datalayer/db/db_test_support.hpp"

namespace fw::test {

// Brings the providers up and pools the connection "main" through the
// engine's provider: on SQLite to sqliteText (a database file of the test's
// own, SqliteConnectionText), on a server through the engine's connection
// string.
testing::AssertionResult OpenMainPool(const Engine &engine, const std::string &sqliteText);

// Closes the pool and takes the provider down again.
void CloseMainPool();

// Runs statement on "main".
testing::AssertionResult RunOnMain(const std::string &statement);

}  // namespace fw::test

#endif
