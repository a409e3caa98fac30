/*
 * db_create.h - creating a database and the tables of the data dictionary
 * on the pooled connections.
 *
 * Conventions
 * - Results are 1 (true) and 0 (false); every failure writes an ERROR
 *   record. A connection taken from the pool is released again before the
 *   call returns.
 * - Threads: safe from any thread; each call takes the calling thread's
 *   handle of the connection it uses.
 */
#ifndef FW_DATALAYER_DB_DB_CREATE_H
#define FW_DATALAYER_DB_DB_CREATE_H

#include "platform/c_api.h"

FW_BEGIN_DECLS

/* Runs "create database NAME" on the pool's only connection. 0 when there
 * is no such connection ("Cannot create DB.  Connection not
 * established.\n"), when the name is not a plain identifier (letters,
 * digits, '_' and '$', not starting with a digit), when the connection's
 * dialect is SQLITE or FIREBIRD (a database of theirs is a file that no
 * statement over a connection creates), and when the statement fails
 * ("Cannot create database %s.\n"). */
FW_API int CreateDB(const char *databaseName);

/* Creates every table of the table-definition registry, in registry order,
 * each on the connection the data-source map gives it. 0 at the first table
 * whose statement cannot be made or fails (the tables before it stay). A
 * caller takes 1 to mean that the database held none of the tables. */
FW_API int CreateAllTables(void);

/* Creates one table on the named connection, in the dialect of that
 * connection (with the map-valid flag set) or of the dialect index. */
FW_API int CreateTableInDB(const char *tableName, const char *connectionName);

FW_END_DECLS

#endif /* FW_DATALAYER_DB_DB_CREATE_H */
