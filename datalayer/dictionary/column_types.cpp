/*
 * Holds three constant tables and the lookups over them: the ODBC pairing table, the per-type
 * facts indexed directly by code, and the dictionary words with their codes. The static_assert
 * makes sure each facts row sits at the index of its own code, so GetColumnTypeFacts and
 * GetFixedValueLength can index without searching. The other lookups scan in table order and take
 * the first match.
 */
#include "datalayer/dictionary/column_types.h"

#include <strings.h>

#include "util/kel_datetime.h"

// A code may appear in several rows, and GetTypeForCode returns the first one. KEL_SQL_DOUBLE
// therefore gives 6, not 8, and KEL_SQL_BLOB gives -1. Codes with no row, such as KEL_SQL_TINYINT
// or KEL_SQL_CLOB, give 0. Reordering rows changes those answers.
const SqlTypeMapping gv_odbcTypeTable[ODBC_TYPE_TABLE_ROWS] = {
    {KEL_SQL_LONG_INT, -5},            /* SQL_BIGINT */
    {KEL_SQL_SMALLINT, 5},             /* SQL_SMALLINT */
    {KEL_SQL_INT, 4},                  /* SQL_INTEGER */
    {KEL_SQL_NOT_SUPPORTED_TYPE, 7},   /* SQL_REAL */
    {KEL_SQL_DOUBLE, 6},               /* SQL_FLOAT: double precision, as ODBC defines it */
    {KEL_SQL_DOUBLE, 8},               /* SQL_DOUBLE */
    {KEL_SQL_NOT_SUPPORTED_TYPE, 3},   /* SQL_DECIMAL */
    {KEL_SQL_NOT_SUPPORTED_TYPE, -11}, /* SQL_GUID */
    {KEL_SQL_CHAR, 1},                 /* SQL_CHAR */
    {KEL_SQL_VARCHAR, 12},             /* SQL_VARCHAR */
    {KEL_SQL_BLOB, -1},                /* SQL_LONGVARCHAR */
    {KEL_SQL_NOT_SUPPORTED_TYPE, -8},  /* SQL_WCHAR */
    {KEL_SQL_NOT_SUPPORTED_TYPE, -9},  /* SQL_WVARCHAR */
    {KEL_SQL_NOT_SUPPORTED_TYPE, -10}, /* SQL_WLONGVARCHAR */
    {KEL_SQL_DATE, 9},                 /* SQL_DATE */
    {KEL_SQL_TIME, 10},                /* SQL_TIME */
    {KEL_SQL_DATETIME, 11},            /* SQL_TIMESTAMP */
    {KEL_SQL_BLOB, -2},                /* SQL_BINARY */
    {KEL_SQL_BLOB, -3},                /* SQL_VARBINARY */
    {KEL_SQL_BLOB, -4},                /* SQL_LONGVARBINARY */
    {KEL_SQL_NOT_SUPPORTED_TYPE, 102}, /* SQL_INTERVAL_MONTH */
    {KEL_SQL_NOT_SUPPORTED_TYPE, 101}, /* SQL_INTERVAL_YEAR */
    {KEL_SQL_NOT_SUPPORTED_TYPE, 107}, /* SQL_INTERVAL_YEAR_TO_MONTH */
    {KEL_SQL_NOT_SUPPORTED_TYPE, 103}, /* SQL_INTERVAL_DAY */
    {KEL_SQL_NOT_SUPPORTED_TYPE, 104}, /* SQL_INTERVAL_HOUR */
    {KEL_SQL_NOT_SUPPORTED_TYPE, 105}, /* SQL_INTERVAL_MINUTE */
    {KEL_SQL_NOT_SUPPORTED_TYPE, 106}, /* SQL_INTERVAL_SECOND */
    {KEL_SQL_NOT_SUPPORTED_TYPE, 108}, /* SQL_INTERVAL_DAY_TO_HOUR */
    {KEL_SQL_NOT_SUPPORTED_TYPE, 109}, /* SQL_INTERVAL_DAY_TO_MINUTE */
    {KEL_SQL_NOT_SUPPORTED_TYPE, 110}, /* SQL_INTERVAL_DAY_TO_SECOND */
    {KEL_SQL_NOT_SUPPORTED_TYPE, 111}, /* SQL_INTERVAL_HOUR_TO_MINUTE */
    {KEL_SQL_NOT_SUPPORTED_TYPE, 112}, /* SQL_INTERVAL_HOUR_TO_SECOND */
    {KEL_SQL_NOT_SUPPORTED_TYPE, 113}, /* SQL_INTERVAL_MINUTE_TO_SECOND */
    {KEL_SQL_NOT_SUPPORTED_TYPE, -7},  /* SQL_BIT */
    {KEL_SQL_BOOLEAN, -6},             /* SQL_TINYINT */
    {KEL_SQL_NUMERIC, 2},              /* SQL_NUMERIC */
};

namespace {

// Columns: code, width, integer, unsigned, floating, numeric, character,
// date-time, boolean, large object, value is text, quoted.
constexpr ColumnTypeFacts kFacts[COLUMN_TYPE_COUNT] = {
    {KEL_SQL_NOT_SUPPORTED_TYPE, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {KEL_SQL_TINYINT, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0},
    {KEL_SQL_UNSIGNED_TINYINT, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0},
    {KEL_SQL_SMALLINT, 2, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0},
    {KEL_SQL_UNSIGNED_SMALLINT, 2, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0},
    {KEL_SQL_INT, 4, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0},
    {KEL_SQL_UNSIGNED_INT, 4, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0},
    {KEL_SQL_LONG_INT, 8, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0},
    {KEL_SQL_UNSIGNED_LONG_INT, 8, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0},
    {KEL_SQL_FLOAT, 4, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0},
    {KEL_SQL_DOUBLE, 8, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0},
    {KEL_SQL_REAL, 4, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0},
    {KEL_SQL_DECIMAL, -1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0},
    {KEL_SQL_NUMERIC, -1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0},
    {KEL_SQL_CHAR, -1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1},
    {KEL_SQL_VARCHAR, -1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1},
    {KEL_SQL_DATE, KEL_DATETIME_VALUE_LENGTH, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1},
    {KEL_SQL_TIME, KEL_DATETIME_VALUE_LENGTH, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1},
    {KEL_SQL_DATETIME, KEL_DATETIME_VALUE_LENGTH, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1},
    {KEL_SQL_BOOLEAN, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {KEL_SQL_BLOB, -1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1},
    {KEL_SQL_CLOB, -1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0},
    {KEL_SQL_TEXT, -1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 1},
};

// Runs at compile time over all COLUMN_TYPE_COUNT rows. A row that is added, dropped or moved out
// of code order fails the build. Without this check, GetColumnTypeFacts would silently return
// another type's facts.
constexpr bool RowsFollowCodes() {
    for (int code = 0; code < COLUMN_TYPE_COUNT; ++code) {
        if (kFacts[code].code != code) {
            return false;
        }
    }
    return true;
}
static_assert(RowsFollowCodes(), "kFacts is indexed by code");

// One accepted data-dictionary word and the code it stands for. The word is not always the type it
// resembles: "CHAR" and "NCHAR" give KEL_SQL_VARCHAR while "KEL_SQL_CHAR" gives KEL_SQL_CHAR.
// "LONG" and "INTEGER" give KEL_SQL_INT, and "FLOAT" gives KEL_SQL_FLOAT.
struct TypeWord {
    const char *word;
    uint8_t code;
};

// In the order they are compared; the first match wins.
constexpr TypeWord kTypeWords[] = {
    {"KEL_SQL_NOT_SUPPORTED_TYPE", KEL_SQL_NOT_SUPPORTED_TYPE},
    {"KEL_SQL_TINYINT", KEL_SQL_TINYINT},
    {"KEL_SQL_UNSIGNED_TINYINT", KEL_SQL_UNSIGNED_TINYINT},
    {"KEL_SQL_SMALLINT", KEL_SQL_SMALLINT},
    {"KEL_SQL_UNSIGNED_SMALLINT", KEL_SQL_UNSIGNED_SMALLINT},
    {"KEL_SQL_INT", KEL_SQL_INT},
    {"INTEGER", KEL_SQL_INT},
    {"LONG", KEL_SQL_INT},
    {"KEL_SQL_UNSIGNED_INT", KEL_SQL_UNSIGNED_INT},
    {"BIGINT", KEL_SQL_LONG_INT},
    {"KEL_SQL_UNSIGNED_LONG_INT", KEL_SQL_UNSIGNED_LONG_INT},
    {"KEL_SQL_FLOAT", KEL_SQL_FLOAT},
    {"FLOAT", KEL_SQL_FLOAT},
    {"KEL_SQL_DOUBLE", KEL_SQL_DOUBLE},
    {"KEL_SQL_REAL", KEL_SQL_REAL},
    {"KEL_SQL_DECIMAL", KEL_SQL_DECIMAL},
    {"KEL_SQL_NUMERIC", KEL_SQL_NUMERIC},
    {"KEL_SQL_CHAR", KEL_SQL_CHAR},
    {"CHAR", KEL_SQL_VARCHAR},
    {"NCHAR", KEL_SQL_VARCHAR},
    {"KEL_SQL_DATE", KEL_SQL_DATE},
    {"DATE", KEL_SQL_DATE},
    {"KEL_SQL_TIME", KEL_SQL_TIME},
    {"TIME", KEL_SQL_TIME},
    {"KEL_SQL_DATETIME", KEL_SQL_DATETIME},
    {"DATETIME", KEL_SQL_DATETIME},
    {"TIMESTAMP", KEL_SQL_DATETIME},
    {"BOOLEAN", KEL_SQL_BOOLEAN},
    {"KEL_SQL_BLOB", KEL_SQL_BLOB},
    {"BLOB", KEL_SQL_BLOB},
    {"KEL_SQL_CLOB", KEL_SQL_CLOB},
    {"CLOB", KEL_SQL_CLOB},
    {"KEL_SQL_TEXT", KEL_SQL_TEXT},
    {"TEXT", KEL_SQL_TEXT},
};

}  // namespace

// A linear scan over the first rows entries. A NULL table or rows of 0 or less reads nothing and
// gives 0. Because 0 is also KEL_SQL_NOT_SUPPORTED_TYPE, an unlisted sqlType looks the same as a
// listed unsupported one. For example, 6 gives KEL_SQL_DOUBLE, while both 7 and 999 give 0.
uint8_t GetCodeForType(const SqlTypeMapping *table, int rows, int32_t sqlType) {
    for (int i = 0; table != nullptr && i < rows; ++i) {
        if (table[i].sqlType == sqlType) {
            return table[i].code;
        }
    }
    return KEL_SQL_NOT_SUPPORTED_TYPE;
}

// A linear scan in row order where the first matching code wins, so KEL_SQL_DOUBLE (10) gives 6
// and not 8. The 0 returned for a missing code or a NULL table is not an SQL type that any row
// holds.
int32_t GetTypeForCode(const SqlTypeMapping *table, int rows, uint8_t code) {
    for (int i = 0; table != nullptr && i < rows; ++i) {
        if (table[i].code == code) {
            return table[i].sqlType;
        }
    }
    return 0;
}

// The whole word must match one entry, compared with strcasecmp. A prefix or trailing text does
// not count. For example, "timestamp" gives KEL_SQL_DATETIME (18), and "int" gives 0.
uint8_t GetColumnTypeCode(const char *word) {
    if (word == nullptr) {
        return KEL_SQL_NOT_SUPPORTED_TYPE;
    }
    for (const TypeWord &entry : kTypeWords) {
        if (strcasecmp(word, entry.word) == 0) {
            return entry.code;
        }
    }
    return KEL_SQL_NOT_SUPPORTED_TYPE;
}

// The code is unsigned, so the single upper bound is the only check needed. The pointer returned
// is into the constant kFacts table.
const ColumnTypeFacts *GetColumnTypeFacts(uint8_t code) {
    return code < COLUMN_TYPE_COUNT ? &kFacts[code] : nullptr;
}

// An out-of-range code gives -1, the same as variable-width types, so -1 alone does not mean the
// code is valid. For example, code 7 gives 8, code 18 gives KEL_DATETIME_VALUE_LENGTH, and code 23
// gives -1.
int32_t GetFixedValueLength(uint8_t code) {
    return code < COLUMN_TYPE_COUNT ? kFacts[code].width : -1;
}
