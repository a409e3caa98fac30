// The dialects' row conversions: a cell typed by its driver becomes a value
// of its dictionary column's type, or the row fails with an ERROR record
// naming table and column. A text is never taken for a date record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "datalayer/db/odbc_provider.h"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/result_set.h"
#include "datalayer/sql/sql_generators.h"
#include "tests/datalayer/sql/sql_test_support.hpp"

namespace {

using fw::test::OpenTestLog;
using fw::test::ReadFile;
using fw::test::ResetLog;
using fw::test::TempDir;
using fw::test::ValueText;

// One table of one column C per type the cases convert to.
constexpr char kTables[] = R"(
<table name="TINY"><columns><column name="C"><data-type>KEL_SQL_TINYINT</data-type></column></columns></table>
<table name="UBIG"><columns><column name="C"><data-type>KEL_SQL_UNSIGNED_LONG_INT</data-type></column></columns></table>
<table name="FLAG"><columns><column name="C"><data-type>BOOLEAN</data-type></column></columns></table>
<table name="DAY"><columns><column name="C"><data-type>DATE</data-type></column></columns></table>
<table name="CLOCK"><columns><column name="C"><data-type>TIME</data-type></column></columns></table>
<table name="STAMP"><columns><column name="C"><data-type>DATETIME</data-type></column></columns></table>
<table name="REAL8"><columns><column name="C"><data-type>KEL_SQL_DOUBLE</data-type></column></columns></table>
<table name="MONEY"><columns><column name="C"><data-type>KEL_SQL_DECIMAL</data-type></column></columns></table>
<table name="BYTES"><columns><column name="C"><data-type>BLOB</data-type></column></columns></table>
<table name="PAIR">
  <columns>
    <column name="A"><data-type>INTEGER</data-type></column>
    <column name="B"><data-type>CHAR</data-type><max-size>5</max-size></column>
  </columns>
</table>
)";

// Each test gets a new temporary directory with its own log and a dictionary loaded from kTables.
// Dates, integers and blobs are then converted against that dictionary, and TearDown releases it
// again.
class RowConversionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        log_ = OpenTestLog(dir_, 3);
        // The table list is initialised before LoadTables fills it. TearDown frees it with
        // FreeTableDefnList, so no dictionary carries over from one test to the next.
        InitTableDefnList();
        ASSERT_TRUE(fw::test::LoadTables(dir_, kTables));
    }

    void TearDown() override {
        FreeTableDefnList();
        ResetLog();
    }

    // A result of one row whose cells hold the texts (NULL where absent),
    // each converted for its cell type as the ODBC reader converts.
    static ResultSet *Result(
        const std::vector<std::pair<uint8_t, std::optional<std::string>>> &cells) {
        // Cells are appended to the list one by one, in the order given, and each converted buffer
        // goes to its cell. For a NULL cell the value is nullptr and the length is 0.
        ResultSetCell *list = nullptr;
        auto *columns =
            static_cast<ResultSetColumn *>(calloc(cells.size(), sizeof(ResultSetColumn)));
        for (size_t i = 0; i < cells.size(); ++i) {
            auto [type, text] = cells[i];
            columns[i].name = strdup("C");
            columns[i].type = type;
            // The length starts as the text's length. Each converter takes it by pointer, and the
            // cell is then appended with whatever length the converter leaves behind.
            int32_t length = text ? static_cast<int32_t>(text->size()) : 0;
            // Date, time and datetime cell types go through the ODBC date reader and every other
            // type through the generic string conversion. This mirrors the split the header
            // comment says the ODBC reader makes.
            unsigned char *value = !text ? nullptr
                                   : IsDateColumnType(type)
                                       ? ConvertODBCDateTime(text->c_str(), &length, type)
                                       : ConvertStringToColumnValue(text->c_str(), &length, type);
            list = AppendResultSetCellTakingData(list, static_cast<uint32_t>(length), value);
        }
        // The set holds one row. Moving to it makes it the current row, which the conversions
        // need: RowsTakeTheirCellsInOrder resets the cursor to show a NULL result without one.
        ResultSet *set = CreateResultSet(AppendResultSetRow(nullptr, list), columns,
                                         static_cast<int32_t>(cells.size()));
        GotoNextResultSetRow(set);
        return set;
    }

    std::string Log() { return ReadFile(log_); }

    TempDir dir_;
    std::string log_;
};

TEST_F(RowConversionTest, CellsBecomeValuesOfTheirColumnType) {
    struct Case {
        const char *table;
        uint8_t cellType;
        const char *cell;
        const char *expected;  // the value's text; nullptr: the row fails
    };
    const Case cases[] = {
        // Integers come back as INT (or BIGINT) whatever the dictionary asked.
        {"TINY", KEL_SQL_INT, "-5", "-5"},
        {"TINY", KEL_SQL_INT, "300", nullptr},
        {"TINY", KEL_SQL_VARCHAR, "12", "12"},
        {"TINY", KEL_SQL_VARCHAR, "12x", nullptr},
        // 64-bit integers keep their bits, whatever their sign.
        {"UBIG", KEL_SQL_LONG_INT, "-1", "18446744073709551615"},
        // psqlODBC's booleans are the texts "1" and "0"; Firebird's SMALLINT.
        {"FLAG", KEL_SQL_VARCHAR, "1", "1"},
        {"FLAG", KEL_SQL_VARCHAR, "0", "0"},
        {"FLAG", KEL_SQL_VARCHAR, "2", nullptr},
        {"FLAG", KEL_SQL_SMALLINT, "1", "1"},
        {"FLAG", KEL_SQL_BOOLEAN, "TRUE", "1"},
        // SQLite's dates are texts, read by the column's type.
        {"DAY", KEL_SQL_VARCHAR, "2024-03-15", "2024-03-15"},
        {"DAY", KEL_SQL_VARCHAR, "2024-03-15 10:20:30", nullptr},
        {"DAY", KEL_SQL_VARCHAR, "15.03.2024", nullptr},
        {"DAY", KEL_SQL_VARCHAR, "2024-13-01", nullptr},
        {"DAY", KEL_SQL_DATE, "2024-03-15", "2024-03-15"},
        {"CLOCK", KEL_SQL_VARCHAR, "10:20:30.125", "10:20:30"},
        {"CLOCK", KEL_SQL_VARCHAR, "10:20", nullptr},
        {"STAMP", KEL_SQL_VARCHAR, "2024-03-15 10:20:30", "2024-03-15 10:20:30"},
        {"STAMP", KEL_SQL_VARCHAR, "2024-03-15", "2024-03-15 00:00:00"},
        {"STAMP", KEL_SQL_DATE, "2024-03-15", "2024-03-15 00:00:00"},
        {"STAMP", KEL_SQL_TIME, "10:20:30", nullptr},
        // Numbers kept as text by the engine, or with an exponent.
        {"MONEY", KEL_SQL_DOUBLE, "12.5", "12.5"},
        {"MONEY", KEL_SQL_VARCHAR, "abc", nullptr},
    };
    // Every case builds its own one-cell set and converts it with the SQLite dialect. The trace
    // names the table, the cell type and the text, so a failure points at its case.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.table) + " from type " + std::to_string(c.cellType) + " " +
                     c.cell);
        ResultSet *set = Result({{c.cellType, std::string(c.cell)}});
        RowObject *row = SqliteConvResultsetToRowobject(set, c.table);
        // The set is freed before the row is read, so the row's values must not point into the
        // set's cells.
        FreeResultSet(set);
        // A refused cell must give no row and leave a log line naming column C and the table.
        if (c.expected == nullptr) {
            EXPECT_EQ(nullptr, row);
            EXPECT_NE(std::string::npos,
                      Log().find(std::string("Cannot convert column C of table ") + c.table))
                << Log();
            continue;
        }
        ASSERT_NE(nullptr, row) << Log();
        // The shown value is formatted by the dictionary column's type, not by the cell's type.
        uint8_t type = GetColumnType(c.table, "C");
        // Integers and booleans are shown through ConvertColumnValueToString, and everything else
        // through ValueText. A boolean's text is folded to "1" only when it is "'t'" and to "0"
        // otherwise. For example, FLAG from the BOOLEAN cell "TRUE" must come out as "1".
        char *text = GetColumnTypeFacts(type)->isInteger || type == KEL_SQL_BOOLEAN
                         ? ConvertColumnValueToString(row->values[0], type)
                         : nullptr;
        std::string shown = text != nullptr
                                ? (type == KEL_SQL_BOOLEAN ? std::string(text) == "'t'" ? "1" : "0"
                                                           : std::string(text))
                                : ValueText(row->values[0], row->lengths[0], type);
        free(text);
        EXPECT_EQ(c.expected, shown);
        // A date column's value must be a record with only the parts its type carries. For
        // example, STAMP from "2024-03-15" needs both a date and a time part, the time being
        // 00:00:00.
        if (IsDateColumnType(type)) {
            auto *record = reinterpret_cast<const KelDateTime *>(row->values[0]);
            EXPECT_EQ(type != KEL_SQL_TIME, record->date != nullptr);
            EXPECT_EQ(type != KEL_SQL_DATE, record->time != nullptr);
        }
        FreeRowObject(row, 1);
    }
}

// A NUMERIC cell becomes a KEL_SQL_DOUBLE value through the PostgreSQL conversion. The exact
// comparison with strtod requires the same rounding: 0.30000000000000004 must not collapse to the
// double of 0.3.
TEST_F(RowConversionTest, FloatingTextsKeepEveryDigit) {
    for (const char *text : {"0.0000001", "1e-07", "1.0e-07", "0.30000000000000004"}) {
        SCOPED_TRACE(text);
        ResultSet *set = Result({{KEL_SQL_NUMERIC, std::string(text)}});
        RowObject *row = PgsqlConvResultsetToRowobject(set, "REAL8");
        FreeResultSet(set);
        ASSERT_NE(nullptr, row) << Log();
        double value;
        // memcpy reads the eight bytes without assuming the value buffer is aligned for a double.
        memcpy(&value, row->values[0], sizeof value);
        EXPECT_EQ(strtod(text, nullptr), value);
        FreeRowObject(row, 1);
    }
}

TEST_F(RowConversionTest, PostgresBlobsArriveInHex) {
    // The hex pairs 00, 62, 5c and 27 become four bytes: a zero, 'b', a backslash and a quote. The
    // expected value is built with an explicit length because it starts with a zero byte.
    ResultSet *set = Result({{KEL_SQL_BLOB, std::string("00625c27")}});
    RowObject *row = PgsqlConvResultsetToRowobject(set, "BYTES");
    ASSERT_NE(nullptr, row) << Log();
    EXPECT_EQ(std::string("\0b\\'", 4), std::string(reinterpret_cast<char *>(row->values[0]),
                                                    static_cast<size_t>(row->lengths[0])));
    FreeRowObject(row, 1);
    // Elsewhere the bytes are the cell's own.
    row = MysqlConvResultsetToRowobject(set, "BYTES");
    ASSERT_NE(nullptr, row);
    EXPECT_EQ("00625c27", std::string(reinterpret_cast<char *>(row->values[0])));
    FreeRowObject(row, 1);
    FreeResultSet(set);
}

TEST_F(RowConversionTest, RowsTakeTheirCellsInOrder) {
    ResultSet *set = Result({{KEL_SQL_INT, std::nullopt}, {KEL_SQL_VARCHAR, std::string("x")}});
    // PAIR's first cell is NULL and its second is the text "x", read by position into A and B.
    RowObject *row = FirebirdConvResultsetToRowobject(set, "PAIR");
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(ROW_FROM_DB, row->flags);
    EXPECT_EQ(nullptr, row->values[0]) << "a database NULL";
    EXPECT_EQ(0, row->lengths[0]);
    EXPECT_STREQ("x", reinterpret_cast<char *>(row->values[1]));
    FreeRowObject(row, 2);
    // Fewer cells than columns: the others are NULL.
    FreeResultSet(set);
    // A single cell against PAIR's two columns must still give a row, with B left NULL.
    set = Result({{KEL_SQL_INT, std::string("4")}});
    row = FirebirdConvResultsetToRowobject(set, "PAIR");
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(nullptr, row->values[1]);
    FreeRowObject(row, 2);
    // No current row, no table: no row.
    ResetResultSetCursor(set);
    EXPECT_EQ(nullptr, FirebirdConvResultsetToRowobject(set, "PAIR"));
    EXPECT_EQ(nullptr, FirebirdConvResultsetToRowobject(set, "NOSUCH"));
    FreeResultSet(set);
    EXPECT_NE(std::string::npos, Log().find("Cannot convert a row of table PAIR: no current row"));
}

}  // namespace
