// sql_values.hpp - the one writer of SQL literals of every dialect: SET
// items, VALUES, key conditions, criteria and column defaults all go through
// it, so a value is spelt the same everywhere in a dialect and no value can
// change the shape of a statement.
#ifndef FW_DATALAYER_SQL_SQL_VALUES_HPP
#define FW_DATALAYER_SQL_SQL_VALUES_HPP

#include <cstdint>
#include <string_view>

#include "datalayer/sql/sql_dialect.hpp"
#include "datalayer/sql/sql_text.hpp"

namespace fw::sql {

// Where a literal stands: the key conditions of a MYSQL update quote numbers.
enum class LiteralUse : uint8_t { kValue, kUpdateKey };

// The column a literal belongs to, named in the messages (table may be NULL).
struct ValueSite {
    const char *table;
    const char *column;
};

// Writes the literal of value (length bytes in the column value encoding of
// type), "NULL" for a NULL value: texts, dates and times quoted with every
// quote doubled (and in MYSQL every backslash), numbers in full precision,
// booleans in the dialect's one spelling, dates and times by the column's
// type. False, with an ERROR record naming the site and the statement
// refused, for a value no literal can carry: a type without values, a text
// holding a zero byte, a number that is not one, a floating value that is
// not finite, an unsigned 64-bit value the dialect's column cannot hold, a
// date without its date or a time without its time.
bool WriteLiteral(SqlText &out, const DialectFacts &dialect, uint8_t type,
                  const unsigned char *value, int32_t length, const ValueSite &site,
                  LiteralUse use = LiteralUse::kValue);

// Writes text as a literal of type (a bound of a BETWEEN range): a number
// for the number types (false unless text is one), a boolean spelling for
// BOOLEAN, otherwise a quoted text.
bool WriteLiteralFromText(SqlText &out, const DialectFacts &dialect, uint8_t type,
                          std::string_view text, const ValueSite &site);

// Whether text is a decimal number: a sign, digits with an optional point
// and fraction, an optional exponent.
bool IsNumberText(std::string_view text);

}  // namespace fw::sql

#endif
