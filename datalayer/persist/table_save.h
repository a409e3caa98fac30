/*
 * table_save.h - the changes of in-memory tables written to their
 * databases, and default rows stored from XML files.
 *
 * A row's flags say what saving does with it: a row read from the database
 * and modified (exactly ROW_FROM_DB and ROW_MODIFIED) is updated, one read
 * from the database and deleted is deleted, a new row (ROW_NEW, with or
 * without ROW_MODIFIED) is inserted; anything else needs nothing.
 *
 * Conventions
 * - Results are 1 (true) and 0 (false); failures write an ERROR record.
 * - Nothing is lost: a save of one table runs in one transaction on the
 *   table's connection (its data-source map entry names it), each row on
 *   its own inside it, so a row whose statement fails (a duplicate key, a
 *   row that is no longer in the database, a row whose statement cannot be
 *   made, such as one without its key) is logged with its table, key and
 *   statement and keeps its flags, while the other rows are saved. Flags
 *   change, and deleted rows leave memory, only once the transaction is
 *   committed. A row that another thread changes while the save runs keeps
 *   that change pending for the next save. A save is false when any row
 *   failed or the transaction could not be committed; a later save tries
 *   the rows again.
 * - An update or delete that matches no row in the database fails for its
 *   row: the row was deleted, or its key changed, behind this process's
 *   back.
 * - Saves of several tables store parents before children (by the foreign
 *   keys of the data dictionary), and delete children before parents.
 * - Threads: a save holds the criteria lock (criteria.h) from before it
 *   looks at the rows until it returns, so saves and criteria selections
 *   exclude each other; a change listener told of a removed row may select
 *   rows on the same thread. Other threads may change rows of the table
 *   meanwhile, but must not remove them.
 */
#ifndef FW_DATALAYER_PERSIST_TABLE_SAVE_H
#define FW_DATALAYER_PERSIST_TABLE_SAVE_H

#include "platform/c_api.h"

FW_BEGIN_DECLS

/* Writes the pending changes of the in-memory table tableName, keeps the
 * index tables of dominant tables up to date for each row (index_table.h),
 * and afterwards marks the saved rows ROW_FROM_DB and removes the deleted
 * ones. 0 when there is no such table (or it is a custom view), it has no
 * data-source map entry or no connection, the transaction cannot be begun
 * or committed, or a row failed. */
FW_API int SaveTable(const char *tableName);

/* Saves every in-memory table (not the custom views), parents before
 * children. 0 when any save failed; every table is tried. */
FW_API int SaveAllTables(void);

/* Saves the table named first on each line of "<root>/data/
 * savetableslist.txt", in the order of the dictionary's foreign keys. 1
 * also when the file is missing ("No tables to be saved.\n"); 0 when any
 * save failed. */
FW_API int SaveTablesFromList(void);

/* Stores the rows of the XML files "defaultdata.txt" names (looked for as
 * "..\data\defaultdata.txt", then under "<root>/data/"; the files are
 * looked for where it was found), each with SaveDataInXML, in file order. 1
 * also when the listing is missing ("No default data to be
 * prepopulated.\n"); 0 when any file failed. */
FW_API int SaveDefaultData(void);

/* Imports the rows of the XML table-data file at path (xml_table_data.h)
 * and saves every table the import put rows into, nested rows and rows in
 * containers included, parents before children. 0 with "Cannot create DO
 * from %s.\n" when the import fails (it then takes its rows back), or when
 * a save failed. */
FW_API int SaveDataInXML(const char *path);

FW_END_DECLS

#endif /* FW_DATALAYER_PERSIST_TABLE_SAVE_H */
