/*
 * db_provider.h - database providers: the registry of known providers, the
 * two provider slots, and the records a provider works with.
 *
 * Conventions
 * - A DBProvider is a constant record (a name and its operations) that its
 *   module owns for the life of the process; the registry and the slots only
 *   point at it. The data layer registers two: "ODBC" (odbc_provider.h)
 *   and "SQLITE" (sqlite_provider.h).
 * - A ConnectionHandle refers to its provider by slot index. Handles are made
 *   by a provider's OpenConnection and belong to the connection pool
 *   (connection_pool.h); callers never free them.
 * - Boolean results are 1 (true) and 0 (false); a pointer result is NULL on
 *   failure. Provider names are compared exactly.
 * - Threads: every call may be made from any thread; the registry and the
 *   slots are guarded.
 */
#ifndef FW_DATALAYER_DB_DB_PROVIDER_H
#define FW_DATALAYER_DB_DB_PROVIDER_H

#include <stdint.h>

#include "datalayer/db/conn_params.h"
#include "datalayer/memstore/result_set.h"
#include "platform/c_api.h"

FW_BEGIN_DECLS

typedef struct ConnectionHandle {
    void *providerConnection; /* the provider's own connection state */
    char *connectionName;     /* owned copy of the entry's connectionName */
    int32_t providerIndex;    /* slot of its provider */
    int32_t ownerThread;      /* -1 when free, else the owner's key (a thread id, or 1) */
    uint8_t inTransaction;    /* 1 from a successful begin to the next commit or rollback */
    uint32_t openedAt;        /* seconds since 1970-01-01 UTC */
    /* The thread that has the handle to itself (db_statements.h) while it
     * runs a statement or holds a transaction, 0 when none; and how many
     * holds it has taken besides its transaction. Kept by the statement
     * calls: a provider leaves both 0. */
    int32_t holderThread;
    int32_t holdDepth;
    /* 1 once a call on the handle failed and its provider found the
     * connection lost (the server went away or ended the session): the pool
     * opens a new connection in its place once no thread holds it. Set by
     * the statement calls, read by the pool, both atomically; a provider
     * leaves it 0. */
    uint8_t connectionLost;
} ConnectionHandle;

/* What a chunk source returns when it has no more data. */
#define DB_CHUNK_END 2

/* Supplies the next piece of a long binary value: stores a pointer to the
 * piece and its length and returns any value but DB_CHUNK_END, or returns
 * DB_CHUNK_END when the value is complete. The piece stays the source's; it
 * must stay readable until the source is called again. */
typedef uint8_t (*DBChunkSource)(const void **data, uint32_t *length, void *context);

/* Receives a piece of a long binary value (at most 1024 bytes), and once
 * data NULL and length 0 when the value ends. The data is only lent. */
typedef void (*DBChunkSink)(const void *data, uint32_t length, void *context);

/* Receives the rows of a query one at a time: first once with the result's
 * columns and values NULL, then once per row with its columnCount values,
 * each in the column value encoding of its column's type (from malloc; NULL
 * for a database NULL), and their lengths, in two arrays from malloc. The
 * sink takes over both arrays and every value, whatever it returns; the
 * columns are only lent. Returns 1 to go on, 0 to stop the query, which
 * then fails. */
typedef int (*DBRowSink)(const ResultSetColumn *columns, int32_t columnCount,
                         unsigned char **values, int32_t *lengths, void *context);

typedef struct DBProvider {
    const char *name;
    /* A new handle with providerConnection and connectionName set, or NULL. */
    ConnectionHandle *(*OpenConnection)(const ConnParamsEntry *entry);
    int (*ExecuteUpdate)(ConnectionHandle *handle, const char *statement);
    ResultSet *(*ExecuteQuery)(ConnectionHandle *handle, const char *statement);
    /* Releases the provider's connection state, not the handle record. */
    int (*CloseConnection)(ConnectionHandle *handle);
    int (*BeginTransaction)(ConnectionHandle *handle);
    int (*CommitTransaction)(ConnectionHandle *handle);
    int (*RollbackTransaction)(ConnectionHandle *handle);
    int (*ExecuteUpdateBlob)(ConnectionHandle *handle, const char *statement, DBChunkSource source,
                             void *context);
    ResultSet *(*ExecuteQueryBlob)(ConnectionHandle *handle, const char *statement,
                                   DBChunkSink sink, void *context);
    /* ExecuteUpdate that also stores in *rowCount how many rows the
     * statement changed (-1 when the driver cannot tell). Optional: a
     * provider without it leaves it NULL. */
    int (*ExecuteUpdateCount)(ConnectionHandle *handle, const char *statement, int64_t *rowCount);
    /* 1 when the database has the table, without logging its absence.
     * Optional: NULL when the provider cannot tell. */
    int (*TableExists)(ConnectionHandle *handle, const char *tableName);
    /* ExecuteQuery that hands the rows to sink one at a time as values
     * instead of keeping them: 1 when every row was handed over. Optional
     * (NULL). */
    int (*ExecuteQueryRows)(ConnectionHandle *handle, const char *statement, DBRowSink sink,
                            void *context);
    /* 1 when the handle's connection is known to be lost, so that no
     * statement can succeed on it any more; asked after a call failed.
     * Optional: NULL when the provider cannot tell. */
    int (*IsConnectionLost)(ConnectionHandle *handle);
} DBProvider;

#define DB_PROVIDER_SLOTS 2

/* Empties both slots, registers the "ODBC" and "SQLITE" providers, and
 * loads "ODBC" into slot 0 and "SQLITE" into slot 1: 1. 0 with the ERROR
 * record "InitDBProvider Failed as already initialized\n" when slot 0 is
 * taken. */
FW_API int InitDBProvider(void);

/* Empties the slots and the registry, so InitDBProvider may run again. The
 * pool and the connection parameters are left to their own calls. */
FW_API void DeInitDBProvider(void);

/* Appends provider (which stays its module's) to the registry: 1; 0 for NULL
 * or when memory runs out. */
FW_API int RegisterDBProvider(const DBProvider *provider);

/* The first registered provider named name, or NULL. */
FW_API const DBProvider *FindRegisteredDBProvider(const char *name);

/* Puts the registered provider named name into the first empty slot: 1 when
 * one was found; 0 when none was (the slot stays empty) or no slot is
 * free. */
FW_API int LoadDBProvider(const char *name);

/* Empties the slot of the loaded provider named name: 1, or 0 when none. */
FW_API int UnloadDBProvider(const char *name);

/* The slot of the loaded provider named name, or -1. */
FW_API int FindLoadedDBProvider(const char *name);

/* The provider in slot, or NULL for an empty slot or one outside 0 to 1. */
FW_API const DBProvider *GetLoadedDBProvider(int slot);

FW_END_DECLS

#endif /* FW_DATALAYER_DB_DB_PROVIDER_H */
