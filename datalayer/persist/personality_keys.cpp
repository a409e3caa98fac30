// The keys of dominant tables: their columns, the texts made of them, the
// index tables, and the columns that join a constituent table to its
// dominant table.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/db/conn_params.h"
#include "datalayer/db/data_source_map.h"
#include "datalayer/db/db_statements.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/persist/data_object_build.hpp"
#include "datalayer/persist/data_object_persist.h"
#include "datalayer/persist/index_table.h"
#include "datalayer/persist/personality_internal.hpp"
#include "datalayer/persist/sql_literals.hpp"
#include "datalayer/persist/table_connection.hpp"
#include "datalayer/persist/table_order.hpp"
#include "datalayer/sql/sql_generate.hpp"

namespace {

// A null definition, a table without a constraint and a key of zero columns all give NULL, so one
// test answers "has a key".
const ConstraintDefn *KeyOf(const TableDefn *definition) {
    const ConstraintDefn *key = definition != nullptr ? definition->constraintDefn : nullptr;
    return key != nullptr && key->pkColumnCount > 0 ? key : nullptr;
}

// The definitions of the key columns in key order; false after an ERROR
// record when the table has no key or a key column is no column of it.
bool KeyColumns(const TableDefn &definition, std::vector<const ColumnDefn *> &columns) {
    const ConstraintDefn *key = KeyOf(&definition);
    if (key == nullptr) {
        LogError("No primary columns in the dominant table.\n");
        return false;
    }
    for (int32_t k = 0; k < key->pkColumnCount; ++k) {
        // Each key column name is looked up in the dictionary. On false, columns may already hold
        // the earlier columns, and the callers discard it.
        const ColumnDefn *column = GetColumnDefnEntry(definition.tableName, key->pkColumns[k]);
        if (column == nullptr) {
            LogError("Key column %s of %s is no column of the table.\n", key->pkColumns[k],
                     definition.tableName);
            return false;
        }
        columns.push_back(column);
    }
    return true;
}

// "NAME type, " per key column in the dialect; empty after an ERROR record
// for a type the dialect cannot hold.
std::string KeyColumnsText(const fw::sql::DialectFacts &dialect, const TableDefn &definition,
                           const std::vector<const ColumnDefn *> &columns) {
    std::string text;
    for (const ColumnDefn *column : columns) {
        fw::sql::SqlText clause;
        fw::sql::ClauseShape shape;
        // Either failure, a type the dialect cannot write or a fault in the text, yields an empty
        // string for the whole list.
        if (!fw::sql::WriteColumnType(clause, dialect, definition, *column, true, shape) ||
            !clause.ok()) {
            return std::string();
        }
        std::string_view written = clause.View();
        // Leading tabs of the clause are dropped so that the column sits inline. The trailing ", "
        // is kept because MakeIndexTable appends TABLENAME after it; one key column ID gives "ID
        // <type>, ".
        text += written.substr(written.find_first_not_of('\t'));
        text += ", ";
    }
    return text;
}

// The dialect of the first connection: the one a text of no particular
// table is written in.
const char *DefaultDialect() {
    // With a valid DSN map, the default connection's database type is used; otherwise the name of
    // the current dialect index is used.
    return IsDSNMapValid() == 1 ? GetDatabaseTypeForConnection(GetDefaultConnectionName())
                                : GetDialectName(GetDialectIndex());
}

// The copy is the caller's and is released with free; the function returns NULL after a record
// when strdup fails.
char *Copied(const std::string &text) {
    char *copy = strdup(text.c_str());
    if (copy == nullptr) {
        LogError("MEMORY_ALLOCATION_FAILURE\n");
    }
    return copy;
}

// Makes dominantTable's index table unless its database has it; false
// after an ERROR record.
bool MakeIndexTable(const char *dominantTable) {
    const TableDefn *definition = GetTableDefn(dominantTable);
    std::vector<const ColumnDefn *> columns;
    if (definition == nullptr || !KeyColumns(*definition, columns)) {
        LogError("Cannot create Index Table for %s\n", dominantTable);
        return false;
    }
    fw::persist::TableConnection connection(dominantTable,
                                            fw::persist::TableConnection::Purpose::kLoad);
    const fw::sql::DialectFacts *dialect =
        connection.ok() ? fw::persist::DialectFactsOf(connection.dialect()) : nullptr;
    if (dialect == nullptr) {
        LogError("Cannot create Index Table for %s: the table has no connection.\n", dominantTable);
        return false;
    }
    std::string index = std::string(dominantTable) + "_IDX";
    // An existing index table is noted just like a new one, so later calls know it is present; its
    // columns are not checked.
    if (DBTableExists(connection.handle(), index.c_str()) == 1) {
        LogDebug("Index table %s is in the database already.\n", index.c_str());
        fw::persist::NoteIndexTable(dominantTable);
        return true;
    }
    std::string keys = KeyColumnsText(*dialect, *definition, columns);
    if (keys.empty()) {
        LogError("Cannot create Index Table for %s\n", dominantTable);
        return false;
    }
    // For ORDERS with key ID this reads CREATE TABLE ORDERS_IDX(ID <type>, TABLENAME VARCHAR(40)),
    // with one row per key value and per table that holds rows for it, as DeepRetrieveDO reads it
    // back.
    std::string statement = "CREATE TABLE " + index + "(" + keys + "TABLENAME VARCHAR(40))";
    if (ExecuteUpdate(connection.handle(), statement.c_str()) != 1) {
        LogError("Cannot create Index Table for %s: %s\n", dominantTable, statement.c_str());
        return false;
    }
    LogDebug("Index table created: %s\n", statement.c_str());
    fw::persist::NoteIndexTable(dominantTable);
    return true;
}

}  // namespace

namespace fw::persist {

// pairs is only appended to, and on false it may hold the pairs of the earlier key columns;
// PersonalityQuery makes a fresh vector for each constituent.
bool JoinPairs(const TableDefn &dominant, const TableDefn &constituent,
               std::vector<JoinPair> &pairs) {
    const ConstraintDefn *key = KeyOf(&dominant);
    const Vector *foreignKeys = constituent.constraintDefn != nullptr
                                    ? constituent.constraintDefn->foreignKeyVect
                                    : nullptr;
    if (key == nullptr || foreignKeys == nullptr) {
        return false;
    }
    for (int32_t k = 0; k < key->pkColumnCount; ++k) {
        const char *reached = nullptr;
        // The search stops at the first local column, in foreign key order, whose chain reaches
        // the k-th key column; later candidates are never tried.
        for (const VectorNode *node = foreignKeys->head; node != nullptr && reached == nullptr;
             node = node->next) {
            const char *local = static_cast<const ForeignKeyDefn *>(node->element)->localColumn;
            // The walk itself, not CompareRootRefTable: that answers "no"
            // when memory runs out, which would drop the table from the
            // join as if it had no foreign key.
            reached = LeadsTo(constituent.tableName, local, dominant.tableName, key->pkColumns[k])
                          ? local
                          : nullptr;
        }
        if (reached == nullptr) {
            return false;
        }
        // Pairs follow key order: a key (A, B) with foreign keys X leading to A and Y leading to B
        // gives [(A, X), (B, Y)].
        pairs.push_back({key->pkColumns[k], reached});
    }
    return true;
}

std::string KeyValueCondition(const char *dialect, const TableDefn &dominant, const RowUnit &unit) {
    std::vector<const ColumnDefn *> columns;
    if (!KeyColumns(dominant, columns)) {
        return std::string();
    }
    if (dialect == nullptr) {
        LogError("The key of %s cannot be written: its connection has no dialect.\n",
                 dominant.tableName);
        return std::string();
    }
    // The table name is compared ignoring case, so a unit of "orders" matches the definition
    // "ORDERS".
    if (unit.tableName == nullptr || strcasecmp(unit.tableName, dominant.tableName) != 0) {
        LogError("The RowUnit of %s is no row of the dominant table %s.\n",
                 unit.tableName != nullptr ? unit.tableName : "(none)", dominant.tableName);
        return std::string();
    }
    // A unit does not know its collection: its values can only be told
    // apart when it holds every column of its table, in definition order.
    if (unit.valueCount != dominant.columnVect->count) {
        LogError("The RowUnit of %s does not hold every column of its table.\n", unit.tableName);
        return std::string();
    }
    std::string condition;
    for (const ColumnDefn *column : columns) {
        // GetColIndex gives the column's position in definition order. The check above makes that
        // position valid for values and lengths.
        int32_t position = GetColIndex(column->columnName, nullptr, &dominant);
        const unsigned char *value = unit.values[position];
        // A null value and a value SqlLiteral cannot write are both reported as a missing key
        // value.
        std::string literal =
            value != nullptr ? SqlLiteral(dialect, column->dataType, value, unit.lengths[position],
                                          dominant.tableName, column->columnName)
                             : std::string();
        if (literal.empty()) {
            LogError("The RowUnit of %s has no value for its key column %s.\n", unit.tableName,
                     column->columnName);
            return std::string();
        }
        // " AND " goes only between terms: a key (A, B) gives A = <literal> AND B = <literal>.
        condition +=
            (condition.empty() ? "" : " AND ") + std::string(column->columnName) + " = " + literal;
    }
    return condition;
}

}  // namespace fw::persist

// The returned Vector's elements point at the dictionary's own column definitions, in key order.
Vector *GetPKColumnInfo(const char *tableName) {
    LogTrace("@@@@ Inside GetPKColumnInfo @@@@\n");
    if (tableName == nullptr) {
        LogError("Cannot get PKColumnInfo.  TableName is NULL\n");
        return nullptr;
    }
    const TableDefn *definition = GetTableDefn(tableName);
    if (definition == nullptr) {
        LogError("No table definition found for %s.\n", tableName);
        return nullptr;
    }
    return fw::Guarded<Vector *>(nullptr, fw::kLogAllocationFailure, [&]() -> Vector * {
        std::vector<const ColumnDefn *> columns;
        if (!KeyColumns(*definition, columns)) {
            return nullptr;
        }
        Vector *list = CreateVector();
        // The loop ends once a failed add has freed the list and set it to NULL.
        for (size_t i = 0; list != nullptr && i < columns.size(); ++i) {
            if (AddElementValue(list, const_cast<ColumnDefn *>(columns[i])) != 1) {
                FreeVector(list);
                free(list);
                list = nullptr;
                LogError("MEMORY_ALLOCATION_FAILURE\n");
            }
        }
        return list;
    });
}

char *ConstructPKColumnString(Vector *keyColumns) {
    LogTrace("@@@@ Inside ConstructPKColumnString @@@@\n");
    if (keyColumns == nullptr) {
        return nullptr;
    }
    return fw::Guarded<char *>(nullptr, fw::kLogAllocationFailure, [&]() -> char * {
        // No table is named, so the text is written in the default connection's dialect.
        const fw::sql::DialectFacts *dialect = fw::persist::DialectFactsOf(DefaultDialect());
        if (dialect == nullptr) {
            LogError("Cannot construct the key columns: no dialect.\n");
            return nullptr;
        }
        std::vector<const ColumnDefn *> columns;
        for (const VectorNode *node = keyColumns->head; node != nullptr; node = node->next) {
            columns.push_back(static_cast<const ColumnDefn *>(node->element));
        }
        // WriteColumnType needs a table to write each column against, so an empty TableDefn named
        // "the index table" is used; name is a writable local array because tableName is assigned
        // a non-const char pointer.
        TableDefn index{};
        char name[] = "the index table";
        index.tableName = name;
        std::string text = KeyColumnsText(*dialect, index, columns);
        // An empty Vector gives an empty copied text, not NULL; NULL means the columns could not
        // be written.
        return text.empty() && !columns.empty() ? nullptr : Copied(text);
    });
}

char *ConstructPKValueString(const char *dominantTable, const RowUnit *unit) {
    LogTrace("@@@@ Inside ConstructPKValueString @@@@\n");
    if (dominantTable == nullptr || unit == nullptr) {
        return nullptr;
    }
    const TableDefn *definition = GetTableDefn(dominantTable);
    if (definition == nullptr) {
        LogError("No table definition found for %s\n", dominantTable);
        return nullptr;
    }
    return fw::Guarded<char *>(nullptr, fw::kLogAllocationFailure, [&]() -> char * {
        // The literals are written in the dialect of dominantTable's own connection.
        std::string condition = fw::persist::KeyValueCondition(
            fw::persist::DialectOfTable(dominantTable), *definition, *unit);
        return condition.empty() ? nullptr : Copied(condition);
    });
}

int CreateIndexTable(Vector *doNodes) {
    LogTrace("@@@@ CreateIndexTable @@@@\n");
    if (doNodes == nullptr) {
        return 0;
    }
    return fw::Guarded(0, fw::kLogAllocationFailure, [&] {
        bool whole = true;
        for (const VectorNode *item = doNodes->head; item != nullptr; item = item->next) {
            const auto &node = *static_cast<const DoNode *>(item->element);
            // Only nodes named DominantTableConfig, with isindexed equal to "true" in any case,
            // ask for an index table; all other nodes are passed over.
            if (node.name == nullptr || strcasecmp(node.name, "DominantTableConfig") != 0) {
                continue;
            }
            const char *indexed = fw::persist::DoNodeAttributeValue(node, "isindexed");
            if (indexed == nullptr || strcasecmp(indexed, "true") != 0) {
                continue;
            }
            const char *table = fw::persist::DoNodeAttributeValue(node, "dominanttableid");
            if (table == nullptr || *table == '\0') {
                LogError(
                    "A DominantTableConfig without dominanttableid asks for an index "
                    "table.\n");
                // A missing or empty dominanttableid makes the result 0, but the remaining nodes
                // are still handled.
                whole = false;
                continue;
            }
            // One index table that cannot be made does not keep the next
            // ones from being made.
            whole = MakeIndexTable(table) && whole;
        }
        // The result is 1 when every requested index table was made or found, and also when no
        // node asks for one.
        return whole ? 1 : 0;
    });
}
