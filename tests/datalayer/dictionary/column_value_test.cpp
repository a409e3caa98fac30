/*
 * Tests the column value layer: text is turned into stored values with ConvertStringToColumnValue,
 * or ConvertStringToColumnValueIn for caller memory, and written back with
 * ConvertColumnValueToString or the pool variant. Heap values are released with FreeColumnValue,
 * which must be given the same type code, since date values are KelDateTime records owning
 * separate parts. Written-back strings are released with free, while pool strings live until their
 * pool is destroyed. Further tests check the strict decimal parsers, the type-word and ODBC lookup
 * tables, and the per-type facts table against what the value functions really do.
 */
#include "datalayer/dictionary/column_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "datalayer/dictionary/column_types.h"
#include "datalayer/memstore/mem_pool.h"

namespace {

// Text -> value -> text for every type code.
TEST(ColumnValue, RoundTripsThroughText) {
    struct Case {
        uint8_t type;
        const char *text;
        int32_t length;        // expected value length
        const char *backText;  // what ConvertColumnValueToString gives
    };
    // length is the byte count the conversion reports; backText shows how the value is written
    // back, which can differ from the input, as with the six-digit floats and date parts.
    const Case cases[] = {
        {KEL_SQL_TINYINT, "-5", 1, "-5"},
        {KEL_SQL_TINYINT, "300", 1, "44"},  // one byte kept
        {KEL_SQL_UNSIGNED_TINYINT, "250", 1, "250"},
        {KEL_SQL_SMALLINT, "-32768", 2, "-32768"},
        {KEL_SQL_UNSIGNED_SMALLINT, "65535", 2, "65535"},
        {KEL_SQL_INT, "-2147483648", 4, "-2147483648"},
        {KEL_SQL_UNSIGNED_INT, "4294967295", 4, "4294967295"},
        {KEL_SQL_LONG_INT, "9007199254740993", 8, "9007199254740993"},
        {KEL_SQL_LONG_INT, "-3000000000", 8, "-3000000000"},
        {KEL_SQL_UNSIGNED_LONG_INT, "18446744073709551615", 8, "18446744073709551615"},
        {KEL_SQL_FLOAT, "1.25", 4, "1.250000"},
        {KEL_SQL_REAL, "-0.5", 4, "-0.500000"},
        {KEL_SQL_DOUBLE, "+1.25", 8, "1.250000"},
        {KEL_SQL_DOUBLE, "1.2x", 8, "0.000000"},
        {KEL_SQL_INT, "12a", 4, "0"},
        {KEL_SQL_CHAR, "fixed", 5, "fixed"},
        {KEL_SQL_VARCHAR, "vary", 4, "vary"},
        {KEL_SQL_TEXT, "", 0, ""},
        {KEL_SQL_DATE, "2011-03-04", 11, "2011-03-04 00:00:00"},
        {KEL_SQL_TIME, "05:06:07", 11, "0000-00-00 05:06:07"},
        {KEL_SQL_DATETIME, "2024-02-29 13:05:09", 11, "2024-02-29 13:05:09"},
        {KEL_SQL_BOOLEAN, "true", 1, "'t'"},
        {KEL_SQL_BOOLEAN, "FALSE", 1, "'f'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.text);
        // -7 is a value no conversion reports, so the check below shows the length was really
        // written.
        int32_t length = -7;
        unsigned char *value = ConvertStringToColumnValue(c.text, &length, c.type);
        ASSERT_NE(nullptr, value);
        EXPECT_EQ(c.length, length);
        // Date values are KelDateTime records rather than byte strings, so they have no end byte
        // to check.
        if (!IsDateColumnType(c.type)) {
            EXPECT_EQ(0, value[length]) << "a value ends with a zero byte";
        }
        char *text = ConvertColumnValueToString(value, c.type);
        EXPECT_STREQ(c.backText, text);
        free(text);
        FreeColumnValue(value, c.type);
    }
}

// For these types the incoming length is a byte count that is kept as given. With a length of 4,
// "12.345" keeps "12.3", and a zero byte is appended after it.
TEST(ColumnValue, BytesAndDecimalsKeepTheGivenLength) {
    const uint8_t types[] = {KEL_SQL_NOT_SUPPORTED_TYPE, KEL_SQL_DECIMAL, KEL_SQL_NUMERIC,
                             KEL_SQL_BLOB, KEL_SQL_CLOB};
    for (uint8_t type : types) {
        SCOPED_TRACE(static_cast<int>(type));
        int32_t length = 4;
        unsigned char *value = ConvertStringToColumnValue("12.345", &length, type);
        ASSERT_NE(nullptr, value);
        EXPECT_EQ(4, length);
        EXPECT_EQ(0, memcmp(value, "12.3\0", 5));
        FreeColumnValue(value, type);
    }
    int32_t length = 3;
    // The literal holds a zero byte in the middle. Since the length is 3, the bytes after it are
    // copied too.
    unsigned char *blob = ConvertStringToColumnValue("a\0b", &length, KEL_SQL_BLOB);
    EXPECT_EQ(0, memcmp(blob, "a\0b", 3)) << "bytes past a zero byte are kept";
    FreeColumnValue(blob, KEL_SQL_BLOB);
}

// Each refusal returns nullptr: a boolean word other than true or false, a null text, a type code
// with no conversion, and a date text that does not parse.
TEST(ColumnValue, RefusedTextsAndTypes) {
    int32_t length = 0;
    EXPECT_EQ(nullptr, ConvertStringToColumnValue("yes", &length, KEL_SQL_BOOLEAN));
    EXPECT_EQ(nullptr, ConvertStringToColumnValue(nullptr, &length, KEL_SQL_INT));
    EXPECT_EQ(nullptr, ConvertStringToColumnValue("1", &length, 23));
    EXPECT_EQ(nullptr, ConvertStringToColumnValue("not a date", &length, KEL_SQL_DATE));

    // A null value is written as the allocated string "NULL", which the caller still frees; the
    // not-supported type stores bytes but cannot be written back at all.
    char *text = ConvertColumnValueToString(nullptr, KEL_SQL_INT);
    EXPECT_STREQ("NULL", text);
    free(text);
    unsigned char zero[8] = {};
    EXPECT_EQ(nullptr, ConvertColumnValueToString(zero, KEL_SQL_NOT_SUPPORTED_TYPE));
    EXPECT_EQ(nullptr, ConvertColumnValueToString(zero, 23));
}

// The parsers accept only an optional sign followed by digits, with no spaces and no partial
// numbers. Every refusal gives 0, which cannot be told apart from the text "0".
TEST(ColumnValue, StrictDecimalParsers) {
    struct IntCase {
        const char *text;
        int32_t expected;
    };
    const IntCase ints[] = {{"-12", -12}, {"+7", 7},        {"0", 0}, {"12a", 0},
                            {" 1", 0},    {"", 0},          {"-", 0}, {"+-1", 0},
                            {"1.0", 0},   {"4294967297", 1}};  // wraps in 32 bits
    for (const IntCase &c : ints) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.expected, ParseDecimalInt(c.text));
    }
    EXPECT_EQ(INT64_C(-9000000000), ParseDecimalInt64("-9000000000"));
    // The 64-bit parser rejects an exponent just as the 32-bit one does.
    EXPECT_EQ(0, ParseDecimalInt64("9e9"));
    struct DoubleCase {
        const char *text;
        double expected;
    };
    // ParseDecimalDouble takes "3." and ".5" but no exponent. It is stricter than the DOUBLE
    // column conversion, which accepts "1e-5" in the next test.
    const DoubleCase doubles[] = {{"+1.25", 1.25}, {"-0.5", -0.5}, {"3.", 3.0}, {".5", 0.5},
                                  {"1.25x", 0.0},  {"1e3", 0.0},   {"", 0.0},   {"1.2.3", 0.0}};
    for (const DoubleCase &c : doubles) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(c.expected, ParseDecimalDouble(c.text));
    }
}

// Floating cells take every form the engines send: SQLite writes exponents
// ("1.0e-07"), PostgreSQL "Infinity" and "NaN". A stray character still
// gives 0, as for the other numbers.
TEST(ColumnValue, FloatingTextsInEveryFormTheEnginesSend) {
    struct Case {
        const char *text;
        double expected;
    };
    // The expected values are compared with EXPECT_EQ, so each one must be the exact double the
    // conversion yields.
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"1.0e-07", 1e-7},
        {"1e-5", 1e-5},
        {"-2.5E+3", -2500.0},
        {"+.5e1", 5.0},
        {"6.02214076e23", 6.02214076e23},
        {"1e400", inf},
        {"-1e400", -inf},
        {"1e-400", 0.0},
        {"Infinity", inf},
        {"-Infinity", -inf},
        {"inf", inf},
        {"-Inf", -inf},
        {"0.1", 0.1},
        {"123456789.12345679", 123456789.12345679},
        {"1e", 0.0},
        {"e5", 0.0},
        {"1e+", 0.0},
        {"1.5e3x", 0.0},
        {"0x1p3", 0.0},
        {" 1", 0.0},
        {"1 ", 0.0},
        {"", 0.0},
        {"-", 0.0},
        {"infinit", 0.0},
        {"nan(1)", 0.0},
        {"1,5", 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        int32_t length = 0;
        unsigned char *value = ConvertStringToColumnValue(c.text, &length, KEL_SQL_DOUBLE);
        ASSERT_NE(nullptr, value);
        ASSERT_EQ(8, length);
        double number = 0;
        memcpy(&number, value, sizeof number);
        EXPECT_EQ(c.expected, number);
        FreeColumnValue(value, KEL_SQL_DOUBLE);
        // Both single-precision types must store the double result narrowed to float, so e.g.
        // 1e400 becomes a float infinity and 0.1 the nearest float.
        for (uint8_t single : {KEL_SQL_FLOAT, KEL_SQL_REAL}) {
            value = ConvertStringToColumnValue(c.text, &length, single);
            ASSERT_NE(nullptr, value);
            ASSERT_EQ(4, length);
            float narrow = 0;
            memcpy(&narrow, value, sizeof narrow);
            EXPECT_EQ(static_cast<float>(c.expected), narrow);
            FreeColumnValue(value, single);
        }
    }
    // NaN never compares equal to itself, so these texts are checked with isnan instead of the
    // table above.
    for (const char *text : {"NaN", "nan", "-nan"}) {
        SCOPED_TRACE(text);
        int32_t length = 0;
        unsigned char *value = ConvertStringToColumnValue(text, &length, KEL_SQL_DOUBLE);
        double number = 0;
        memcpy(&number, value, sizeof number);
        EXPECT_TRUE(std::isnan(number));
        FreeColumnValue(value, KEL_SQL_DOUBLE);
    }
}

TEST(ColumnValue, PoolStrings) {
    // The global pool set-up must come before CreateMemPool; strings from
    // ConvertColumnValueToPoolString belong to the pool and are released by DestroyMemPool, not
    // free.
    ASSERT_EQ(1, InitializeMemPool());
    MemPool *pool = nullptr;
    ASSERT_EQ(1, CreateMemPool(&pool, nullptr, nullptr));
    int32_t length = 0;
    unsigned char *big = ConvertStringToColumnValue("3000000000", &length, KEL_SQL_LONG_INT);
    EXPECT_STREQ("3000000000", ConvertColumnValueToPoolString(big, KEL_SQL_LONG_INT, pool));
    unsigned char *flag = ConvertStringToColumnValue("TRUE", &length, KEL_SQL_BOOLEAN);
    EXPECT_STREQ("'t'", ConvertColumnValueToPoolString(flag, KEL_SQL_BOOLEAN, pool));
    unsigned char *date = ConvertStringToColumnValue("2011-03-04", &length, KEL_SQL_DATE);
    // Unlike the heap variant, the pool variant writes no date value and gives nullptr for a null
    // value rather than "NULL".
    EXPECT_EQ(nullptr, ConvertColumnValueToPoolString(date, KEL_SQL_DATE, pool));
    EXPECT_EQ(nullptr, ConvertColumnValueToPoolString(nullptr, KEL_SQL_INT, pool));
    unsigned char *text = ConvertStringToColumnValue("abc", &length, KEL_SQL_CHAR);
    EXPECT_STREQ("abc", ConvertColumnValueToPoolString(text, KEL_SQL_CHAR, pool));
    // The same bytes read as TEXT give nullptr, so the pool variant depends on the type code
    // given, not on the stored bytes.
    EXPECT_EQ(nullptr, ConvertColumnValueToPoolString(text, KEL_SQL_TEXT, pool));
    FreeColumnValue(big, KEL_SQL_LONG_INT);
    FreeColumnValue(flag, KEL_SQL_BOOLEAN);
    FreeColumnValue(date, KEL_SQL_DATE);
    FreeColumnValue(text, KEL_SQL_CHAR);
    DestroyMemPool(pool);
    TerminateMemPool();
}

TEST(ColumnValue, DateValuesCopyDeepAndFreeWhole) {
    // Freeing the time part and clearing its pointer leaves a record with only a date, which shows
    // how copy and free treat a missing part.
    KelDateTime *onlyDate = CreateKelDateTime(2011, 3, 4, 0, 0, 0);
    free(onlyDate->time);
    onlyDate->time = nullptr;
    unsigned char *value = ColumnValueFromKelDateTime(onlyDate);
    ASSERT_NE(nullptr, value);
    // CopyColumnValue copies each part into new memory, so the copy stays readable after the
    // original is freed, and a null time stays null.
    unsigned char *copy = CopyColumnValue(value, 11, KEL_SQL_DATE);
    ASSERT_NE(nullptr, copy);
    auto *original = reinterpret_cast<KelDateTime *>(value);
    auto *copied = reinterpret_cast<KelDateTime *>(copy);
    EXPECT_NE(original->date, copied->date) << "the parts are copied, not shared";
    EXPECT_EQ(nullptr, copied->time);
    FreeColumnValue(value, KEL_SQL_DATE);
    char *text = ConvertColumnValueToString(copy, KEL_SQL_DATE);
    // A record without a time part is written as the date alone. A date made from text, as in the
    // round-trip test, always has both parts.
    EXPECT_STREQ("2011-03-04", text);
    free(text);
    FreeColumnValue(copy, KEL_SQL_DATE);  // AddressSanitizer: no leak, no double free
}

TEST(ColumnTypes, WordsAndOdbcTypes) {
    struct WordCase {
        const char *word;
        uint8_t code;
    };
    const WordCase words[] = {
        {"VARCHAR", 0},
        {"char", 15},
        {"NCHAR", 15},
        {"KEL_SQL_CHAR", 14},
        {"bigint", 7},
        {"BOOLEAN", 19},
        {"Integer", 5},
        {"long", 5},
        {"float", 9},
        {"timestamp", 18},
        {"kel_sql_text", 22},
        {"TEXT", 22},
        {"CLOB", 21},
        {"BLOB", 20},
        {"KEL_SQL_UNSIGNED_LONG_INT", 8},
        {"", 0},
    };
    for (const WordCase &c : words) {
        SCOPED_TRACE(c.word);
        // GetColumnTypeCode ignores case and accepts both the plain words and the KEL_SQL_ names.
        // "VARCHAR", an empty word and a null pointer all give 0, the same code as a real match on
        // code 0.
        EXPECT_EQ(c.code, GetColumnTypeCode(c.word));
    }
    EXPECT_EQ(0, GetColumnTypeCode(nullptr));

    struct TypeCase {
        int32_t sqlType;
        uint8_t code;
    };
    // SQL_FLOAT (6) is double precision in ODBC, as SQL_DOUBLE (8) is.
    const TypeCase types[] = {{-9, 0}, {-6, 19}, {-1, 20}, {91, 0}, {92, 0}, {93, 0},
                              {9, 16}, {10, 17}, {11, 18}, {-5, 7}, {4, 5},  {12, 15},
                              {2, 13}, {999, 0}, {6, 10},  {8, 10}, {7, 0}};
    for (const TypeCase &c : types) {
        SCOPED_TRACE(c.sqlType);
        // GetCodeForType gives 0 for an ODBC type with no row, so a 0 result does not show whether
        // a row was found.
        EXPECT_EQ(c.code, GetCodeForType(gv_odbcTypeTable, ODBC_TYPE_TABLE_ROWS, c.sqlType));
    }
    EXPECT_EQ(-5, GetTypeForCode(gv_odbcTypeTable, ODBC_TYPE_TABLE_ROWS, KEL_SQL_LONG_INT));
    // The reverse lookup returns the ODBC type of the first row carrying the code, so 0 maps to 7
    // although 7 maps to 0; a code with no row, like KEL_SQL_TEXT, gives 0.
    EXPECT_EQ(7, GetTypeForCode(gv_odbcTypeTable, ODBC_TYPE_TABLE_ROWS, 0)) << "the first row";
    EXPECT_EQ(0, GetTypeForCode(gv_odbcTypeTable, ODBC_TYPE_TABLE_ROWS, KEL_SQL_TEXT));
}

}  // namespace

namespace {

TEST(ColumnValue, ConvertingIntoTheCallersMemory) {
    unsigned char out[32];
    memset(out, 0xAA, sizeof out);
    int32_t length = -1;
    // The return value is the storage the value needs: 4 bytes of int plus the end zero byte makes
    // 5. It is returned even when the buffer is null or too small, and nothing is then written.
    EXPECT_EQ(5u, ConvertStringToColumnValueIn("-7", &length, KEL_SQL_INT, nullptr, 0));
    EXPECT_EQ(5u, ConvertStringToColumnValueIn("-7", &length, KEL_SQL_INT, out, 4));
    EXPECT_EQ(0xAA, out[0]) << "too small: nothing written";
    EXPECT_EQ(5u, ConvertStringToColumnValueIn("-7", &length, KEL_SQL_INT, out, sizeof out));
    int32_t number;
    memcpy(&number, out, 4);
    EXPECT_EQ(-7, number);
    EXPECT_EQ(4, length);
    // A refused text gives 0, which is how callers tell failure from a size.
    EXPECT_EQ(0u, ConvertStringToColumnValueIn("maybe", &length, KEL_SQL_BOOLEAN, out, sizeof out));

    // A date value made in place points into itself, and copies re-aim.
    alignas(8) unsigned char date[64];
    size_t size =
        ConvertStringToColumnValueIn("2011-03-04", &length, KEL_SQL_DATE, date, sizeof date);
    // The size comes from GetColumnValueStorageSize for length 11, so a caller can size the buffer
    // before converting; the record's date pointer lies inside that size.
    ASSERT_EQ(GetColumnValueStorageSize(11, KEL_SQL_DATE), size);
    auto *record = reinterpret_cast<KelDateTime *>(date);
    EXPECT_GE(reinterpret_cast<unsigned char *>(record->date), date);
    EXPECT_LT(reinterpret_cast<unsigned char *>(record->date), date + size);
    alignas(8) unsigned char copy[64];
    // CopyColumnValueTo aims the copied record's pointers into the destination, so the copy does
    // not depend on the source buffer and needs the same storage size.
    CopyColumnValueTo(date, 11, KEL_SQL_DATE, copy);
    auto *copied = reinterpret_cast<KelDateTime *>(copy);
    EXPECT_GE(reinterpret_cast<unsigned char *>(copied->date), copy);
    EXPECT_LT(reinterpret_cast<unsigned char *>(copied->date), copy + size);
    char *text = ConvertColumnValueToString(copy, KEL_SQL_DATE);
    EXPECT_STREQ("2011-03-04 00:00:00", text);
    free(text);
}

}  // namespace

namespace {

// The facts table is what other modules decide by, so each fact is checked
// against what the value functions really do with the type.
TEST(ColumnTypeFacts, AgreeWithHowValuesAreStoredAndWritten) {
    // Codes from COLUMN_TYPE_COUNT up have no facts, and GetFixedValueLength gives -1 for them.
    EXPECT_EQ(nullptr, GetColumnTypeFacts(COLUMN_TYPE_COUNT));
    EXPECT_EQ(nullptr, GetColumnTypeFacts(255));
    EXPECT_EQ(-1, GetFixedValueLength(COLUMN_TYPE_COUNT));
    for (int code = 0; code < COLUMN_TYPE_COUNT; ++code) {
        SCOPED_TRACE(code);
        const ColumnTypeFacts *facts = GetColumnTypeFacts(static_cast<uint8_t>(code));
        ASSERT_NE(nullptr, facts);
        EXPECT_EQ(code, facts->code);
        EXPECT_EQ(GetFixedValueLength(static_cast<uint8_t>(code)), facts->width);
        EXPECT_EQ(IsDateColumnType(static_cast<uint8_t>(code)), facts->isDateTime);

        // A numeric text as the type stores it: a fixed-width type gives width
        // bytes; a text type keeps the text and writes it back unchanged.
        const char *text = facts->isDateTime  ? "2011-03-04 05:06:07"
                           : facts->isBoolean ? "TRUE"
                                              : "-1";
        int32_t length = -1;
        unsigned char *value = ConvertStringToColumnValue(text, &length, facts->code);
        ASSERT_NE(nullptr, value);
        if (facts->width > 0) {
            EXPECT_EQ(facts->width, length);
        } else {
            // A width of 0 marks a variable-length type, whose value length equals the text
            // length.
            EXPECT_EQ(static_cast<int32_t>(strlen(text)), length);
        }
        char *back = ConvertColumnValueToString(value, facts->code);
        if (facts->valueIsText) {
            EXPECT_STREQ(text, back);
        }
        if (facts->isInteger) {
            // -1 read back without sign is all ones.
            EXPECT_EQ(facts->isUnsigned, back != nullptr && back[0] != '-') << back;
            EXPECT_EQ(facts->width, length);
        }
        if (facts->isFloating) {
            EXPECT_STREQ("-1.000000", back);
        }
        free(back);
        FreeColumnValue(value, facts->code);

        // At most one kind flag may be set per type; DECIMAL and NUMERIC may have none and still
        // count as numeric.
        EXPECT_LE(facts->isInteger + facts->isFloating + facts->isCharacter + facts->isDateTime +
                      facts->isBoolean,
                  1)
            << "kinds of value exclude each other";
        EXPECT_EQ(facts->isInteger || facts->isFloating || code == KEL_SQL_DECIMAL ||
                      code == KEL_SQL_NUMERIC,
                  facts->isNumeric != 0);
    }
    // The quoted types of update SET items and insert values.
    std::string quoted;
    // The quoted codes are joined into one space-separated string, so adding or removing a quoted
    // type makes the single comparison fail.
    for (int code = 0; code < COLUMN_TYPE_COUNT; ++code) {
        if (GetColumnTypeFacts(static_cast<uint8_t>(code))->isQuotedInSql) {
            quoted += std::to_string(code) + " ";
        }
    }
    EXPECT_EQ("14 15 16 17 18 20 22 ", quoted);
}

}  // namespace
