// The SQL data type of a column by its declared type, as the SQLite ODBC
// driver reports it, so that a column has the same type code whichever of
// the two providers reads it. SQLite keeps a declared type as written; the
// driver looks only at how it begins, ignoring letter case.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "datalayer/db/sqlite_internal.hpp"

namespace fw::db {

namespace {

// ODBC 2 SQL data types.
constexpr int32_t kVarchar = 12;
constexpr int32_t kLongVarchar = -1;
constexpr int32_t kInteger = 4;
constexpr int32_t kSmallint = 5;
constexpr int32_t kTinyint = -6;
constexpr int32_t kBigint = -5;
constexpr int32_t kDouble = 8;
constexpr int32_t kDate = 9;
constexpr int32_t kTime = 10;
constexpr int32_t kTimestamp = 11;
constexpr int32_t kBit = -7;
constexpr int32_t kBinary = -2;
constexpr int32_t kVarbinary = -3;
constexpr int32_t kLongVarbinary = -4;

struct Beginning {
    const char *word;
    int32_t sqlType;
};

// The first beginning that matches decides, so the order matters: "inter"
// (an interval) is no integer, "datetime" is no date, "bigint" is tested
// after "bit" but cannot be taken for it.
constexpr Beginning kBeginnings[] = {
    {"inter", kVarchar},
    {"int", kInteger},
    {"mediumint", kInteger},
    {"numeric", kDouble},
    {"tinyint", kTinyint},
    {"smallint", kSmallint},
    {"float", kDouble},
    {"double", kDouble},
    {"real", kDouble},
    {"timestamp", kTimestamp},
    {"datetime", kTimestamp},
    {"time", kTime},
    {"date", kDate},
    {"text", kLongVarchar},
    {"memo", kLongVarchar},
    {"longvarchar", kLongVarchar},
    {"bool", kBit},
    {"bit", kBit},
    {"bigint", kBigint},
    {"blob", kBinary},
    {"varbinary", kVarbinary},
    {"longvarbinary", kLongVarbinary},
};

// The variable types count as long beyond this declared size.
constexpr int kLongestVariable = 255;

// The size in a declared type's first parentheses ("varchar(300)"), or 0.
int DeclaredSize(const char *declared) {
    const char *open = strchr(declared, '(');
    int size = 0;
    return open != nullptr && sscanf(open + 1, "%d", &size) == 1 ? size : 0;
}

}  // namespace

int32_t SqlTypeOfDeclaredType(const char *declared) {
    if (declared == nullptr) {
        return kVarchar;
    }
    int32_t sqlType = kVarchar;
    for (const Beginning &beginning : kBeginnings) {
        if (strncasecmp(declared, beginning.word, strlen(beginning.word)) == 0) {
            sqlType = beginning.sqlType;
            break;
        }
    }
    if ((sqlType == kVarchar || sqlType == kVarbinary) &&
        DeclaredSize(declared) > kLongestVariable) {
        return sqlType == kVarchar ? kLongVarchar : kLongVarbinary;
    }
    return sqlType;
}

}  // namespace fw::db
