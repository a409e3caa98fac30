// Table loading and saving on an SQLite file, through the SQLite ODBC
// driver beside plain ODBC loops doing the least the same work needs, and
// through the native SQLITE provider beside plain sqlite3 loops:
//  - LoadTable of 200 000 rows (an INT key, a VARCHAR(40), an INT) into a
//    new in-memory table, against fetching the same rows, nothing kept
//    (through ODBC the three columns bound as characters; through sqlite3
//    each value read in its own form);
//  - SaveTable of 100 000 new rows of that table, against one prepared
//    insert executed for each row with its three parameters bound, in one
//    transaction;
// and the ODBC provider against the native one.
// Making the rows in memory, and emptying the table and the database table
// afterwards, are outside the timing.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <unistd.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/plain_odbc.hpp"
#include "bench/ratio_main.hpp"
#include "bench/sqlite_data_layer.hpp"
#include "bench/sqlite_rows.hpp"
#include "datalayer/db/conn_params.h"
#include "datalayer/db/connection_pool.h"
#include "datalayer/db/data_source_map.h"
#include "datalayer/db/db_statements.h"
#include "datalayer/db/query_dispatch.h"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/dictionary/dictionary_loader.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/table_data.h"
#include "datalayer/persist/table_load.h"
#include "datalayer/persist/table_save.h"
#include "datalayer/sql/sql_generators.h"

namespace {

constexpr int kLoadRows = 200000;
constexpr int kSaveRows = 100000;

std::string Scratch(const char *suffix) {
    return "/tmp/fw-persist-bench-" + std::to_string(getpid()) + suffix;
}

// The database file with BIG full and FRESH empty, made once per run.
const std::string &Database() {
    static const std::string path = [] {
        std::string p = Scratch(".db");
        // The native provider keeps its files in write-ahead logging:
        // every connection here works on the file in that mode.
        fw::bench::MakeSqliteRows(p,
                                  "pragma journal_mode = wal;"
                                  "create table BIG (A int primary key, B varchar(40), C int);"
                                  "create table FRESH (A int primary key, B varchar(40), C int)",
                                  "BIG", kLoadRows);
        atexit([] {
            remove(Scratch(".db").c_str());
            remove(Scratch(".xml").c_str());
        });
        return p;
    }();
    return path;
}

std::string ConnectionText() {
    return fw::bench::SqliteConnectionText(Database());
}

const char kTables[] = R"(<data-dictionary>
  <table name="BIG"><columns>
    <column name="A"><data-type>INTEGER</data-type></column>
    <column name="B"><data-type>CHAR</data-type><max-size>40</max-size></column>
    <column name="C"><data-type>INTEGER</data-type></column>
  </columns><primary-key><primary-key-column>A</primary-key-column></primary-key></table>
  <table name="FRESH"><columns>
    <column name="A"><data-type>INTEGER</data-type></column>
    <column name="B"><data-type>CHAR</data-type><max-size>40</max-size></column>
    <column name="C"><data-type>INTEGER</data-type></column>
  </columns><primary-key><primary-key-column>A</primary-key-column></primary-key></table>
</data-dictionary>
)";

// LoadTable through the provider named.
void RunLoadTable(benchmark::State &state, const char *provider) {
    fw::bench::SqliteDataLayer layer(Database(), Scratch(".xml"), kTables, {"BIG", "FRESH"},
                                     provider);
    if (!layer.ok()) {
        state.SkipWithError("cannot connect");
        return;
    }
    for (auto _ : state) {
        int loaded = LoadTable("BIG");
        state.PauseTiming();
        TableData *table = GetTableDataByName("BIG");
        if (loaded != 1 || table == nullptr || table->rowCount != kLoadRows) {
            state.SkipWithError("wrong load");
        }
        UnLoadTable("BIG");
        // The allocator puts off merging the freed rows until a later
        // allocation asks for it; that cost is the unload's, not the next
        // load's. Any mallopt call merges them first (this one sets the
        // default); unlike malloc_trim it keeps the pages, so the next load
        // does not fault them in again either.
        mallopt(M_MXFAST, 64 * sizeof(size_t) / 4);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLoadRows);
}

void BM_LoadTable(benchmark::State &state) {
    RunLoadTable(state, "ODBC");
}
BENCHMARK(BM_LoadTable)->Unit(benchmark::kMillisecond);

void BM_LoadTableNative(benchmark::State &state) {
    RunLoadTable(state, "SQLITE");
}
BENCHMARK(BM_LoadTableNative)->Unit(benchmark::kMillisecond);

void BM_PlainOdbcFetch(benchmark::State &state) {
    fw::bench::PlainConnection plain(ConnectionText());
    if (!plain.connected()) {
        state.SkipWithError("cannot connect");
        return;
    }
    for (auto _ : state) {
        if (plain.FetchAll("select * from BIG") != kLoadRows) {
            state.SkipWithError("wrong row count");
        }
    }
    state.SetItemsProcessed(state.iterations() * kLoadRows);
}
BENCHMARK(BM_PlainOdbcFetch)->Unit(benchmark::kMillisecond);

void BM_Sqlite3Fetch(benchmark::State &state) {
    fw::bench::RunSqlite3Loop(state, Database(), "select * from BIG", kLoadRows,
                              fw::bench::ReadTypedRow);
}
BENCHMARK(BM_Sqlite3Fetch)->Unit(benchmark::kMillisecond);

unsigned char *Value(const std::string &text, uint8_t type, int32_t &length) {
    length = static_cast<int32_t>(text.size());
    return ConvertStringToColumnValue(text.c_str(), &length, type);
}

// kSaveRows new rows of FRESH in memory.
bool MakeFreshRows() {
    if (CreateTable("FRESH") != 1) {
        return false;
    }
    for (int i = 0; i < kSaveRows; ++i) {
        auto **values = static_cast<unsigned char **>(calloc(3, sizeof(unsigned char *)));
        auto *lengths = static_cast<int32_t *>(calloc(3, sizeof(int32_t)));
        values[0] = Value(std::to_string(i), KEL_SQL_INT, lengths[0]);
        values[1] = Value(fw::bench::RowName(i), KEL_SQL_VARCHAR, lengths[1]);
        values[2] = Value(std::to_string(i * 7), KEL_SQL_INT, lengths[2]);
        if (AddNewRow("FRESH", CreateNewRowObject(values, lengths)) != 1) {
            return false;
        }
    }
    return true;
}

void EmptyFresh() {
    UnLoadTable("FRESH");
    ConnectionHandle *handle = GetDBConnection("bench");
    ExecuteUpdate(handle, "delete from FRESH");
    ReleaseDBConnection("bench");
}

// SaveTable through the provider named.
void RunSaveTable(benchmark::State &state, const char *provider) {
    fw::bench::SqliteDataLayer layer(Database(), Scratch(".xml"), kTables, {"BIG", "FRESH"},
                                     provider);
    if (!layer.ok()) {
        state.SkipWithError("cannot connect");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (!MakeFreshRows()) {
            state.SkipWithError("cannot make the rows");
            break;
        }
        state.ResumeTiming();
        int saved = SaveTable("FRESH");
        state.PauseTiming();
        if (saved != 1) {
            state.SkipWithError("save failed");
        }
        EmptyFresh();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSaveRows);
}

void BM_SaveTable(benchmark::State &state) {
    RunSaveTable(state, "ODBC");
}
BENCHMARK(BM_SaveTable)->Unit(benchmark::kMillisecond);

void BM_SaveTableNative(benchmark::State &state) {
    RunSaveTable(state, "SQLITE");
}
BENCHMARK(BM_SaveTableNative)->Unit(benchmark::kMillisecond);

void BM_PlainOdbcPreparedInsert(benchmark::State &state) {
    fw::bench::PlainConnection plain(ConnectionText());
    if (!plain.connected()) {
        state.SkipWithError("cannot connect");
        return;
    }
    SQLHDBC dbc = plain.connection();
    for (auto _ : state) {
        SQLSetConnectOption(dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
        SQLHSTMT stmt;
        SQLAllocStmt(dbc, &stmt);
        SQLPrepare(
            stmt,
            reinterpret_cast<SQLCHAR *>(const_cast<char *>("insert into FRESH values (?, ?, ?)")),
            SQL_NTS);
        SQLINTEGER a = 0;
        SQLINTEGER c = 0;
        char b[64];
        SQLLEN bLength = SQL_NTS;
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &a, 0, nullptr);
        SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, b, sizeof b,
                         &bLength);
        SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &c, 0, nullptr);
        bool ok = true;
        for (int i = 0; i < kSaveRows; ++i) {
            a = i;
            c = i * 7;
            snprintf(b, sizeof b, "name number %d of the benchmark", i);
            ok = ok && SQL_SUCCEEDED(SQLExecute(stmt));
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        ok = ok && SQL_SUCCEEDED(SQLTransact(plain.environment(), dbc, SQL_COMMIT));
        SQLSetConnectOption(dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON);
        state.PauseTiming();
        if (!ok) {
            state.SkipWithError("insert failed");
        }
        plain.Run("delete from FRESH");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSaveRows);
}
BENCHMARK(BM_PlainOdbcPreparedInsert)->Unit(benchmark::kMillisecond);

void BM_Sqlite3PreparedInsert(benchmark::State &state) {
    sqlite3 *db = nullptr;
    sqlite3_open(Database().c_str(), &db);
    for (auto _ : state) {
        sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, "insert into FRESH values (?, ?, ?)", -1, &insert, nullptr);
        bool ok = true;
        char b[64];
        for (int i = 0; i < kSaveRows; ++i) {
            snprintf(b, sizeof b, "name number %d of the benchmark", i);
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_text(insert, 2, b, -1, SQLITE_STATIC);
            sqlite3_bind_int(insert, 3, i * 7);
            ok = ok && sqlite3_step(insert) == SQLITE_DONE;
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        ok = ok && sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) == SQLITE_OK;
        state.PauseTiming();
        if (!ok) {
            state.SkipWithError("insert failed");
        }
        sqlite3_exec(db, "delete from FRESH", nullptr, nullptr, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSaveRows);
    sqlite3_close(db);
}
BENCHMARK(BM_Sqlite3PreparedInsert)->Unit(benchmark::kMillisecond);

FW_BENCH_RATIO("BM_LoadTable", "BM_PlainOdbcFetch");
FW_BENCH_RATIO("BM_SaveTable", "BM_PlainOdbcPreparedInsert");
FW_BENCH_RATIO("BM_LoadTableNative", "BM_Sqlite3Fetch");
FW_BENCH_RATIO("BM_SaveTableNative", "BM_Sqlite3PreparedInsert");
// How many times the native provider's time the ODBC provider takes.
FW_BENCH_RATIO("BM_LoadTable", "BM_LoadTableNative");
FW_BENCH_RATIO("BM_SaveTable", "BM_SaveTableNative");

}  // namespace

FW_BENCH_MAIN()
