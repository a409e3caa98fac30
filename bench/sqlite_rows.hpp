// sqlite_rows.hpp - the rows the database benchmarks read: an SQLite file
// made with the sqlite3 API, its tables of (an INT, a VARCHAR(40), an INT)
// filled with numbered rows.
#ifndef FW_BENCH_SQLITE_ROWS_HPP
#define FW_BENCH_SQLITE_ROWS_HPP

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>

namespace fw::bench {

// The text of row i's second column.
inline std::string RowName(int i) {
    return "name number " + std::to_string(i) + " of the benchmark";
}

// Makes the file at path with the tables of create (statements run as one
// script) and rows numbered rows in table, in one transaction.
inline void MakeSqliteRows(const std::string &path, const char *create, const char *table,
                           int rows) {
    sqlite3 *db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, create, nullptr, nullptr, nullptr);
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    std::string statement = std::string("insert into ") + table + " values (?, ?, ?)";
    sqlite3_prepare_v2(db, statement.c_str(), -1, &insert, nullptr);
    for (int i = 0; i < rows; ++i) {
        std::string name = RowName(i);
        sqlite3_bind_int(insert, 1, i);
        sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 3, i * 7);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// A plain sqlite3 loop over the rows of select in the file at path, each
// row read by readRow; an error when it reads other than rows rows.
template <class ReadRow>
void RunSqlite3Loop(benchmark::State &state, const std::string &path, const char *select, int rows,
                    ReadRow readRow) {
    sqlite3 *db = nullptr;
    sqlite3_open(path.c_str(), &db);
    for (auto _ : state) {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, select, -1, &stmt, nullptr);
        int read = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            readRow(stmt);
            ++read;
        }
        sqlite3_finalize(stmt);
        if (read != rows) {
            state.SkipWithError("wrong row count");
        }
    }
    state.SetItemsProcessed(state.iterations() * rows);
    sqlite3_close(db);
}

// Reads a row of the tables above, each value in its own form: the
// integers as integers, the text as text.
inline void ReadTypedRow(sqlite3_stmt *stmt) {
    benchmark::DoNotOptimize(sqlite3_column_int64(stmt, 0));
    benchmark::DoNotOptimize(sqlite3_column_text(stmt, 1));
    benchmark::DoNotOptimize(sqlite3_column_bytes(stmt, 1));
    benchmark::DoNotOptimize(sqlite3_column_int64(stmt, 2));
}

}  // namespace fw::bench

#endif
