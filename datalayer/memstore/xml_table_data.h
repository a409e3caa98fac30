/*
 * xml_table_data.h - rows imported into the in-memory tables from an XML
 * document.
 *
 * Every element below the document's root is a row of the table it is named
 * after (ignoring case; the table is created when a definition exists). An
 * element that is no table but whose name contains "List" is a container:
 * only its children are read. Each attribute gives the value of the column
 * of its name (ignoring case); a nested row takes its foreign-key values
 * from the rows around it. A value of the form TABLE:COLUMN:OLD, where TABLE
 * names a defined table and COLUMN one of its columns, refers to the row
 * that had the identifier OLD in the document: identifier columns receive a
 * new number from the sequence generator, and every reference to the same
 * old value receives the same new number (the identifier map).
 *
 * Conventions
 * - Results are 1 (true) and 0 (false), or a pointer that is NULL on
 *   failure, with an ERROR record. A failed import takes back every row it
 *   added and every table it created: the tables are as they were before,
 *   only the sequences it drew numbers from have moved on.
 * - Documents are read without network access and without loading external
 *   entities. libxml2's global state is never released here (other threads
 *   may be parsing); its messages about a malformed document go to the log.
 * - Rows are added with AddNewRow (table_data.h): generated identifiers and
 *   defaults fill the columns a row leaves empty, and every row is
 *   announced to the change listeners.
 * - Threads: an import runs on the calling thread and changes tables
 *   without a lock, like every other change to a table; one import at a
 *   time per table.
 */
#ifndef FW_DATALAYER_MEMSTORE_XML_TABLE_DATA_H
#define FW_DATALAYER_MEMSTORE_XML_TABLE_DATA_H

#include <stdint.h>

#include "datalayer/memstore/hash_table.h"
#include "platform/c_api.h"

FW_BEGIN_DECLS

/* libxml2's document and node records, for callers that parsed a document
 * themselves. */
struct _xmlDoc;
struct _xmlNode;

/* Imports the rows of the XML file at path (a '\' in it is a separator).
 * 0 with "error: could not parse file file.xml\n" when the file cannot be
 * read or parsed, with "Cannot construct table data from XML file.\n" when
 * a row cannot be imported. */
FW_API int LoadTableDataFromXMLFile(const char *path);

/* The same for length bytes of XML at text; the messages are "error: could
 * not parse file file.xml\n" and "Cannot construct table data from XML
 * buffer.\n". */
FW_API int LoadTableDataFromXMLBuffer(const char *text, int32_t length);

/* Imports the rows below node (its children and their descendants; node
 * itself is no row) of document, which stays the caller's. Returns the
 * identifier map of the import: keys "TABLE:COLUMN:OLD" as written in the
 * document, values int64_t* holding the new identifier. The caller releases
 * it with FreeIdentifierMap. NULL with "Cannot construct table data from
 * buffer node.\n" when a row cannot be imported. */
FW_API HashTable *LoadTableDataFromXMLNode(struct _xmlDoc *document, struct _xmlNode *node);

/* Releases a map returned by LoadTableDataFromXMLNode: its values, its
 * entries and the record. NULL is ignored. */
FW_API void FreeIdentifierMap(HashTable *map);

/* Converts text into a new value of columnType in *value and its length in
 * *length (column_value.h encoding, in the type's own width): integers
 * parsed by ParseDecimalInt or ParseDecimalInt64, FLOAT and REAL as single
 * and DOUBLE as double precision by ParseDecimalDouble (text they do not
 * accept gives 0), DECIMAL and NUMERIC as their text, texts and long data as
 * copies, DATE from "%d-%d-%d", TIME from "%d:%d:%d", DATETIME from
 * "%d-%d-%d %d:%d:%d" (fields missing from the text are 0), BOOLEAN 0 for
 * "false" in any letter case and 1 for anything else. 1; 0 for a type that
 * has no values (0 or above 22), or when memory runs out. A NULL text writes
 * the TRACE record "value parameter in AllocateAndCopyColumnValue is NULL
 * \n", leaves *value and *length as they were and gives 0. The caller frees
 * the value with free(). */
FW_API int AllocateAndCopyColumnValue(unsigned char **value, int32_t *length, uint8_t columnType,
                                      const char *text);

FW_END_DECLS

#endif /* FW_DATALAYER_MEMSTORE_XML_TABLE_DATA_H */
