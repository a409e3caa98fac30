/*
 * Keeps a process-wide registry of query generators, looked up by name without regard to case, and
 * sends each request for a select, update, insert, delete or create-table statement, or for a row
 * object from a result set, to one generator. With a valid data-source map the generator is picked
 * from the table's connection; without one, from the global dialect index. The generating
 * functions log their text at debug level, "(null)" when none was made, and return NULL when no
 * generator or function exists.
 */
#include "datalayer/db/query_dispatch.h"

#include "agent/log.h"
#include "datalayer/db/conn_params.h"
#include "datalayer/db/data_source_map.h"
#include "util/name_registry.hpp"

namespace {

const char *GeneratorName(const QueryGenerator *generator) {
    return generator->name;
}

fw::util::NameRegistry<const QueryGenerator> &Generators() {
    // Created on first use and never deleted; FreeQueryGenerators only empties it through Forget.
    static auto *registry = new fw::util::NameRegistry<const QueryGenerator>(
        fw::util::NameCase::kIgnoreCase, GeneratorName);
    return *registry;
}

// The dialect name for a table, or NULL.
const char *DialectFor(const char *tableName) {
    // With a valid map the table's connection chooses, so tables on different connections can get
    // different generators; otherwise tableName is ignored.
    if (IsDSNMapValid() == 1) {
        return GetDatabaseTypeForConnection(GetConnectionNameForTable(tableName));
    }
    return GetDialectName(GetDialectIndex());
}

const QueryGenerator *GeneratorFor(const char *tableName) {
    const char *dialect = DialectFor(tableName);
    return dialect != nullptr ? FindQueryGenerator(dialect) : nullptr;
}

const char *Shown(const char *text) {
    return text != nullptr ? text : "(null)";
}

using RowOperation = char *(*QueryGenerator::*)(const char *, RowObject *);

// An update, insert or delete statement for a row of a table, logged with
// its kind.
char *GenerateForRow(const char *tableName, RowObject *row, RowOperation operation,
                     const char *kind) {
    const QueryGenerator *generator = GeneratorFor(tableName);
    // Both the generator and the member it points at must be set: a generator without, say,
    // GenDeleteQuery yields NULL for deletes.
    char *text = generator != nullptr && generator->*operation != nullptr
                     ? (generator->*operation)(tableName, row)
                     : nullptr;
    LogDebug("Generated %s Query: %s\n", kind, Shown(text));
    return text;
}

}  // namespace

int RegisterQueryGenerator(const QueryGenerator *generator) {
    if (generator == nullptr) {
        return 0;
    }
    // 1 when Add accepts the generator; 0 for NULL or when Add refuses it.
    return Generators().Add(generator) ? 1 : 0;
}

const QueryGenerator *FindQueryGenerator(const char *name) {
    return Generators().Find(name);
}

void FreeQueryGenerators(void) {
    Generators().Forget();
}

char *GenerateSelectQuery(SelectQuery *query) {
    LogTrace("@@@ Inside GenerateSelectQuery @@@\n");
    if (query == nullptr) {
        return nullptr;
    }
    const char *table = nullptr;
    // Without a map table stays NULL and the global dialect is used, so a query naming no tables
    // is still generated.
    if (IsDSNMapValid() == 1) {
        table = GetSelectQueryFirstTable(query);
        if (table == nullptr) {
            LogError("No Tables selected in select query.\n");
            return nullptr;
        }
    }
    const QueryGenerator *generator = GeneratorFor(table);
    char *text = generator != nullptr && generator->GenSelectQuery != nullptr
                     ? generator->GenSelectQuery(query)
                     : nullptr;
    LogDebug("Generated Select Query: %s\n", Shown(text));
    return text;
}

char *GenerateUpdateQuery(const char *tableName, RowObject *row) {
    LogTrace("@@@ Inside GenerateUpdateQuery @@@\n");
    return GenerateForRow(tableName, row, &QueryGenerator::GenUpdateQuery, "Update");
}

char *GenerateInsertQuery(const char *tableName, RowObject *row) {
    LogTrace("@@@ Inside GenerateInsertQuery @@@\n");
    return GenerateForRow(tableName, row, &QueryGenerator::GenInsertQuery, "Insert");
}

char *GenerateDeleteQuery(const char *tableName, RowObject *row) {
    LogTrace("@@@ Inside GenerateDeleteQuery @@@\n");
    return GenerateForRow(tableName, row, &QueryGenerator::GenDeleteQuery, "Delete");
}

char *GenerateCreateTableQuery(const char *tableName) {
    LogTrace("@@@ Inside GenerateCreateTableQuery @@@\n");
    const char *dialect = DialectFor(tableName);
    // With a map, a table whose connection has no dialect returns NULL unlogged; without one, a
    // NULL dialect reaches the debug log below.
    if (dialect == nullptr && IsDSNMapValid() == 1) {
        return nullptr;
    }
    const QueryGenerator *generator = dialect != nullptr ? FindQueryGenerator(dialect) : nullptr;
    char *text = generator != nullptr && generator->GenCreateQuery != nullptr
                     ? generator->GenCreateQuery(tableName)
                     : nullptr;
    LogDebug("Generated Create Table Query: %s\n", Shown(text));
    return text;
}

RowObject *ConvertResultSetToRowObject(ResultSet *resultSet, const char *dialectName,
                                       const char *tableName) {
    LogTrace("@@@ Inside ConvertResultSetToRowObject @@@\n");
    // The caller names the dialect here; tableName only goes on to the converter.
    const QueryGenerator *generator = FindQueryGenerator(dialectName);
    if (generator == nullptr || generator->ConvResultsetToRowobject == nullptr) {
        return nullptr;
    }
    return generator->ConvResultsetToRowobject(resultSet, tableName);
}
