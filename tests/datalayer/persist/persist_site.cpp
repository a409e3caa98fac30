/*
 * Sets up a throwaway database site for persistence tests and gives tests ways to inspect or
 * disturb it from outside the data layer. QuillonSite::Create copies example data files into a
 * temporary directory and prepares either a SQLite file or a per-process server database. It then
 * writes connparams.txt, moves into the run directory and opens a raw ODBC connection.
 * RawConnection wraps bare ODBC handles to run statements and read rows as text. A hooked provider
 * copies a real provider's function table and sends update calls through a global statement hook
 * first. TakeDatabaseAway and GiveDatabaseBack are used as a pair, and the destructor undoes the
 * hook, working directory and created database.
 */
#include "tests/datalayer/persist/persist_site.hpp"

#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <utility>

#include "datalayer/db/db_provider.h"
#include "datalayer/db/odbc_provider.h"
#include "datalayer/db/sqlite_provider.h"
#include "tests/datalayer/sql/definition_tables.hpp"

namespace fw::test {

namespace {

// Reads only the first diagnostic record and returns the SQLSTATE, a space, then the message text;
// if no record can be read it returns a fixed placeholder.
std::string Diagnostic(SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR text[1024] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, text,
                                     static_cast<SQLSMALLINT>(sizeof text), &length))) {
        return "(no diagnostic)";
    }
    return std::string(reinterpret_cast<const char *>(state)) + " " +
           reinterpret_cast<const char *>(text);
}

// The engine's connection text with its database replaced by database.
std::string WithDatabase(std::string text, const std::string &from, const std::string &to) {
    // Only the first match is replaced, e.g. "Server=h;Database=app;" with from "app" and to
    // "app_created_persist_42" becomes "Server=h;Database=app_created_persist_42;"; without an
    // exact match the text comes back unchanged.
    std::string key = "Database=" + from;
    size_t at = text.find(key);
    if (at != std::string::npos) {
        text.replace(at, key.size(), "Database=" + to);
    }
    return text;
}

// Create copies each of these into the site's data directory; copy_file's default options throw if
// a target already exists, so a second Create on the same directory fails.
const char *const kExampleFiles[] = {"datadictionary.txt", "customers.xml",     "orders.xml",
                                     "dsn_table_map.txt",  "loadtablelist.txt", "defaultdata.txt",
                                     "defaultrows.xml"};

}  // namespace

// Close nulls each handle after freeing it, so a Close followed by the destructor frees nothing
// twice.
RawConnection::~RawConnection() {
    Close();
}

void RawConnection::Close() {
    if (connection_ != nullptr) {
        // The connection is disconnected and freed before the environment, because ODBC will not
        // free an environment that still has connections.
        SQLDisconnect(connection_);
        SQLFreeHandle(SQL_HANDLE_DBC, connection_);
        connection_ = nullptr;
    }
    if (environment_ != nullptr) {
        SQLFreeHandle(SQL_HANDLE_ENV, environment_);
        environment_ = nullptr;
    }
}

// Handle allocation must return plain SQL_SUCCESS. If the driver connect fails, only the DBC
// handle is freed; the environment stays until Close.
testing::AssertionResult RawConnection::Connect(const std::string &connectionString) {
    if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment_) != SQL_SUCCESS ||
        SQLSetEnvAttr(environment_, SQL_ATTR_ODBC_VERSION,
                      reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0) != SQL_SUCCESS ||
        SQLAllocHandle(SQL_HANDLE_DBC, environment_, &connection_) != SQL_SUCCESS) {
        return testing::AssertionFailure() << "no ODBC handles";
    }
    SQLRETURN rc =
        SQLDriverConnect(connection_, nullptr,
                         reinterpret_cast<SQLCHAR *>(const_cast<char *>(connectionString.c_str())),
                         SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        std::string why = Diagnostic(SQL_HANDLE_DBC, connection_);
        SQLFreeHandle(SQL_HANDLE_DBC, connection_);
        connection_ = nullptr;
        return testing::AssertionFailure() << "cannot connect: " << why;
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult RawConnection::Execute(const std::string &statement) {
    SQLHSTMT stmt = nullptr;
    if (connection_ == nullptr ||
        SQLAllocHandle(SQL_HANDLE_STMT, connection_, &stmt) != SQL_SUCCESS) {
        return testing::AssertionFailure() << "no connection for " << statement;
    }
    SQLRETURN rc = SQLExecDirect(
        stmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>(statement.c_str())), SQL_NTS);
    // SQL_NO_DATA counts as success, as for an update or delete that matches no rows.
    std::string why =
        SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA ? "" : Diagnostic(SQL_HANDLE_STMT, stmt);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    if (!why.empty()) {
        return testing::AssertionFailure() << statement << ": " << why;
    }
    return testing::AssertionSuccess();
}

// Failures are reported with ADD_FAILURE and give an empty vector, which looks the same as a query
// with no rows. Columns are joined with "|", so a row (1, NULL, x) reads "1|NULL|x".
std::vector<std::string> RawConnection::Rows(const std::string &query) {
    std::vector<std::string> rows;
    SQLHSTMT stmt = nullptr;
    if (connection_ == nullptr ||
        SQLAllocHandle(SQL_HANDLE_STMT, connection_, &stmt) != SQL_SUCCESS) {
        ADD_FAILURE() << "no connection for " << query;
        return rows;
    }
    if (!SQL_SUCCEEDED(SQLExecDirect(
            stmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>(query.c_str())), SQL_NTS))) {
        ADD_FAILURE() << query << ": " << Diagnostic(SQL_HANDLE_STMT, stmt);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return rows;
    }
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
        std::string row;
        for (SQLSMALLINT c = 1; c <= columns; ++c) {
            char text[4096];
            SQLLEN length = 0;
            // Each value is fetched once into the fixed buffer, so longer text is cut to what fits
            // in 4096 bytes with its terminator.
            SQLGetData(stmt, static_cast<SQLUSMALLINT>(c), SQL_C_CHAR, text, sizeof text, &length);
            row += (c > 1 ? "|" : "") + (length == SQL_NULL_DATA ? std::string("NULL") : text);
        }
        rows.push_back(row);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return rows;
}

// Both raw connections are closed before the drop so they do not hold the database open. For
// PGSQL, WITH (FORCE) also ends other sessions. database_ is empty for SQLite, so nothing is
// dropped there.
QuillonSite::~QuillonSite() {
    SetStatementHook(nullptr);
    SetSQLiteBusyTimeout(60000);
    if (!savedDirectory_.empty() && chdir(savedDirectory_.c_str()) != 0) {
        ADD_FAILURE() << "cannot go back to " << savedDirectory_;
    }
    locker_.Close();
    raw_.Close();
    if (!database_.empty()) {
        RawConnection server;
        if (server.Connect(serverConnectionString_)) {
            std::string force = std::string(engine_.databaseType) == "PGSQL" ? " WITH (FORCE)" : "";
            EXPECT_TRUE(server.Execute("drop database " + database_ + force));
        }
    }
}

namespace {

std::mutex g_hookLock;
std::function<void(const std::string &)> g_hook;
// Points at the ODBC provider until InstallHookedProvider chooses a base; g_hooked holds the
// modified copy that gets registered.
const DBProvider *g_hookedBase = &gv_odbcProvider;
DBProvider g_hooked;
// The handle whose statement the hook is called for, on the hook's thread.
thread_local ConnectionHandle *t_hookedHandle = nullptr;

// The hook is copied under the lock but called outside it, so the hook may itself call
// SetStatementHook without deadlocking the non-recursive mutex. A null statement skips the hook
// but is still passed to the base provider.
void CallHook(ConnectionHandle *handle, const char *statement) {
    std::function<void(const std::string &)> hook;
    {
        std::lock_guard<std::mutex> lock(g_hookLock);
        hook = g_hook;
    }
    if (hook && statement != nullptr) {
        // Lets code running inside the hook, such as TakeDatabaseAway, reach the connection that
        // is about to run the statement.
        t_hookedHandle = handle;
        hook(statement);
        t_hookedHandle = nullptr;
    }
}

// The hook runs before the real update, so it can change the database's state before that
// statement executes.
int HookedUpdate(ConnectionHandle *handle, const char *statement) {
    CallHook(handle, statement);
    return g_hookedBase->ExecuteUpdate(handle, statement);
}

int HookedUpdateCount(ConnectionHandle *handle, const char *statement, int64_t *rowCount) {
    CallHook(handle, statement);
    return g_hookedBase->ExecuteUpdateCount(handle, statement, rowCount);
}

}  // namespace

// Slot 1 selects the SQLite provider as the base. Every other entry is copied from it, and only
// the two update functions are replaced.
void InstallHookedProvider(const Engine &engine) {
    g_hookedBase = ProviderSlot(engine) == 1 ? &gv_sqliteProvider : &gv_odbcProvider;
    g_hooked = *g_hookedBase;
    g_hooked.name = "HOOKED";
    g_hooked.ExecuteUpdate = HookedUpdate;
    g_hooked.ExecuteUpdateCount = HookedUpdateCount;
    InitDBProvider();
    RegisterDBProvider(&g_hooked);
    // Of the two slots, the hooked provider takes the SQLITE one.
    UnloadDBProvider("SQLITE");
    LoadDBProvider("HOOKED");
}

void SetStatementHook(std::function<void(const std::string &statement)> hook) {
    std::lock_guard<std::mutex> lock(g_hookLock);
    g_hook = std::move(hook);
}

// An empty providerName falls back to the engine's own. sqliteTimeoutMs goes into both connection
// texts and the global SQLite busy timeout.
testing::AssertionResult QuillonSite::Create(const std::string &providerName, int sqliteTimeoutMs) {
    std::string provider = providerName.empty() ? engine_.providerName : providerName;
    std::filesystem::create_directories(dir_.File("data"));
    std::filesystem::create_directories(dir_.File("run"));
    for (const char *name : kExampleFiles) {
        std::filesystem::copy_file(std::string(FW_EXAMPLES_DATA) + "/" + name, DataFile(name));
    }
    if (IsSqlite()) {
        connectionString_ = "Driver=SQLite3;Database=" + dir_.File("test.db") +
                            ";StepAPI=1;Timeout=" + std::to_string(sqliteTimeoutMs);
        dataLayerText_ = SqliteConnectionText(engine_, dir_.File("test.db"),
                                              ";Timeout=" + std::to_string(sqliteTimeoutMs));
        SetSQLiteBusyTimeout(static_cast<uint32_t>(sqliteTimeoutMs));
    } else {
        std::string base;
        testing::AssertionResult found = GetEnv(engine_.connectionStringVariable, base);
        if (!found) {
            return found;
        }
        std::string name;
        found = GetEnv("FW_TEST_DB_NAME", name);
        if (!found) {
            return found;
        }
        serverConnectionString_ = base;
        RawConnection server;
        found = server.Connect(base);
        if (!found) {
            return found;
        }
        // The process id keeps parallel runs apart, e.g. name "fwtest" and pid 4242 give
        // "fwtest_created_persist_4242". The drop clears leftovers, and its result is ignored.
        database_ = name + "_created_persist_" + std::to_string(getpid());
        server.Execute("drop database if exists " + database_);
        found = server.Execute("create database " + database_);
        if (!found) {
            // Cleared so the destructor does not try to drop a database that was never created.
            database_.clear();
            return found;
        }
        connectionString_ = WithDatabase(base, name, database_);
        dataLayerText_ = connectionString_;
    }
    WriteFile(DataFile("connparams.txt"), "localhost 0 test tester NULL 0 main " + provider + " " +
                                              engine_.databaseType + " YES " + dataLayerText_ +
                                              "\n");
    // The directory is changed last. savedDirectory_ is set only after both getcwd and chdir
    // succeed, so the destructor goes back only when it left.
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) == nullptr || chdir(dir_.File("run").c_str()) != 0) {
        return testing::AssertionFailure() << "cannot enter " << dir_.File("run");
    }
    savedDirectory_ = here;
    return raw_.Connect(connectionString_);
}

testing::AssertionResult QuillonSite::TakeDatabaseAway() {
    std::string type = engine_.databaseType;
    if (IsSqlite() && ProviderSlot(engine_) == 1) {
        // As full as it is: the next page the save needs cannot be had.
        filled_ = t_hookedHandle;
        if (filled_ == nullptr || SQLiteExecuteUpdate(filled_, "PRAGMA max_page_count = 1") != 1) {
            return testing::AssertionFailure() << "no hooked connection to fill";
        }
        return testing::AssertionSuccess();
    }
    if (IsSqlite()) {
        // A reader in the middle of a transaction: writers can write, but
        // no commit gets past it.
        testing::AssertionResult connected = locker_.Connect(connectionString_);
        if (!connected) {
            return connected;
        }
        testing::AssertionResult begun = locker_.Execute("BEGIN");
        if (!begun) {
            return begun;
        }
        // SQLite's BEGIN is deferred, so this read is what actually takes the shared lock that
        // blocks commits.
        locker_.Rows("select count(*) from PRODUCTS");
        return testing::AssertionSuccess();
    }
    if (type == "PGSQL") {
        // Ends every other backend on the test database; raw_'s own session is left out by the pid
        // check.
        raw_.Rows("select pg_terminate_backend(pid) from pg_stat_activity where datname = '" +
                  database_ + "' and pid <> pg_backend_pid()");
        return testing::AssertionSuccess();
    }
    // Every other connection on the test database is killed by id from the process list, leaving
    // raw_ connected.
    for (const std::string &id : raw_.Rows("select id from information_schema.processlist where "
                                           "db = '" +
                                           database_ + "' and id <> connection_id()")) {
        raw_.Execute("kill connection " + id);
    }
    return testing::AssertionSuccess();
}

void QuillonSite::GiveDatabaseBack() {
    if (filled_ != nullptr) {
        // Raises the page limit again on the same handle that was limited.
        SQLiteExecuteUpdate(filled_, "PRAGMA max_page_count = 1073741823");
        filled_ = nullptr;
    }
    if (IsSqlite()) {
        // Ends the reader's transaction and releases its lock; for server engines locker_ was
        // never connected, so Close does nothing.
        locker_.Execute("ROLLBACK");
    }
    locker_.Close();
}

// Copies the two stored-query files and appends them to the dictionary and default data lists.
// Each definition table is then mapped to the given connection in dsn_table_map.txt.
void AddStoredQueryTables(const QuillonSite &site, const std::string &connection) {
    for (const char *file : {"storedqueries.xml", "storedqueryrows.xml"}) {
        std::filesystem::copy_file(std::string(FW_EXAMPLES_DATA) + "/" + file, site.DataFile(file));
    }
    auto append = [&](const char *file, const std::string &text) {
        std::ofstream(site.DataFile(file), std::ios::app) << text;
    };
    append("datadictionary.txt", "storedqueries.xml\n");
    append("defaultdata.txt", " storedqueryrows.xml\n");
    for (const char *table : kDefinitionTables) {
        append("dsn_table_map.txt", std::string(table) + " " + connection + "\n");
    }
}

}  // namespace fw::test
