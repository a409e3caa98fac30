/*
 * index_table.h - the index tables of dominant tables, and the walks along
 * the foreign keys of the data dictionary they need.
 *
 * The index table of a dominant table D is the database table named D
 * followed by "_IDX": D's key column and TABLENAME. A row (k, T) says that
 * table T holds a row whose foreign key refers to D's row with key k. Its
 * rows are kept here, by the saves of the tables that refer to D; only
 * dominant tables with a one-column key are indexed.
 *
 * Conventions
 * - Results are 1 (true) and 0 (false); failures write an ERROR record.
 * - Table names are compared ignoring case, column names exactly, as the
 *   data dictionary gives them.
 * - Threads: the dictionary walks read the definitions only and are safe
 *   from any thread. AddEntryToIndexTable takes the calling thread's
 *   database handle.
 */
#ifndef FW_DATALAYER_PERSIST_INDEX_TABLE_H
#define FW_DATALAYER_PERSIST_INDEX_TABLE_H

#include <stdint.h>

#include "datalayer/dictionary/table_defn.h"
#include "datalayer/memstore/row_object.h"
#include "platform/c_api.h"
#include "util/vector.h"

FW_BEGIN_DECLS

/* Answers 1 when tableName is the dominant table of some personality. */
typedef int (*DominantTableCheck)(const char *tableName);

/* Installs the check that tells dominant tables (the personalities'); NULL
 * puts back the one in place before any is installed, which knows no
 * dominant table. Install it while no save runs. */
FW_API void SetDominantTableCheck(DominantTableCheck check);

/* Follows the foreign keys of tableName from columnName (NULL: from every
 * foreign key of the table, in order) to their ends and appends each end,
 * a table and the column reached there, to rootTables and rootColumns. A
 * table and column from which no foreign key of that table starts is an
 * end; so is a table without foreign keys (its column NULL when none was
 * given). A chain that comes back to a table and column it passed (a cycle
 * or a self reference) ends there without an end. The texts appended are
 * borrowed from the table definitions (or are columnName itself): they live
 * as long as the dictionary. "No table definition found for %s\n" for an
 * unknown table. 0 when memory runs out (the lists keep what was appended),
 * else 1. */
FW_API int FindRootTable(const char *tableName, const char *columnName, Vector *rootTables,
                         Vector *rootColumns);

/* The position of the first column of definition (NULL: the definition of
 * tableName) whose name equals columnName exactly, or -1. */
FW_API int32_t GetColIndex(const char *columnName, const char *tableName,
                           const TableDefn *definition);

/* Brings the index tables up to date for row of tableName, for each foreign
 * key that leads to the key of an indexed dominant table: a new row (flags
 * exactly ROW_NEW, or ROW_NEW and ROW_MODIFIED) whose key value is not NULL
 * adds the pair (key, tableName) unless it is there already; a row read from
 * the database and deleted (its own delete already run) removes tableName's
 * pair for its key when no other row of tableName in the database still
 * refers to that key. Keys are written as literals of their column's type.
 * Runs on the calling thread's handle of the table's connection, inside the
 * transaction the thread has open there. 1 when nothing was to be done or
 * every statement ran; 0 with "Cannot Add Entry Into Index Table\n" when one
 * failed. */
FW_API int AddEntryToIndexTable(const char *tableName, RowObject *row);

FW_END_DECLS

#endif /* FW_DATALAYER_PERSIST_INDEX_TABLE_H */
