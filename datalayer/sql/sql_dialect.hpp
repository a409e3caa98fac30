// sql_dialect.hpp - what sets the four SQL dialects apart. The generators
// build every statement in one shared pass and ask these facts wherever the
// dialects differ; nothing else in them depends on the dialect.
#ifndef FW_DATALAYER_SQL_SQL_DIALECT_HPP
#define FW_DATALAYER_SQL_SQL_DIALECT_HPP

#include <cstdint>

#include "datalayer/dictionary/column_types.h"

namespace fw::sql {

// Where a select's row limits stand.
enum class RowLimits : uint8_t {
    kLimitOffsetFirst,  // at the end: "limit [offset ,] count"
    kLimitThenOffset,   // at the end: "limit count [offset n]"
    kFirstSkip,         // after "select": "first count skip n"
};

// How a column clause of CREATE TABLE is laid out around its type.
enum class ClauseShape : uint8_t {
    kDefaultSlot,       // "\tNAME type D": D is the default clause or a blank
    kDefaultSlotBlank,  // "\tNAME type D "
    kTrailingBlank,     // "\tNAME type "
    kBare,              // "\tNAME type"
};

struct ColumnTypeClause {
    const char *sqlType;  // nullptr: the dialect cannot hold the type
    ClauseShape shape;
    bool sized;  // a varchar: "(size)" follows the type
};

struct DialectFacts {
    const char *name;    // the dialect name the generator is registered under
    const char *prefix;  // of its operation names, for the log: "Mysql"
    RowLimits limits;
    // The count written before an offset when the query has none ("no
    // limit"); nullptr: the offset stands alone.
    const char *unlimitedCount;
    const char *joinAliasWord;        // before a join's table alias
    const char *tableAliasSeparator;  // between a listed table and its alias
    const char *trueLiteral;          // how a boolean is spelt, everywhere
    const char *falseLiteral;
    bool backslashEscapes;         // a backslash in a literal escapes the next character
    bool hexBlobs;                 // BLOB columns hold bytes, written and read in hex
    bool quotedNumericUpdateKeys;  // the key conditions of an update quote numbers too
    bool unsignedBigint;           // a 64-bit column holds values above 2^63 - 1
    const char *insertEnd;
    const char *createEnd;
    bool indexesForeignKeys;  // an INDEX line follows each foreign key
    bool uniqueOnKeyColumns;  // UNIQUE may also be written on a primary-key column
    bool keysTextAsVarchar;   // key and unique TEXT columns become varchar(size)
    int32_t varcharExtra;     // added to a column's size in varchar(size)
    ColumnTypeClause types[KEL_SQL_TEXT + 1];
};

extern const DialectFacts kMysqlDialect;
extern const DialectFacts kPgsqlDialect;
extern const DialectFacts kFirebirdDialect;
extern const DialectFacts kSqliteDialect;

}  // namespace fw::sql

#endif
