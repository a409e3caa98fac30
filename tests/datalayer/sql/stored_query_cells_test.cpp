// The cells of the stored-query tables are read by their type: an
// identifier in a SMALLINT, BIGINT or text column is the number it holds,
// never the first four bytes of the cell, and a value beyond 32 bits or a
// text that is no number is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/memstore/result_set.h"
#include "datalayer/sql/stored_query_reader.hpp"

namespace {

using fw::sql::IdentifierRead;

// A set of one row and one column "ID" of type holding text converted for
// the type (NULL: a database NULL), its cursor on the row.
fw::sql::ResultSetPtr OneCell(uint8_t type, const char *text) {
    // calloc zero-fills the one column, so every field other than the name and type set below
    // starts as zero or null.
    auto *columns = static_cast<ResultSetColumn *>(calloc(1, sizeof(ResultSetColumn)));
    columns[0].name = strdup("ID");
    columns[0].type = type;
    // The text's length is passed by address to the converter, and the value left in it sizes the
    // cell below; a NULL cell gets length 0 and no data.
    int32_t length = text != nullptr ? static_cast<int32_t>(strlen(text)) : 0;
    unsigned char *value =
        text != nullptr ? ConvertStringToColumnValue(text, &length, type) : nullptr;
    // A non-null text that the type cannot convert fails the test, with that text in the message;
    // a NULL text is expected to give no value.
    EXPECT_TRUE(text == nullptr || value != nullptr) << text;
    ResultSetRow *rows = AppendResultSetRow(
        nullptr, AppendResultSetCellTakingData(nullptr, static_cast<uint32_t>(length), value));
    fw::sql::ResultSetPtr set(CreateResultSet(rows, columns, 1));
    // The cursor is moved onto the only row before returning, so the readers under test see its
    // cell without stepping the set.
    GotoNextResultSetRow(set.get());
    return set;
}

// One row of the table: the column's type, the text stored in it, the outcome expected, and the
// number expected when that outcome is kNumber.
struct IdentifierCase {
    uint8_t type;
    const char *text;
    IdentifierRead read;
    int32_t id;
};

TEST(StoredQueryCells, IdentifiersAreReadByTheirCellsType) {
    // The limits are those of a signed 32-bit number: "2147483653" is 6 above 2147483647 and
    // "-2147483649" one below -2147483648, so both are refused. Texts must be a whole number with
    // nothing around it: " 42", "4x" and "" are refused. A DOUBLE reads only when it is whole: "3"
    // gives 3, "3.5" is refused.
    const IdentifierCase cases[] = {
        {KEL_SQL_SMALLINT, "7", IdentifierRead::kNumber, 7},
        {KEL_SQL_TINYINT, "-3", IdentifierRead::kNumber, -3},
        {KEL_SQL_INT, "2147483647", IdentifierRead::kNumber, 2147483647},
        {KEL_SQL_LONG_INT, "42", IdentifierRead::kNumber, 42},
        {KEL_SQL_LONG_INT, "2147483653", IdentifierRead::kNotANumber, 0},
        {KEL_SQL_LONG_INT, "-2147483649", IdentifierRead::kNotANumber, 0},
        {KEL_SQL_UNSIGNED_INT, "4000000000", IdentifierRead::kNotANumber, 0},
        {KEL_SQL_UNSIGNED_SMALLINT, "65535", IdentifierRead::kNumber, 65535},
        {KEL_SQL_VARCHAR, "42", IdentifierRead::kNumber, 42},
        {KEL_SQL_CHAR, "+9", IdentifierRead::kNumber, 9},
        {KEL_SQL_NUMERIC, "300", IdentifierRead::kNumber, 300},
        {KEL_SQL_VARCHAR, " 42", IdentifierRead::kNotANumber, 0},
        {KEL_SQL_VARCHAR, "4x", IdentifierRead::kNotANumber, 0},
        {KEL_SQL_VARCHAR, "", IdentifierRead::kNotANumber, 0},
        {KEL_SQL_VARCHAR, "99999999999", IdentifierRead::kNotANumber, 0},
        {KEL_SQL_DOUBLE, "3", IdentifierRead::kNumber, 3},
        {KEL_SQL_DOUBLE, "3.5", IdentifierRead::kNotANumber, 0},
        {KEL_SQL_NOT_SUPPORTED_TYPE, "17", IdentifierRead::kNumber, 17},
        {KEL_SQL_DATE, "2024-03-01", IdentifierRead::kNotANumber, 0},
        {KEL_SQL_BOOLEAN, "TRUE", IdentifierRead::kNotANumber, 0},
        {KEL_SQL_INT, nullptr, IdentifierRead::kAbsent, 0},
    };
    for (const IdentifierCase &c : cases) {
        // Each case is labelled with its type's number and its text, or NULL, so a failure names
        // the case it came from.
        SCOPED_TRACE(std::to_string(c.type) + " " + (c.text != nullptr ? c.text : "NULL"));
        fw::sql::ResultSetPtr set = OneCell(c.type, c.text);
        int32_t id = 0;
        // The column is asked for as "id" though it is named "ID", so the expected outcomes hold
        // only if the name matches regardless of case. A null name reads the first cell instead.
        EXPECT_EQ(c.read, fw::sql::IdentifierField(*set, "id", id));
        EXPECT_EQ(c.read, fw::sql::IdentifierField(*set, nullptr, id)) << "the first cell";
        // The number read is compared only for kNumber; for refused or absent cells its value is
        // not checked.
        if (c.read == IdentifierRead::kNumber) {
            EXPECT_EQ(c.id, id);
        }
    }
}

TEST(StoredQueryCells, TextsAreReadByTheirCellsType) {
    const struct {
        uint8_t type;
        const char *text;
        // std::nullopt means the cell is expected to be absent, as a database NULL is.
        std::optional<std::string> field;
    } cases[] = {
        {KEL_SQL_VARCHAR, "ORDER_LINES", "ORDER_LINES"},
        {KEL_SQL_SMALLINT, "-12", "-12"},
        {KEL_SQL_UNSIGNED_LONG_INT, "18446744073709551615", "18446744073709551615"},
        {KEL_SQL_NOT_SUPPORTED_TYPE, "as the driver gave it", "as the driver gave it"},
        {KEL_SQL_VARCHAR, nullptr, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "NULL");
        fw::sql::ResultSetPtr set = OneCell(c.type, c.text);
        // The cell comes back as text whatever its type: a SMALLINT -12 as "-12", and an unsigned
        // 64-bit maximum digit for digit.
        fw::sql::Field field = fw::sql::TextField(*set, "ID");
        EXPECT_EQ(c.field.has_value(), field.present);
        if (c.field) {
            EXPECT_EQ(*c.field, field.text);
        }
        // A column missing from the set is reported absent, and this is checked on every case's
        // set.
        EXPECT_FALSE(fw::sql::TextField(*set, "NO_SUCH_COLUMN").present);
    }
}

}  // namespace
