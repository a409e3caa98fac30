// The dialects' named operations: each is the shared assembly with its
// dialect's facts, behind the one exception boundary of the C interface.
#include "datalayer/sql/sql_generators.h"

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/db/query_dispatch.h"
#include "datalayer/sql/sql_generate.hpp"

namespace {

using fw::sql::DialectFacts;
using fw::sql::SqlText;

// Turns a query into a malloc'd select text; Guarded is the exception boundary, so anything
// GenerateSelect throws reaches the C caller as nullptr instead of crossing into C code.
char *Select(const DialectFacts &dialect, const SelectQuery *query) {
    return fw::Guarded<char *>(nullptr, fw::kLogFailure,
                               [&] { return fw::sql::GenerateSelect(dialect, query); });
}

using RowStatement = char *(*)(const DialectFacts &, const char *, const RowObject *);

// One wrapper shared by update, insert and delete: the macro passes GenerateUpdate, GenerateInsert
// or GenerateDelete as statement, so all three row statements get the same nullptr-on-failure
// boundary.
char *ForRow(RowStatement statement, const DialectFacts &dialect, const char *tableName,
             const RowObject *row) {
    return fw::Guarded<char *>(nullptr, fw::kLogFailure,
                               [&] { return statement(dialect, tableName, row); });
}

// The CREATE TABLE text for the named table's definition, laid out by the dialect's column type
// clauses; nullptr when Guarded stops a failure.
char *Create(const DialectFacts &dialect, const char *tableName) {
    return fw::Guarded<char *>(nullptr, fw::kLogFailure,
                               [&] { return fw::sql::GenerateCreate(dialect, tableName); });
}

// Builds a new RowObject from the set's current row that the caller owns and frees; nullptr both
// when conversion refuses a cell and when Guarded stops a failure.
RowObject *Convert(const DialectFacts &dialect, const ResultSet *set, const char *tableName) {
    return fw::Guarded<RowObject *>(nullptr, fw::kLogFailure, [&] {
        return fw::sql::ConvertCurrentRow(dialect, set, tableName);
    });
}

// Appends what write makes to out, only when the whole clause was made.
template <class Part, class Write>
int Clause(const DialectFacts &dialect, const Part *part, QueryBuffer *out, Write write) {
    // The fallback 0 is what the C caller gets when the clause cannot be made, matching the 1-or-0
    // convention of the clause builders.
    return fw::Guarded(0, fw::kLogFailure, [&] {
        // A null part is refused even when the clause is optional: OptionalClause passes the query
        // itself, so a null query logs this error and returns 0 rather than writing nothing.
        if (part == nullptr || out == nullptr || out->text == nullptr) {
            LogError("Invalid clause arguments\n");
            return 0;
        }
        // The clause is built in its own buffer first, so out is only touched once write has
        // produced the whole clause; a refusal part-way leaves out as it was.
        SqlText clause;
        // write logs its own reason when it refuses, so no second record is written here.
        if (!write(clause, dialect, *part)) {
            return 0;
        }
        std::string_view text = clause.View();
        // Only a result of exactly 1 from the buffer append counts as success; any other value
        // becomes 0. The size is narrowed to int32_t because that is the length type the append
        // takes.
        return AppendBytesToQueryBuffer(out, text.data(), static_cast<int32_t>(text.size())) == 1
                   ? 1
                   : 0;
    });
}

// The clause of a part the query may lack: nothing when it has none.
template <class Write>
int OptionalClause(const DialectFacts &dialect, const SelectQuery *query, bool present,
                   QueryBuffer *out, Write write) {
    // Wraps write so that a missing part is not an error: with present false the lambda returns
    // true without calling write, the clause stays empty and the empty text is still appended,
    // giving 1.
    return Clause(dialect, query, out,
                  [&](SqlText &clause, const DialectFacts &facts, const SelectQuery &q) {
                      return !present || write(clause, facts, q);
                  });
}

// The column list, joins and table list are written only together: if any of the three lists is
// absent, all three builders append nothing. For example, a query with columns and tables but no
// joins gets an empty column clause too.
bool HasColumnLists(const SelectQuery *query) {
    return query != nullptr && query->columns != nullptr && query->joins != nullptr &&
           query->tables != nullptr;
}

}  // namespace

// Defines, for one dialect, the C functions that FW_SQL_DIALECT declares, each forwarding to the
// shared assembly with facts, and a constexpr generator record of Name and the six statement and
// conversion operations; the clause builders are exported but left out of that record. DeleteName
// is passed whole rather than built from Prefix, so each dialect's delete keeps its own exported
// name.
#define FW_SQL_DEFINE_DIALECT(Prefix, DeleteName, facts, Name)                                     \
    char *Prefix##GenSelectQuery(SelectQuery *query) {                                             \
        return Select(facts, query);                                                               \
    }                                                                                              \
    char *Prefix##GenUpdateQuery(const char *tableName, RowObject *row) {                          \
        return ForRow(fw::sql::GenerateUpdate, facts, tableName, row);                             \
    }                                                                                              \
    char *Prefix##GenInsertQuery(const char *tableName, RowObject *row) {                          \
        return ForRow(fw::sql::GenerateInsert, facts, tableName, row);                             \
    }                                                                                              \
    char *DeleteName(const char *tableName, RowObject *row) {                                      \
        return ForRow(fw::sql::GenerateDelete, facts, tableName, row);                             \
    }                                                                                              \
    char *Prefix##GenCreateQuery(const char *tableName) {                                          \
        return Create(facts, tableName);                                                           \
    }                                                                                              \
    RowObject *Prefix##ConvResultsetToRowobject(ResultSet *resultSet, const char *tableName) {     \
        return Convert(facts, resultSet, tableName);                                               \
    }                                                                                              \
    int Prefix##GenerateColumnsStr(const SelectQuery *query, QueryBuffer *out) {                   \
        return OptionalClause(facts, query, HasColumnLists(query), out, fw::sql::WriteColumnList); \
    }                                                                                              \
    int Prefix##GenerateJoinsStr(const SelectQuery *query, QueryBuffer *out) {                     \
        return OptionalClause(facts, query, HasColumnLists(query), out, fw::sql::WriteJoins);      \
    }                                                                                              \
    int Prefix##GenerateTableListStr(const SelectQuery *query, QueryBuffer *out) {                 \
        return OptionalClause(facts, query, HasColumnLists(query), out, fw::sql::WriteTableList);  \
    }                                                                                              \
    int Prefix##GenerateCriteriaStr(const SelectQuery *query, QueryBuffer *out) {                  \
        return OptionalClause(facts, query, query != nullptr && query->criteria != nullptr, out,   \
                              fw::sql::WriteWhereClause);                                          \
    }                                                                                              \
    int Prefix##GenerateGroupByStr(const SelectQuery *query, QueryBuffer *out) {                   \
        return OptionalClause(facts, query, query != nullptr && query->groupBy != nullptr, out,    \
                              fw::sql::WriteGroupBy);                                              \
    }                                                                                              \
    int Prefix##GenerateSortColumnStr(const SelectQuery *query, QueryBuffer *out) {                \
        return OptionalClause(facts, query, query != nullptr && query->sort != nullptr, out,       \
                              fw::sql::WriteOrderBy);                                              \
    }                                                                                              \
    int Prefix##GenCriteriaString(const CriteriaCondition *node, QueryBuffer *out) {               \
        return Clause(                                                                             \
            facts, node, out,                                                                      \
            [](SqlText &clause, const DialectFacts &dialect, const CriteriaCondition &root) {      \
                return fw::sql::WriteCriteria(clause, dialect, &root);                             \
            });                                                                                    \
    }                                                                                              \
    constexpr QueryGenerator k##Prefix##Generator = {Name,                                         \
                                                     Prefix##GenSelectQuery,                       \
                                                     Prefix##GenUpdateQuery,                       \
                                                     Prefix##GenInsertQuery,                       \
                                                     DeleteName,                                   \
                                                     Prefix##GenCreateQuery,                       \
                                                     Prefix##ConvResultsetToRowobject};

// Name is the same text as each dialect's facts.name, so the registered name and the facts it uses
// agree.
FW_SQL_DEFINE_DIALECT(Mysql, MysqlGenDelteQuery, fw::sql::kMysqlDialect, "MYSQL")
FW_SQL_DEFINE_DIALECT(Pgsql, PgsqlGenDeleteQuery, fw::sql::kPgsqlDialect, "PGSQL")
FW_SQL_DEFINE_DIALECT(Firebird, FirebirdGenDeleteQuery, fw::sql::kFirebirdDialect, "FIREBIRD")
FW_SQL_DEFINE_DIALECT(Sqlite, SqliteGenDeleteQuery, fw::sql::kSqliteDialect, "SQLITE")

int RegisterQueryGenerators(void) {
    LogTrace("@@@ Inside RegisterQueryGenerators @@@\n");
    // Emptying the registry first means a second call replaces the four generators instead of
    // adding them again.
    FreeQueryGenerators();
    // The && chain stops at the first generator that fails to register, so later ones are skipped
    // while those already registered stay in the registry; the order PGSQL, MYSQL, SQLITE,
    // FIREBIRD is the one the header documents.
    return RegisterQueryGenerator(&kPgsqlGenerator) == 1 &&
                   RegisterQueryGenerator(&kMysqlGenerator) == 1 &&
                   RegisterQueryGenerator(&kSqliteGenerator) == 1 &&
                   RegisterQueryGenerator(&kFirebirdGenerator) == 1
               ? 1
               : 0;
}
