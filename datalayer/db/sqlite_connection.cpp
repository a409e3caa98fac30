// The SQLite provider's connections and transactions.
#include <strings.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/db/sqlite_internal.hpp"
#include "datalayer/db/sqlite_provider.h"
#include "util/string_util.h"

namespace fw::db {

void LogSqliteDiagnostic(sqlite3 *db, int rc) {
    const char *message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    LogError("SQLite diagnostic: error %d: %s\n", rc, message != nullptr ? message : "");
}

}  // namespace fw::db

namespace {

using fw::db::LogSqliteDiagnostic;
using fw::db::PreparedStatement;
using fw::db::SqliteConnection;
using fw::db::SqliteOf;

std::atomic<uint32_t> g_busyTimeout{60000};

const char *NameOf(const ConnParamsEntry *entry) {
    return entry->connectionName != nullptr ? entry->connectionName : "(unnamed)";
}

// The database file an entry names: its connection string when it has one
// to use, else its DSN field.
const char *FileOf(const ConnParamsEntry *entry) {
    const char *file = entry->useConnectionString ? entry->connectionString : entry->dsn;
    return file != nullptr && *file != '\0' ? file : nullptr;
}

// Runs a statement of the connection's own set-up or transaction control
// to its end; the engine's result code (SQLITE_OK when it ran). firstRow,
// when given, receives the text of the first row's first column.
int RunControl(SqliteConnection &connection, const char *text, std::string *firstRow = nullptr) {
    PreparedStatement statement(connection, text);
    int rc = statement.Prepare();
    if (rc != SQLITE_OK || statement.get() == nullptr) {
        return rc;
    }
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        if (firstRow != nullptr && firstRow->empty()) {
            const unsigned char *text0 = sqlite3_column_text(statement.get(), 0);
            firstRow->assign(text0 != nullptr ? reinterpret_cast<const char *>(text0) : "");
        }
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Reading the schema makes a file that is no database, or whose schema is
// damaged, fail here rather than at its first statement.
bool CheckIsDatabase(SqliteConnection &connection, const ConnParamsEntry *entry) {
    int rc = RunControl(connection, "select count(*) from sqlite_master");
    if (rc == SQLITE_OK) {
        return true;
    }
    LogError("Connecting to driver failed\n");
    LogSqliteDiagnostic(connection.db, rc);
    LogError("SQLiteOpenConnection : cannot read the database file %s of connection %s\n",
             connection.file.c_str(), NameOf(entry));
    return false;
}

// Write-ahead logging lets readers go on while one connection writes. A
// file that cannot take it (read-only, in memory, a directory where the log
// cannot be made) keeps its journal; that is no failure.
void PreferWriteAheadLog(SqliteConnection &connection, const ConnParamsEntry *entry) {
    std::string mode;
    int rc = RunControl(connection, "PRAGMA journal_mode = WAL", &mode);
    if (rc != SQLITE_OK) {
        LogDebug("SQLiteOpenConnection : %s keeps its journal: %s\n", NameOf(entry),
                 sqlite3_errmsg(connection.db));
    } else if (strcasecmp(mode.c_str(), "wal") != 0) {
        LogDebug("SQLiteOpenConnection : %s keeps its journal mode %s\n", NameOf(entry),
                 mode.c_str());
    }
}

// SQLite enforces foreign keys only on connections that ask for it, so a
// statement behaves as on the other engines. An engine built without them
// keeps the connection, with the refusal in the log.
void EnforceForeignKeys(SqliteConnection &connection, const ConnParamsEntry *entry) {
    std::string on;
    if (RunControl(connection, "PRAGMA foreign_keys = ON") == SQLITE_OK &&
        RunControl(connection, "PRAGMA foreign_keys", &on) == SQLITE_OK && on == "1") {
        return;
    }
    LogError("Cannot turn on foreign keys on SQLite connection %s\n", NameOf(entry));
}

void CloseSqlite(SqliteConnection *connection) {
    connection->statements.Clear();
    // An open transaction is rolled back.
    sqlite3_close_v2(connection->db);
    delete connection;
}

// Opens and sets up the connection to the entry's file; nullptr (logged)
// when it cannot be used.
SqliteConnection *OpenSqlite(const ConnParamsEntry *entry, const char *file) {
    auto *connection = new SqliteConnection;
    connection->file = file;
    // The connection is used by one thread at a time (every operation holds
    // its lock), so the engine's own locking of it is not needed.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(file, &connection->db, flags, nullptr);
    if (rc != SQLITE_OK) {
        LogError("Connecting to driver failed\n");
        LogSqliteDiagnostic(connection->db, rc);
        LogError("SQLiteOpenConnection : cannot open the database file %s of connection %s\n", file,
                 NameOf(entry));
        CloseSqlite(connection);
        return nullptr;
    }
    sqlite3_extended_result_codes(connection->db, 1);
    sqlite3_busy_timeout(connection->db, static_cast<int>(g_busyTimeout.load()));
    if (!CheckIsDatabase(*connection, entry)) {
        CloseSqlite(connection);
        return nullptr;
    }
    PreferWriteAheadLog(*connection, entry);
    EnforceForeignKeys(*connection, entry);
    if (sqlite3_db_readonly(connection->db, "main") == 1) {
        LogDebug("SQLiteOpenConnection : %s is open for reading only\n", NameOf(entry));
    }
    return connection;
}

// The four ERROR records of a failed transaction step, as the ODBC provider
// writes them from its connection's diagnostics.
void LogTransactionDiagnostics(sqlite3 *db, int rc) {
    LogError("Error in starting transaction\n");
    LogError("STATE: %s\n", sqlite3_errstr(rc));
    LogError("NAT: %ld\n", static_cast<long>(rc));
    LogError("MSG: %s\n", sqlite3_errmsg(db));
}

int EndTransaction(ConnectionHandle *handle, const char *statement, const char *failure) {
    SqliteConnection *connection = SqliteOf(handle);
    if (connection == nullptr) {
        return 0;
    }
    std::lock_guard<std::recursive_mutex> lock(connection->lock);
    connection->transactionOpen = false;
    connection->transactionLost = false;
    int rc = RunControl(*connection, statement);
    if (rc == SQLITE_OK) {
        return 1;
    }
    LogError("%s", failure);
    LogTransactionDiagnostics(connection->db, rc);
    // The data layer counts the transaction as ended whatever the outcome:
    // one left open would take in every later statement of the handle.
    if (sqlite3_get_autocommit(connection->db) == 0) {
        RunControl(*connection, "ROLLBACK");
    }
    return 0;
}

}  // namespace

void SetSQLiteBusyTimeout(uint32_t milliseconds) {
    g_busyTimeout = milliseconds;
}

uint32_t GetSQLiteBusyTimeout(void) {
    return g_busyTimeout;
}

ConnectionHandle *SQLiteOpenConnection(const ConnParamsEntry *entry) {
    return fw::Guarded<ConnectionHandle *>(nullptr, fw::kLogFailure, [&]() -> ConnectionHandle * {
        LogTrace("Inside SQLiteOpenConnection\n");
        const char *file = entry != nullptr ? FileOf(entry) : nullptr;
        if (file == nullptr) {
            LogError("ODBC connection Parameter missing\n");
            LogError(
                "SQLiteOpenConnection : a connection names its database file in its DSN field, "
                "or with YES in its connection string\n");
            return nullptr;
        }
        LogDebug("SQLiteOpenConnection : connecting %s to %s\n", NameOf(entry), file);
        SqliteConnection *connection = OpenSqlite(entry, file);
        if (connection == nullptr) {
            return nullptr;
        }
        auto *handle = static_cast<ConnectionHandle *>(calloc(1, sizeof(ConnectionHandle)));
        if (handle == nullptr ||
            (entry->connectionName != nullptr &&
             AllocateAndSetString(&handle->connectionName, entry->connectionName) != 1)) {
            free(handle);
            CloseSqlite(connection);
            LogError("Unable to allocate memory\n");
            return nullptr;
        }
        handle->providerConnection = connection;
        handle->ownerThread = -1;
        return handle;
    });
}

int SQLiteCloseConnection(ConnectionHandle *handle) {
    SqliteConnection *connection = SqliteOf(handle);
    if (connection == nullptr) {
        return 0;
    }
    {
        // No call of another thread may be running on it.
        std::lock_guard<std::recursive_mutex> lock(connection->lock);
        handle->providerConnection = nullptr;
    }
    CloseSqlite(connection);
    return 1;
}

int SQLiteBeginTransaction(ConnectionHandle *handle) {
    LogTrace("Inside SQLiteBeginTransaction\n");
    return fw::Guarded(0, fw::kLogFailure, [&]() -> int {
        SqliteConnection *connection = SqliteOf(handle);
        if (connection == nullptr) {
            return 0;
        }
        std::lock_guard<std::recursive_mutex> lock(connection->lock);
        if (sqlite3_get_autocommit(connection->db) == 0) {
            return 1;
        }
        int rc = RunControl(*connection, "BEGIN IMMEDIATE");
        if (rc != SQLITE_OK) {
            LogError("Error in setting SQL_AUTOCOMMIT_OFF\n");
            LogTransactionDiagnostics(connection->db, rc);
            return 0;
        }
        connection->transactionOpen = true;
        connection->transactionLost = false;
        return 1;
    });
}

int SQLiteCommitTransaction(ConnectionHandle *handle) {
    LogTrace("Inside SQLiteCommitTransaction\n");
    return fw::Guarded(0, fw::kLogFailure, [&]() -> int {
        return EndTransaction(handle, "COMMIT", "Error in commiting transaction\n");
    });
}

int SQLiteRollbackTransaction(ConnectionHandle *handle) {
    LogTrace("Inside SQLiteRollbackTransaction\n");
    return fw::Guarded(0, fw::kLogFailure, [&]() -> int {
        SqliteConnection *connection = SqliteOf(handle);
        if (connection == nullptr) {
            return 0;
        }
        std::lock_guard<std::recursive_mutex> lock(connection->lock);
        // The engine rolls a transaction back by itself after some failures
        // (a full disk, an interrupted statement): nothing is left to undo.
        if (sqlite3_get_autocommit(connection->db) != 0) {
            connection->transactionOpen = false;
            connection->transactionLost = false;
            return 1;
        }
        return EndTransaction(handle, "ROLLBACK", "Error in rollbacking transaction\n");
    });
}

const DBProvider gv_sqliteProvider = {
    "SQLITE",
    SQLiteOpenConnection,
    SQLiteExecuteUpdate,
    SQLiteExecuteQuery,
    SQLiteCloseConnection,
    SQLiteBeginTransaction,
    SQLiteCommitTransaction,
    SQLiteRollbackTransaction,
    SQLiteExecuteUpdateBlob,
    SQLiteExecuteQueryBlob,
    SQLiteExecuteUpdateCount,
    SQLiteTableExists,
    SQLiteExecuteQueryRows,
    // A database file has no server to lose: a failing call is the file's
    // or the statement's fault, and a new connection would fail the same way.
    nullptr,
};
