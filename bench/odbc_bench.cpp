// ExecuteQuery of "select *" over 200 000 rows (an INT, a VARCHAR(40), an
// INT) in an SQLite file, through the SQLite ODBC driver and through the
// native SQLITE provider, against
//  - a plain ODBC loop over the same rows: SQLFetch with the three columns
//    bound as characters, nothing kept;
//  - the sqlite3 C API reading the same rows as text, and reading each value
//    in its own form (the integers as integers);
// and the ODBC provider against the native one. ExecuteQuery also converts
// every value into its column encoding and keeps the rows in a ResultSet
// (freed outside the timing).
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/plain_odbc.hpp"
#include "bench/ratio_main.hpp"
#include "bench/sqlite_rows.hpp"
#include "datalayer/db/conn_params.h"
#include "datalayer/db/connection_pool.h"
#include "datalayer/db/db_statements.h"

namespace {

constexpr int kRows = 200000;
const char *const kSelect = "select * from big";

// The database file, made once per run with the sqlite3 API. The native
// provider keeps its files in write-ahead logging: every reader here reads
// the file in that mode.
const std::string &Database() {
    static const std::string path = [] {
        std::string p = "/tmp/fw-odbc-bench-" + std::to_string(getpid()) + ".db";
        fw::bench::MakeSqliteRows(
            p, "pragma journal_mode = wal; create table big (a int, b varchar(40), c int)", "big",
            kRows);
        atexit([] { remove(("/tmp/fw-odbc-bench-" + std::to_string(getpid()) + ".db").c_str()); });
        return p;
    }();
    return path;
}

std::string ConnectionText() {
    return std::string("Driver=") + FW_SQLITE_ODBC_DRIVER + ";Database=" + Database() +
           ";StepAPI=1";
}

// ExecuteQuery through the provider named, connected with text.
void RunExecuteQuery(benchmark::State &state, const char *provider, const std::string &text) {
    InitDBProvider();
    ConnParamsEntry *entry = CreateConnParamsEntry("localhost", 0, "bench", nullptr, nullptr, 0,
                                                   "bench", 1, text.c_str(), provider, "SQLITE");
    ConnectionHandle *handle = OpenDBConnection(entry);
    if (handle == nullptr) {
        state.SkipWithError("cannot connect");
        return;
    }
    for (auto _ : state) {
        ResultSet *set = ExecuteQuery(handle, kSelect);
        state.PauseTiming();
        if (set == nullptr || set->rowCount != kRows) {
            state.SkipWithError("wrong result");
        }
        FreeResultSet(set);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    CloseDBConnection(handle);
    FreeConnParamsEntry(entry);
    DeInitDBProvider();
}

void BM_ExecuteQuery(benchmark::State &state) {
    RunExecuteQuery(state, "ODBC", ConnectionText());
}
BENCHMARK(BM_ExecuteQuery)->Unit(benchmark::kMillisecond);

void BM_ExecuteQueryNative(benchmark::State &state) {
    RunExecuteQuery(state, "SQLITE", Database());
}
BENCHMARK(BM_ExecuteQueryNative)->Unit(benchmark::kMillisecond);

void BM_PlainOdbcFetch(benchmark::State &state) {
    fw::bench::PlainConnection plain(ConnectionText());
    if (!plain.connected()) {
        state.SkipWithError("cannot connect");
        return;
    }
    for (auto _ : state) {
        if (plain.FetchAll(kSelect) != kRows) {
            state.SkipWithError("wrong row count");
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PlainOdbcFetch)->Unit(benchmark::kMillisecond);

void BM_Sqlite3Text(benchmark::State &state) {
    fw::bench::RunSqlite3Loop(state, Database(), kSelect, kRows, [](sqlite3_stmt *stmt) {
        for (int i = 0; i < 3; ++i) {
            benchmark::DoNotOptimize(sqlite3_column_text(stmt, i));
        }
    });
}
BENCHMARK(BM_Sqlite3Text)->Unit(benchmark::kMillisecond);

void BM_Sqlite3Typed(benchmark::State &state) {
    fw::bench::RunSqlite3Loop(state, Database(), kSelect, kRows, fw::bench::ReadTypedRow);
}
BENCHMARK(BM_Sqlite3Typed)->Unit(benchmark::kMillisecond);

FW_BENCH_RATIO("BM_ExecuteQuery", "BM_PlainOdbcFetch");
FW_BENCH_RATIO("BM_ExecuteQuery", "BM_Sqlite3Text");
FW_BENCH_RATIO("BM_ExecuteQueryNative", "BM_Sqlite3Text");
FW_BENCH_RATIO("BM_ExecuteQueryNative", "BM_Sqlite3Typed");
// How many times the native provider's time the ODBC provider takes.
FW_BENCH_RATIO("BM_ExecuteQuery", "BM_ExecuteQueryNative");

}  // namespace

FW_BENCH_MAIN()
