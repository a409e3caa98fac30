/*
 * result_data.h - selections of in-memory rows: a ResultData is an ordered
 * list of references to rows of one table (or custom view) with a cursor,
 * and the column description needed to read their values by name.
 *
 * Conventions
 * - Results are 1 (true) and 0 (false), or a pointer that is NULL on
 *   failure. Every operation writes a TRACE record on entry.
 * - A ResultData belongs to its caller until FreeResultData. It refers to
 *   the table's own rows and copies nothing: values it returns belong to the
 *   rows, and a result must not be used after one of its rows has been
 *   removed from its table.
 * - The columns of a result are its table definition's columns (kind 1) or
 *   its view's columns (kind 2, custom_view.h); column names are matched
 *   ignoring case.
 * - The cursor: none, then the first entry, each next one, the last, none
 *   again; GotoNextRowObject after the end starts at the first again.
 * - Threads: a result is used by one thread at a time. SelectRows with a
 *   criteria takes the criteria lock (criteria.h) from the parse until the
 *   tree is released, so criteria selections exclude table saves.
 */
#ifndef FW_DATALAYER_MEMSTORE_RESULT_DATA_H
#define FW_DATALAYER_MEMSTORE_RESULT_DATA_H

#include <stdint.h>

#include "datalayer/dictionary/table_defn.h"
#include "datalayer/memstore/row_object.h"
#include "datalayer/memstore/table_data.h"
#include "platform/c_api.h"

FW_BEGIN_DECLS

typedef struct ResultDataEntry {
    RowObject *row; /* the table's row */
    struct ResultDataEntry *next;
} ResultDataEntry;

typedef struct ResultData {
    ResultDataEntry *rows; /* in the order they were added */
    TableKind kind;
    TableDefn *tableDefinition;     /* kind 1 */
    CustomViewDefn *viewDefinition; /* kind 2 */
    int32_t rowCount;
    int32_t columnCount;
    ResultDataEntry *cursor; /* the current entry; NULL before the first */
    ResultDataEntry *last;   /* where AddRowToResultData appends */
} ResultData;

/* A new empty result over table (kind and definition taken from it;
 * rowCount is the number of entries added so far, callers pass 0). NULL for
 * a NULL table or when memory runs out. Free it with FreeResultData. */
FW_API ResultData *CreateResultData(int32_t rowCount, int32_t columnCount, TableData *table);

/* Appends a reference to row: 1; 0 for NULL arguments or when memory runs
 * out (the result is unchanged). The cursor is not moved. */
FW_API int AddRowToResultData(RowObject *row, ResultData *result);

/* Frees the entries and the record, never the rows. NULL is ignored. */
FW_API void FreeResultData(ResultData *result);

/* The rows of the table the criteria selects, in table order; every row,
 * those marked deleted included, when criteria is NULL. NULL for an unknown
 * table, a criteria that does not parse, a criteria on a custom view or on a
 * table without columns, or when memory runs out ("not able to Add row \n").
 * A criteria that selects nothing gives an empty result. */
FW_API ResultData *SelectRows(const char *tableName, const char *criteria);

/* A result holding the row at position index counted from 1 (0 and below
 * also give the first row); empty for a table without rows. NULL for an
 * unknown table, an index above the row count, or when memory runs out. */
FW_API ResultData *SelectRowByRowIdx(const char *tableName, int32_t index);

/* Moves the cursor on (see above) and returns the current row, or NULL at
 * the end and for a NULL result. */
FW_API RowObject *GotoNextRowObject(ResultData *result);

/* Puts the cursor before the first entry. */
FW_API void ResetResultDataCursor(ResultData *result);

/* The value in the current row of the column named columnName, its length
 * in *length (when length is not NULL). NULL (length 0) when there is no
 * current row, no such column, or the value is NULL. The value belongs to
 * the row. */
FW_API unsigned char *GetColumnValueByName(const char *columnName, int32_t *length,
                                           const ResultData *result);

/* The type code of the column named columnName: for a view, of the first
 * view column whose base column has that name (the base name, not the view
 * column's). 0 when there is none. */
FW_API uint8_t GetColumnTypeByName(const char *columnName, const ResultData *result);

/* The name of the column at index (a view column's own name), or NULL
 * outside 0 to columnCount - 1. The name belongs to the definition. */
FW_API const char *GetColumnNameByIndex(int32_t index, const ResultData *result);

/* The table's name, or a view's first base table name; NULL without a
 * definition. The name belongs to the definition. */
FW_API const char *GetTableNameFromResultData(const ResultData *result);

/* The value of columnName in the first row the criteria selects, its length
 * in *length. NULL after "Error in executing SelectRows(%s,%s)\n" when the
 * selection fails, after a TRACE record when no row is selected, and after
 * "columnValue is NULL for :%s\n" when the value is NULL or there is no such
 * column. The value belongs to the row. */
FW_API unsigned char *GetColumnValue(const char *tableName, const char *columnName,
                                     const char *criteria, int32_t *length);

/* Reorders the entries by the values of the column named columnName (a
 * view column's own name), ascending for order 1 and descending for any
 * other order, keeping the order of entries with equal values. Values
 * compare by the column's type (numbers by value, texts byte by byte, dates
 * in calendar order); NULL comes first when ascending. The cursor stays on
 * its entry. 0 (nothing moved) for a NULL result or name, a
 * result without columns, an unknown column, or when memory runs out. */
FW_API int SortResultSet(ResultData *result, const char *columnName, int order);

/* Debug dump of the result's rows through LogDebug: the column names, then
 * each row not marked deleted, a value per column. */
FW_API void PrintResultData(const ResultData *result);

FW_END_DECLS

#endif /* FW_DATALAYER_MEMSTORE_RESULT_DATA_H */
