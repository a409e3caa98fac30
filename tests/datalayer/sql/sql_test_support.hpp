// sql_test_support.hpp - what the SQL generation suites share: tables of
// the test's own in the definition registry, rows made from texts, and the
// four dialect generators.
#ifndef FW_TESTS_DATALAYER_SQL_SQL_TEST_SUPPORT_HPP
#define FW_TESTS_DATALAYER_SQL_SQL_TEST_SUPPORT_HPP

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datalayer/db/query_dispatch.h"
#include "datalayer/memstore/row_object.h"
#include "tests/support/test_support.hpp"

namespace fw::test {

// The dialects in the order the text tables of the tests give them.
enum Dialect { kDialectMysql, kDialectPgsql, kDialectFirebird, kDialectSqlite, kDialectCount };
extern const char *const kDialectNames[kDialectCount];

// The registered generator of a dialect (RegisterQueryGenerators first).
const QueryGenerator &GeneratorOf(Dialect dialect);

// Loads <table> elements of the data-dictionary format into the registry.
testing::AssertionResult LoadTables(const TempDir &dir, const std::string &tables);

// A text per column of a table, NULL where absent.
using RowTexts = std::vector<std::optional<std::string>>;

struct RowDeleter {
    int32_t columns;
    void operator()(RowObject *row) const { FreeRowObject(row, columns); }
};
using RowPtr = std::unique_ptr<RowObject, RowDeleter>;

// A row of table with each text converted for its column's type (booleans
// as TRUE or FALSE, dates as "Y-M-D", "H:M:S" or both).
RowPtr MakeRow(const char *table, const RowTexts &texts);

// The text of a row value for comparing: the bytes of a value, the fields a
// date value of its column type holds, "NULL" for none.
std::string ValueText(const unsigned char *value, int32_t length, uint8_t type);

// A generated text as a std::string ("(none)" for NULL), freed.
std::string Taken(char *text);

}  // namespace fw::test

#endif
