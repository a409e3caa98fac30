// plain_odbc.hpp - the plain ODBC references of the database benchmarks:
// one connection opened by a connection text, and a select fetched with
// every column bound as characters and nothing kept.
#ifndef FW_BENCH_PLAIN_ODBC_HPP
#define FW_BENCH_PLAIN_ODBC_HPP

#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>

#include <string>

namespace fw::bench {

// An ODBC 2 environment and connection, as the data layer's provider makes
// them, closed when the object goes.
class PlainConnection {
  public:
    explicit PlainConnection(std::string text) {
        SQLAllocEnv(&environment_);
        SQLAllocConnect(environment_, &connection_);
        connected_ = SQL_SUCCEEDED(
            SQLDriverConnect(connection_, nullptr, reinterpret_cast<SQLCHAR *>(text.data()),
                             SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
    }
    ~PlainConnection() {
        if (connected_) {
            SQLDisconnect(connection_);
        }
        SQLFreeConnect(connection_);
        SQLFreeEnv(environment_);
    }
    PlainConnection(const PlainConnection &) = delete;
    PlainConnection &operator=(const PlainConnection &) = delete;

    bool connected() const { return connected_; }
    SQLHENV environment() const { return environment_; }
    SQLHDBC connection() const { return connection_; }

    // Runs a statement directly; whether it succeeded.
    bool Run(const char *statement) {
        SQLHSTMT stmt;
        SQLAllocStmt(connection_, &stmt);
        SQLRETURN rc = SQLExecDirect(
            stmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>(statement)), SQL_NTS);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
    }

    // Fetches every row of select (three columns bound as characters) and
    // keeps nothing: the number of rows.
    int FetchAll(const char *select) {
        SQLHSTMT stmt;
        SQLAllocStmt(connection_, &stmt);
        SQLExecDirect(stmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>(select)), SQL_NTS);
        char a[32], b[200], c[32];
        SQLLEN ia, ib, ic;
        SQLBindCol(stmt, 1, SQL_C_CHAR, a, sizeof a, &ia);
        SQLBindCol(stmt, 2, SQL_C_CHAR, b, sizeof b, &ib);
        SQLBindCol(stmt, 3, SQL_C_CHAR, c, sizeof c, &ic);
        int rows = 0;
        while (SQL_SUCCEEDED(SQLFetch(stmt))) {
            benchmark::DoNotOptimize(b);
            ++rows;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return rows;
    }

  private:
    SQLHENV environment_ = SQL_NULL_HENV;
    SQLHDBC connection_ = SQL_NULL_HDBC;
    bool connected_ = false;
};

}  // namespace fw::bench

#endif
