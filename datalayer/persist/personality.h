/*
 * personality.h - personalities: named views of related data, each a
 * dominant table and the constituent tables that refer to it through
 * foreign keys, read from XML configuration files and kept in the
 * process-wide gv_personalityDefnVect; and the index tables of dominant
 * tables. Fetching data objects by personality is personality_fetch.h.
 *
 * Configuration. Every element of the document below its root becomes a
 * DoNode (its name and its attributes), in document order, an element
 * before its children. Element and attribute names compare ignoring letter
 * case, and the order of the attributes does not matter. Three elements
 * have a meaning, all others are ignored:
 * - PersonalityConfiguration (personalityname, description,
 *   dominanttableid) starts a personality;
 * - ConstituentTable (tableid, tableindex, fkconstraint_id, mandatory) adds
 *   a constituent table to the personality started last; such elements
 *   must follow it directly (as its children or its next siblings): the
 *   first element of another name ends the personality. A tableid equal to
 *   the dominant table is no constituent. mandatory is 0 for "false" (any
 *   case) and when absent, else 1;
 * - DominantTableConfig (dominanttableid, isindexed, nonindexlimit): with
 *   isindexed "true" (any case) the dominant table gets its index table.
 * A personality without a name or a dominant table, with a dominant table
 * that has no definition, or of a name registered already, is not
 * registered; a constituent without a tableid, without a definition, named
 * twice, or without a chain of foreign keys from its columns to every key
 * column of the dominant table is left out. Each gets an ERROR record
 * naming it.
 *
 * Index tables. The index table of a dominant table D is the database table
 * D_IDX: D's key columns, in the column types the dialect of D's connection
 * gives them, and TABLENAME VARCHAR(40). A row (k, T) says that table T
 * holds a row whose foreign key refers to D's row of key k. Saving a table
 * (table_save.h) keeps those rows for every dominant table of a registered
 * personality whose index table was created or found.
 *
 * Conventions
 * - Results are 1 (true) and 0 (false), or a status (1 success, 0
 *   failure, 99 out of memory), or a pointer that is NULL on failure; every
 *   failure writes an ERROR record. Each operation writes a TRACE record on
 *   entry.
 * - Personalities and their texts belong to the registry until
 *   DeInitPersonality; lists and texts returned are new memory the caller
 *   frees as each call says.
 * - Personality names compare exactly; table names ignoring letter case.
 * - Threads: the registry is filled before use and read afterwards; its
 *   calls are safe from any thread.
 */
#ifndef FW_DATALAYER_PERSIST_PERSONALITY_H
#define FW_DATALAYER_PERSIST_PERSONALITY_H

#include <stdint.h>

#include "datalayer/persist/data_object.h"
#include "platform/c_api.h"
#include "util/vector.h"

FW_BEGIN_DECLS

typedef struct ConstituentTableDefn {
    char *dominantTable; /* the personality's own text, shared */
    char *tableId;       /* owned */
    int32_t tableIndex;  /* from tableindex; 0 when absent */
    uint8_t mandatory;
    char *fkConstraintId; /* owned, or NULL */
} ConstituentTableDefn;

typedef struct PersonalityDefn {
    char *personalityName;        /* owned */
    char *dominantTable;          /* owned */
    char *description;            /* owned, or NULL */
    Vector *constituentTableVect; /* of ConstituentTableDefn, in file order; owned */
} PersonalityDefn;

/* One attribute of a configuration element: copies of its name and of its
 * value with entities substituted. */
typedef struct DoNodeAttribute {
    char *name;
    char *value;
} DoNodeAttribute;

/* One configuration element: a copy of its name and its attributes in
 * document order (a Vector of DoNodeAttribute). */
typedef struct DoNode {
    char *name;
    Vector *attributes;
} DoNode;

/* The registered personalities in the order they were registered, or NULL
 * before InitPersonality. Belongs to the registry: read it, never change
 * it. */
FW_API extern Vector *gv_personalityDefnVect;

/* Creates the empty registry (a registry already made is kept as it is)
 * and has saves keep the index tables of its dominant tables: 1, or 99
 * with "MEMORY_ALLOCATION_FAILURE\n". */
FW_API int InitPersonality(void);

/* Frees every personality and the registry; saves keep no index table
 * afterwards. DeInitQuillon calls it. */
FW_API void DeInitPersonality(void);

/* Reads the configuration file at path, creates the index tables it asks
 * for (CreateIndexTable) and registers its personalities
 * (CreateAndAddPersonalityDefn); the document and its DoNodes are released
 * afterwards. 1 when the file was read, whatever the two reported; 0 with
 * "Could not parse file %s\n" when it cannot be parsed (nothing changes);
 * 99 when memory runs out. */
FW_API int CreatePersonalityFromXMLFile(const char *path);

/* libxml2's document and node records, for callers that parsed a document
 * themselves. Declared here, so that the parameters below name the same
 * records as the caller's, in C as in C++. */
struct _xmlDoc;
struct _xmlNode;

/* Appends a DoNode for every element of first and its following siblings,
 * each followed by those of its children, to doNodes. 1; 0 for no list; 99
 * when memory runs out, also after "Cannot Add doNode into doNodeVect.\n"
 * (what was appended stays). */
FW_API int TraverseNodes(struct _xmlDoc *document, struct _xmlNode *first, Vector *doNodes);

/* Appends a DoNode for element (its attributes included) to doNodes: 1, 0
 * for a node that is no element, 99 when memory runs out. */
FW_API int CreateDoNodeAndSave(struct _xmlDoc *document, struct _xmlNode *element, Vector *doNodes);

/* Frees every DoNode of doNodes and empties it (the Vector itself stays the
 * caller's). */
FW_API void FreeDoNodes(Vector *doNodes);

/* Creates the index table of every dominant table a DominantTableConfig of
 * doNodes marks indexed, on that table's connection; an index table the
 * database has already is used as it is. Every node is tried: 1 when each
 * index table was created or found; 0 when one could not be (its ERROR
 * record names it, "Cannot create Index Table for %s\n" for a table without
 * a key). */
FW_API int CreateIndexTable(Vector *doNodes);

/* Builds the personalities of doNodes and registers each that is whole.
 * Status 1; 0 when a personality or a constituent was refused (the others
 * are registered); 99 when memory runs out (what was registered stays). */
FW_API int CreateAndAddPersonalityDefn(Vector *doNodes);

/* The registered personality named name, or NULL with "Cannot get
 * personality.  Personality name is NULL\n" or "Personality %s not found in
 * gv_personalityDefnVect\n". Belongs to the registry. */
FW_API PersonalityDefn *GetPersonalityDefn(const char *name);

/* Writes the personality, with each constituent table, as one DEBUG
 * record. 1; 0 for a NULL name or a personality not registered. */
FW_API int PrintPersonalityDefn(const char *name);

/* New lists of texts ended by a NULL entry, freed with FreeTextList: the
 * constituent tables of a personality, the dominant table of every
 * personality in registration order (NULL, without a record, when none is
 * registered), and the personality names. NULL after an ERROR record. */
FW_API char **GetConstituentTables(const char *name);
FW_API char **GetDominantTables(void);
FW_API char **GetPersonalityNames(void);

/* Frees a list of GetConstituentTables, GetDominantTables or
 * GetPersonalityNames and its texts. Nothing for NULL. */
FW_API void FreeTextList(char **list);

/* 1 when tableName is the dominant table of a registered personality. */
FW_API int IsDominantTable(const char *tableName);

/* A new Vector of the ColumnDefn of tableName's primary-key columns in key
 * order (the definitions stay the dictionary's); the caller frees it with
 * FreeVector and free(). NULL with "Cannot get PKColumnInfo.  TableName is
 * NULL\n", "No table definition found for %s.\n", or for a table without a
 * key. */
FW_API Vector *GetPKColumnInfo(const char *tableName);

/* The key columns of an index table: each column's name, a blank and its
 * column type in the dialect of the first connection, joined by ", " and
 * followed by ", " (the text CREATE TABLE D_IDX(... TABLENAME VARCHAR(40))
 * is made of). A new text the caller frees; NULL for a column type the
 * dialect cannot hold. */
FW_API char *ConstructPKColumnString(Vector *keyColumns);

/* The condition that selects the index rows of unit's key, a unit of the
 * dominant table dominantTable holding every column of the table in
 * definition order: "COLUMN = literal" per key column in key order, joined
 * by " AND ", each value a literal of its column's type in the dialect of
 * the table's connection (texts quoted with their quotes doubled). A new
 * text the caller frees; NULL after an ERROR record for a table without a
 * definition or key, a unit of another shape, or a key value missing. */
FW_API char *ConstructPKValueString(const char *dominantTable, const RowUnit *unit);

FW_END_DECLS

#endif /* FW_DATALAYER_PERSIST_PERSONALITY_H */
