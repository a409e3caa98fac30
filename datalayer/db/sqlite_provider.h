/*
 * sqlite_provider.h - the "SQLITE" database provider: SQLite database files
 * reached through the sqlite3 library itself, with no ODBC driver, data
 * source or odbcinst.ini.
 *
 * Conventions
 * - The operations are reached through gv_sqliteProvider (db_provider.h)
 *   and the calls of db_statements.h; they are declared here for the tests
 *   and for callers that hold an SQLite handle directly.
 * - A connection names its database file in the entry's dsn field, or, with
 *   useConnectionString, in its connectionString; either may be a "file:"
 *   URI (file:/data/agent.db?mode=ro). A file that does not exist is
 *   created. The user and password fields are not used and never logged.
 * - Each connection waits for other connections' locks on the file up to
 *   the busy timeout (SetSQLiteBusyTimeout) instead of failing at once,
 *   keeps its file in write-ahead logging where the file allows it, and
 *   enforces foreign keys.
 * - Results match those of the ODBC provider over the SQLite ODBC driver on
 *   the same file: a column's type code follows from its declared type as
 *   that driver reports it, and cells hold the same values (odbc_provider.h),
 *   with these exceptions: floating values are read whole rather than from
 *   a text of 15 digits, and a long binary column (type code KEL_SQL_BLOB)
 *   holding a binary value gives its bytes, not their hexadecimal text.
 * - Boolean results are 1 (true) and 0 (false); a pointer result is NULL on
 *   failure. Every failure is logged with LogError in the words the ODBC
 *   provider uses for the same failure ("SQLPrepare failed\n", "SQLExecute
 *   failed\n", ...), followed by an ERROR record with the engine's own
 *   message; the connection stays usable. Nothing is retried.
 * - A statement text that runs again is kept prepared (the 32 used last
 *   on each connection), so that its later runs skip the preparation; a
 *   text holding several statements runs them in order (a query takes one
 *   statement only).
 * - Result sets returned belong to the caller (FreeResultSet).
 * - Threads: a handle may be used from any thread; every operation holds
 *   the handle's own lock for its whole run, so calls on one handle run one
 *   after another. A sink called by SQLiteExecuteQueryBlob runs under that
 *   lock and may itself use the handle.
 */
#ifndef FW_DATALAYER_DB_SQLITE_PROVIDER_H
#define FW_DATALAYER_DB_SQLITE_PROVIDER_H

#include <stdint.h>

#include "datalayer/db/conn_params.h"
#include "datalayer/db/db_provider.h"
#include "datalayer/memstore/result_set.h"
#include "platform/c_api.h"

FW_BEGIN_DECLS

/* The provider record: "SQLITE" and its operations in slot order. */
FW_API extern const DBProvider gv_sqliteProvider;

/* How long, in milliseconds, a statement waits for another connection's
 * lock on its database file before it fails (0: it fails at once). 60000
 * until set. Applies to connections opened afterwards. */
FW_API void SetSQLiteBusyTimeout(uint32_t milliseconds);
FW_API uint32_t GetSQLiteBusyTimeout(void);

/* Opens the database file entry names (created when missing): a new handle
 * with providerConnection and a copy of connectionName set, or NULL when the
 * entry names no file, or the file cannot be opened or is no database. The
 * connection pool completes and owns the handle. */
FW_API ConnectionHandle *SQLiteOpenConnection(const ConnParamsEntry *entry);

/* Runs every statement of the text: 1 when all ran (also when they changed
 * no row), 0 at the first that fails. */
FW_API int SQLiteExecuteUpdate(ConnectionHandle *handle, const char *statement);

/* SQLiteExecuteUpdate that stores in *rowCount how many rows the text's
 * inserts, updates and deletes changed (0 for an update that matched none
 * and for a statement that changes no rows). *rowCount is left alone on
 * failure; rowCount may be NULL. */
FW_API int SQLiteExecuteUpdateCount(ConnectionHandle *handle, const char *statement,
                                    int64_t *rowCount);

/* Runs one query and returns its rows, or NULL. A row that cannot be read
 * or converted fails the whole query. */
FW_API ResultSet *SQLiteExecuteQuery(ConnectionHandle *handle, const char *statement);

/* SQLiteExecuteQuery that hands the columns and then each row to sink
 * (db_provider.h) instead of keeping them: 1 when every row was handed
 * over, 0 when the query fails or the sink stops it. */
FW_API int SQLiteExecuteQueryRows(ConnectionHandle *handle, const char *statement, DBRowSink sink,
                                  void *context);

/* 1 when the database has the table (or view) tableName, asked as a
 * statement names it; 0 otherwise, with nothing logged. */
FW_API int SQLiteTableExists(ConnectionHandle *handle, const char *tableName);

/* Finalizes the connection's statements and closes it (rolling back an open
 * transaction); the handle record stays the caller's. 0 for NULL. */
FW_API int SQLiteCloseConnection(ConnectionHandle *handle);

/* Begin takes the file's write lock at once (an immediate transaction), so
 * that a transaction which reads before it writes never finds that another
 * connection wrote in between; it waits for the lock up to the busy
 * timeout. A begin inside an open transaction keeps that transaction: 1.
 * A commit that fails rolls the transaction back, so the connection is in
 * autocommit again whatever the outcome. When the engine rolls a
 * transaction back by itself after a failed statement (a full disk), every
 * statement on the connection fails until the transaction is ended, rather
 * than commit alone: its commit then gives 0, its rollback 1. */
FW_API int SQLiteBeginTransaction(ConnectionHandle *handle);
FW_API int SQLiteCommitTransaction(ConnectionHandle *handle);
FW_API int SQLiteRollbackTransaction(ConnectionHandle *handle);

/* Runs statement, whose one parameter marker takes a binary value that
 * source supplies piece by piece (an empty value when it supplies none). 1
 * or 0. */
FW_API int SQLiteExecuteUpdateBlob(ConnectionHandle *handle, const char *statement,
                                   DBChunkSource source, void *context);

/* As SQLiteExecuteQuery, but every long binary column (type code
 * KEL_SQL_BLOB) is passed to sink in pieces of at most 1024 bytes, then
 * once with no data and length 0; its cells are NULL. sink may be NULL to
 * drop the values. */
FW_API ResultSet *SQLiteExecuteQueryBlob(ConnectionHandle *handle, const char *statement,
                                         DBChunkSink sink, void *context);

FW_END_DECLS

#endif /* FW_DATALAYER_DB_SQLITE_PROVIDER_H */
