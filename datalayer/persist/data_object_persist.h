/*
 * data_object_persist.h - data objects (data_object.h) written to their
 * databases, merged, cloned, and fetched for one row or for a condition;
 * and the foreign-key order of tables these need.
 *
 * Saving. A row unit's state says what saving does with it: exactly
 * ROW_FROM_DB and ROW_MODIFIED (5) an update, ROW_FROM_DB and ROW_DELETED
 * (9, 13) a delete, exactly ROW_NEW or ROW_NEW and ROW_MODIFIED (2, 6) an
 * insert; 0 and 1, and a row made and deleted in memory (10, 14), need
 * nothing; any other state ("Invalid State for keyStr.  Cannot Save.\n")
 * cannot be saved. An update writes the columns its collection holds, so a
 * row fetched with some of its columns keeps the others in the database.
 * A save is all or nothing: every statement is made first; then each
 * connection involved runs its rows in one transaction, on a handle held
 * for the whole save, inserts and updates parents first and then deletes
 * children first. A row whose statement fails, or whose update or delete
 * finds no row in the database, rolls every transaction back, leaves every
 * state as it was and makes the save false. Only after the commit do saved
 * rows become rows read from the database (state ROW_FROM_DB) and deleted
 * rows leave their collections, so a second save runs nothing. The index
 * tables of dominant tables (index_table.h) are kept in the same
 * transactions.
 *
 * Conventions: those of data_object.h. A save takes the calling thread's
 * handles of the connections involved (connection_pool.h) and gives them
 * back before it returns.
 */
#ifndef FW_DATALAYER_PERSIST_DATA_OBJECT_PERSIST_H
#define FW_DATALAYER_PERSIST_DATA_OBJECT_PERSIST_H

#include "datalayer/memstore/mem_pool.h"
#include "datalayer/persist/data_object.h"
#include "datalayer/sql/select_query.h"
#include "platform/c_api.h"
#include "util/vector.h"

FW_BEGIN_DECLS

/* Saves every row of the object, its table list first put in foreign-key
 * order (SortTableByFK). 1 when every row was saved (or nothing was to be
 * saved); 0 when nothing was. */
FW_API int SaveDataObject(DataObject *dataObject);

/* Saves the rows of one collection of the object, all or nothing. */
FW_API int SaveRowCollection(RowCollection *collection, DataObject *dataObject);

/* Saves one row of the object. 0 also when it needs no statement ("QueryPtr
 * is NULL.\n"), and with "Cannot convert RowUnit to RowObject.\n" when a
 * column without value can be neither its default nor NULL. */
FW_API int SaveRowUnit(RowUnit *unit, DataObject *dataObject);

/* A new list in pool of pool copies of the names of tableList, ordered so
 * that a table follows the tables it refers to; tables without such a
 * reference keep their order. Tables that refer to each other in a circle,
 * and a table that refers to itself, are placed once each. A table without
 * definition is placed as one without references, after "No Table
 * Definition found for table %s.\n". NULL when memory runs out. */
FW_API Vector *SortTableByFK(Vector *tableList, MemPool *pool);

/* One step of that order: places the first table that tableName leads to
 * whose referenced tables are all placed (following the references among
 * the names of remaining after its first), appending a pool copy of its
 * name to result and removing its node from remaining (the element stays
 * the caller's). */
FW_API void SortTablesForDO(const char *tableName, Vector *remaining, Vector *result,
                            MemPool *pool);

/* Merges the changes of source into target, copying units into target's
 * pool (source is left as it was) and matching columns by name. For a
 * table both hold: a modified row (5) updates the target's row of its key
 * (which gets ROW_MODIFIED) or is added as it is; a new row (2, 6) is added
 * unless the target has its key ("Cannot Insert Row with keystring %s.  Row
 * already exists."); a deleted row (9, 13) deletes the target's row of its
 * key or is added as it is; other rows are left out. A table only source
 * holds gets a collection with every row but those made and deleted in
 * memory (10, 14), each in its state. So a row read from the database is
 * never inserted again. target, or NULL ("tempRowCollection is NULL\n")
 * when a collection cannot be made (target keeps what was merged so far). */
FW_API DataObject *MergeDataObject(DataObject *target, DataObject *source);

/* A new data object holding copies of every collection and row of source
 * with their states, independent of it: it shares source's query only when
 * source does not own that query. NULL when any part cannot be copied
 * (nothing of it is left). Free it with FreeDataObject. */
FW_API DataObject *CloneDataObject(DataObject *dataObject);

/* A copy in clone's pool of collection (of source), with a copy of every
 * unit from the first, registered in clone. The collection is not linked
 * into clone. NULL on failure, with nothing of it registered. */
FW_API RowCollection *CloneRowCollection(RowCollection *collection, DataObject *clone,
                                         DataObject *source);

/* A copy in clone's pool of unit (of source), registered in clone under its
 * key. NULL with "Cannot add the newRowUnit into hash table.\n" when clone
 * holds that key already or has no collection of its table. */
FW_API RowUnit *CloneRowUnit(RowUnit *unit, DataObject *clone, DataObject *source);

/* The rows of the tables of tableList (a list of names) that belong to
 * unit: unit's table by its key, each other table by its foreign keys that
 * lead to unit's key columns (any one of them). Each table is fetched on
 * its own, so a table without such rows does not hide the others. A table
 * without such a foreign key is left out ("No constraints for table %s.\n").
 * NULL when unit's table is not listed ("RowUnit belongs to table %s, which
 * is not present in the tableList.\n"), has no key, unit lacks a key value,
 * or a fetch fails. */
FW_API DataObject *GetDataObjectByRowUnit(Vector *tableList, const RowUnit *unit);

/* The rows of the tables of tableList that satisfy condition (a tree of
 * select_query.h, copied), fetched by one query the object owns. NULL with
 * "Cannot create DataObject.\n". */
FW_API DataObject *GetDataObjectByCriteria(Vector *tableList, const CriteriaCondition *condition);

/* Sets *found to 1 when following the foreign keys that start at
 * tableName's columnName, and on from each column they reach, leads to
 * targetColumn of targetTable (or when the two are the same); leaves it
 * otherwise. A chain that comes back to a column it passed ends there. 1
 * when the column is the target itself, else 0. */
FW_API int CompareRootRefTable(const char *tableName, const char *columnName,
                               const char *targetTable, const char *targetColumn, int *found);

FW_END_DECLS

#endif /* FW_DATALAYER_PERSIST_DATA_OBJECT_PERSIST_H */
