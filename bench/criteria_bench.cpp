// Selecting by criteria and sorting result data, beside their references:
// - SelectRows over 1 000 000 rows (an INT, a VARCHAR(40), a DOUBLE) with a
//   criteria of three comparisons that selects about 10 %, against SQLite's
//   in-memory database stepping a prepared SELECT rowid ... WHERE to the end
//   over the same rows;
// - SortResultSet of the 1 000 000 rows by the INT column, against
//   std::stable_sort of the same row pointers by the same values.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio_main.hpp"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/notification.h"
#include "datalayer/memstore/result_data.h"
#include "datalayer/memstore/table_data.h"

namespace {

constexpr int32_t kRows = 1000000;
// Every generated name has 8 to 20 letters, so 'nobody' never matches and either grouping selects
// QTY < 2000 together with PRICE < 500.5. That is 2000 of 10000 quantities times about half of the
// prices, roughly 10 % of the rows.
constexpr const char *kCriteria = "QTY < 2000 and PRICE < 500.5 or NAME = 'nobody'";
constexpr const char *kSql =
    "SELECT rowid FROM bench WHERE qty < 2000 AND (price < 500.5 OR name = 'nobody')";

unsigned char *Value(const void *bytes, size_t length) {
    // One byte more than length, so text values end with a zero; the length stored beside the
    // value leaves that zero out.
    auto *value = static_cast<unsigned char *>(malloc(length + 1));
    memcpy(value, bytes, length);
    value[length] = 0;
    return value;
}

// The same rows in an in-memory table and in SQLite, made once.
struct Tables {
    sqlite3 *db = nullptr;

    Tables() {
        InitTableDefnList();
        InitNotification();
        Vector *columns = CreateVector();
        AddElementValue(columns, CreateColumnDefn("QTY", KEL_SQL_INT, nullptr, 0, 0, nullptr,
                                                  nullptr, 0, 1, nullptr));
        AddElementValue(columns, CreateColumnDefn("NAME", KEL_SQL_VARCHAR, nullptr, 0, 0, nullptr,
                                                  nullptr, 40, 1, nullptr));
        AddElementValue(columns, CreateColumnDefn("PRICE", KEL_SQL_DOUBLE, nullptr, 0, 0, nullptr,
                                                  nullptr, 0, 1, nullptr));
        AddTableDefn(CreateTableDefn("BENCH", nullptr, columns, CreateConstraintDefn()));
        CreateTable("BENCH");

        // The fixed seed gives every run the same rows, so timings and the selected counts stay
        // comparable.
        std::mt19937 random(7);
        std::uniform_int_distribution<int32_t> qty(0, 9999);
        std::uniform_int_distribution<int> letter('a', 'z');
        std::uniform_int_distribution<int> nameLength(8, 20);
        std::uniform_real_distribution<double> price(0, 1000);
        for (int32_t i = 0; i < kRows; ++i) {
            int32_t q = qty(random);
            std::string name(static_cast<size_t>(nameLength(random)), ' ');
            for (char &c : name) {
                c = static_cast<char>(letter(random));
            }
            double p = price(random);
            // The values and lengths are parallel, one slot per column, in the order QTY, NAME,
            // PRICE in which the columns were defined.
            auto **values = static_cast<unsigned char **>(calloc(3, sizeof(unsigned char *)));
            auto *lengths = static_cast<int32_t *>(calloc(3, sizeof(int32_t)));
            values[0] = Value(&q, sizeof q);
            lengths[0] = sizeof q;
            values[1] = Value(name.data(), name.size());
            lengths[1] = static_cast<int32_t>(name.size());
            values[2] = Value(&p, sizeof p);
            lengths[2] = sizeof p;
            AddNewRow("BENCH", CreateNewRowObject(values, lengths));
        }
        // Copying after every row is added lets SQLite read back exactly the bytes the table
        // stores, in table order.
        CopyToSqlite();
    }

    // SQLite gets the very values of the rows, in table order.
    void CopyToSqlite() {
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db, "CREATE TABLE bench (qty INTEGER, name TEXT, price REAL)", nullptr,
                     nullptr, nullptr);
        // Wrapping the million inserts in one transaction keeps SQLite from committing each insert
        // on its own.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO bench VALUES (?, ?, ?)", -1, &insert, nullptr);
        for (const RowObject *row = GetTableDataByName("BENCH")->firstRow; row != nullptr;
             row = row->next) {
            int32_t q;
            double p;
            memcpy(&q, row->values[0], sizeof q);
            memcpy(&p, row->values[2], sizeof p);
            sqlite3_bind_int(insert, 1, q);
            // SQLITE_STATIC is enough because the row's bytes outlive the step. The length comes
            // from lengths, so the trailing zero is not bound.
            sqlite3_bind_text(insert, 2, reinterpret_cast<const char *>(row->values[1]),
                              row->lengths[1], SQLITE_STATIC);
            sqlite3_bind_double(insert, 3, p);
            sqlite3_step(insert);
            // Resetting lets the one prepared insert serve every row; the next iteration's binds
            // replace these values.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
};

Tables &TheTables() {
    // A function-local static is built on the first call only, and the object is never deleted, so
    // no destructor runs at exit.
    static Tables *tables = new Tables();  // kept for the whole run
    return *tables;
}

void BM_SelectRows(benchmark::State &state) {
    // Building the tables here keeps the one-time setup outside the timed loop.
    TheTables();
    int32_t selected = 0;
    for (auto _ : state) {
        ResultData *result = SelectRows("BENCH", kCriteria);
        // Only the last iteration's count is kept; it becomes the "selected" counter, so both
        // benchmarks can be checked for selecting the same rows.
        selected = result->rowCount;
        FreeResultData(result);
    }
    state.counters["selected"] = selected;
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SelectRows)->Unit(benchmark::kMillisecond);

void BM_SqliteSelect(benchmark::State &state) {
    sqlite3 *db = TheTables().db;
    sqlite3_stmt *select = nullptr;
    sqlite3_prepare_v2(db, kSql, -1, &select, nullptr);
    int64_t selected = 0;
    for (auto _ : state) {
        selected = 0;
        // The statement is stepped to its end and its rows are counted; the reset below rewinds it
        // for the next iteration.
        while (sqlite3_step(select) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int64(select, 0));
            ++selected;
        }
        sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    state.counters["selected"] = static_cast<double>(selected);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SqliteSelect)->Unit(benchmark::kMillisecond);
FW_BENCH_RATIO("BM_SelectRows", "BM_SqliteSelect");

void BM_SortResultSet(benchmark::State &state) {
    TheTables();
    for (auto _ : state) {
        state.PauseTiming();
        ResultData *result = SelectRows("BENCH", nullptr);  // in table order, unsorted
        state.ResumeTiming();
        SortResultSet(result, "QTY", 1);
        state.PauseTiming();
        // Both the select and the free run with the timer paused, so only SortResultSet is
        // measured.
        FreeResultData(result);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SortResultSet)->Unit(benchmark::kMillisecond);

// memcpy reads the four bytes whatever their alignment.
int32_t Qty(const RowObject *row) {
    int32_t q;
    memcpy(&q, row->values[0], sizeof q);
    return q;
}

void BM_StableSortRowPointers(benchmark::State &state) {
    // The comma operator makes sure the tables exist before the lookup.
    const TableData *table = (TheTables(), GetTableDataByName("BENCH"));
    std::vector<RowObject *> tableOrder;
    for (RowObject *row = table->firstRow; row != nullptr; row = row->next) {
        tableOrder.push_back(row);
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration sorts a fresh copy; sorting in place would hand the next iteration rows
        // that are already sorted.
        std::vector<RowObject *> rows = tableOrder;
        state.ResumeTiming();
        std::stable_sort(rows.begin(), rows.end(),
                         [](const RowObject *a, const RowObject *b) { return Qty(a) < Qty(b); });
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_StableSortRowPointers)->Unit(benchmark::kMillisecond);
FW_BENCH_RATIO("BM_SortResultSet", "BM_StableSortRowPointers");

}  // namespace

FW_BENCH_MAIN()
