// sql_generate.hpp - the statements of every dialect, assembled once: each
// call takes the facts of the dialect it writes for. The dialects' named
// operations (sql_generators.h) are these calls with their own facts.
//
// Texts returned are new memory from malloc that the caller frees; NULL
// after an ERROR record when the request is refused or memory runs out.
#ifndef FW_DATALAYER_SQL_SQL_GENERATE_HPP
#define FW_DATALAYER_SQL_SQL_GENERATE_HPP

#include "datalayer/dictionary/table_defn.h"
#include "datalayer/memstore/result_set.h"
#include "datalayer/memstore/row_object.h"
#include "datalayer/sql/select_query.h"
#include "datalayer/sql/sql_dialect.hpp"
#include "datalayer/sql/sql_text.hpp"

namespace fw::sql {

char *GenerateSelect(const DialectFacts &dialect, const SelectQuery *query);
char *GenerateUpdate(const DialectFacts &dialect, const char *tableName, const RowObject *row);
char *GenerateInsert(const DialectFacts &dialect, const char *tableName, const RowObject *row);
char *GenerateDelete(const DialectFacts &dialect, const char *tableName, const RowObject *row);
char *GenerateCreate(const DialectFacts &dialect, const char *tableName);

// The row of the result set's current row in the types of the table's
// definition (a new RowObject with flags ROW_FROM_DB, which the caller owns).
RowObject *ConvertCurrentRow(const DialectFacts &dialect, const ResultSet *set,
                             const char *tableName);

// A value of cellType (length bytes in the column value encoding) made
// again in columnType, as the row conversion makes each cell; NULL when it
// cannot be. The caller frees the new value.
unsigned char *ConvertValue(const DialectFacts &dialect, uint8_t cellType,
                            const unsigned char *value, uint32_t length, uint8_t columnType,
                            int32_t &newLength);

// Whether columnName (ignoring case) is one of the table's primary-key
// columns.
bool IsKeyColumn(const TableDefn &definition, const char *columnName);

// A name for a message: "(none)" for NULL.
inline const char *OrNone(const char *text) {
    return text != nullptr ? text : "(none)";
}

// Writes a tab, the column's name, a blank and its type in the dialect (a
// varchar with its size; key and unique columns of long text as varchars
// where long text cannot be indexed); shape receives how the rest of the
// column's clause is laid out. false after an ERROR record naming the
// definition's table for a type the dialect cannot hold or a varchar
// without a usable size.
bool WriteColumnType(SqlText &out, const DialectFacts &dialect, const TableDefn &definition,
                     const ColumnDefn &column, bool key, ClauseShape &shape);

// The clauses of a select, each appended to out; false when refused.
bool WriteColumnList(SqlText &out, const DialectFacts &dialect, const SelectQuery &query);
bool WriteJoins(SqlText &out, const DialectFacts &dialect, const SelectQuery &query);
bool WriteTableList(SqlText &out, const DialectFacts &dialect, const SelectQuery &query);
bool WriteWhereClause(SqlText &out, const DialectFacts &dialect, const SelectQuery &query);
bool WriteCriteria(SqlText &out, const DialectFacts &dialect, const CriteriaCondition *node);
bool WriteGroupBy(SqlText &out, const DialectFacts &dialect, const SelectQuery &query);
bool WriteOrderBy(SqlText &out, const DialectFacts &dialect, const SelectQuery &query);

}  // namespace fw::sql

#endif
