// sqlite_rows.hpp - the rows the database benchmarks read: an SQLite file
// made with the sqlite3 API, its tables of (an INT, a VARCHAR(40), an INT)
// filled with numbered rows.
#ifndef FW_BENCH_SQLITE_ROWS_HPP
#define FW_BENCH_SQLITE_ROWS_HPP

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

}  // namespace fw::bench

#endif
