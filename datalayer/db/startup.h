/*
 * startup.h - bringing the whole data layer up and taking it down again.
 *
 * InitQuillon starts, in this order: the library root, the data layer's
 * log "quillon.log", the memory pools, the database provider, the table
 * definitions, the SQL generators, the sequence generator, the data
 * dictionary ("datadictionary.txt"), the data-source map
 * ("dsn_table_map.txt"), the connection parameters ("connparams.txt"), the
 * dialect choice, the connections, the tables in the database, the
 * sequences, the tables listed in "loadtablelist.txt", and the default rows
 * of "defaultdata.txt". The data files are looked for as "..\data\NAME"
 * relative to the working directory, then as "<root>/data/NAME".
 *
 * The database: every table of the dictionary that the database lacks is
 * created (a CREATE that fails for a table the database lacks fails the
 * start-up), and so is the sequences' own table SeqGenState (SEQNAME,
 * CURRENTBATCHEND) on every connection when the dictionary does not define
 * it. The default rows are stored into the tables just created, and only
 * into those; tables whose default rows could not be stored are remembered
 * in "defaultdata.pending" beside "defaultdata.txt" and tried again at the
 * next start.
 *
 * The dialect: when the first connection's database type is MYSQL, PGSQL,
 * FIREBIRD or SQLITE (any letter case), every table's statements are
 * written in the dialect of its own connection's database type; otherwise
 * every table's are MYSQL.
 *
 * Conventions
 * - Results are 1 (true) and 0 (false); each failing step writes its ERROR
 *   record into the log. Steps that log a failure and carry on (a
 *   dictionary file or a listed table that cannot be read) fail the
 *   start-up when the failure was memory running out, so that the data
 *   layer never runs short of what the memory took.
 * - A program calls InitQuillon once before any other data-layer call and
 *   DeInitQuillon once at the end; InitQuillon again before DeInitQuillon is
 *   refused. A failed start-up leaves what it started in place:
 *   DeInitQuillon releases it.
 * - Threads: both run on one thread while no other thread uses the data
 *   layer.
 */
#ifndef FW_DATALAYER_DB_STARTUP_H
#define FW_DATALAYER_DB_STARTUP_H

#include "platform/c_api.h"

FW_BEGIN_DECLS

/* Starts the data layer with root (copied; NULL: no root directory) as its
 * root directory. 1 when it is ready; 0 when a step failed or it is started
 * already. */
FW_API int InitQuillon(const char *root);

/* Releases everything InitQuillon started, and the personalities loaded
 * since (personality.h), the in-memory tables first and the log last.
 * Nothing when the data layer is not started. */
FW_API void DeInitQuillon(void);

FW_END_DECLS

#endif /* FW_DATALAYER_DB_STARTUP_H */
