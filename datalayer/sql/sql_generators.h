/*
 * sql_generators.h - the four SQL dialect generators, "MYSQL", "PGSQL",
 * "FIREBIRD" and "SQLITE", and their registration in the generator registry
 * of query_dispatch.h.
 *
 * Conventions
 * - Every dialect has the same operations under its own prefix (Mysql,
 *   Pgsql, Firebird, Sqlite): GenSelectQuery, GenUpdateQuery,
 *   GenInsertQuery, GenDeleteQuery (MYSQL's is named MysqlGenDelteQuery),
 *   GenCreateQuery and ConvResultsetToRowobject, and the clause builders of
 *   a select: GenerateColumnsStr, GenerateJoinsStr, GenerateTableListStr,
 *   GenerateCriteriaStr, GenerateGroupByStr, GenerateSortColumnStr and
 *   GenCriteriaString. They are declared below by FW_SQL_DIALECT, one line
 *   per dialect.
 * - Texts returned are new memory from malloc that the caller frees; a
 *   RowObject returned belongs to the caller (FreeRowObject). NULL on
 *   failure, after an ERROR record: a table without a definition or
 *   columns, a request the dialect cannot express, or a statement that would
 *   touch rows it should not (an update or delete of a table without a
 *   primary key, or of a row without its key values).
 * - Values are written as literals that no value can break out of: texts
 *   with their quotes doubled (in MYSQL their backslashes too), numbers in
 *   full precision, booleans as 't'/'f' in PGSQL and 1/0 elsewhere, dates
 *   and times by their column's type.
 * - A clause builder appends its clause to out (a buffer of
 *   query_buffer.h): 1, or 0 when the clause is refused or memory runs out
 *   (out then holds what it held before).
 * - Threads: the generators hold no state; they read the table definitions,
 *   which do not change after start-up.
 */
#ifndef FW_DATALAYER_SQL_SQL_GENERATORS_H
#define FW_DATALAYER_SQL_SQL_GENERATORS_H

#include "datalayer/memstore/result_set.h"
#include "datalayer/memstore/row_object.h"
#include "datalayer/sql/query_buffer.h"
#include "datalayer/sql/select_query.h"
#include "platform/c_api.h"

FW_BEGIN_DECLS

#define FW_SQL_DIALECT(Prefix, DeleteName)                                                \
    FW_API char *Prefix##GenSelectQuery(SelectQuery *query);                              \
    FW_API char *Prefix##GenUpdateQuery(const char *tableName, RowObject *row);           \
    FW_API char *Prefix##GenInsertQuery(const char *tableName, RowObject *row);           \
    FW_API char *DeleteName(const char *tableName, RowObject *row);                       \
    FW_API char *Prefix##GenCreateQuery(const char *tableName);                           \
    /* The current row of the set in the types of the table's definition, */              \
    /* flags ROW_FROM_DB; NULL with an ERROR record naming table and column */            \
    /* when a cell cannot be given in its column's type. */                               \
    FW_API RowObject *Prefix##ConvResultsetToRowobject(ResultSet *resultSet,              \
                                                       const char *tableName);            \
    FW_API int Prefix##GenerateColumnsStr(const SelectQuery *query, QueryBuffer *out);    \
    FW_API int Prefix##GenerateJoinsStr(const SelectQuery *query, QueryBuffer *out);      \
    FW_API int Prefix##GenerateTableListStr(const SelectQuery *query, QueryBuffer *out);  \
    /* "where " and the criteria of the query. */                                         \
    FW_API int Prefix##GenerateCriteriaStr(const SelectQuery *query, QueryBuffer *out);   \
    FW_API int Prefix##GenerateGroupByStr(const SelectQuery *query, QueryBuffer *out);    \
    FW_API int Prefix##GenerateSortColumnStr(const SelectQuery *query, QueryBuffer *out); \
    /* A criteria tree, every AND and OR node in parentheses. */                          \
    FW_API int Prefix##GenCriteriaString(const CriteriaCondition *node, QueryBuffer *out);

FW_SQL_DIALECT(Mysql, MysqlGenDelteQuery)
FW_SQL_DIALECT(Pgsql, PgsqlGenDeleteQuery)
FW_SQL_DIALECT(Firebird, FirebirdGenDeleteQuery)
FW_SQL_DIALECT(Sqlite, SqliteGenDeleteQuery)

/* Empties the generator registry and registers the "PGSQL", "MYSQL",
 * "SQLITE" and "FIREBIRD" generators, in this order: 1, or 0 when one
 * cannot be registered. */
FW_API int RegisterQueryGenerators(void);

FW_END_DECLS

#endif /* FW_DATALAYER_SQL_SQL_GENERATORS_H */
