/*
 * personality_fetch.h - data objects (data_object.h) fetched by
 * personality (personality.h): the dominant table's rows with the related
 * rows of every constituent table.
 *
 * A constituent table is joined to the dominant table on the columns whose
 * chains of foreign keys reach the dominant table's key columns, one pair
 * per key column, as a left join: a dominant row without related rows is
 * kept. A constituent that has no such columns is left out after an ERROR
 * record naming both tables; it is never joined without a condition.
 *
 * Conventions
 * - A data object returned is the caller's, freed with FreeDataObject; it
 *   owns the query it was built from. NULL after an ERROR record, with
 *   nothing left allocated.
 * - Threads: as for data objects, one thread per data object.
 */
#ifndef FW_DATALAYER_PERSIST_PERSONALITY_FETCH_H
#define FW_DATALAYER_PERSIST_PERSONALITY_FETCH_H

#include "datalayer/persist/data_object.h"
#include "datalayer/sql/select_query.h"
#include "platform/c_api.h"
#include "util/vector.h"

FW_BEGIN_DECLS

/* Every row of the personality's dominant table with the related rows of
 * its constituent tables, by one joined query on the dominant table's
 * connection. NULL with "Cannot get Personality.  personalityName is
 * NULL\n", "No personality found for %s\n", or "Cannot get DO for
 * personality %s\n" when the query fails. */
FW_API DataObject *GetDOFromPersonality(const char *personalityName);

/* The row of the dominant table that unit (a unit of it holding every
 * column of the table) names by its key, and the rows of each constituent
 * table that refer to it (GetDataObjectByRowUnit). */
FW_API DataObject *GetDOFromPersonalityByRowUnit(const char *personalityName, const RowUnit *unit);

/* The joined rows of GetDOFromPersonality that satisfy condition (its
 * columns named with their tables where a name is in several of them). The
 * condition stays the caller's. */
FW_API DataObject *GetDOFromPersonalityByCriteria(const char *personalityName,
                                                  const CriteriaCondition *condition);

/* The data objects of the single-name calls for each name of
 * personalityNames (a Vector of texts), merged into one new data object in
 * order (MergeDataObject; the rows are copied, so nothing of the fetched
 * objects is kept). NULL with "Cannot Merge DO's.\n" when a fetch or a
 * merge fails, and with "MEMORY_ALLOCATION_FAILURE\n". */
FW_API DataObject *GetDOFromPersonalities(Vector *personalityNames);
FW_API DataObject *GetDOFromPersonalitiesByRowUnit(Vector *personalityNames, const RowUnit *unit);
FW_API DataObject *GetDOFromPersonalitiesByCriteria(Vector *personalityNames,
                                                    const CriteriaCondition *condition);

/* The row of dominantTable that unit names by its key, with the rows of
 * every table the index table lists for that key (each table once), fetched
 * by GetDataObjectByRowUnit. The index table is read on the dominant
 * table's connection, the key values written as literals of their columns'
 * types. NULL with "No primary keys in dominant table %s\n" when the key
 * condition cannot be made, with "Query: %s. No tables indexed.  Cannot
 * deep retrieve DO for %s\n" when the index table cannot be read, and
 * without a record when the key has no index rows. */
FW_API DataObject *DeepRetrieveDO(const char *dominantTable, const RowUnit *unit);

FW_END_DECLS

#endif /* FW_DATALAYER_PERSIST_PERSONALITY_FETCH_H */
