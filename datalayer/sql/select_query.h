/*
 * select_query.h - the structured form of one SQL select statement, built
 * piece by piece and turned into text by a dialect generator
 * (sql_generators.h, through GenerateSelectQuery of query_dispatch.h).
 *
 * Conventions
 * - Every part of a query, texts included, lives in the MemPool the query
 *   owns; nothing inside a query is freed piece by piece, and everything goes
 *   with FreeSelectQuery. A "list" is a Vector made in the pool (its record
 *   and its nodes), whose elements point at the records named beside it.
 *   Records built in one query's pool belong to that query alone.
 * - Constructors take the pool as their last argument and return the new
 *   record, or NULL: after an ERROR record for a refused argument (the texts
 *   are given at each call), silently when memory runs out. Texts given to a
 *   constructor are copied into the pool. Add and Set calls return 1 (true)
 *   or 0 (false).
 * - The pool facility must be started (InitializeMemPool) before
 *   CreateSelectQuery. limit and offset are set by the caller directly.
 * - Threads: a query is built and used by one thread; its lists lock
 *   themselves as every Vector does.
 */
#ifndef FW_DATALAYER_SQL_SELECT_QUERY_H
#define FW_DATALAYER_SQL_SELECT_QUERY_H

#include <stdint.h>

#include "datalayer/memstore/mem_pool.h"
#include "platform/c_api.h"
#include "util/vector.h"

FW_BEGIN_DECLS

/* Aggregate functions (SelectColumn.function) and their texts. */
#define SQL_FUNCTION_NONE 0 /* "INVALID TYPE": a plain column */
#define SQL_FUNCTION_DISTINCT 1
#define SQL_FUNCTION_COUNT 2
#define SQL_FUNCTION_MIN 3
#define SQL_FUNCTION_MAX 4
#define SQL_FUNCTION_SUM 5
#define SQL_FUNCTION_AVG 6
#define SQL_FUNCTION_NAME_COUNT 7

/* Operators (CriteriaCondition.operatorIndex) and their texts. */
#define SQL_OPERATOR_INVALID 0 /* "INVALID OPERATOR" */
#define SQL_OPERATOR_LESS 1
#define SQL_OPERATOR_GREATER 2
#define SQL_OPERATOR_LESS_EQUAL 3
#define SQL_OPERATOR_GREATER_EQUAL 4
#define SQL_OPERATOR_EQUAL 5
#define SQL_OPERATOR_NOT_EQUAL 6
#define SQL_OPERATOR_AND 7
#define SQL_OPERATOR_OR 8
#define SQL_OPERATOR_LIKE 9
#define SQL_OPERATOR_BETWEEN 10
#define SQL_OPERATOR_NAME_COUNT 11

/* Join types (SelectJoin.joinType). */
#define SQL_JOIN_INNER 0 /* "INNER_JOIN" in stored query definitions */
#define SQL_JOIN_LEFT 1  /* "LEFT_JOIN" */

/* The constant tables of texts, indexed by the codes above. */
FW_API extern const char *const gv_aggregateFunctionNames[SQL_FUNCTION_NAME_COUNT];
FW_API extern const char *const gv_criteriaOperatorNames[SQL_OPERATOR_NAME_COUNT];
FW_API extern const char *const gv_joinTypeNames[2];

typedef struct SelectColumn {
    char *tableName;   /* or NULL */
    char *tableAlias;  /* or NULL; written as the prefix in place of tableName */
    char *columnName;  /* NULL only together with a function */
    char *columnAlias; /* or NULL */
    int32_t number;    /* the caller's; not read by the generators */
    uint8_t dataType;  /* a column type code, 0 to 22 */
    uint8_t function;  /* aggregate function index; 0 for a plain column */
} SelectColumn;

typedef struct CriteriaCondition {
    SelectColumn *column; /* NULL for AND and OR nodes */
    unsigned char *value; /* column value encoding, with a zero byte after it; or NULL */
    int32_t valueLength;
    uint8_t operatorIndex; /* index into the operator table */
    struct CriteriaCondition *left;
    struct CriteriaCondition *right;
    struct CriteriaCondition *parent;
} CriteriaCondition;

typedef struct SelectJoin {
    char *leftTable; /* written only for the first join of a query */
    char *leftAlias;
    char *rightTable;
    char *rightAlias;
    uint8_t joinType;     /* 0 inner join, 1 left join */
    Vector *leftColumns;  /* list of SelectColumn, or NULL */
    Vector *rightColumns; /* list of SelectColumn paired by position, or NULL */
} SelectJoin;

typedef struct SelectGroupBy {
    Vector *columns;           /* list of SelectColumn */
    CriteriaCondition *having; /* or NULL */
} SelectGroupBy;

typedef struct SelectSort {
    Vector *columns;   /* list of SelectColumn */
    uint8_t ascending; /* non-zero ascending, 0 descending */
} SelectSort;

typedef struct SelectTable {
    char *tableName;
    char *alias; /* or NULL */
} SelectTable;

typedef struct SelectQuery {
    MemPool *pool;               /* owned */
    Vector *columns;             /* list of SelectColumn; empty means "select *" */
    Vector *joins;               /* list of SelectJoin */
    CriteriaCondition *criteria; /* or NULL */
    SelectGroupBy *groupBy;      /* or NULL */
    SelectSort *sort;            /* or NULL */
    Vector *tables;              /* list of SelectTable */
    int32_t limit;               /* 0: no limit */
    int32_t offset;              /* 0: none */
} SelectQuery;

/* A new empty query with a pool of its own below the root pool, or NULL
 * (ERROR record "\nMEMORY ALLOCATION FOR SELECTQUERYPTR FAILED\n" when the
 * pool cannot be made). The caller frees it with FreeSelectQuery. */
FW_API SelectQuery *CreateSelectQuery(void);

/* Destroys the query's pool, and with it everything built for the query,
 * and frees the query. Nothing for NULL. */
FW_API void FreeSelectQuery(SelectQuery *query);

/* A column of the select list. NULL with "\nColumn Name is NULL\n" when
 * columnName is NULL without a function, and with "\nInvalid Data Type\n"
 * for a dataType above 22 (the record refused stays in the pool). */
FW_API SelectColumn *CreateSelectColumn(const char *tableName, const char *tableAlias,
                                        const char *columnName, const char *columnAlias,
                                        int32_t number, uint8_t dataType, uint8_t function,
                                        MemPool *pool);

/* CreateSelectColumn for a join, group-by or sort list: columnName is needed
 * whatever the function. */
FW_API SelectColumn *CreateListColumn(const char *tableName, const char *tableAlias,
                                      const char *columnName, const char *columnAlias,
                                      int32_t number, uint8_t dataType, uint8_t function,
                                      MemPool *pool);

/* Appends column (of this query's pool) to the select list. */
FW_API int AddColumnToSelectQuery(SelectQuery *query, SelectColumn *column);

/* Removes every select column named columnName (ignoring case) that belongs
 * to tableName (ignoring case) or to no table: 1 when one was removed, else
 * 0 with the ERROR record "Invalid Column Name". */
FW_API int RemoveColumnFromSelectQuery(SelectQuery *query, const char *columnName,
                                       const char *tableName);

/* A condition comparing column with value (valueLength bytes in the column
 * value encoding of column->dataType, copied into the pool; a date value is
 * copied whole). A NULL value compares with SQL NULL: with "=" it is written
 * IS NULL, with "!=" IS NOT NULL. NULL with "\nEmpty Column Assigned\n"
 * without a column, and with "Invalid criteria value length\n" for a value
 * whose length is negative. */
FW_API CriteriaCondition *CreateCriteriaCondition(SelectColumn *column, const void *value,
                                                  int32_t valueLength, uint8_t operatorIndex,
                                                  MemPool *pool);

/* An AND (OR) node over left and right, which get it as their parent. NULL
 * with "Criteria operand is NULL\n" when either is missing. */
FW_API CriteriaCondition *CreateAndCriteria(CriteriaCondition *left, CriteriaCondition *right,
                                            MemPool *pool);
FW_API CriteriaCondition *CreateOrCriteria(CriteriaCondition *left, CriteriaCondition *right,
                                           MemPool *pool);

/* Sets the root of the where-tree (NULL: no criteria). */
FW_API int SetSelectQueryCriteria(SelectQuery *query, CriteriaCondition *criteria);

/* A join; leftColumns and rightColumns are lists of SelectColumn paired by
 * position (they are not copied). */
FW_API SelectJoin *CreateSelectJoin(const char *leftTable, const char *leftAlias,
                                    const char *rightTable, const char *rightAlias,
                                    uint8_t joinType, Vector *leftColumns, Vector *rightColumns,
                                    MemPool *pool);
FW_API int AddJoinToSelectQuery(SelectQuery *query, SelectJoin *join);

FW_API SelectGroupBy *CreateSelectGroupBy(Vector *columns, CriteriaCondition *having,
                                          MemPool *pool);
/* Replaces the group-by part (NULL: none). */
FW_API int SetSelectQueryGroupBy(SelectQuery *query, SelectGroupBy *groupBy);

FW_API SelectSort *CreateSelectSort(Vector *columns, uint8_t ascending, MemPool *pool);
/* Replaces the order-by part (NULL: none). */
FW_API int SetSelectQuerySort(SelectQuery *query, SelectSort *sort);

FW_API SelectTable *CreateSelectTable(const char *tableName, const char *alias, MemPool *pool);
FW_API int AddTableToSelectQuery(SelectQuery *query, SelectTable *table);

/* The table whose connection and dialect a query runs on: the first of its
 * tables, else the left table of its first join; NULL when it has neither.
 * Belongs to the query. */
FW_API const char *GetSelectQueryFirstTable(const SelectQuery *query);

/* A new empty list in the pool. */
FW_API Vector *CreateColumnList(MemPool *pool);

/* Appends column to list (both of pool). */
FW_API int AddColumnToList(MemPool *pool, SelectColumn *column, Vector *list);

/* A new list in the pool holding pool copies of the n texts that follow (a
 * list of plain strings, not of SelectColumn). NULL when a text is NULL or
 * memory runs out. */
FW_API Vector *MakeColumnVector(MemPool *pool, int n, ...);

/* A new list of n columns of tableName, one per name that follows, each
 * CreateSelectColumn(tableName, NULL, name, NULL, 0, KEL_SQL_INT, 0, pool);
 * NULL when one cannot be built. */
FW_API Vector *MakeColumnVectorForJoin(MemPool *pool, const char *tableName, int n, ...);

/* CreateSelectColumn with the query's pool, then AddColumnToSelectQuery. */
FW_API int AddSelectColumn(SelectQuery *query, const char *tableName, const char *tableAlias,
                           const char *columnName, const char *columnAlias, int32_t number,
                           uint8_t dataType, uint8_t function);

/* CreateSelectJoin with the query's pool, then AddJoinToSelectQuery. */
FW_API int AddSelectJoin(SelectQuery *query, const char *leftTable, const char *leftAlias,
                         const char *rightTable, const char *rightAlias, uint8_t joinType,
                         Vector *leftColumns, Vector *rightColumns);

/* A join on the n column names that follow, the same names on both sides
 * (one list of columns without a table, type KEL_SQL_INT, serves as both
 * lists), appended to the query. The generators prefix each name with the
 * join's alias or table of its side. */
FW_API int AddSelectJoinOnColumns(SelectQuery *query, const char *leftTable, const char *leftAlias,
                                  const char *rightTable, const char *rightAlias, uint8_t joinType,
                                  int n, ...);

FW_END_DECLS

#endif /* FW_DATALAYER_SQL_SELECT_QUERY_H */
