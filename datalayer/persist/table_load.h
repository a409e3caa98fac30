/*
 * table_load.h - whole tables read from the database into the in-memory
 * tables (table_data.h), and released again.
 *
 * A table is read with "select * from TABLE" (or a select statement of the
 * caller's) on its connection: with the map-valid flag of
 * data_source_map.h set, the one its data-source map entry names (a table
 * without an entry is not loaded), else the pool's only connection. The
 * rows keep the values the database gave, each in its dictionary column's
 * type, with flags ROW_FROM_DB; no generated numbers or defaults are filled
 * into them. The result's columns must be the definition's: as many, and
 * of the same names where the driver names them.
 *
 * Conventions
 * - Results are 1 (true) and 0 (false); failures write an ERROR record.
 * - A load builds the whole table before it registers it: a load that
 *   fails leaves no table behind (a table already loaded stays as it was),
 *   so it can simply be tried again. Once registered, every row is
 *   announced to the change listeners as added.
 * - "loadtablelist.txt" is looked for as "..\data\loadtablelist.txt" and
 *   then under "<root>/data/". Each line is a table name, optionally
 *   followed by a blank and a select statement (taken as one when the rest
 *   of the line contains "select" or "SELECT"); blank lines are skipped.
 * - Threads: loading and unloading are meant for start-up, shut-down and
 *   moments when no other thread uses the tables concerned.
 */
#ifndef FW_DATALAYER_PERSIST_TABLE_LOAD_H
#define FW_DATALAYER_PERSIST_TABLE_LOAD_H

#include "platform/c_api.h"

FW_BEGIN_DECLS

/* Loads every table of "loadtablelist.txt" (each load succeeds or fails on
 * its own and is only logged). 0 with "Cannot open LoadTableList Entry
 * File.\n" when the listing cannot be opened, else 1. */
FW_API int LoadAllTables(void);

/* The same for the listing at path only. */
FW_API int LoadTablesFromFile(const char *path);

/* Loads every row of tableName into a new in-memory table of that name. 0
 * when the table is loaded already ("CreateTable Failed \n"), has no
 * definition or no connection, the statement fails, the columns differ from
 * the definition, or a row cannot be converted. */
FW_API int LoadTable(const char *tableName);

/* Loads the rows statement selects into a new in-memory table tableName, on
 * the same terms as LoadTable. */
FW_API int LoadTableByQuery(const char *tableName, const char *statement);

/* Loads the rows statement selects from tableName into a new custom view
 * viewName that has every column of tableName, on the same terms. */
FW_API int LoadViewByQuery(const char *viewName, const char *tableName, const char *statement);

/* Unregisters and frees every in-memory table and view; an ERROR record
 * names each one that held changes not yet saved, with their count. 1. */
FW_API int UnLoadAllTable(void);

/* The same for one table or view: 0 when none has that name. */
FW_API int UnLoadTable(const char *tableName);

/* Reads every table of "loadtablelist.txt" again: each table is replaced
 * only once its new rows are read whole, so a table that cannot be read
 * keeps its rows in memory. Tables and views in memory that the listing
 * does not name are unloaded. 0, with memory left as it was, when the
 * listing cannot be opened; else 1. */
FW_API int ReloadTableData(void);

FW_END_DECLS

#endif /* FW_DATALAYER_PERSIST_TABLE_LOAD_H */
