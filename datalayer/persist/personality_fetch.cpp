// Data objects fetched by personality, and by the index tables of dominant
// tables.
#include "datalayer/persist/personality_fetch.h"

#include <strings.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/db/db_statements.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/persist/data_object_build.hpp"
#include "datalayer/persist/data_object_persist.h"
#include "datalayer/persist/personality_internal.hpp"
#include "datalayer/persist/table_connection.hpp"

namespace {

// Lets a std::unique_ptr hand a SelectQuery to FreeSelectQuery, so each early return in
// PersonalityQuery frees the query and with it every join and column allocated from its pool.
struct QueryDeleter {
    void operator()(SelectQuery *query) const { FreeSelectQuery(query); }
};
using QueryPtr = std::unique_ptr<SelectQuery, QueryDeleter>;

// In MergedFetches, a failed fetch or merge returns nullptr and frees both the merged object and
// the object just fetched.
struct DataObjectDeleter {
    void operator()(DataObject *dataObject) const { FreeDataObject(dataObject); }
};
using DataObjectPtr = std::unique_ptr<DataObject, DataObjectDeleter>;

// Frees the result set in DeepRetrieveDO on every path, including the returns after a failed or
// empty query.
struct ResultDeleter {
    void operator()(ResultSet *result) const { FreeResultSet(result); }
};

// A Vector over texts that stay their owner's.
class TableList {
  public:
    TableList() { InitVector(&list_, nullptr); }
    ~TableList() { FreeVector(&list_); }
    TableList(const TableList &) = delete;
    TableList &operator=(const TableList &) = delete;

    // Appends table unless it is listed (ignoring case); throws
    // std::bad_alloc when memory runs out.
    void Add(const std::string &table) {
        // A linear scan that ignores case, so "ORDERS" after "orders" is not listed again; with
        // the usual few tables per personality the quadratic cost stays small.
        for (const std::string &listed : texts_) {
            if (strcasecmp(listed.c_str(), table.c_str()) == 0) {
                return;
            }
        }
        texts_.push_back(table);
    }
    // Rebuilds list_ from texts_ on each call; FreeVector drops the earlier build first so that a
    // second call does not list the tables twice. The elements point into texts_'s own buffers, so
    // the Vector is good only until the next Add or until the TableList ends.
    Vector *get() {
        FreeVector(&list_);
        for (std::string &text : texts_) {
            // Any result other than 1 is reported as std::bad_alloc; the callers run inside
            // fw::Guarded with kLogAllocationFailure.
            if (AddElementValue(&list_, text.data()) != 1) {
                throw std::bad_alloc();
            }
        }
        return &list_;
    }

  private:
    std::vector<std::string> texts_;
    Vector list_;
};

// The registered personality named name; NULL after the records of the
// fetches.
const PersonalityDefn *PersonalityNamed(const char *name) {
    if (name == nullptr) {
        LogError("Cannot get Personality.  personalityName is NULL\n");
        return nullptr;
    }
    // FindPersonality matches the name exactly and writes no record, so the record for a miss is
    // written here.
    const PersonalityDefn *personality = fw::persist::FindPersonality(name);
    if (personality == nullptr) {
        LogError("No personality found for %s\n", name);
    }
    return personality;
}

// The dominant table followed by every constituent table.
void ListTables(const PersonalityDefn &personality, TableList &tables) {
    // The dominant table is added first and so leads the list; a constituent that repeats it, or
    // repeats another constituent, is dropped by Add.
    tables.Add(personality.dominantTable);
    for (const VectorNode *node = personality.constituentTableVect->head; node != nullptr;
         node = node->next) {
        tables.Add(static_cast<const ConstituentTableDefn *>(node->element)->tableId);
    }
}

// A list of the columns of table named by pairs (the dominant side or the
// constituent side), or NULL.
Vector *JoinColumns(const char *table, const std::vector<fw::persist::JoinPair> &pairs,
                    bool dominantSide, MemPool *pool) {
    // A null list or column is caught inside the loop, so every pair is tried against a live list.
    // JoinPairs returns true only for a key with at least one column, which means pairs is never
    // empty here.
    Vector *list = CreateColumnList(pool);
    for (const fw::persist::JoinPair &pair : pairs) {
        // Both calls walk the same pairs, so the n-th column of the dominant list and the n-th
        // column of the constituent list form one equality of the join.
        const char *column = dominantSide ? pair.dominantColumn : pair.constituentColumn;
        SelectColumn *selected = CreateListColumn(table, nullptr, column, nullptr, 0,
                                                  GetColumnType(table, column), 0, pool);
        // Nothing is freed on failure: every piece comes from the query's pool and is freed with
        // the query.
        if (list == nullptr || selected == nullptr || AddColumnToList(pool, selected, list) != 1) {
            return nullptr;
        }
    }
    return list;
}

// The query of the personality's tables: the dominant table left-joined to
// each constituent on the columns that lead to its key. NULL after an
// ERROR record.
QueryPtr PersonalityQuery(const PersonalityDefn &personality) {
    // The query owns the pool that every later allocation in this function uses.
    QueryPtr query(CreateSelectQuery());
    const TableDefn *dominant = GetTableDefn(personality.dominantTable);
    if (query == nullptr || dominant == nullptr) {
        return nullptr;
    }
    MemPool *pool = query->pool;
    // Only the first join names the dominant table as its left side; later joins pass nullptr and
    // chain onto the same FROM. first also records whether any join was added at all.
    bool first = true;
    for (const VectorNode *node = personality.constituentTableVect->head; node != nullptr;
         node = node->next) {
        const char *table = static_cast<const ConstituentTableDefn *>(node->element)->tableId;
        const TableDefn *constituent = GetTableDefn(table);
        std::vector<fw::persist::JoinPair> pairs;
        // A constituent that cannot be joined is skipped, not treated as a failure, so the other
        // constituents are still joined.
        if (constituent == nullptr || !fw::persist::JoinPairs(*dominant, *constituent, pairs)) {
            LogError(
                "Constituent table %s has no foreign keys that lead to the key of %s; it is "
                "left out of personality %s.\n",
                table, personality.dominantTable, personality.personalityName);
            continue;
        }
        Vector *left = JoinColumns(personality.dominantTable, pairs, true, pool);
        Vector *right = JoinColumns(table, pairs, false, pool);
        // Example: dominant ORDERS with key ID, and constituent LINES whose foreign key ORDER_ID
        // leads to ORDERS.ID. left is [ORDERS.ID] and right is [LINES.ORDER_ID], which gives
        // ORDERS LEFT JOIN LINES on that equality.
        SelectJoin *join =
            left != nullptr && right != nullptr
                ? CreateSelectJoin(first ? personality.dominantTable : nullptr, nullptr, table,
                                   nullptr, SQL_JOIN_LEFT, left, right, pool)
                : nullptr;
        // Returning here frees the query and every join already added, so no partial query
        // escapes.
        if (join == nullptr || AddJoinToSelectQuery(query.get(), join) != 1) {
            return nullptr;
        }
        first = false;
    }
    // No join was added, either because there are no constituents or because each one was skipped.
    // The dominant table then becomes the only FROM table, and the query returns just its rows.
    if (first && AddTableToSelectQuery(query.get(), CreateSelectTable(personality.dominantTable,
                                                                      nullptr, pool)) != 1) {
        return nullptr;
    }
    return query;
}

// The data object of the personality's joined query restricted by
// condition (NULL: every row), which owns the query.
DataObject *FetchJoined(const char *personalityName, const CriteriaCondition *condition) {
    const PersonalityDefn *personality = PersonalityNamed(personalityName);
    if (personality == nullptr) {
        return nullptr;
    }
    QueryPtr query = PersonalityQuery(*personality);
    DataObject *dataObject = nullptr;
    if (query != nullptr) {
        // The condition is read while the statement is made and stays the
        // caller's: the query the object keeps does not point at it.
        SetSelectQueryCriteria(query.get(), const_cast<CriteriaCondition *>(condition));
        dataObject = GetDataObject(query.get());
        SetSelectQueryCriteria(query.get(), nullptr);
    }
    // Covers both a query that could not be built and a fetch that failed, under one record.
    if (dataObject == nullptr) {
        LogError("Cannot get DO for personality %s\n", personalityName);
        return nullptr;
    }
    // The query is released only after success, so on every failure path the QueryPtr frees it.
    dataObject->ownedQuery = query.release();
    return dataObject;
}

// fetch is called once per name, in the Vector's order, and must return a new data object or NULL.
template <class Fetch>
DataObject *MergedFetches(Vector *personalityNames, Fetch fetch) {
    if (personalityNames == nullptr) {
        LogError("Cannot Merge DO's.\n");
        return nullptr;
    }
    // The empty object is made before the loop, so an empty name Vector yields an empty data
    // object rather than NULL.
    DataObjectPtr merged(CreateDataObject());
    if (merged == nullptr) {
        LogError("MEMORY_ALLOCATION_FAILURE\n");
        return nullptr;
    }
    for (const VectorNode *node = personalityNames->head; node != nullptr; node = node->next) {
        // The merge copies the rows: the fetched object goes right after.
        DataObjectPtr fetched(fetch(static_cast<const char *>(node->element)));
        // One failed fetch or merge discards the whole result: the call returns all the
        // personalities or nothing.
        if (fetched == nullptr || MergeDataObject(merged.get(), fetched.get()) == nullptr) {
            LogError("Cannot Merge DO's.\n");
            return nullptr;
        }
    }
    return merged.release();
}

}  // namespace

DataObject *GetDOFromPersonality(const char *personalityName) {
    LogTrace("@@@@ Inside GetDOFromPersonality @@@@\n");
    // FetchJoined runs inside fw::Guarded with nullptr as the value given to it; a NULL condition
    // selects every joined row.
    return fw::Guarded<DataObject *>(nullptr, fw::kLogAllocationFailure,
                                     [&] { return FetchJoined(personalityName, nullptr); });
}

DataObject *GetDOFromPersonalityByCriteria(const char *personalityName,
                                           const CriteriaCondition *condition) {
    LogTrace("@@@@ Inside GetDOFromPersonalityByCriteria @@@@\n");
    return fw::Guarded<DataObject *>(nullptr, fw::kLogAllocationFailure,
                                     [&] { return FetchJoined(personalityName, condition); });
}

// Builds no joined query: the dominant table and its constituents are passed as a table list to
// GetDataObjectByRowUnit.
DataObject *GetDOFromPersonalityByRowUnit(const char *personalityName, const RowUnit *unit) {
    LogTrace("@@@@ Inside GetDOFromPersonalityByRowUnit @@@@\n");
    return fw::Guarded<DataObject *>(nullptr, fw::kLogAllocationFailure, [&]() -> DataObject * {
        const PersonalityDefn *personality = PersonalityNamed(personalityName);
        if (personality == nullptr) {
            return nullptr;
        }
        TableList tables;
        ListTables(*personality, tables);
        // tables outlives this call, so the Vector it returns stays valid while
        // GetDataObjectByRowUnit reads it.
        DataObject *dataObject = GetDataObjectByRowUnit(tables.get(), unit);
        if (dataObject == nullptr) {
            LogError("Cannot get DO for personality %s\n", personalityName);
        }
        return dataObject;
    });
}

DataObject *GetDOFromPersonalities(Vector *personalityNames) {
    LogTrace("@@@@ Inside GetDOFromPersonalities @@@@\n");
    return fw::Guarded<DataObject *>(nullptr, fw::kLogAllocationFailure, [&] {
        // Each single fetch is itself guarded, so an allocation failure inside one personality
        // comes back as NULL and ends the merge through MergedFetches.
        return MergedFetches(personalityNames,
                             [](const char *name) { return GetDOFromPersonality(name); });
    });
}

DataObject *GetDOFromPersonalitiesByRowUnit(Vector *personalityNames, const RowUnit *unit) {
    LogTrace("@@@@ Inside GetDOFromPersonalitiesByRowUnit @@@@\n");
    return fw::Guarded<DataObject *>(nullptr, fw::kLogAllocationFailure, [&] {
        return MergedFetches(personalityNames, [&](const char *name) {
            return GetDOFromPersonalityByRowUnit(name, unit);
        });
    });
}

DataObject *GetDOFromPersonalitiesByCriteria(Vector *personalityNames,
                                             const CriteriaCondition *condition) {
    LogTrace("@@@@ Inside GetDOFromPersonalitiesByCriteria @@@@\n");
    return fw::Guarded<DataObject *>(nullptr, fw::kLogAllocationFailure, [&] {
        return MergedFetches(personalityNames, [&](const char *name) {
            return GetDOFromPersonalityByCriteria(name, condition);
        });
    });
}

DataObject *DeepRetrieveDO(const char *dominantTable, const RowUnit *unit) {
    LogTrace("@@@ Inside DeepRetrieveDO @@@ \n");
    // The null check sits outside the guard and writes no record.
    if (dominantTable == nullptr || unit == nullptr) {
        return nullptr;
    }
    return fw::Guarded<DataObject *>(nullptr, fw::kLogAllocationFailure, [&]() -> DataObject * {
        // Execution continues without a definition. The condition is then empty, so a second
        // record, "No primary keys", follows this one.
        const TableDefn *definition = GetTableDefn(dominantTable);
        if (definition == nullptr) {
            LogError("No table definition found for %s\n", dominantTable);
        }
        std::string condition =
            definition != nullptr
                ? fw::persist::KeyValueCondition(fw::persist::DialectOfTable(dominantTable),
                                                 *definition, *unit)
                : std::string();
        // An empty condition covers every failure of KeyValueCondition: no key, no dialect, a unit
        // of another table, a unit missing columns, or a key value with no literal.
        if (condition.empty()) {
            LogError("No primary keys in dominant table %s\n", dominantTable);
            return nullptr;
        }
        // For dominant ORDERS with key column ID, this reads SELECT TABLENAME FROM ORDERS_IDX
        // WHERE ID = followed by the unit's ID value written as a literal.
        std::string statement =
            "SELECT TABLENAME FROM " + std::string(dominantTable) + "_IDX WHERE " + condition;
        // Declared outside the block so that the result set outlives the connection, which ends
        // with the block.
        std::unique_ptr<ResultSet, ResultDeleter> result;
        {
            fw::persist::TableConnection connection(dominantTable,
                                                    fw::persist::TableConnection::Purpose::kLoad);
            if (connection.ok()) {
                result.reset(ExecuteQuery(connection.handle(), statement.c_str()));
            }
        }
        // A result without columns is treated as an index table that cannot be read.
        if (result == nullptr || result->columnCount < 1) {
            LogError("Query: %s. No tables indexed.  Cannot deep retrieve DO for %s\n",
                     statement.c_str(), dominantTable);
            return nullptr;
        }
        // The key has no index rows, so the call returns NULL without a record, as the header
        // states.
        if (result->rows == nullptr) {
            return nullptr;
        }
        TableList tables;
        // The dominant table is listed first; index rows that name it again, in any case, are
        // skipped by Add.
        tables.Add(dominantTable);
        for (const ResultSetRow *row = result->rows; row != nullptr; row = row->next) {
            // Only the first cell of each row is read, which is the TABLENAME column; rows whose
            // cell is missing are skipped.
            if (row->cells != nullptr && row->cells->data != nullptr) {
                tables.Add(reinterpret_cast<const char *>(row->cells->data));
            }
        }
        return GetDataObjectByRowUnit(tables.get(), unit);
    });
}
