/*
 * stored_query.h - select queries kept in database tables, read back into a
 * SelectQuery (select_query.h), generated and run.
 *
 * The definition tables: QueryDetails lists the queries (QUERY_ID); the link
 * tables QueryvsColumns (COLUMN_ID), QueryvsTables (TABLE_ID), QueryvsJoins
 * (JOIN_ID), QueryvsGB (GB_ID), QueryvsSort (SORT_ID) and QueryvsCriteria
 * (B_ID) attach parts to a QUERY_ID; the detail tables ColumnDetails,
 * TableDetails, JoinDetails, GroupByDetails and SortDetails describe each
 * part, and BooleanExp (B_ID, LEXPRESSION, OPERATOR, REXPRESSION) and
 * RelationalExp (R_ID, LIDENTIFIER, OPERATOR, RIDENTIFIER) hold the criteria
 * tree: an identifier with a BooleanExp row is an AND node (OPERATOR exactly
 * "AND") or an OR node (any other word) over two identifiers, any other
 * identifier is the R_ID of a comparison of a column with a value, which
 * compares as character data.
 *
 * The parts of a query are read in the order of their identifiers, and
 * RunStoredQueries takes the queries in the order of QUERY_ID.
 *
 * Every definition table is reached on the connection the data-source map
 * gives it (the pool's only connection when it has no entry). A reading
 * call takes each connection it needs once, for the calling thread, and
 * gives it back when it is done.
 *
 * Conventions
 * - Results are 1 (true) and 0 (false), or a pointer that is NULL on
 *   failure. Identifiers are read by their cell's type and must fit in 32
 *   bits; a field whose row or cell is missing or NULL is absent.
 * - A part with no link rows is no part of the query (a DEBUG record says
 *   so). A part that cannot be rebuilt (a statement that fails, a detail row
 *   that is missing where a name is needed, an identifier that is no
 *   number, a criteria leaf without a comparison operator, a criteria tree
 *   that refers to itself or nests deeper than 256 levels) makes the call
 *   false or NULL after an ERROR record; a query with such a part is never
 *   run.
 * - What is built for a query lives in the pool given (the query's own);
 *   texts written to the log belong to the log.
 * - Threads: a stored query is read on one thread, which holds the
 *   connections it reads on until the call returns.
 */
#ifndef FW_DATALAYER_SQL_STORED_QUERY_H
#define FW_DATALAYER_SQL_STORED_QUERY_H

#include <stdint.h>

#include "datalayer/db/db_provider.h"
#include "datalayer/memstore/mem_pool.h"
#include "datalayer/sql/select_query.h"
#include "platform/c_api.h"

FW_BEGIN_DECLS

/* Brings up a data layer of its own (log "quillon.log" opened afresh, pools,
 * provider, table definitions, generators, data dictionary, data-source map
 * and connection parameters from "..\data\", the dialect choice of the
 * start-up, connections), rebuilds every query of QueryDetails, runs it on
 * the connection and in the dialect of its first table and writes its rows
 * to the log (DEBUG), then takes down everything it brought up. A query
 * that cannot be rebuilt or run is skipped after an ERROR record. 1; 0 with
 * "Query failed\n" when the query list cannot be read, and when the data
 * layer is running already or a start-up step fails (an ERROR record names
 * it). */
FW_API int RunStoredQueries(void);

/* Rebuilds the query queryId and generates its statement, which the
 * generator writes to the log. Needs the data layer running. 1; 0 when the
 * query cannot be rebuilt or generated. */
FW_API int LogStoredQuery(int32_t queryId);

/* Each reads one part of the stored query queryId into query, whose pool
 * is pool: its select columns, tables, joins, group-by columns, sort
 * columns and criteria tree. 1, also when the query has no such part; 0
 * when the part cannot be rebuilt. A group-by or sort column whose table the
 * query lists with an alias is written with the alias. */
FW_API int ReadQueryColumns(int32_t queryId, SelectQuery *query, MemPool *pool);
FW_API int ReadQueryTables(int32_t queryId, SelectQuery *query, MemPool *pool);
FW_API int ReadQueryJoins(int32_t queryId, SelectQuery *query, MemPool *pool);
FW_API int ReadQueryGroupBy(int32_t queryId, SelectQuery *query, MemPool *pool);
FW_API int ReadQuerySort(int32_t queryId, SelectQuery *query, MemPool *pool);
FW_API int ReadQueryCriteria(int32_t queryId, SelectQuery *query, MemPool *pool);

/* The criteria tree below node nodeId, built in pool. handle is the calling
 * thread's handle of BooleanExp's connection, which stays the caller's;
 * RelationalExp is read on it too when it shares that connection. NULL
 * when the tree cannot be rebuilt. */
FW_API CriteriaCondition *ReadCriteriaTree(int32_t nodeId, MemPool *pool, ConnectionHandle *handle);

/* The comparison of RelationalExp row relationalId, built in pool; NULL
 * with "\nInvalid ID\n" (DEBUG) when there is no such row, and when the row
 * has no column or no comparison operator. */
FW_API CriteriaCondition *ReadRelationalCondition(int32_t relationalId, MemPool *pool);

/* Writes the criteria of the stored query queryId as plain text to the log
 * (DEBUG): each comparison as its column, operator and value, each inner
 * node as its left text, operator word and right text, without separators.
 * pool is not used. 1; 0 when the tree cannot be read. */
FW_API int LogQueryCriteriaText(int32_t queryId, MemPool *pool);

FW_END_DECLS

#endif /* FW_DATALAYER_SQL_STORED_QUERY_H */
