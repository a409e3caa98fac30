// The insert and update statements of a ten-column row (INT, BIGINT,
// VARCHAR, DOUBLE, DATE, BOOLEAN, SMALLINT, VARCHAR, DATETIME, VARCHAR),
// against snprintf writing the same text into a buffer on the stack: the
// generator also looks the table up, escapes the texts, formats every value
// by its column's type and hands out heap memory (freed in the loop).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/ratio_main.hpp"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/row_object.h"
#include "datalayer/sql/sql_generators.h"

namespace {

// One column of the benchmark table: its name, type code, the size limit given to CreateColumnDefn
// (0 for the non-VARCHAR columns) and the text that ConvertStringToColumnValue turns into the
// row's value.
struct Column {
    const char *name;
    uint8_t type;
    int32_t maxSize;
    const char *value;
};

// The order here is both the order of the column definitions and the order of the row's values,
// and kInsert and kUpdate list the values in that order, so reordering columns means rewriting
// both expected texts.
constexpr Column kColumns[] = {
    {"ID", KEL_SQL_INT, 0, "42"},
    {"CUSTOMER", KEL_SQL_LONG_INT, 0, "5000000000"},
    {"NAME", KEL_SQL_VARCHAR, 40, "Pat O'Brien"},
    {"PRICE", KEL_SQL_DOUBLE, 0, "2.5"},
    {"DAY", KEL_SQL_DATE, 0, "2024-03-15"},
    {"PAID", KEL_SQL_BOOLEAN, 0, "TRUE"},
    {"QTY", KEL_SQL_SMALLINT, 0, "3"},
    {"NOTE", KEL_SQL_VARCHAR, 100, "delivered to the back door"},
    {"STAMP", KEL_SQL_DATETIME, 0, "2024-03-15 10:20:30"},
    {"CODE", KEL_SQL_VARCHAR, 10, "AB-1"},
};
constexpr int32_t kColumnCount = sizeof kColumns / sizeof kColumns[0];

// The table (key ID) and a row of it.
RowObject *DefineTableAndRow() {
    InitTableDefnList();
    Vector *columns = CreateVector();
    // These arrays are handed to CreateNewRowObject at the end; each length starts as the text's
    // strlen and is passed by address, so the converter can set it.
    auto **values = static_cast<unsigned char **>(calloc(kColumnCount, sizeof(unsigned char *)));
    auto *lengths = static_cast<int32_t *>(calloc(kColumnCount, sizeof(int32_t)));
    for (int32_t i = 0; i < kColumnCount; ++i) {
        const Column &c = kColumns[i];
        AddElementValue(columns, CreateColumnDefn(c.name, c.type, nullptr, 0, 0, nullptr, nullptr,
                                                  c.maxSize, 1, nullptr));
        lengths[i] = static_cast<int32_t>(strlen(c.value));
        values[i] = ConvertStringToColumnValue(c.value, &lengths[i], c.type);
    }
    ConstraintDefn *constraints = CreateConstraintDefn();
    constraints->pkColumnCount = 1;
    constraints->pkColumns = static_cast<char **>(calloc(2, sizeof(char *)));
    constraints->pkColumns[0] = strdup("ID");
    AddTableDefn(CreateTableDefn("ORDERS_BENCH", nullptr, columns, constraints));
    return CreateNewRowObject(values, lengths);
}

// The statement is taken and checked once, outside the measured loop.
void Check(char *text, const char *expected, benchmark::State &state) {
    if (text == nullptr || strcmp(text, expected) != 0) {
        state.SkipWithError("the generator wrote another text");
    }
    free(text);
}

// The generator's expected insert: the two spaces after "into" are part of its output, the quote
// in NAME is doubled, and TRUE becomes 't'.
constexpr char kInsert[] =
    "insert into  ORDERS_BENCH values(42,5000000000,'Pat O''Brien',2.5,'2024-03-15','t',3,"
    "'delivered to the back door','2024-03-15 10:20:30','AB-1');";
// The key column ID is left out of the set list and appears only in the where clause.
constexpr char kUpdate[] =
    "update ORDERS_BENCH set CUSTOMER=5000000000,NAME='Pat O''Brien',PRICE=2.5,DAY='2024-03-15',"
    "PAID='t',QTY=3,NOTE='delivered to the back door',STAMP='2024-03-15 10:20:30',CODE='AB-1' "
    "where ID=42";

// Makes the statement of the row with generate, again and again.
void MeasureStatement(benchmark::State &state, char *(*generate)(const char *, RowObject *),
                      const char *expected) {
    RowObject *row = DefineTableAndRow();
    // The first statement is made and compared before the timed loop, so a wrong generator is
    // reported without that call being measured.
    Check(generate("ORDERS_BENCH", row), expected, state);
    for (auto _ : state) {
        char *text = generate("ORDERS_BENCH", row);
        benchmark::DoNotOptimize(text);
        // Freeing stays inside the loop, so each timed iteration includes releasing the heap text
        // the generator returned.
        free(text);
    }
    state.SetItemsProcessed(state.iterations());
    // The column count tells FreeRowObject how many values the row holds.
    FreeRowObject(row, kColumnCount);
    FreeTableDefnList();
}

void BM_GenInsertQuery(benchmark::State &state) {
    MeasureStatement(state, PgsqlGenInsertQuery, kInsert);
}
BENCHMARK(BM_GenInsertQuery);

void BM_GenUpdateQuery(benchmark::State &state) {
    MeasureStatement(state, PgsqlGenUpdateQuery, kUpdate);
}
BENCHMARK(BM_GenUpdateQuery);

// The values as a caller holding them in C variables would have them.
struct Values {
    int id = 42;
    long long customer = 5000000000LL;
    const char *name = "Pat O''Brien";
    double price = 2.5;
    int year = 2024, month = 3, day = 15;
    const char *paid = "'t'";
    int quantity = 3;
    const char *note = "delivered to the back door";
    int hour = 10, minute = 20, second = 30;
    const char *code = "AB-1";
};

void BM_SnprintfInsert(benchmark::State &state) {
    Values v;
    char text[1024];
    for (auto _ : state) {
        // Marking v as possibly changed keeps the compiler from folding the constant values into a
        // precomputed text.
        benchmark::DoNotOptimize(&v);
        snprintf(text, sizeof text,
                 "insert into  %s values(%d,%lld,'%s',%g,'%04d-%02d-%02d',%s,%d,'%s',"
                 "'%04d-%02d-%02d %02d:%02d:%02d','%s');",
                 "ORDERS_BENCH", v.id, v.customer, v.name, v.price, v.year, v.month, v.day, v.paid,
                 v.quantity, v.note, v.year, v.month, v.day, v.hour, v.minute, v.second, v.code);
        benchmark::DoNotOptimize(text);
    }
    // Only the last text is compared, after the loop, so the comparison stays out of the timing.
    if (strcmp(text, kInsert) != 0) {
        state.SkipWithError("the reference wrote another text");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SnprintfInsert);

void BM_SnprintfUpdate(benchmark::State &state) {
    Values v;
    char text[1024];
    for (auto _ : state) {
        benchmark::DoNotOptimize(&v);
        snprintf(text, sizeof text,
                 "update %s set CUSTOMER=%lld,NAME='%s',PRICE=%g,DAY='%04d-%02d-%02d',PAID=%s,"
                 "QTY=%d,NOTE='%s',STAMP='%04d-%02d-%02d %02d:%02d:%02d',CODE='%s' where ID=%d",
                 "ORDERS_BENCH", v.customer, v.name, v.price, v.year, v.month, v.day, v.paid,
                 v.quantity, v.note, v.year, v.month, v.day, v.hour, v.minute, v.second, v.code,
                 v.id);
        benchmark::DoNotOptimize(text);
    }
    if (strcmp(text, kUpdate) != 0) {
        state.SkipWithError("the reference wrote another text");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SnprintfUpdate);

// Each ratio reports how many times the snprintf reference's time the generator takes for the same
// statement.
FW_BENCH_RATIO("BM_GenInsertQuery", "BM_SnprintfInsert");
FW_BENCH_RATIO("BM_GenUpdateQuery", "BM_SnprintfUpdate");

}  // namespace

FW_BENCH_MAIN()
