// The ODBC provider's statements: updates, queries with typed result sets,
// and long binary values streamed in both directions.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/db/chunk_source.hpp"
#include "datalayer/db/odbc_internal.hpp"
#include "datalayer/db/odbc_provider.h"
#include "datalayer/db/result_rows.hpp"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/column_value.h"
#include "util/kel_datetime.h"

namespace {

using fw::db::HandleLock;
using fw::db::LogOdbcDiagnostic;
using fw::db::OdbcConnection;
using fw::db::OdbcOf;
using fw::db::StatementGuard;

using fw::db::kBlobPiece;
// Columns declared larger than this are read piece by piece instead of into
// a bound buffer.
constexpr SQLULEN kLargestBoundColumn = 8192;
// A UTF-8 character takes up to four bytes; numbers, dates and times need a
// sign, a point or a fraction beyond their declared digits.
constexpr SQLULEN kBytesPerCharacter = 4;
constexpr SQLULEN kBoundSlack = 64;
// Column names: the first buffer, and the most a name may take.
constexpr size_t kFirstNameBuffer = 99;
constexpr size_t kLargestNameBuffer = 32767;

bool Failed(SQLRETURN rc) {
    return !SQL_SUCCEEDED(rc);
}

bool IsLongType(SQLSMALLINT sqlType) {
    switch (sqlType) {
        case SQL_LONGVARCHAR:
        case SQL_WLONGVARCHAR:
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY:
            return true;
        default:
            return false;
    }
}

struct Column : fw::db::ResultColumn {
    SQLSMALLINT sqlType = 0;
    bool bound = false;
    bool toSink = false;
    std::vector<char> buffer;
    SQLLEN indicator = 0;
    std::string whole;  // the text of a column read with SQLGetData
};

// The whole character value of a column through SQLGetData, however long.
// False when the driver fails; *isNull for a database NULL.
bool ReadWhole(SQLHSTMT statement, SQLUSMALLINT column, std::string &value, bool &isNull) {
    value.clear();
    isNull = false;
    char piece[4096];
    for (;;) {
        SQLLEN indicator = 0;
        SQLRETURN rc = SQLGetData(statement, column, SQL_C_CHAR, piece, sizeof piece, &indicator);
        if (rc == SQL_NO_DATA) {
            return true;
        }
        if (Failed(rc)) {
            return false;
        }
        if (indicator == SQL_NULL_DATA) {
            isNull = true;
            return true;
        }
        size_t got = indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof piece)
                         ? sizeof piece - 1
                         : static_cast<size_t>(indicator);
        value.append(piece, got);
        if (rc == SQL_SUCCESS) {
            return true;
        }
    }
}

// Streams a long binary value to the sink, then ends it with an empty call.
void StreamToSink(SQLHSTMT statement, SQLUSMALLINT column, DBChunkSink sink, void *context) {
    unsigned char piece[kBlobPiece];
    for (;;) {
        SQLLEN indicator = 0;
        SQLRETURN rc = SQLGetData(statement, column, SQL_C_BINARY, piece, sizeof piece, &indicator);
        if (Failed(rc) || indicator == SQL_NULL_DATA) {
            break;
        }
        size_t got = indicator == SQL_NO_TOTAL || indicator > static_cast<SQLLEN>(sizeof piece)
                         ? sizeof piece
                         : static_cast<size_t>(indicator);
        if (got > 0 && sink != nullptr) {
            sink(piece, static_cast<uint32_t>(got), context);
        }
    }
    if (sink != nullptr) {
        sink(nullptr, 0, context);
    }
}

// Describes the result's columns and binds those that fit a buffer. Columns
// that are long, or that follow where the driver cannot read unbound columns
// freely, are read with SQLGetData.
bool DescribeColumns(SQLHSTMT statement, SQLSMALLINT count, const OdbcConnection *cell,
                     bool streamBlobs, std::vector<Column> &columns) {
    const SQLUINTEGER needed = SQL_GD_ANY_COLUMN | SQL_GD_BOUND;
    bool mayBind = (cell->getDataExtensions & needed) == needed;
    columns.resize(static_cast<size_t>(count));
    for (SQLSMALLINT i = 1; i <= count; ++i) {
        Column &column = columns[static_cast<size_t>(i - 1)];
        std::vector<SQLCHAR> name(kFirstNameBuffer);
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT sqlType = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        SQLRETURN rc;
        for (;;) {
            rc = SQLDescribeCol(statement, static_cast<SQLUSMALLINT>(i), name.data(),
                                static_cast<SQLSMALLINT>(name.size()), &nameLength, &sqlType, &size,
                                &digits, &nullable);
            // A name that fills the buffer may have been cut (some drivers
            // then give the cut length): it is asked for again, larger.
            if (Failed(rc) || nameLength < static_cast<SQLSMALLINT>(name.size()) - 1 ||
                name.size() >= kLargestNameBuffer) {
                break;
            }
            name.resize(std::min<size_t>(
                kLargestNameBuffer,
                std::max<size_t>(name.size() * 4, static_cast<size_t>(nameLength) + 1)));
        }
        if (Failed(rc)) {
            LogError("SQLDescribeCol failed\n");
            LogOdbcDiagnostic(SQL_HANDLE_STMT, statement);
            return false;
        }
        column.name.assign(reinterpret_cast<const char *>(name.data()));
        column.sqlType = sqlType;
        column.code = GetCodeForType(gv_odbcTypeTable, ODBC_TYPE_TABLE_ROWS, sqlType);
        column.toSink = streamBlobs && column.code == KEL_SQL_BLOB;
        if (!mayBind || column.toSink || IsLongType(sqlType) || size == 0 ||
            size > kLargestBoundColumn) {
            continue;
        }
        column.buffer.resize(size * kBytesPerCharacter + kBoundSlack);
        rc = SQLBindCol(statement, static_cast<SQLUSMALLINT>(i), SQL_C_CHAR, column.buffer.data(),
                        static_cast<SQLLEN>(column.buffer.size()), &column.indicator);
        if (Failed(rc)) {
            LogError("SQLBindCol failed \n");
            LogOdbcDiagnostic(SQL_HANDLE_STMT, statement);
            return false;
        }
        column.bound = true;
    }
    return true;
}

// Measures the current row's value of every column, streaming long binary
// values to the sink. False when a value cannot be read or converted.
bool ReadValues(SQLHSTMT statement, std::vector<Column> &columns, DBChunkSink sink, void *context) {
    for (size_t i = 0; i < columns.size(); ++i) {
        Column &column = columns[i];
        auto number = static_cast<SQLUSMALLINT>(i + 1);
        column.Clear();
        const char *text = nullptr;
        size_t length = 0;
        if (column.toSink) {
            StreamToSink(statement, number, sink, context);
            column.isNull = true;
        } else if (column.bound && column.indicator == SQL_NULL_DATA) {
            column.isNull = true;
        } else if (column.bound && column.indicator != SQL_NO_TOTAL &&
                   column.indicator < static_cast<SQLLEN>(column.buffer.size())) {
            text = column.buffer.data();
            length = static_cast<size_t>(column.indicator);
        } else {
            // Unbound, or longer than its buffer (SQLite keeps texts longer
            // than the declared size): read it whole.
            if (!ReadWhole(statement, number, column.whole, column.isNull)) {
                LogError("SQLGetData failed for column %s\n", column.name.c_str());
                LogOdbcDiagnostic(SQL_HANDLE_STMT, statement);
                return false;
            }
            text = column.whole.c_str();
            length = column.whole.size();
        }
        if (!column.isNull && !column.MeasureText(text, length)) {
            return false;
        }
    }
    return true;
}

// The columns of an executed statement's result, described and bound;
// false (after an ERROR record) when they cannot be.
bool PrepareColumns(SQLHSTMT statement, const OdbcConnection *cell, bool streamBlobs,
                    std::vector<Column> &columns) {
    SQLLEN affected = 0;
    if (Failed(SQLRowCount(statement, &affected))) {
        LogError("No Rows Affected\n");
        return false;
    }
    SQLSMALLINT count = 0;
    if (Failed(SQLNumResultCols(statement, &count))) {
        LogError("SQLNumResultCols Failed\n");
        return false;
    }
    return DescribeColumns(statement, count, cell, streamBlobs, columns);
}

// Fetches every row of the result, handing each fetch to take, which reads
// the current row and returns false to stop. false when take stops or a
// fetch fails: rows stop at the end of the data, and a fetch that fails
// instead fails the query rather than pass a part of the rows off as the
// whole.
template <class Take>
bool FetchRows(SQLHSTMT statement, const std::vector<Column> &columns, Take &&take) {
    SQLRETURN rc = SQL_NO_DATA;
    while (!columns.empty() && SQL_SUCCEEDED(rc = SQLFetch(statement))) {
        if (!take()) {
            return false;
        }
    }
    if (!columns.empty() && rc != SQL_NO_DATA) {
        LogError("SQLFetch failed\n");
        LogOdbcDiagnostic(SQL_HANDLE_STMT, statement);
        return false;
    }
    return true;
}

// Builds the result set of an executed statement.
ResultSet *FetchResult(SQLHSTMT statement, const OdbcConnection *cell, bool streamBlobs,
                       DBChunkSink sink, void *context) {
    std::vector<Column> columns;
    if (!PrepareColumns(statement, cell, streamBlobs, columns)) {
        return nullptr;
    }
    std::vector<fw::db::ResultColumn *> shared = fw::db::Shared(columns);
    fw::db::ResultRows rows;
    bool read = FetchRows(statement, columns, [&] {
        if (!ReadValues(statement, columns, sink, context)) {
            fw::db::ClearValues(shared);
            return false;
        }
        rows.Append(shared);
        return true;
    });
    return read ? rows.Finish(shared) : nullptr;
}

// Hands the columns and then the rows of an executed statement to rowSink
// one at a time, each row as values the sink takes over.
bool StreamResult(SQLHSTMT statement, const OdbcConnection *cell, DBRowSink rowSink,
                  void *rowContext) {
    std::vector<Column> columns;
    if (!PrepareColumns(statement, cell, false, columns)) {
        return false;
    }
    std::vector<fw::db::ResultColumn *> shared = fw::db::Shared(columns);
    fw::db::DescribedColumns described(shared);
    return rowSink(described.get(), described.count(), nullptr, nullptr, rowContext) == 1 &&
           FetchRows(statement, columns, [&] {
               if (!ReadValues(statement, columns, nullptr, nullptr)) {
                   fw::db::ClearValues(shared);
                   return false;
               }
               unsigned char **values = nullptr;
               int32_t *lengths = nullptr;
               fw::db::TakeRowValues(shared, values, lengths);
               return rowSink(described.get(), described.count(), values, lengths, rowContext) == 1;
           });
}

bool AllocateStatement(const OdbcConnection *cell, StatementGuard &statement) {
    if (Failed(SQLAllocStmt(cell->connection, statement.out()))) {
        *statement.out() = SQL_NULL_HSTMT;
        LogError("Allocating Statement Handle failed\n");
        LogOdbcDiagnostic(SQL_HANDLE_DBC, cell->connection);
        return false;
    }
    return true;
}

bool Prepare(StatementGuard &statement, const char *text) {
    if (Failed(SQLPrepare(statement.get(), reinterpret_cast<SQLCHAR *>(const_cast<char *>(text)),
                          SQL_NTS))) {
        LogError("SQLPrepare failed\n");
        LogOdbcDiagnostic(SQL_HANDLE_STMT, statement.get());
        return false;
    }
    return true;
}

// SQL_NO_DATA is how a searched update or delete reports that it changed no
// row: the statement ran.
bool Ran(SQLRETURN rc) {
    return SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
}

// Runs a query on a new statement of the connection; false after the
// failure is logged.
bool RunQuery(const OdbcConnection *cell, const char *statement, StatementGuard &stmt) {
    if (!AllocateStatement(cell, stmt)) {
        return false;
    }
    if (!Ran(SQLExecDirect(stmt.get(), reinterpret_cast<SQLCHAR *>(const_cast<char *>(statement)),
                           SQL_NTS))) {
        LogError("SQLExecDirect failed\n");
        LogOdbcDiagnostic(SQL_HANDLE_STMT, stmt.get());
        return false;
    }
    return true;
}

// The end of an update: whether it ran, and whether the driver can say how
// many rows it changed (stored in *rowCount when asked for).
int Finish(StatementGuard &stmt, const char *call, SQLRETURN executed,
           int64_t *rowCount = nullptr) {
    if (!Ran(executed)) {
        LogError("%s failed\n", call);
        LogOdbcDiagnostic(SQL_HANDLE_STMT, stmt.get());
        return 0;
    }
    SQLLEN rows = 0;
    if (Failed(SQLRowCount(stmt.get(), &rows))) {
        LogError("No Rows Affected \n");
        return 0;
    }
    if (rowCount != nullptr) {
        // An update that matched no row may end with SQL_NO_DATA, after
        // which some drivers leave the count unset.
        *rowCount = executed == SQL_NO_DATA ? 0 : static_cast<int64_t>(rows);
    }
    return 1;
}

}  // namespace

int ODBCExecuteUpdate(ConnectionHandle *handle, const char *statement) {
    return ODBCExecuteUpdateCount(handle, statement, nullptr);
}

int ODBCExecuteUpdateCount(ConnectionHandle *handle, const char *statement, int64_t *rowCount) {
    return fw::Guarded(0, fw::kLogFailure, [&]() -> int {
        OdbcConnection *cell = OdbcOf(handle);
        if (cell == nullptr || statement == nullptr) {
            return 0;
        }
        HandleLock lock(handle);
        StatementGuard stmt;
        if (!AllocateStatement(cell, stmt)) {
            return 0;
        }
        // Run directly, not prepared: psqlODBC cannot take back a prepared
        // statement that fails inside a transaction (its own savepoint
        // fails), and the whole transaction is then lost.
        return Finish(
            stmt, "SQLExecDirect",
            SQLExecDirect(stmt.get(), reinterpret_cast<SQLCHAR *>(const_cast<char *>(statement)),
                          SQL_NTS),
            rowCount);
    });
}

int ODBCTableExists(ConnectionHandle *handle, const char *tableName) {
    return fw::Guarded(0, fw::kLogFailure, [&]() -> int {
        OdbcConnection *cell = OdbcOf(handle);
        if (cell == nullptr || tableName == nullptr) {
            return 0;
        }
        // Asked as the statements name tables, so that the answer holds
        // for them whatever letter case the engine keeps names in. A
        // failure is the expected answer for a missing table: not logged.
        std::string probe = std::string("select * from ") + tableName + " where 1 = 0";
        HandleLock lock(handle);
        StatementGuard stmt;
        return AllocateStatement(cell, stmt) &&
                       Ran(SQLExecDirect(stmt.get(), reinterpret_cast<SQLCHAR *>(probe.data()),
                                         SQL_NTS))
                   ? 1
                   : 0;
    });
}

ResultSet *ODBCExecuteQuery(ConnectionHandle *handle, const char *statement) {
    return fw::Guarded<ResultSet *>(nullptr, fw::kLogFailure, [&]() -> ResultSet * {
        LogTrace("Inside ODBCExecuteQuery\n");
        OdbcConnection *cell = OdbcOf(handle);
        if (cell == nullptr || statement == nullptr) {
            return nullptr;
        }
        HandleLock lock(handle);
        StatementGuard stmt;
        if (!RunQuery(cell, statement, stmt)) {
            return nullptr;
        }
        return FetchResult(stmt.get(), cell, false, nullptr, nullptr);
    });
}

int ODBCExecuteQueryRows(ConnectionHandle *handle, const char *statement, DBRowSink sink,
                         void *context) {
    return fw::Guarded(0, fw::kLogFailure, [&]() -> int {
        LogTrace("Inside ODBCExecuteQueryRows\n");
        OdbcConnection *cell = OdbcOf(handle);
        if (cell == nullptr || statement == nullptr || sink == nullptr) {
            return 0;
        }
        HandleLock lock(handle);
        StatementGuard stmt;
        return RunQuery(cell, statement, stmt) && StreamResult(stmt.get(), cell, sink, context) ? 1
                                                                                                : 0;
    });
}

int ODBCExecuteUpdateBlob(ConnectionHandle *handle, const char *statement, DBChunkSource source,
                          void *context) {
    return fw::Guarded(0, fw::kLogFailure, [&]() -> int {
        LogTrace("Inside ODBCExecuteUpdateBlob\n");
        OdbcConnection *cell = OdbcOf(handle);
        if (cell == nullptr || statement == nullptr || source == nullptr) {
            return 0;
        }
        StatementGuard stmt;
        if (!AllocateStatement(cell, stmt) || !Prepare(stmt, statement)) {
            return 0;
        }
        // The whole value is taken from the source first: drivers such as
        // SQLite's accept pieces only up to the length announced before
        // execution, which a source does not tell.
        fw::db::SuppliedValue supplied = fw::db::TakeWholeValue(source, context);
        std::vector<unsigned char> &value = supplied.bytes;
        const std::vector<size_t> &pieces = supplied.pieces;
        SQLLEN atExecution = SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(value.size()));
        if (Failed(SQLBindParameter(stmt.get(), 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY,
                                    0, 0, reinterpret_cast<SQLPOINTER>(1), 0, &atExecution))) {
            LogError("SQLBindParameter failed\n");
            LogOdbcDiagnostic(SQL_HANDLE_STMT, stmt.get());
            return 0;
        }
        SQLRETURN rc = SQLExecute(stmt.get());
        while (rc == SQL_NEED_DATA) {
            SQLPOINTER token = nullptr;
            rc = SQLParamData(stmt.get(), &token);
            if (rc != SQL_NEED_DATA) {
                break;
            }
            if (pieces.empty()) {
                // An empty value.
                static unsigned char nothing = 0;
                SQLPutData(stmt.get(), &nothing, 0);
            }
            size_t offset = 0;
            for (size_t piece : pieces) {
                if (Failed(SQLPutData(stmt.get(), value.data() + offset,
                                      static_cast<SQLLEN>(piece)))) {
                    LogError("SQLPutData failed\n");
                    LogOdbcDiagnostic(SQL_HANDLE_STMT, stmt.get());
                    return 0;
                }
                offset += piece;
            }
        }
        return Finish(stmt, "SQLExecute", rc);
    });
}

ResultSet *ODBCExecuteQueryBlob(ConnectionHandle *handle, const char *statement, DBChunkSink sink,
                                void *context) {
    return fw::Guarded<ResultSet *>(nullptr, fw::kLogFailure, [&]() -> ResultSet * {
        LogTrace("Inside ODBCExecuteQueryBlob\n");
        OdbcConnection *cell = OdbcOf(handle);
        if (cell == nullptr || statement == nullptr) {
            return nullptr;
        }
        StatementGuard stmt;
        if (!AllocateStatement(cell, stmt) || !Prepare(stmt, statement)) {
            return nullptr;
        }
        if (!Ran(SQLExecute(stmt.get()))) {
            LogError("SQLExecute failed\n");
            LogOdbcDiagnostic(SQL_HANDLE_STMT, stmt.get());
            return nullptr;
        }
        return FetchResult(stmt.get(), cell, true, sink, context);
    });
}

unsigned char *ConvertODBCDateTime(const char *text, int32_t *length, uint8_t type) {
    if (text == nullptr) {
        return nullptr;
    }
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    KelDateTime *record = nullptr;
    switch (type) {
        case KEL_SQL_DATE:
            if (sscanf(text, "%d-%d-%d", &year, &month, &day) != 3) {
                return nullptr;
            }
            record = static_cast<KelDateTime *>(calloc(1, sizeof(KelDateTime)));
            if (record != nullptr) {
                record->date = CreateKelDate(year, month, day);
            }
            break;
        case KEL_SQL_TIME:
            if (sscanf(text, "%d:%d:%d", &hour, &minute, &second) != 3) {
                return nullptr;
            }
            record = static_cast<KelDateTime *>(calloc(1, sizeof(KelDateTime)));
            if (record != nullptr) {
                record->time = CreateKelTime(hour, minute, second);
            }
            break;
        case KEL_SQL_DATETIME:
            if (sscanf(text, "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) !=
                6) {
                return nullptr;
            }
            record = CreateKelDateTime(year, month, day, hour, minute, second);
            break;
        default:
            return nullptr;
    }
    if (record == nullptr || (record->date == nullptr && record->time == nullptr)) {
        FreeKelDateTime(record);
        return nullptr;
    }
    unsigned char *value = ColumnValueFromKelDateTime(record);
    if (value != nullptr && length != nullptr) {
        *length = KEL_DATETIME_VALUE_LENGTH;
    }
    return value;
}
