/*
 * data_object.h - data objects: the rows of several related tables, fetched
 * together by one select query or assembled by the caller, and changed in
 * memory apart from the in-memory tables (table_data.h). Saving, merging
 * and cloning them is data_object_persist.h.
 *
 * A DataObject holds one RowCollection per table and one RowUnit per row.
 * A row unit holds the values of its collection's columns (all columns of
 * the table's definition, or the ones a query selected), in the collection's
 * column order and in the column value encoding of column_value.h, and its
 * RowState: the row flags of row_object.h (ROW_FROM_DB for a row read from
 * the database, ROW_NEW, ROW_MODIFIED, ROW_DELETED; 0 before it is
 * inserted). Changes only set states; data_object_persist.h writes them.
 *
 * Row identity: a row is found by its table and its primary-key values,
 * compared value by value, so (1, 23) and (12, 3) are two rows. Every row of
 * a table without a primary key is a row of its own. The key text of a row
 * (GenerateKeyString: the table name followed by the text of each key
 * value) names it in messages only.
 *
 * Conventions
 * - Results are 1 (true) and 0 (false), or a pointer that is NULL on
 *   failure; every refusal writes an ERROR record (DEBUG where said) and
 *   leaves the data object as it was. Every call writes a TRACE record on
 *   entry.
 * - Memory: everything a data object holds (collections, row units, values,
 *   the texts and lists the calls below return) lives in its pool and goes
 *   with FreeDataObject; callers never free any of it. Values handed in are
 *   copied (by their column's type: a date value is copied whole), never
 *   taken over, except where a call says so.
 * - Table names are compared ignoring letter case, column names exactly.
 * - Threads: a data object is used by one thread at a time. Building one
 *   keeps no state outside it, so threads may build data objects at once.
 * - The records are read field by field; change them only through these
 *   calls, which keep the tails, counts and the row index right.
 */
#ifndef FW_DATALAYER_PERSIST_DATA_OBJECT_H
#define FW_DATALAYER_PERSIST_DATA_OBJECT_H

#include <stddef.h>
#include <stdint.h>

#include "datalayer/dictionary/table_defn.h"
#include "datalayer/memstore/mem_pool.h"
#include "datalayer/memstore/result_set.h"
#include "datalayer/memstore/row_object.h"
#include "datalayer/sql/select_query.h"
#include "platform/c_api.h"
#include "util/vector.h"

FW_BEGIN_DECLS

/* The row flags of row_object.h, as a row unit carries them. */
typedef uint8_t RowState;

typedef struct RowUnit {
    char *tableName;
    int32_t valueCount;     /* the collection's column count once inserted */
    unsigned char **values; /* valueCount values; NULL for a missing value */
    int32_t *lengths;
    RowState rowState;
    struct RowUnit *next; /* the next unit of its collection */
    MemPool *pool;        /* where the unit's memory comes from; NULL: malloc */
} RowUnit;

typedef struct RowCollection {
    char *tableName;
    TableDefn *tableDefn;
    char **columnNames;   /* columnCount names, then an empty end entry (NULL) */
    uint8_t *columnTypes; /* their type codes */
    RowUnit *firstRowUnit;
    RowUnit *currentRowUnit; /* the cursor of GotoNextRowUnit */
    struct RowCollection *next;
    RowUnit *lastRowUnit;         /* where units are appended */
    int32_t columnCount;          /* the number of columnNames */
    int32_t *definitionPositions; /* position of each column in tableDefn; -1: none */
} RowCollection;

/* The index of a data object's rows by table and key values (internal). */
typedef struct DataObjectKeys DataObjectKeys;

typedef struct DataObject {
    MemPool *pool; /* owned */
    DataObjectKeys *keys;
    int32_t tableCount;
    Vector *tableList;        /* the table names, each once (pool) */
    SelectQuery *selectQuery; /* the query it was built from, or NULL */
    RowCollection *firstRowCollection;
    RowCollection *currentRowCollection; /* left by GetRowCollection */
    RowCollection *lastRowCollection;
    SelectQuery *ownedQuery; /* a query built for the object, freed with it */
} DataObject;

/* ---- Creation and assembly ---- */

/* A new empty data object, or NULL after "\nMEMORY ALLOCATION FOR
 * DATAOBJECT FAILED\n". The caller frees it with FreeDataObject. */
FW_API DataObject *CreateDataObject(void);

/* Runs query on the connection of its first table (of its tables, else the
 * left table of its first join) and builds a data object of the result. The
 * query stays the caller's and must outlive the object. NULL for a NULL
 * query, a table without connection, a statement that fails ("Cannot create
 * DataObject.  No entries returned for SelectQuery\n") or a result that
 * cannot be read into the tables (too few columns, a cell its column's type
 * cannot take). A result without rows gives collections without rows. */
FW_API DataObject *GetDataObject(SelectQuery *query);

/* Builds a data object of result, the rows query selected, and frees result
 * in every case. One collection per table of the query (a table named
 * twice gets one), filled from the result row by row; a row whose key
 * values for a table are all NULL (the missing side of an outer join) gives
 * that table no unit, a row already present is not added again, and a
 * table whose key columns the query does not select gets no units
 * ("\nALL PRIMARY KEY COLUMNS SHOULD BE SELECTED FOR %s\n"). Cells are made
 * in their column's type as loading makes them. The table list is in
 * foreign-key order (SortTableByFK). NULL when the result cannot be read
 * into the tables. */
FW_API DataObject *CreateDataObjectFromResultSet(ResultSet *result, SelectQuery *query);

/* The tables of query in the order its result holds them: the left table of
 * its first join, the right table of every join, then its tables; each
 * table once (the first spelling). A list in pool of the query's texts, or
 * NULL. */
FW_API Vector *CreateTableListForDO(SelectQuery *query, MemPool *pool);

/* A new collection of tableName filled from the rows of result that query
 * selected (the cursor is not used), whose units are registered in
 * dataObject. The collection is not linked into the object
 * (AddRowCollectionToDO does that). NULL on failure. */
FW_API RowCollection *CreateRowCollectionFromResultSet(const char *tableName, ResultSet *result,
                                                       SelectQuery *query, DataObject *dataObject);

/* A unit of tableName (state ROW_FROM_DB) from the current row of result:
 * value k is the cell at resultPositions[k] (-1: none) made in the type of
 * the definition column at definitionPositions[k], for k below count, in
 * pool. NULL without a definition, a current row, or when a cell cannot be
 * made in its column's type. */
FW_API RowUnit *CreateRowUnitFromResultSet(const char *tableName, ResultSet *result,
                                           SelectQuery *query, const int32_t *definitionPositions,
                                           const int32_t *resultPositions, int32_t count,
                                           MemPool *pool);

/* An empty collection of tableName with columnNames (ended by a NULL entry)
 * and columnTypes (one per name), both copied into pool. NULL with "All
 * Primary key columns were not selected.\n" when the names lack a key
 * column, and for a table without definition, a name that is no column of
 * it or a name given twice. */
FW_API RowCollection *CreateRowCollection(const char *tableName, char *const *columnNames,
                                          const uint8_t *columnTypes, MemPool *pool);

/* Adds an empty collection of tableName with the columns named by
 * columnNames (ended by a NULL entry; NULL: every column of the definition).
 * 0 with "DO is NULL.\n", "Table Definition not found for %s.\n" or "ADD
 * ROW COLLECTION FAILED\n". */
FW_API int AddTableToDO(DataObject *dataObject, const char *tableName, char **columnNames);

/* Appends collection (made in the object's pool) and lists its table when
 * it is new to the object. 0 with "Cannot add Row Collection to DO.  Row
 * Collection is NULL.\n", and for a collection of a table the object holds
 * already. */
FW_API int AddRowCollectionToDO(DataObject *dataObject, RowCollection *collection);

/* Appends unit to the end of collection as it is (no key is registered:
 * InsertRowUnit does that). 0 for a unit that is linked already. */
FW_API int AddRowUnitToRowCollection(RowUnit *unit, RowCollection *collection);

/* A new unit of tableName, state 0, that takes over values and lengths
 * (arrays of valueCount entries): from pool, or, with a NULL pool, from
 * malloc (arrays and values from malloc too; free it with FreeRowUnit).
 * NULL when memory runs out. */
FW_API RowUnit *CreateRowUnit(const char *tableName, int32_t valueCount, unsigned char **values,
                              int32_t *lengths, MemPool *pool);

/* A unit of tableName holding copies of values (one per column of its
 * collection, in the collection's column order, NULL for none), inserted
 * with InsertRowUnit. 0 with "Cannot create rowUnit.\n" or "Cannot Insert
 * RowUnit.\n". */
FW_API int InsertRowIntoDO(DataObject *dataObject, const char *tableName, unsigned char **values,
                           const int32_t *lengths);

/* InsertRowIntoDO from texts, each converted whole for its column's type
 * (NULL: no value). 0 with "Cannot create RowUnit.\n" (a text its column's
 * type cannot take is named) or "Cannot insert RowUnit.\n". */
FW_API int InsertStringRowIntoDO(DataObject *dataObject, const char *tableName, char *const *texts);

/* In the object's pool: copies of the n texts that follow with a NULL end
 * entry; copies of n texts or NULLs, without end entry; the n int32_t
 * values that follow. NULL when memory runs out. */
FW_API char **MakeColumnList(DataObject *dataObject, int n, ...);
FW_API char **MakeStringColumnValuesList(DataObject *dataObject, int n, ...);
FW_API int32_t *MakeLengthList(DataObject *dataObject, int n, ...);

/* ---- Keys and column lists ---- */

/* The key text of unit, in pool: its table name followed by the text of each
 * key value (ConvertColumnValueToString) in key order. The unit's columns
 * are columnList (a list of names) or else the columns query selects of its
 * table. NULL with "Cannot construct keystring.  Both selectQueryPtr and
 * columnList are NULL", or without a definition. For messages only: rows
 * are told apart by their values, not by this text. */
FW_API char *GenerateKeyString(const RowUnit *unit, SelectQuery *query, Vector *columnList,
                               MemPool *pool);

/* Registers unit, a unit of a collection of dataObject, under its table and
 * key values; keyText names it in messages. 0 with "HashKey %s Not
 * Inserted\n" (DEBUG) when a row of that key is registered already. */
FW_API int CheckForPKEntry(const char *keyText, RowUnit *unit, DataObject *dataObject);

/* Whether the columns (columnList, else those query selects of tableName)
 * include every primary-key column; 0 with "\nALL PRIMARY KEY COLUMNS
 * SHOULD BE SELECTED FOR %s\n" otherwise. */
FW_API int CheckSelectedColumnsForPK(const char *tableName, SelectQuery *query, Vector *columnList,
                                     MemPool *pool);

/* The positions in tableName's definition of the listed names (names that
 * are no column are skipped), an array in pool; their number in *count. */
FW_API int32_t *GetColumnIndex(Vector *columnList, const char *tableName, MemPool *pool,
                               int32_t *count);

/* The names of the columns of tableName that query selects (every column of
 * the definition for "select *"), each once, as a list in pool. A column
 * belongs to a table by its table name, by the alias the query gives the
 * table, or, in a query of one table, without either. */
FW_API Vector *GetColumnListFromSelectQuery(SelectQuery *query, const char *tableName,
                                            MemPool *pool);

/* The column names of tableName's collection, as a list in the object's
 * pool; NULL with "rowCollectionPtr is NULL.\n". */
FW_API Vector *GetColumnListFromDO(const char *tableName, DataObject *dataObject);

/* ---- Changing rows ---- */

/* Inserts unit (state ROW_NEW) at the end of its table's collection. A
 * missing value of a column with a generator gets the sequence's next
 * number in the column's own type, then one of a column with a default a
 * copy of it. 0, with the unit as it was, when the table has no
 * collection, the unit's value count is not the collection's, a sequence
 * gives no number, a key value is missing, or a row of its key is present
 * ("Row with keyStr %s already exists.\n", DEBUG). A unit made from the
 * object's pool is linked in itself; any other is copied in, and both carry
 * the new state. */
FW_API int InsertRowUnit(RowUnit *unit, DataObject *dataObject);

/* The object's row of unit's key takes copies of unit's values and gets
 * ROW_MODIFIED. 0 with "Row to be updated is not present in DO. \n". */
FW_API int UpdateRowUnit(RowUnit *unit, DataObject *dataObject);

/* The object's row of unit's key gets ROW_DELETED; it stays in its
 * collection until it is saved. 0 when the object has no such row. */
FW_API int DeleteRowUnit(RowUnit *unit, DataObject *dataObject);

/* Mark every row of tableName that criteria (criteria.h) selects as
 * deleted, or return the first such row (or NULL). A row is read as
 * GetRowObjectFromRowUnit reads it; one that cannot be read stops the walk
 * ("RowObject is NULL.\n"). Nothing is marked unless the whole walk
 * succeeds. They hold the criteria lock while they parse and evaluate. */
FW_API int DeleteRowUnitOnCriteria(const char *tableName, DataObject *dataObject,
                                   const char *criteria);
FW_API RowUnit *FindRowUnitOnCriteria(const char *tableName, DataObject *dataObject,
                                      const char *criteria);

/* Sets columnName of the last row of tableName (SetValueForRowUnit), or of
 * every row from the collection's cursor on, after which the cursor is
 * NULL (SetValueForAllRowUnits), to a copy of length bytes of value (NULL:
 * no value), and adds ROW_MODIFIED. 0 for a table or column the object
 * lacks, and for a primary-key column, which would make the row another
 * one. */
FW_API int SetValueForRowUnit(const char *columnName, const char *tableName,
                              const unsigned char *value, int32_t length, DataObject *dataObject);
FW_API int SetValueForAllRowUnits(const char *columnName, const char *tableName,
                                  const unsigned char *value, int32_t length,
                                  DataObject *dataObject);

/* ---- Reading and navigation ---- */

/* The object's table list; NULL with "DataObjectPtr is NULL.\n". */
FW_API Vector *GetTableList(DataObject *dataObject);
FW_API int ContainsTableInDO(const char *tableName, DataObject *dataObject);
/* 1 when the object has no collection. */
FW_API int IsDOEmpty(DataObject *dataObject);

/* The collection of tableName, which becomes the current collection; NULL
 * with "Table %s is not present in DO.\n". */
FW_API RowCollection *GetRowCollection(const char *tableName, DataObject *dataObject);
FW_API RowUnit *GetFirstRowUnit(const char *tableName, DataObject *dataObject);
/* The last unit, where the collection's cursor is left. */
FW_API RowUnit *GetLastRowUnit(const char *tableName, DataObject *dataObject);
/* The n-th unit from 1 (n of 1 or less: the first); NULL with "Cannot get
 * %d row. \n" when there are fewer. */
FW_API RowUnit *GetNthRowUnit(int n, const char *tableName, DataObject *dataObject);
/* The next unit of the cursor (the first when it has none); NULL past the
 * last ("Reached end of rowUnits.\n", DEBUG), after which the next call
 * starts again at the first. */
FW_API RowUnit *GotoNextRowUnit(RowCollection *collection);
/* The object's row of unit's key; NULL with "Row to be found is not present
 * in DO. \n". */
FW_API RowUnit *FindRowUnit(RowUnit *unit, DataObject *dataObject);

/* The value of columnName in the first row of tableName (the row's own;
 * NULL also for a missing value); NULL with "Invalid Column Entered.\n". */
FW_API unsigned char *GetFirstValue(const char *columnName, const char *tableName,
                                    DataObject *dataObject);
/* A pool copy of the value in the n-th row (from 1), or NULL. */
FW_API unsigned char *GetColumnValueFromDO(DataObject *dataObject, const char *tableName,
                                           const char *columnName, int n);
/* The value of columnName in every row of tableName, in collection order,
 * as an array in pool of pool copies (NULL entries for missing values);
 * the number of rows in *count. */
FW_API unsigned char **GetColumnValuesFromDO(const char *columnName, const char *tableName,
                                             DataObject *dataObject, int32_t *count);

/* unit as a RowObject with every column of its table's definition, in the
 * object's pool: its values (copied), else a column's default, else no
 * value for a nullable column; flags its state. NULL with "Cannot save
 * RowUnit. Column %s is not not nullable and does not have a default
 * value\n" for a column that can be none of these. */
FW_API RowObject *GetRowObjectFromRowUnit(RowUnit *unit, DataObject *dataObject);

/* ---- Printing and release ---- */

/* Writes the tables, then every row of every collection with its state, in
 * one DEBUG record. 0 with "Cannot print DataObject.  dataObjectPtr is
 * NULL\n". */
FW_API int PrintDataObject(DataObject *dataObject);

/* Writes one value of type as PrintDataObject shows it (" NULL\t" for
 * none) into text, at most size bytes with its NUL. The length the text
 * needs. */
FW_API size_t PrintRowUnitValue(const unsigned char *value, char *text, size_t size, uint8_t type);

/* Frees the object's pool, row index, owned query and the record. NULL is
 * ignored. */
FW_API void FreeDataObject(DataObject *dataObject);

/* Frees a unit made by CreateRowUnit without a pool: its table name, values,
 * arrays and record. Units of a pool go with their pool (ignored here). */
FW_API void FreeRowUnit(RowUnit *unit);

FW_END_DECLS

#endif /* FW_DATALAYER_PERSIST_DATA_OBJECT_H */
