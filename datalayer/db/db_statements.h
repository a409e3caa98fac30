/*
 * db_statements.h - running statements and transactions on a pooled
 * connection handle, whatever its provider.
 *
 * Conventions
 * - Each call checks its arguments and forwards to the operation of the
 *   handle's provider, returning its result unchanged. A NULL handle or
 *   statement is logged (the statement text is part of the message) and
 *   answered with 0 or NULL; a handle whose provider slot is empty gets 0 or
 *   NULL without a message.
 * - A ResultSet returned belongs to the caller, who frees it with
 *   FreeResultSet.
 * - Update calls return 1 when the statement ran, whatever number of rows it
 *   changed; ExecuteUpdateCount also tells the number.
 * - When a call fails, the provider is asked whether the connection is lost
 *   (its IsConnectionLost); if so the handle is marked (connectionLost,
 *   with an ERROR record) and the pool opens a new connection in its place
 *   once no thread holds it. A transaction that was open on it is over.
 * - Threads: a handle belongs to one thread at a time. Every call here
 *   holds the handle for the calling thread while it runs, and a successful
 *   BeginDBTransaction holds it from the begin until the same thread's
 *   CommitDBTransaction or RollbackDBTransaction. While a thread holds a
 *   handle, the statements and transactions of other threads on it wait;
 *   the holder's own calls go through. So a thread that begins a
 *   transaction on a handle shared by all threads (a pool of one handle per
 *   connection, connection_pool.h) has it to itself across every statement
 *   until it commits or rolls back, and nothing another thread runs lands
 *   in its transaction. HoldConnectionHandle gives the same for several
 *   statements without a transaction. A thread must end what it holds
 *   before it waits for another thread that may want the handle.
 */
#ifndef FW_DATALAYER_DB_DB_STATEMENTS_H
#define FW_DATALAYER_DB_DB_STATEMENTS_H

#include "datalayer/db/db_provider.h"
#include "datalayer/memstore/result_set.h"
#include "platform/c_api.h"

FW_BEGIN_DECLS

FW_API int ExecuteUpdate(ConnectionHandle *handle, const char *statement);

/* ExecuteUpdate that also stores in *rowCount the number of rows the
 * statement changed: 0 for an update or delete that matched no row, -1 when
 * the provider cannot tell. *rowCount is left alone when the statement
 * fails. */
FW_API int ExecuteUpdateCount(ConnectionHandle *handle, const char *statement, int64_t *rowCount);
FW_API ResultSet *ExecuteQuery(ConnectionHandle *handle, const char *statement);

/* ExecuteQuery that hands the rows to sink one at a time, as values the
 * sink takes over (db_provider.h), instead of keeping them all (for reading
 * large tables): 1 when the statement ran and every row was handed over; 0
 * when it failed, a row could not be read or the sink stopped. */
FW_API int ExecuteQueryRows(ConnectionHandle *handle, const char *statement, DBRowSink sink,
                            void *context);

/* 1 when the database of handle has a table named tableName (as statements
 * name it), else 0. A missing table is not logged as an error (unless the
 * provider cannot tell without running a query that logs its failure). */
FW_API int DBTableExists(ConnectionHandle *handle, const char *tableName);

/* statement holds one parameter marker, bound to a long binary value that
 * source supplies piece by piece. */
FW_API int ExecuteUpdateBlob(ConnectionHandle *handle, const char *statement, DBChunkSource source,
                             void *context);

/* Long binary columns are streamed to sink in pieces of at most 1024 bytes,
 * followed by one call with no data; their cells in the result are NULL. */
FW_API ResultSet *ExecuteQueryBlob(ConnectionHandle *handle, const char *statement,
                                   DBChunkSink sink, void *context);

/* Begin waits until no other thread holds handle, then sets inTransaction
 * to 1 when the provider succeeds; the calling thread then holds the handle
 * until its commit or rollback. Commit and rollback wait the same way, then
 * return 0 without calling the provider unless inTransaction is 1;
 * otherwise they forward, clear inTransaction whatever the outcome, end the
 * hold, and return the provider's result. A commit or rollback from a thread
 * other than the one that began therefore waits for that transaction to
 * end, and then finds none. */
FW_API int BeginDBTransaction(ConnectionHandle *handle);
FW_API int CommitDBTransaction(ConnectionHandle *handle);
FW_API int RollbackDBTransaction(ConnectionHandle *handle);

/* Holds handle for the calling thread across several statements: waits
 * while another thread holds it, and counts once more when the calling
 * thread already does. 1; 0 for NULL. Give every hold back with
 * LetGoConnectionHandle. */
FW_API int HoldConnectionHandle(ConnectionHandle *handle);

/* Gives back one hold that the calling thread took with
 * HoldConnectionHandle: 1; 0 for NULL or when it holds none. An open
 * transaction keeps the handle held until its commit or rollback. */
FW_API int LetGoConnectionHandle(ConnectionHandle *handle);

FW_END_DECLS

#endif /* FW_DATALAYER_DB_DB_STATEMENTS_H */
