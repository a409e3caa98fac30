// The three output forms of quillon, and column values turned into cells.
#include "quillon/output_format.hpp"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/column_value.h"
#include "quillon/cell_value.hpp"

namespace {

using fw::quillon::Cell;
using fw::quillon::CellOfValue;
using fw::quillon::MakeRowWriter;
using fw::quillon::OutputFormat;

// Writes columns and rows in a form and returns the text.
std::string Render(OutputFormat format, const std::vector<std::string> &columns,
                   const std::vector<std::vector<Cell>> &rows) {
    // open_memstream (POSIX) gives a FILE whose bytes collect in a malloc'd buffer; buffer and
    // size hold the final text only once the stream is flushed or closed.
    char *buffer = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buffer, &size);
    {
        // The writer lives in its own block, so it is destroyed before fclose below and nothing
        // can reach the stream after it is closed.
        auto writer = MakeRowWriter(format, out);
        // Begin with the column names, one Row per row, then End: every form is driven in this
        // order.
        writer->Begin(columns);
        for (const auto &row : rows) {
            writer->Row(row);
        }
        writer->End();
    }
    // Closing flushes the stream, so buffer and size are final here; size leaves out the null byte
    // open_memstream puts after the text.
    fclose(out);
    std::string text(buffer, size);
    // The buffer belongs to the caller after fclose and is released with free.
    free(buffer);
    return text;
}

// Values that break naive writers: separators, quotes, line ends, control
// characters, bytes that are no UTF-8, and NULL beside the empty text.
const std::vector<std::string> kColumns = {"ID", "NAME", "NOTE", "PAID"};
// Row one holds a comma and quotes, row two a line end and empty text, row three an escape
// character, non-ASCII text and NULLs, row four the decimal "1.", the invalid byte 0xff and a tab.
const std::vector<std::vector<Cell>> kRows = {
    {Cell::Number("1"), Cell::Text("Smith, John"), Cell::Text("said \"hi\""), Cell::Boolean(true)},
    {Cell::Number("-20"), Cell::Text("two\nlines"), Cell::Text(""), Cell::Boolean(false)},
    {Cell::Number("3"), Cell::Text("Zoë \x1b[31mred"), Cell::Null(), Cell::Null()},
    {Cell::Number("1."), Cell::Text("bad \xff byte"), Cell::Text("tab\there"), Cell::Null()},
};

// A field is quoted only when it holds a comma, a quote or a line end, and inner quotes are
// doubled, so said "hi" becomes "said ""hi""". Empty text is written as "" and NULL as nothing,
// which keeps the two apart. Control characters and invalid bytes pass through unchanged.
TEST(OutputFormat, CsvQuotesWhatNeedsIt) {
    EXPECT_EQ(
        "ID,NAME,NOTE,PAID\n"
        "1,\"Smith, John\",\"said \"\"hi\"\"\",true\n"
        "-20,\"two\nlines\",\"\",false\n"
        "3,Zoë \x1b[31mred,,\n"
        "1.,bad \xff byte,tab\there,\n",
        Render(OutputFormat::kCsv, kColumns, kRows));
}

// failIfExtra rejects text after the array and rejectDupKeys rejects a repeated member, so the
// output must be exactly one array with one member per column.
TEST(OutputFormat, JsonReadsBackWithItsTypes) {
    std::string text = Render(OutputFormat::kJson, kColumns, kRows);
    Json::Value document;
    Json::CharReaderBuilder builder;
    builder["failIfExtra"] = true;
    builder["rejectDupKeys"] = true;
    std::string errors;
    std::istringstream in(text);
    ASSERT_TRUE(Json::parseFromStream(builder, in, &document, &errors)) << errors << "\n" << text;
    ASSERT_TRUE(document.isArray());
    ASSERT_EQ(4u, document.size());
    // Members in the order of the columns.
    EXPECT_NE(std::string::npos, text.find("{\"ID\": 1, \"NAME\": \"Smith, John\", \"NOTE\": "));

    // isInt shows that a number cell is written bare, not as a quoted string.
    EXPECT_TRUE(document[0]["ID"].isInt());
    EXPECT_EQ(1, document[0]["ID"].asInt());
    EXPECT_EQ("Smith, John", document[0]["NAME"].asString());
    EXPECT_EQ("said \"hi\"", document[0]["NOTE"].asString());
    EXPECT_TRUE(document[0]["PAID"].isBool());
    EXPECT_TRUE(document[0]["PAID"].asBool());

    EXPECT_EQ(-20, document[1]["ID"].asInt());
    EXPECT_EQ("two\nlines", document[1]["NAME"].asString());
    // Empty text stays a JSON string, unlike the null NOTE of the next row.
    EXPECT_TRUE(document[1]["NOTE"].isString());
    EXPECT_EQ("", document[1]["NOTE"].asString());
    EXPECT_FALSE(document[1]["PAID"].asBool());

    EXPECT_EQ("Zoë \x1b[31mred", document[2]["NAME"].asString());
    EXPECT_TRUE(document[2]["NOTE"].isNull());
    EXPECT_TRUE(document[2]["PAID"].isNull());

    // A decimal the database wrote in a form JSON has no number for stays
    // a text; a byte that is no UTF-8 becomes U+FFFD.
    EXPECT_TRUE(document[3]["ID"].isString());
    // JSON number syntax needs a digit after the decimal point, so "1." is written as a string.
    EXPECT_EQ("1.", document[3]["ID"].asString());
    // The byte 0xff is replaced by EF BF BD, which is U+FFFD in UTF-8.
    EXPECT_EQ("bad \xEF\xBF\xBD byte", document[3]["NAME"].asString());
    EXPECT_EQ("tab\there", document[3]["NOTE"].asString());
}

// No rows still gives the brackets and a newline, not empty output.
TEST(OutputFormat, JsonOfNoRowsIsAnEmptyArray) {
    EXPECT_EQ("[]\n", Render(OutputFormat::kJson, kColumns, {}));
}

// Numbers are right-aligned and other cells left-aligned. Each column is as wide as its widest
// header or cell, counted in characters rather than bytes (ë counts as one), and columns are two
// spaces apart. NULL is spelled out, control characters show as \n, \t or \x1b, and the invalid
// byte shows as U+FFFD.
TEST(OutputFormat, TableAlignsAndShowsControlCharactersAsEscapes) {
    EXPECT_EQ(
        "ID   NAME             NOTE       PAID\n"
        "---  ---------------  ---------  -----\n"
        "  1  Smith, John      said \"hi\"  true\n"
        "-20  two\\nlines                  false\n"
        "  3  Zoë \\x1b[31mred  NULL       NULL\n"
        " 1.  bad \xEF\xBF\xBD byte       tab\\there  NULL\n"
        "(4 rows)\n",
        Render(OutputFormat::kTable, kColumns, kRows));
    // The rule under the header is as wide as the header, and the row count is still printed when
    // there are no rows.
    EXPECT_EQ("A\n-\n(0 rows)\n", Render(OutputFormat::kTable, {"A"}, {}));
}

TEST(OutputFormat, FormatWords) {
    EXPECT_EQ(OutputFormat::kTable, fw::quillon::ParseOutputFormat("table"));
    EXPECT_EQ(OutputFormat::kCsv, fw::quillon::ParseOutputFormat("csv"));
    EXPECT_EQ(OutputFormat::kJson, fw::quillon::ParseOutputFormat("json"));
    // Only the exact lowercase words match: "JSON" and the empty word give no value.
    EXPECT_FALSE(fw::quillon::ParseOutputFormat("JSON").has_value());
    EXPECT_FALSE(fw::quillon::ParseOutputFormat("").has_value());
}

// A value of type made from its text by the data layer's own conversion.
Cell CellOfText(const char *text, uint8_t type) {
    // The length is handed to the conversion by address, and whatever it holds afterwards is what
    // CellOfValue receives.
    int32_t length = -1;
    unsigned char *value = ConvertStringToColumnValue(text, &length, type);
    EXPECT_NE(nullptr, value) << text;
    Cell cell = CellOfValue(value, length, type);
    // The value is freed with its own type right after the cell is made, so the checks read the
    // cell after the free.
    FreeColumnValue(value, type);
    return cell;
}

// Each case goes from text to a column value to a cell, and checks the cell's kind and shown text.
// A float shows the fewest digits that read back, so it is 0.35 and not 0.3499999940395355. NaN
// and the infinities become text because JSON has no number for them. Booleans are read in either
// case, and a blob shows its bytes as lowercase hex, so bytes 01 and ff give "01ff".
TEST(CellValue, EveryKindOfColumnType) {
    struct Case {
        const char *text;
        uint8_t type;
        fw::quillon::CellKind kind;
        const char *shown;
    };
    using fw::quillon::CellKind;
    const Case cases[] = {
        {"-128", KEL_SQL_TINYINT, CellKind::kNumber, "-128"},
        {"255", KEL_SQL_UNSIGNED_TINYINT, CellKind::kNumber, "255"},
        {"-32768", KEL_SQL_SMALLINT, CellKind::kNumber, "-32768"},
        {"-5", KEL_SQL_INT, CellKind::kNumber, "-5"},
        {"4294967295", KEL_SQL_UNSIGNED_INT, CellKind::kNumber, "4294967295"},
        {"-9223372036854775807", KEL_SQL_LONG_INT, CellKind::kNumber, "-9223372036854775807"},
        {"18446744073709551615", KEL_SQL_UNSIGNED_LONG_INT, CellKind::kNumber,
         "18446744073709551615"},
        // The fewest digits that read back to the same value, in each width.
        {"0.35", KEL_SQL_FLOAT, CellKind::kNumber, "0.35"},
        {"0.1", KEL_SQL_DOUBLE, CellKind::kNumber, "0.1"},
        {"1e300", KEL_SQL_DOUBLE, CellKind::kNumber, "1e+300"},
        {"nan", KEL_SQL_DOUBLE, CellKind::kText, "NaN"},
        {"-inf", KEL_SQL_REAL, CellKind::kText, "-Infinity"},
        {"12.50", KEL_SQL_DECIMAL, CellKind::kNumber, "12.50"},
        {"O'Brien, \"Jr\"", KEL_SQL_VARCHAR, CellKind::kText, "O'Brien, \"Jr\""},
        {"2024-03-01", KEL_SQL_DATE, CellKind::kText, "2024-03-01"},
        {"09:05:00", KEL_SQL_TIME, CellKind::kText, "09:05:00"},
        {"2024-01-15 09:30:00", KEL_SQL_DATETIME, CellKind::kText, "2024-01-15 09:30:00"},
        {"TRUE", KEL_SQL_BOOLEAN, CellKind::kBoolean, "true"},
        {"false", KEL_SQL_BOOLEAN, CellKind::kBoolean, "false"},
        {"\x01\xff", KEL_SQL_BLOB, CellKind::kText, "01ff"},
        {"long text", KEL_SQL_TEXT, CellKind::kText, "long text"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Cell cell = CellOfText(c.text, c.type);
        EXPECT_FALSE(cell.isNull);
        EXPECT_EQ(c.kind, cell.kind);
        EXPECT_EQ(c.shown, cell.text);
    }
    // A null value pointer gives a null cell, whatever the type.
    EXPECT_TRUE(CellOfValue(nullptr, 0, KEL_SQL_INT).isNull);
}

}  // namespace
