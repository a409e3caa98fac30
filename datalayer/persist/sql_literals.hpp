// sql_literals.hpp - values written into the statements persistence makes
// itself (index tables, key conditions), by the dialects' one literal
// writer. Internal to the data layer.
#ifndef FW_DATALAYER_PERSIST_SQL_LITERALS_HPP
#define FW_DATALAYER_PERSIST_SQL_LITERALS_HPP

#include <cstdint>
#include <string>

#include "datalayer/dictionary/table_defn.h"
#include "datalayer/memstore/row_object.h"

namespace fw::sql {
struct DialectFacts;
}

namespace fw::persist {

// The facts of the dialect named dialect (ignoring case), or NULL.
const fw::sql::DialectFacts *DialectFactsOf(const char *dialect);

// The literal of a value of type in dialect ("NULL" for none); empty, after
// an ERROR record, when no literal can carry it.
std::string SqlLiteral(const char *dialect, uint8_t type, const unsigned char *value,
                       int32_t length, const char *table, const char *column);

// "KEY = literal and ..." over the primary-key columns of definition with
// row's values; empty when the table has no key or a key value cannot be
// written.
std::string KeyCondition(const char *dialect, const TableDefn *definition, const RowObject *row);

// "KEY=value, ..." for messages; "(no key)" for a table without one.
std::string KeyText(const TableDefn *definition, const RowObject *row);

}  // namespace fw::persist

#endif
