// The SQLite provider's statements: updates, queries with typed result
// sets, and binary values streamed in both directions. Cells are made as the
// ODBC provider makes them from the SQLite ODBC driver's texts, but numbers
// are taken from the engine as numbers, without a text in between.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/db/chunk_source.hpp"
#include "datalayer/db/result_rows.hpp"
#include "datalayer/db/sqlite_internal.hpp"
#include "datalayer/db/sqlite_provider.h"
#include "datalayer/dictionary/column_types.h"

namespace {

using fw::db::IsBlank;
using fw::db::LogSqliteDiagnostic;
using fw::db::PreparedStatement;
using fw::db::SqliteConnection;
using fw::db::SqliteOf;

using fw::db::kBlobPiece;

// The words the ODBC provider logs for each step of a statement that fails.
struct FailureWords {
    const char *prepare;
    const char *execute;
};
constexpr FailureWords kDirectWords = {"SQLExecDirect failed\n", "SQLExecDirect failed\n"};
constexpr FailureWords kPreparedWords = {"SQLPrepare failed\n", "SQLExecute failed\n"};

void LogFailure(const char *words, SqliteConnection &connection, int rc) {
    LogError("%s", words);
    LogSqliteDiagnostic(connection.db, rc);
    if (connection.transactionOpen && !connection.transactionLost &&
        sqlite3_get_autocommit(connection.db) != 0) {
        connection.transactionLost = true;
        LogError("SQLite diagnostic: the engine rolled the transaction back after the failure\n");
    }
}

// After the engine rolled a transaction back, what its caller runs until it
// ends the transaction would be committed statement by statement, outside
// the transaction the caller believes open: it fails instead.
bool RefusedAfterLostTransaction(const char *words, SqliteConnection &connection) {
    if (!connection.transactionLost) {
        return false;
    }
    LogError("%s", words);
    LogError(
        "SQLite diagnostic: the transaction was rolled back after a failed statement; nothing "
        "runs on the connection until it is ended\n");
    return true;
}

// A text that should hold exactly one statement and holds none, or more
// than one.
void LogNotOneStatement(const char *words, std::string_view text) {
    LogError("%s", words);
    LogError("SQLite diagnostic: the text holds %s statement: %.*s\n",
             IsBlank(text) ? "no" : "more than one", static_cast<int>(text.size()), text.data());
}

// True when rest, what follows a text's statement, holds no further
// statement; a comment is no statement.
bool NothingFollows(SqliteConnection &connection, std::string_view rest) {
    if (IsBlank(rest)) {
        return true;
    }
    PreparedStatement next(connection, rest);
    return next.Prepare() == SQLITE_OK && next.get() == nullptr;
}

// The text the SQLite ODBC driver gives for a binary value: X'…' with the
// bytes in upper-case hexadecimal.
void HexText(const unsigned char *bytes, size_t count, std::string &text) {
    static const char kDigits[] = "0123456789ABCDEF";
    text.assign("X'");
    for (size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0f];
    }
    text += '\'';
}

struct Column : fw::db::ResultColumn {
    const ColumnTypeFacts *facts = nullptr;
    bool toSink = false;
    bool keepsBytes = false;  // a binary value is kept as its bytes, not their text
    std::string hex;          // the text of a binary value
};

void Describe(sqlite3_stmt *statement, bool streamBlobs, std::vector<Column> &columns) {
    int count = sqlite3_column_count(statement);
    columns.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        Column &column = columns[static_cast<size_t>(i)];
        const char *name = sqlite3_column_name(statement, i);
        if (name == nullptr) {
            throw std::bad_alloc();
        }
        column.name = name;
        int32_t sqlType = fw::db::SqlTypeOfDeclaredType(sqlite3_column_decltype(statement, i));
        column.code = GetCodeForType(gv_odbcTypeTable, ODBC_TYPE_TABLE_ROWS, sqlType);
        column.facts = GetColumnTypeFacts(column.code);
        column.toSink = streamBlobs && column.code == KEL_SQL_BLOB;
        column.keepsBytes = column.code == KEL_SQL_BLOB;
    }
}

// Passes a binary value to the sink in pieces, then ends it with an empty
// call.
void StreamToSink(sqlite3_value *value, DBChunkSink sink, void *context) {
    if (sink == nullptr) {
        return;
    }
    const auto *bytes = static_cast<const unsigned char *>(sqlite3_value_blob(value));
    size_t count = static_cast<size_t>(sqlite3_value_bytes(value));
    for (size_t offset = 0; bytes != nullptr && offset < count; offset += kBlobPiece) {
        size_t piece = count - offset < kBlobPiece ? count - offset : kBlobPiece;
        sink(bytes + offset, static_cast<uint32_t>(piece), context);
    }
    sink(nullptr, 0, context);
}

// A number the engine holds as one, taken without a text in between: an
// integer keeps the low bytes of the column's width, as its text would; a
// boolean is true for 1 only, whose text is "1".
bool TakeEngineNumber(sqlite3_value *value, int storageClass, Column &column) {
    const ColumnTypeFacts &facts = *column.facts;
    if (storageClass == SQLITE_INTEGER && column.code == KEL_SQL_BOOLEAN) {
        return column.MeasureText(sqlite3_value_int64(value) == 1 ? "1" : "0", 1);
    }
    if (storageClass == SQLITE_INTEGER && facts.isInteger) {
        // Host byte order: the low bytes come first.
        auto integer = static_cast<uint64_t>(sqlite3_value_int64(value));
        column.TakeNumber(&integer, facts.width);
        return true;
    }
    if ((storageClass == SQLITE_FLOAT || storageClass == SQLITE_INTEGER) && facts.isFloating &&
        facts.width == sizeof(double)) {
        double floating = sqlite3_value_double(value);
        column.TakeNumber(&floating, facts.width);
        return true;
    }
    return false;
}

// Measures the value's text as the ODBC driver gives it, or its bytes where
// the column keeps them. False when it is no value of the column's type.
bool TakeText(sqlite3_value *value, int storageClass, Column &column) {
    if (storageClass == SQLITE_BLOB) {
        const auto *bytes = static_cast<const unsigned char *>(sqlite3_value_blob(value));
        size_t count = static_cast<size_t>(sqlite3_value_bytes(value));
        if (column.keepsBytes) {
            return column.MeasureText(bytes != nullptr ? reinterpret_cast<const char *>(bytes) : "",
                                      count);
        }
        HexText(bytes, count, column.hex);
        return column.MeasureText(column.hex.c_str(), column.hex.size());
    }
    const unsigned char *text = sqlite3_value_text(value);
    if (text == nullptr) {
        throw std::bad_alloc();
    }
    return column.MeasureText(reinterpret_cast<const char *>(text),
                              static_cast<size_t>(sqlite3_value_bytes(value)));
}

// Measures the current row's value of a column in its column encoding. False
// when it cannot be converted to the column's type.
bool ReadValue(sqlite3_stmt *statement, int index, Column &column, DBChunkSink sink,
               void *context) {
    column.Clear();
    // The row's value itself rather than a column call for each thing asked
    // of it: the calls are made under the connection's lock, which is what
    // the engine asks of a value taken this way.
    sqlite3_value *value = sqlite3_column_value(statement, index);
    if (column.toSink) {
        StreamToSink(value, sink, context);
        column.isNull = true;
        return true;
    }
    int storageClass = sqlite3_value_type(value);
    if (storageClass == SQLITE_NULL) {
        column.isNull = true;
        return true;
    }
    return TakeEngineNumber(value, storageClass, column) || TakeText(value, storageClass, column);
}

// How a query's rows are read: into which columns, with binary columns
// streamed to a sink or not.
struct RowReading {
    explicit RowReading(const FailureWords &failureWords, bool streamToSink = false,
                        DBChunkSink blobSink = nullptr, void *sinkContext = nullptr)
        : words(failureWords), streamBlobs(streamToSink), sink(blobSink), context(sinkContext) {}

    const FailureWords &words;
    bool streamBlobs;
    DBChunkSink sink;
    void *context;
    std::vector<Column> columns;
    std::vector<fw::db::ResultColumn *> shared;
};

// Runs the one statement of a query, describes its columns, tells begin,
// then reads every row and hands it to takeRow; false (logged) when the
// query fails or begin or takeRow say to stop.
template <class Begin, class TakeRow>
bool ReadRows(SqliteConnection &connection, const char *text, RowReading &reading, Begin begin,
              TakeRow takeRow) {
    const FailureWords &words = reading.words;
    if (RefusedAfterLostTransaction(words.prepare, connection)) {
        return false;
    }
    PreparedStatement statement(connection, text);
    int rc = statement.Prepare();
    if (rc != SQLITE_OK) {
        LogFailure(words.prepare, connection, rc);
        return false;
    }
    if (statement.get() == nullptr || !NothingFollows(connection, statement.rest())) {
        LogNotOneStatement(words.prepare, statement.get() == nullptr ? "" : text);
        return false;
    }
    rc = sqlite3_step(statement.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        LogFailure(words.execute, connection, rc);
        return false;
    }
    // Described after the first step: a kept statement made again for a
    // changed schema may have other columns.
    std::vector<Column> &columns = reading.columns;
    Describe(statement.get(), reading.streamBlobs, columns);
    reading.shared = fw::db::Shared(columns);
    if (!begin()) {
        return false;
    }
    for (; rc == SQLITE_ROW && !columns.empty(); rc = sqlite3_step(statement.get())) {
        for (size_t i = 0; i < columns.size(); ++i) {
            if (!ReadValue(statement.get(), static_cast<int>(i), columns[i], reading.sink,
                           reading.context)) {
                fw::db::ClearValues(reading.shared);
                return false;
            }
        }
        if (!takeRow()) {
            return false;
        }
    }
    // Rows stop at the end of the data; a step that fails instead fails the
    // query rather than pass a part of the rows off as the whole.
    if (rc != SQLITE_DONE && !columns.empty()) {
        LogFailure("SQLFetch failed\n", connection, rc);
        return false;
    }
    return true;
}

ResultSet *RunQuery(ConnectionHandle *handle, const char *text, RowReading &reading) {
    SqliteConnection *connection = SqliteOf(handle);
    if (connection == nullptr || text == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(connection->lock);
    fw::db::ResultRows rows;
    bool read = ReadRows(
        *connection, text, reading, [] { return true; },
        [&] {
            rows.Append(reading.shared);
            return true;
        });
    return read ? rows.Finish(reading.shared) : nullptr;
}

// Runs a prepared statement to its end, passing over any rows it returns.
int RunToEnd(sqlite3_stmt *statement) {
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    return rc;
}

int RunUpdate(ConnectionHandle *handle, const char *text, int64_t *rowCount) {
    SqliteConnection *connection = SqliteOf(handle);
    if (connection == nullptr || text == nullptr) {
        return 0;
    }
    std::lock_guard<std::recursive_mutex> lock(connection->lock);
    if (RefusedAfterLostTransaction(kDirectWords.prepare, *connection)) {
        return 0;
    }
    std::string_view remaining = text;
    int64_t changed = 0;
    bool ranOne = false;
    do {
        PreparedStatement statement(*connection, remaining);
        int rc = statement.Prepare();
        if (rc != SQLITE_OK) {
            LogFailure(kDirectWords.prepare, *connection, rc);
            return 0;
        }
        if (statement.get() == nullptr) {
            break;  // comments to the end
        }
        sqlite3_int64 before = sqlite3_total_changes64(connection->db);
        rc = RunToEnd(statement.get());
        if (rc != SQLITE_DONE) {
            LogFailure(kDirectWords.execute, *connection, rc);
            return 0;
        }
        // The engine's count is that of the last insert, update or delete
        // that finished, perhaps one before this statement: it counts only
        // when this one changed the total.
        if (sqlite3_total_changes64(connection->db) != before) {
            changed += sqlite3_changes64(connection->db);
        }
        ranOne = true;
        remaining = statement.rest();
    } while (!IsBlank(remaining));
    if (!ranOne) {
        LogNotOneStatement(kDirectWords.prepare, "");
        return 0;
    }
    if (rowCount != nullptr) {
        *rowCount = changed;
    }
    return 1;
}

}  // namespace

int SQLiteExecuteUpdate(ConnectionHandle *handle, const char *statement) {
    return fw::Guarded(0, fw::kLogFailure,
                       [&]() -> int { return RunUpdate(handle, statement, nullptr); });
}

int SQLiteExecuteUpdateCount(ConnectionHandle *handle, const char *statement, int64_t *rowCount) {
    return fw::Guarded(0, fw::kLogFailure,
                       [&]() -> int { return RunUpdate(handle, statement, rowCount); });
}

ResultSet *SQLiteExecuteQuery(ConnectionHandle *handle, const char *statement) {
    return fw::Guarded<ResultSet *>(nullptr, fw::kLogFailure, [&]() -> ResultSet * {
        LogTrace("Inside SQLiteExecuteQuery\n");
        RowReading reading{kDirectWords};
        return RunQuery(handle, statement, reading);
    });
}

ResultSet *SQLiteExecuteQueryBlob(ConnectionHandle *handle, const char *statement, DBChunkSink sink,
                                  void *context) {
    return fw::Guarded<ResultSet *>(nullptr, fw::kLogFailure, [&]() -> ResultSet * {
        LogTrace("Inside SQLiteExecuteQueryBlob\n");
        RowReading reading{kPreparedWords, true, sink, context};
        return RunQuery(handle, statement, reading);
    });
}

int SQLiteExecuteQueryRows(ConnectionHandle *handle, const char *statement, DBRowSink sink,
                           void *context) {
    return fw::Guarded(0, fw::kLogFailure, [&]() -> int {
        LogTrace("Inside SQLiteExecuteQueryRows\n");
        SqliteConnection *connection = SqliteOf(handle);
        if (connection == nullptr || statement == nullptr || sink == nullptr) {
            return 0;
        }
        std::lock_guard<std::recursive_mutex> lock(connection->lock);
        RowReading reading{kDirectWords};
        std::unique_ptr<fw::db::DescribedColumns> described;
        bool read = ReadRows(
            *connection, statement, reading,
            [&] {
                described = std::make_unique<fw::db::DescribedColumns>(reading.shared);
                return sink(described->get(), described->count(), nullptr, nullptr, context) == 1;
            },
            [&] {
                unsigned char **values = nullptr;
                int32_t *lengths = nullptr;
                fw::db::TakeRowValues(reading.shared, values, lengths);
                return sink(described->get(), described->count(), values, lengths, context) == 1;
            });
        return read ? 1 : 0;
    });
}

int SQLiteTableExists(ConnectionHandle *handle, const char *tableName) {
    return fw::Guarded(0, fw::kLogFailure, [&]() -> int {
        SqliteConnection *connection = SqliteOf(handle);
        if (connection == nullptr || tableName == nullptr) {
            return 0;
        }
        // Asked as the statements name tables, as the ODBC provider asks; a
        // failure is the expected answer for a missing table: not logged.
        std::string probe = std::string("select * from ") + tableName + " where 1 = 0";
        std::lock_guard<std::recursive_mutex> lock(connection->lock);
        PreparedStatement statement(*connection, probe);
        return statement.Prepare() == SQLITE_OK && statement.get() != nullptr &&
                       NothingFollows(*connection, statement.rest())
                   ? 1
                   : 0;
    });
}

int SQLiteExecuteUpdateBlob(ConnectionHandle *handle, const char *statement, DBChunkSource source,
                            void *context) {
    return fw::Guarded(0, fw::kLogFailure, [&]() -> int {
        LogTrace("Inside SQLiteExecuteUpdateBlob\n");
        SqliteConnection *connection = SqliteOf(handle);
        if (connection == nullptr || statement == nullptr || source == nullptr) {
            return 0;
        }
        std::lock_guard<std::recursive_mutex> lock(connection->lock);
        if (RefusedAfterLostTransaction(kPreparedWords.prepare, *connection)) {
            return 0;
        }
        PreparedStatement prepared(*connection, statement);
        int rc = prepared.Prepare();
        if (rc != SQLITE_OK) {
            LogFailure(kPreparedWords.prepare, *connection, rc);
            return 0;
        }
        if (prepared.get() == nullptr || !NothingFollows(*connection, prepared.rest())) {
            LogNotOneStatement(kPreparedWords.prepare, prepared.get() == nullptr ? "" : statement);
            return 0;
        }
        std::vector<unsigned char> value = fw::db::TakeWholeValue(source, context).bytes;
        // A pointer that is not NULL makes an empty value an empty binary
        // value rather than a NULL.
        static const unsigned char kNothing = 0;
        rc = sqlite3_bind_blob64(prepared.get(), 1, value.empty() ? &kNothing : value.data(),
                                 value.size(), SQLITE_STATIC);
        if (rc != SQLITE_OK) {
            LogFailure("SQLBindParameter failed\n", *connection, rc);
            return 0;
        }
        rc = RunToEnd(prepared.get());
        if (rc != SQLITE_DONE) {
            LogFailure(kPreparedWords.execute, *connection, rc);
            return 0;
        }
        return 1;
    });
}
