/*
 * Builds SQL text for one row from its table definition. DialectFactsOf finds a dialect by name,
 * and SqlLiteral writes one value through fw::sql::WriteLiteral. KeyCondition and KeyText walk the
 * primary-key columns via ForEachKeyColumn to build a where-condition or a message text. An empty
 * string from SqlLiteral or KeyCondition signals failure.
 */
#include "datalayer/persist/sql_literals.hpp"

#include <strings.h>

#include <cstdlib>

#include "datalayer/dictionary/column_value.h"
#include "datalayer/sql/sql_dialect.hpp"
#include "datalayer/sql/sql_values.hpp"

namespace fw::persist {

namespace {

// Calls visit(column, position) for each primary-key column of definition,
// in key order; false when the table has none or a key column is missing.
template <class Visit>
bool ForEachKeyColumn(const TableDefn *definition, Visit &&visit) {
    // Key columns are found by name, ignoring case. position is the column's index in columnVect,
    // which indexes row->values and row->lengths. A visit returning false stops the walk and makes
    // the result false.
    const ConstraintDefn *key = definition != nullptr ? definition->constraintDefn : nullptr;
    if (key == nullptr || key->pkColumnCount <= 0 || definition->columnVect == nullptr) {
        return false;
    }
    for (int32_t k = 0; k < key->pkColumnCount; ++k) {
        int32_t position = 0;
        const ColumnDefn *found = nullptr;
        for (const VectorNode *node = definition->columnVect->head; node != nullptr;
             node = node->next, ++position) {
            const auto *column = static_cast<const ColumnDefn *>(node->element);
            if (strcasecmp(column->columnName, key->pkColumns[k]) == 0) {
                found = column;
                break;
            }
        }
        if (found == nullptr || !visit(*found, position)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Only the four listed dialects are known. A null or unknown name gives null.
const fw::sql::DialectFacts *DialectFactsOf(const char *dialect) {
    const fw::sql::DialectFacts *all[] = {&fw::sql::kMysqlDialect, &fw::sql::kPgsqlDialect,
                                          &fw::sql::kFirebirdDialect, &fw::sql::kSqliteDialect};
    for (const fw::sql::DialectFacts *facts : all) {
        if (dialect != nullptr && strcasecmp(facts->name, dialect) == 0) {
            return facts;
        }
    }
    return nullptr;
}

// An unknown dialect or a failed WriteLiteral gives an empty string. The buffer from Take is
// copied and then freed here; a null buffer becomes an empty string.
std::string SqlLiteral(const char *dialect, uint8_t type, const unsigned char *value,
                       int32_t length, const char *table, const char *column) {
    const fw::sql::DialectFacts *facts = DialectFactsOf(dialect);
    fw::sql::SqlText out;
    if (facts == nullptr ||
        !fw::sql::WriteLiteral(out, *facts, type, value, length, {table, column})) {
        return std::string();
    }
    char *text = out.Take();
    std::string literal = text != nullptr ? text : "";
    free(text);
    return literal;
}

std::string KeyCondition(const char *dialect, const TableDefn *definition, const RowObject *row) {
    std::string condition;
    // A null key value fails the whole condition even when a literal was written, because "= NULL"
    // would match no row. For key columns a and b the result is "a = <literal> and b = <literal>".
    bool whole = ForEachKeyColumn(definition, [&](const ColumnDefn &column, int32_t position) {
        std::string literal =
            SqlLiteral(dialect, column.dataType, row->values[position], row->lengths[position],
                       definition->tableName, column.columnName);
        if (literal.empty() || row->values[position] == nullptr) {
            return false;
        }
        condition +=
            (condition.empty() ? "" : " and ") + std::string(column.columnName) + " = " + literal;
        return true;
    });
    // Any failed key column gives an empty string, never a partial condition.
    return whole ? condition : std::string();
}

std::string KeyText(const TableDefn *definition, const RowObject *row) {
    std::string text;
    // Never fails on a value: one that cannot be converted shows as "?". A key column missing from
    // the definition still discards the partial text and yields "(no key)".
    bool any = ForEachKeyColumn(definition, [&](const ColumnDefn &column, int32_t position) {
        char *value = ConvertColumnValueToString(row->values[position], column.dataType);
        text += (text.empty() ? "" : ", ") + std::string(column.columnName) + "=" +
                (value != nullptr ? value : "?");
        free(value);
        return true;
    });
    return any ? text : "(no key)";
}

}  // namespace fw::persist
