// What only the native SQLITE provider does: the same types and cells as
// the ODBC provider over the SQLite ODBC driver on the same file, files that
// cannot be used, waiting for another connection's lock, transactions that
// end whatever happens, and statements kept across calls. What it shares
// with the other engines is tested by the suites bound to every engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "datalayer/db/conn_params.h"
#include "datalayer/db/connection_pool.h"
#include "datalayer/db/db_provider.h"
#include "datalayer/db/db_statements.h"
#include "datalayer/db/sqlite_provider.h"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/column_value.h"
#include "platform/sync.h"
#include "tests/datalayer/db/db_test_support.hpp"
#include "tests/support/test_support.hpp"

namespace {

using fw::test::CellAt;
using fw::test::OpenTestLog;
using fw::test::ReadFile;
using fw::test::ResetLog;
using fw::test::TempDir;
using fw::test::WriteFile;

// A cell as comparable text: its length and bytes, a date by its text,
// "NULL" for NULL.
std::string CellText(const ResultSet *set, const ResultSetCell *cell, int column) {
    // A NULL cell is checked first, so a NULL reads "NULL" while an empty value reads "0:".
    if (cell->data == nullptr) {
        return "NULL";
    }
    uint8_t type = set->columns[column].type;
    // Date-typed cells are compared by their converted text. A failed conversion gives
    // "(unconvertible)" instead of building a std::string from a null pointer.
    if (IsDateColumnType(type)) {
        char *text = ConvertColumnValueToString(cell->data, type);
        std::string result = text != nullptr ? text : "(unconvertible)";
        free(text);
        return result;
    }
    // Any other cell is shown as its length, a colon, and then its raw bytes, so embedded zero
    // bytes still count. For example, the bytes 00 FF 41 give "3:" followed by those three bytes.
    return std::to_string(cell->length) + ":" +
           std::string(reinterpret_cast<const char *>(cell->data), cell->length);
}

class SqliteProvider : public testing::Test {
  protected:
    void SetUp() override {
        // At TRACE level, so that any record that could carry a password is
        // written and checked.
        logPath_ = OpenTestLog(logDir_, 4);
        // Each test starts with the provider initialised, and DeInitDBProvider in TearDown undoes
        // it.
        ASSERT_EQ(1, InitDBProvider());
        // Only a path is chosen here; no file is made. Connecting is what creates it, as the
        // write-ahead log test checks.
        file_ = dir_.File("native.db");
    }

    void TearDown() override {
        // All connections are closed before the provider is shut down. The busy timeout is put
        // back in case a test ended before restoring it.
        connections_.CloseAll();
        SetSQLiteBusyTimeout(60000);
        DeInitDBProvider();
        ResetLog();
    }

    // A connection through the native provider, to file named in the DSN
    // field (or as a connection string with YES).
    ConnectionHandle *Native(const std::string &file, bool asConnectionString = false,
                             const char *user = nullptr, const char *password = nullptr) {
        // With asConnectionString set, the DSN field gets the placeholder "x", the flag is 1, and
        // the file or URI goes in as the connection string. Otherwise the file is the DSN. Both
        // remaining fields name SQLITE.
        return Open(CreateConnParamsEntry("localhost", 0, asConnectionString ? "x" : file.c_str(),
                                          user, password, 0, "native", asConnectionString ? 1 : 0,
                                          asConnectionString ? file.c_str() : nullptr, "SQLITE",
                                          "SQLITE"));
    }

    // A connection to the same file through the SQLite ODBC driver.
    ConnectionHandle *Odbc(const std::string &file) {
        // This connection gives the driver and the file in a connection string. It names the ODBC
        // provider but the same SQLITE engine, so the two connections differ only in provider.
        std::string text = "Driver=SQLite3;Database=" + file + ";StepAPI=1";
        return Open(CreateConnParamsEntry("localhost", 0, "x", nullptr, nullptr, 0, "odbc", 1,
                                          text.c_str(), "ODBC", "SQLITE"));
    }

    // Connections opened through connections_ are all closed by CloseAll in TearDown.
    ConnectionHandle *Open(ConnParamsEntry *entry) { return connections_.Open(entry); }

    void Close(ConnectionHandle *handle) { connections_.Close(handle); }

    int Rows(ConnectionHandle *handle, const std::string &query) {
        ResultSet *set = ExecuteQuery(handle, query.c_str());
        // A failed query gives -1, which keeps it apart from a query that returns 0 rows.
        int rows = set != nullptr ? set->rowCount : -1;
        FreeResultSet(set);
        return rows;
    }

    // The text of the first row's first cell of a query, "(none)" when it
    // fails.
    std::string FirstValue(ConnectionHandle *handle, const std::string &query) {
        ResultSet *set = ExecuteQuery(handle, query.c_str());
        // Both a failed query and a query with no rows give "(none)".
        std::string value =
            set != nullptr && set->rows != nullptr ? CellText(set, set->rows->cells, 0) : "(none)";
        FreeResultSet(set);
        return value;
    }

    std::string Log() { return ReadFile(logPath_); }

    TempDir dir_;
    TempDir logDir_;
    std::string logPath_;
    std::string file_;
    fw::test::TestConnections connections_;
};

TEST_F(SqliteProvider, ColumnsGetTheTypeCodesTheOdbcDriverReports) {
    struct Case {
        const char *declared;  // nullptr: no declared type
        uint8_t code;
    };
    // The position of each case is the column's index: column cN is declared with
    // cases[N].declared.
    const Case cases[] = {
        {"INT", KEL_SQL_INT},
        {"integer", KEL_SQL_INT},
        {"INT UNSIGNED", KEL_SQL_INT},
        {"MEDIUMINT", KEL_SQL_INT},
        {"INTERVAL", KEL_SQL_VARCHAR},
        {"BIGINT", KEL_SQL_LONG_INT},
        {"SMALLINT", KEL_SQL_SMALLINT},
        {"TINYINT", KEL_SQL_BOOLEAN},
        {"UNSIGNED BIG INT", KEL_SQL_VARCHAR},
        {"REAL", KEL_SQL_DOUBLE},
        {"FLOAT", KEL_SQL_DOUBLE},
        {"DOUBLE PRECISION", KEL_SQL_DOUBLE},
        {"NUMERIC(10,2)", KEL_SQL_DOUBLE},
        {"DECIMAL(5,1)", KEL_SQL_VARCHAR},
        {"CHAR(10)", KEL_SQL_VARCHAR},
        {"VARCHAR(255)", KEL_SQL_VARCHAR},
        {"VARCHAR(256)", KEL_SQL_BLOB},
        {"NVARCHAR(20)", KEL_SQL_VARCHAR},
        {"TEXT", KEL_SQL_BLOB},
        {"LONGTEXT", KEL_SQL_VARCHAR},
        {"CLOB", KEL_SQL_VARCHAR},
        {"BLOB", KEL_SQL_BLOB},
        {"VARBINARY(300)", KEL_SQL_BLOB},
        {"BINARY", KEL_SQL_VARCHAR},
        {"DATE", KEL_SQL_DATE},
        {"TIME", KEL_SQL_TIME},
        {"DATETIME", KEL_SQL_DATETIME},
        {"timestamp", KEL_SQL_DATETIME},
        {"BOOLEAN", KEL_SQL_NOT_SUPPORTED_TYPE},
        {"BIT", KEL_SQL_NOT_SUPPORTED_TYPE},
        {"GUID", KEL_SQL_VARCHAR},
        {nullptr, KEL_SQL_VARCHAR},
    };
    std::string create = "CREATE TABLE types (";
    // Builds "CREATE TABLE types (c0 INT, c1 integer, …". The last case has nothing after its
    // name, so that column has no declared type.
    for (size_t i = 0; i < std::size(cases); ++i) {
        create += std::string(i > 0 ? ", " : "") + "c" + std::to_string(i) + " " +
                  (cases[i].declared != nullptr ? cases[i].declared : "");
    }
    ConnectionHandle *native = Native(file_);
    ASSERT_NE(nullptr, native) << Log();
    ASSERT_EQ(1, ExecuteUpdate(native, (create + ")").c_str())) << Log();
    ConnectionHandle *odbc = Odbc(file_);
    ASSERT_NE(nullptr, odbc) << Log();
    // The table stays empty, so types come from the declarations alone. The second text has a
    // WHERE that never matches.
    for (const char *query : {"SELECT * FROM types", "SELECT * FROM types WHERE 0"}) {
        ResultSet *mine = ExecuteQuery(native, query);
        ResultSet *theirs = ExecuteQuery(odbc, query);
        ASSERT_NE(nullptr, mine) << Log();
        ASSERT_NE(nullptr, theirs) << Log();
        // The column counts must agree before both result sets are indexed by the same column.
        ASSERT_EQ(theirs->columnCount, mine->columnCount);
        for (int column = 0; column < mine->columnCount; ++column) {
            const char *declared = cases[column].declared;
            SCOPED_TRACE(declared != nullptr ? declared : "(none)");
            // The type code must match both the expected code in the table and the code the ODBC
            // driver reports.
            EXPECT_EQ(cases[column].code, mine->columns[column].type);
            EXPECT_EQ(theirs->columns[column].type, mine->columns[column].type);
        }
        FreeResultSet(mine);
        FreeResultSet(theirs);
    }
}

// The same rows read through both providers: values of every storage class
// in columns of every kind, converted alike. Two differences are meant: a
// double keeps digits the driver's text of 15 digits loses, and a binary
// value in a long binary column is its bytes, where the driver gives their
// hexadecimal text.
TEST_F(SqliteProvider, CellsAreThoseOfTheOdbcProvider) {
    ConnectionHandle *native = Native(file_);
    ASSERT_NE(nullptr, native) << Log();
    ASSERT_EQ(1,
              ExecuteUpdate(native,
                            "CREATE TABLE w (id INT, bl BLOB, tx TEXT, vc VARCHAR(20), ti TINYINT, "
                            "d DATE, t TIME, ts TIMESTAMP, b BOOLEAN, db DOUBLE, n NUMERIC, "
                            "de DECIMAL(5,2), sm SMALLINT, bi BIGINT, e)"))
        << Log();
    // The rows put values of other storage classes into each column: text in numeric columns,
    // numbers in text columns, blobs written as x'..', and NULLs. Column e has no declared type.
    const char *rows[] = {
        "(1, 'x', 'ab', 'text', 1, '2011-03-04', '13:05:09', '2024-02-29 13:05:09.123', 1, 0.5, "
        "12.5, 3.25, 7, 9007199254740993, 40)",
        "(2, 'text', 'it''s', 12, '1', '2011-3-4 10:11:12', '1:2:3', '2024-02-29 00:00:00', 't', "
        "'1e-7', '12', 'abc', -32768, -9223372036854775808, 'e')",
        "(3, 5, 6, 7.5, 0, '2011-03-04', '23:59:59', '1999-12-31 23:59:59', 0, 1e300, 'y', 1, "
        "99999, '12', x'4142')",
        "(4, NULL, NULL, NULL, 2, NULL, NULL, NULL, NULL, 5, NULL, NULL, 'z', 4.5, 1.5)",
        "(5, NULL, NULL, x'00ff41', x'31', NULL, NULL, NULL, x'31', NULL, NULL, NULL, x'3132', "
        "NULL, NULL)",
    };
    for (const char *row : rows) {
        ASSERT_EQ(1, ExecuteUpdate(native, (std::string("INSERT INTO w VALUES ") + row).c_str()))
            << Log();
    }
    ConnectionHandle *odbc = Odbc(file_);
    ASSERT_NE(nullptr, odbc) << Log();
    const char *query = "SELECT * FROM w ORDER BY id";
    ResultSet *mine = ExecuteQuery(native, query);
    ResultSet *theirs = ExecuteQuery(odbc, query);
    ASSERT_NE(nullptr, mine) << Log();
    ASSERT_NE(nullptr, theirs) << Log();
    // The row and column counts must agree before cells are compared pairwise.
    ASSERT_EQ(theirs->rowCount, mine->rowCount);
    ASSERT_EQ(theirs->columnCount, mine->columnCount);
    // SCOPED_TRACE names the row and column, so a mismatch points to the exact cell.
    for (int row = 0; row < mine->rowCount; ++row) {
        for (int column = 0; column < mine->columnCount; ++column) {
            SCOPED_TRACE("row " + std::to_string(row + 1) + " column " +
                         mine->columns[column].name);
            EXPECT_STREQ(theirs->columns[column].name, mine->columns[column].name);
            EXPECT_EQ(CellText(theirs, CellAt(theirs, row, column), column),
                      CellText(mine, CellAt(mine, row, column), column));
        }
    }
    FreeResultSet(mine);
    FreeResultSet(theirs);

    // The two meant differences.
    ASSERT_EQ(1, ExecuteUpdate(native, "INSERT INTO w (id, bl, db) VALUES (6, x'00ff41', 0.1/3)"));
    mine = ExecuteQuery(native, "SELECT bl, db FROM w WHERE id = 6");
    theirs = ExecuteQuery(odbc, "SELECT bl, db FROM w WHERE id = 6");
    ASSERT_NE(nullptr, mine) << Log();
    ASSERT_NE(nullptr, theirs) << Log();
    // The native provider returns the three raw bytes. The driver returns the nine characters of a
    // hexadecimal literal.
    EXPECT_EQ(std::string("3:\x00\xff\x41", 5), CellText(mine, CellAt(mine, 0, 0), 0));
    EXPECT_EQ("9:X'00FF41'", CellText(theirs, CellAt(theirs, 0, 0), 0));
    double exact = 0;
    double fifteenDigits = 0;
    // The cell data holds the double's bytes. memcpy reads them without assuming the data is
    // aligned.
    memcpy(&exact, CellAt(mine, 0, 1)->data, sizeof exact);
    memcpy(&fifteenDigits, CellAt(theirs, 0, 1)->data, sizeof fifteenDigits);
    // The native value is exact. The driver's value, which went through 15-digit text, differs but
    // stays within 1e-15.
    EXPECT_EQ(0.1 / 3, exact);
    EXPECT_NE(exact, fifteenDigits);
    EXPECT_NEAR(exact, fifteenDigits, 1e-15);
    FreeResultSet(mine);
    FreeResultSet(theirs);

    // A value the column's type cannot take fails the query alike.
    ASSERT_EQ(1, ExecuteUpdate(native, "INSERT INTO w (id, d) VALUES (7, 'soon')"));
    EXPECT_EQ(nullptr, ExecuteQuery(native, "SELECT d FROM w WHERE id = 7"));
    EXPECT_EQ(nullptr, ExecuteQuery(odbc, "SELECT d FROM w WHERE id = 7"));
    // The native provider's message names the value, the column and the type code.
    EXPECT_NE(std::string::npos,
              Log().find("[ERROR] Cannot convert the value soon of column d to its type 16\n"));
}

// A connection whose file cannot be used is refused, with the words the
// ODBC provider uses and the engine's reason; so is a statement that fails
// on a file that opened.
TEST_F(SqliteProvider, FilesThatCannotBeUsedGiveClearMessages) {
    // Fills 5000 bytes with a fixed arithmetic pattern. The test expects this file to be rejected
    // as not a database.
    std::string garbage(5000, '\0');
    for (size_t i = 0; i < garbage.size(); ++i) {
        garbage[i] = static_cast<char>((i * 37 + 11) & 0xff);
    }
    WriteFile(dir_.File("random.db"), garbage);
    {
        // schema.db gets one table and is closed before its bytes are read and copied.
        ConnectionHandle *handle = Native(dir_.File("schema.db"));
        ASSERT_NE(nullptr, handle);
        ASSERT_EQ(1, ExecuteUpdate(handle, "CREATE TABLE t (a INT, b VARCHAR(100))"));
        Close(handle);
    }
    std::string damaged = ReadFile(dir_.File("schema.db"));
    // The copy keeps the first 100 bytes and zeroes the next 300. The test expects the engine to
    // report a malformed image.
    std::fill(damaged.begin() + 100, damaged.begin() + 400, '\0');
    WriteFile(dir_.File("damaged.db"), damaged);

    struct Case {
        const char *name;
        std::string file;  // "": no file named at all
        const char *reason;
    };
    const Case cases[] = {
        {"no file named", "", "a connection names its database file in its DSN field"},
        {"a directory that does not exist", dir_.File("missing/x.db"),
         "SQLite diagnostic: error 14: unable to open database file"},
        {"a file that is no database", dir_.File("random.db"),
         "SQLite diagnostic: error 26: file is not a database"},
        {"a damaged schema", dir_.File("damaged.db"),
         "SQLite diagnostic: error 11: database disk image is malformed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the log written after this point is searched, so a message from an earlier case
        // cannot satisfy this one.
        size_t before = Log().size();
        EXPECT_EQ(nullptr, Native(c.file));
        std::string log = Log().substr(before);
        // The case with no file expects the missing-parameter message, and the others expect the
        // connect failure. Every case also expects the engine's reason.
        EXPECT_NE(std::string::npos, log.find(c.file.empty() ? "[ERROR] ODBC connection Parameter "
                                                               "missing\n"
                                                             : "[ERROR] Connecting to driver "
                                                               "failed\n"))
            << log;
        EXPECT_NE(std::string::npos, log.find(c.reason)) << log;
    }

    // Opened for reading only: queries run, writes are refused.
    ConnectionHandle *reader = Native("file:" + dir_.File("schema.db") + "?mode=ro", true);
    ASSERT_NE(nullptr, reader) << Log();
    // The table exists but is empty, so the query returns 0 rows, not -1.
    EXPECT_EQ(0, Rows(reader, "SELECT * FROM t"));
    // The refused write returns 0 and logs both the generic failure and the engine's reason.
    EXPECT_EQ(0, ExecuteUpdate(reader, "INSERT INTO t VALUES (1, 'x')"));
    EXPECT_NE(std::string::npos, Log().find("[ERROR] SQLExecDirect failed\n"));
    EXPECT_NE(std::string::npos,
              Log().find("[ERROR] SQLite diagnostic: error 8: attempt to write a readonly "
                         "database\n"))
        << Log();
}

TEST_F(SqliteProvider, DamagedRowsFailTheQueryNotTheProcess) {
    ConnectionHandle *handle = Native(file_);
    ASSERT_NE(nullptr, handle);
    // DELETE journal mode keeps the rows in the main file itself, which is what the byte overwrite
    // below corrupts.
    ASSERT_EQ(1, ExecuteUpdate(handle, "PRAGMA journal_mode = DELETE"));
    ASSERT_EQ(1, ExecuteUpdate(handle, "CREATE TABLE t (a INT, b VARCHAR(100))"));
    // 200 rows of about 90 characters each make the file grow past the 8192 bytes checked below.
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(1, ExecuteUpdate(handle, ("INSERT INTO t VALUES (" + std::to_string(i) + ", '" +
                                            std::string(90, 'v') + "')")
                                               .c_str()));
    }
    Close(handle);
    // The second page holds the table's rows; the first, the schema, stays.
    std::string bytes = ReadFile(file_);
    ASSERT_GT(bytes.size(), 8192u);
    // Overwrites every byte in [4096, 8192) and leaves the first 4096 bytes as they were.
    for (size_t i = 4096; i < 8192; ++i) {
        bytes[i] = static_cast<char>(i * 13);
    }
    WriteFile(file_, bytes);

    handle = Native(file_);
    ASSERT_NE(nullptr, handle) << Log();
    // Rows gives -1 because the query fails; the process keeps running.
    EXPECT_EQ(-1, Rows(handle, "SELECT * FROM t"));
    EXPECT_NE(std::string::npos, Log().find("[ERROR] SQLite diagnostic: error 11: database disk "
                                            "image is malformed\n"))
        << Log();
    // The same handle still runs a query after the failure.
    EXPECT_EQ(1, Rows(handle, "SELECT 1")) << "the connection is still usable";
}

TEST_F(SqliteProvider, FilesAreCreatedAndKeptInWriteAheadLogWithForeignKeysOn) {
    // A user and password are given. With TRACE logging, the log is then searched to confirm the
    // password never appears.
    ConnectionHandle *handle = Native(file_, false, "sa", "s3cret-word");
    ASSERT_NE(nullptr, handle) << Log();
    // The file did not exist before, so connecting must have created it.
    EXPECT_TRUE(fw::test::PathExists(file_));
    EXPECT_EQ(std::string::npos, Log().find("s3cret-word")) << "the password reached the log";
    // CellText gives the length, then the text: three characters, "wal".
    EXPECT_EQ("3:wal", FirstValue(handle, "PRAGMA journal_mode"));
    ASSERT_EQ(1, ExecuteUpdate(handle, "CREATE TABLE parent (id INT PRIMARY KEY)"));
    ASSERT_EQ(1, ExecuteUpdate(handle,
                               "CREATE TABLE child (id INT, parent INT REFERENCES "
                               "parent (id))"));
    // Parent 99 does not exist, so the insert is refused. That shows foreign keys are enforced on
    // this connection.
    EXPECT_EQ(0, ExecuteUpdate(handle, "INSERT INTO child VALUES (1, 99)"));
    EXPECT_NE(std::string::npos, Log().find("FOREIGN KEY constraint failed")) << Log();

    // The same file as a file: URI in the connection string.
    ConnectionHandle *again = Native("file:" + file_, true);
    ASSERT_NE(nullptr, again) << Log();
    EXPECT_EQ(0, Rows(again, "SELECT * FROM child"));
}

// Another connection's write lock is waited for, up to the busy timeout.
TEST_F(SqliteProvider, AnotherConnectionsLockIsWaitedForUpToTheBusyTimeout) {
    ConnectionHandle *writer = Native(file_);
    ASSERT_NE(nullptr, writer);
    ASSERT_EQ(1, ExecuteUpdate(writer, "CREATE TABLE t (a INT)"));
    // The timeout in force when Native connects is the one each connection gets. That is why it is
    // set before each of the two connections.
    SetSQLiteBusyTimeout(100);
    ConnectionHandle *impatient = Native(file_);
    SetSQLiteBusyTimeout(60000);
    ConnectionHandle *patient = Native(file_);
    ASSERT_NE(nullptr, impatient);
    ASSERT_NE(nullptr, patient);

    ASSERT_EQ(1, BeginDBTransaction(writer));
    ASSERT_EQ(1, ExecuteUpdate(writer, "INSERT INTO t VALUES (1)"));
    // Beginning already needs the lock the writer holds. After waiting 100 ms the begin returns 0,
    // and so does a plain insert.
    EXPECT_EQ(0, BeginDBTransaction(impatient));
    EXPECT_EQ(0, ExecuteUpdate(impatient, "INSERT INTO t VALUES (2)"));
    EXPECT_NE(std::string::npos, Log().find("[ERROR] Error in setting SQL_AUTOCOMMIT_OFF\n"));
    EXPECT_NE(std::string::npos, Log().find("[ERROR] MSG: database is locked\n")) << Log();
    // Reading goes ahead while the writer's transaction is still open.
    EXPECT_EQ(0, Rows(impatient, "SELECT * FROM t")) << "readers do not wait for the writer";

    std::atomic<bool> committed{false};
    std::atomic<int> begun{-1};
    std::atomic<int> inserted{-1};
    std::atomic<bool> beganAfterCommit{false};
    // The waiter's begin blocks on patient's long timeout until the writer commits.
    // beganAfterCommit records whether the flag was already set when the begin returned.
    std::thread waiter([&] {
        begun = BeginDBTransaction(patient);
        beganAfterCommit = committed.load();
        inserted = ExecuteUpdate(patient, "INSERT INTO t VALUES (3)");
        CommitDBTransaction(patient);
    });
    PlatformSleepMs(300);
    // The flag is set before the commit call. Since the waiter can begin only after the commit, it
    // must see true; setting the flag afterwards could report false even though the waiter did
    // wait.
    committed = true;
    EXPECT_EQ(1, CommitDBTransaction(writer));
    waiter.join();
    EXPECT_EQ(1, begun.load()) << Log();
    EXPECT_TRUE(beganAfterCommit.load()) << "the second writer did not wait";
    EXPECT_EQ(1, inserted.load());
    // The table holds rows 1 and 3; row 2 was refused.
    EXPECT_EQ(2, Rows(writer, "SELECT * FROM t"));
}

TEST_F(SqliteProvider, TransactionsEndWhateverHappens) {
    ConnectionHandle *handle = Native(file_);
    // The observer is a separate connection, so it sees only what has been committed.
    ConnectionHandle *observer = Native(file_);
    ASSERT_NE(nullptr, handle);
    ASSERT_NE(nullptr, observer);
    ASSERT_EQ(1, ExecuteUpdate(handle, "CREATE TABLE parent (id INT PRIMARY KEY)"));
    // The deferred key is checked only at commit, so the bad child row is inserted and the commit
    // then fails.
    ASSERT_EQ(1, ExecuteUpdate(handle,
                               "CREATE TABLE child (id INT, parent INT REFERENCES parent "
                               "(id) DEFERRABLE INITIALLY DEFERRED)"));

    // A second begin keeps the one transaction: one commit ends it.
    ASSERT_EQ(1, BeginDBTransaction(handle));
    // Calling SQLiteBeginTransaction directly is the second begin. It returns 1 and does not nest,
    // so one commit ends everything.
    ASSERT_EQ(1, SQLiteBeginTransaction(handle));
    ASSERT_EQ(1, ExecuteUpdate(handle, "INSERT INTO parent VALUES (1)"));
    ASSERT_EQ(1, CommitDBTransaction(handle)) << Log();
    // The observer sees the row, so the single commit really ended the transaction.
    EXPECT_EQ(1, Rows(observer, "SELECT * FROM parent"));

    // A commit the engine refuses (a deferred foreign key) rolls back: the
    // handle is back in autocommit, and the refused row is gone.
    ASSERT_EQ(1, BeginDBTransaction(handle));
    ASSERT_EQ(1, ExecuteUpdate(handle, "INSERT INTO child VALUES (1, 99)"));
    EXPECT_EQ(0, CommitDBTransaction(handle));
    EXPECT_NE(std::string::npos, Log().find("[ERROR] Error in commiting transaction\n"));
    EXPECT_NE(std::string::npos, Log().find("[ERROR] MSG: FOREIGN KEY constraint failed\n"))
        << Log();
    // inTransaction is cleared even though the commit failed.
    EXPECT_EQ(0, handle->inTransaction);
    EXPECT_EQ(0, Rows(handle, "SELECT * FROM child"));
    // This insert commits on its own, which shows autocommit is back.
    ASSERT_EQ(1, ExecuteUpdate(handle, "INSERT INTO parent VALUES (2)"));
    EXPECT_EQ(2, Rows(observer, "SELECT * FROM parent")) << "the next statement was committed";

    // A rollback with nothing left to undo succeeds.
    EXPECT_EQ(1, SQLiteRollbackTransaction(handle));
}

// A full disk makes the engine roll the whole transaction back: what the
// caller runs after it must not be committed statement by statement.
TEST_F(SqliteProvider, ATransactionTheEngineRolledBackTakesNoMoreStatements) {
    ConnectionHandle *handle = Native(file_);
    ConnectionHandle *observer = Native(file_);
    ASSERT_NE(nullptr, handle);
    ASSERT_EQ(1, ExecuteUpdate(handle, "CREATE TABLE t (a BLOB)"));
    // The page cap makes the 1000-byte blobs fill the file within a few inserts. The limit of 100
    // stops the loop if the cap never takes effect.
    ASSERT_EQ(1, ExecuteUpdate(handle, "PRAGMA max_page_count = 8"));
    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "ended by a commit" : "ended by a rollback");
        ASSERT_EQ(1, BeginDBTransaction(handle));
        int inserted = 0;
        while (inserted < 100 &&
               ExecuteUpdate(handle, "INSERT INTO t VALUES (randomblob(1000))") == 1) {
            ++inserted;
        }
        ASSERT_LT(inserted, 100) << "the file never filled";
        EXPECT_NE(std::string::npos, Log().find("database or disk is full")) << Log();
        // After the engine's rollback, an update, an insert and a query are all refused until the
        // caller ends the transaction.
        EXPECT_EQ(0, ExecuteUpdate(handle, "DELETE FROM t"));
        EXPECT_EQ(0, ExecuteUpdate(handle, "INSERT INTO t VALUES (x'01')"));
        EXPECT_EQ(nullptr, ExecuteQuery(handle, "SELECT * FROM t"));
        EXPECT_NE(std::string::npos, Log().find("the transaction was rolled back after a failed "
                                                "statement; nothing runs on the connection until "
                                                "it is ended"));
        // Commit returns 0 because nothing is left to commit, and rollback returns 1. Either call
        // ends the transaction.
        EXPECT_EQ(commit ? 0 : 1,
                  commit ? CommitDBTransaction(handle) : RollbackDBTransaction(handle));
        // Neither the rolled-back inserts nor the later statements reached the file.
        EXPECT_EQ(0, Rows(observer, "SELECT * FROM t")) << "nothing of it was committed";
        // The second pass repeats the same steps on the now-empty table, ending with a rollback
        // instead of a commit.
        EXPECT_EQ(0, Rows(handle, "SELECT * FROM t")) << "the connection runs statements again";
    }
}

// Context for the blob sink: the handle to query again, a count of non-null pieces, and the row
// count of the last nested query, which is -1 until one runs or when it fails.
struct SinkOnSameHandle {
    ConnectionHandle *handle;
    int pieces = 0;
    int nestedRows = -1;
};

// The size parameter is unused and null pieces are skipped. Each real piece runs the outer query's
// text again on the same handle while the outer statement is still stepping.
void QueryAgainFromTheSink(const void *data, uint32_t, void *context) {
    auto *sink = static_cast<SinkOnSameHandle *>(context);
    if (data == nullptr) {
        return;
    }
    ++sink->pieces;
    ResultSet *set =
        SQLiteExecuteQueryBlob(sink->handle, "SELECT id, data FROM b", nullptr, nullptr);
    sink->nestedRows = set != nullptr ? set->rowCount : -1;
    FreeResultSet(set);
}

// Statements are kept by their text and give what a fresh one would.
TEST_F(SqliteProvider, KeptStatementsGiveWhatFreshOnesWould) {
    ConnectionHandle *handle = Native(file_);
    ASSERT_NE(nullptr, handle);
    ASSERT_EQ(1, ExecuteUpdate(handle, "CREATE TABLE t (a INT)"));
    ASSERT_EQ(1, ExecuteUpdate(handle, "INSERT INTO t VALUES (1)"));
    // Run twice, the statement is kept.
    const char *query = "SELECT * FROM t";
    ResultSet *set = nullptr;
    // The second run uses the statement kept from the first.
    for (int run = 0; run < 2; ++run) {
        set = ExecuteQuery(handle, query);
        ASSERT_NE(nullptr, set);
        EXPECT_EQ(1, set->columnCount);
        FreeResultSet(set);
    }

    // The schema changes under the kept statement, from another connection.
    ConnectionHandle *other = Native(file_);
    // Another connection changes the schema, and the kept statement must then return the new
    // column.
    ASSERT_EQ(1, ExecuteUpdate(other, "ALTER TABLE t ADD COLUMN b DATE"));
    ASSERT_EQ(1, ExecuteUpdate(other, "UPDATE t SET b = '2024-02-29'"));
    set = ExecuteQuery(handle, query);
    ASSERT_NE(nullptr, set) << Log();
    ASSERT_EQ(2, set->columnCount);
    EXPECT_EQ(KEL_SQL_DATE, set->columns[1].type);
    EXPECT_EQ("2024-02-29", CellText(set, CellAt(set, 0, 1), 1));
    FreeResultSet(set);
    ASSERT_EQ(1, ExecuteUpdate(other, "DROP TABLE t"));
    // The table is gone, so the kept text fails like a fresh one would, and the engine's reason is
    // logged.
    EXPECT_EQ(nullptr, ExecuteQuery(handle, query));
    EXPECT_NE(std::string::npos, Log().find("[ERROR] SQLExecDirect failed\n"));
    EXPECT_NE(std::string::npos,
              Log().find("[ERROR] SQLite diagnostic: error 1: no such table: t\n"))
        << Log();

    // A text of several statements: an update runs them all, in order; a
    // query takes one only; a text without a statement runs nothing.
    int64_t changed = -1;
    ASSERT_EQ(1, SQLiteExecuteUpdateCount(handle,
                                          "CREATE TABLE t (a INT); INSERT INTO t VALUES (1), (2), "
                                          "(3);\n UPDATE t SET a = a + 10 WHERE a > 1; -- done\n",
                                          &changed))
        << Log();
    // The count adds up every statement's changes; the CREATE adds none. The text after "--" runs
    // nothing.
    EXPECT_EQ(5, changed) << "three inserted, two updated";
    ASSERT_EQ(1, SQLiteExecuteUpdateCount(handle, "UPDATE t SET a = 0 WHERE a < 0", &changed));
    EXPECT_EQ(0, changed) << "an update that matched no row";
    ASSERT_EQ(1, SQLiteExecuteUpdateCount(handle, "CREATE INDEX t_a ON t (a)", &changed));
    EXPECT_EQ(0, changed) << "a statement that changes no rows";
    // A trailing semicolon and spaces still make a single statement.
    EXPECT_EQ(3, Rows(handle, "SELECT a FROM t;  "));
    // A query text holding two statements is refused outright, before either one runs.
    EXPECT_EQ(nullptr, ExecuteQuery(handle, "SELECT a FROM t; DELETE FROM t"));
    EXPECT_EQ(3, Rows(handle, "SELECT a FROM t")) << "the second statement never ran";
    EXPECT_NE(std::string::npos, Log().find("SQLite diagnostic: the text holds more than one "
                                            "statement: SELECT a FROM t; DELETE FROM t\n"));
    // A text holding only a semicolon and a comment returns 0 and logs that there is no statement.
    EXPECT_EQ(0, ExecuteUpdate(handle, " ; -- nothing\n"));
    EXPECT_NE(std::string::npos, Log().find("SQLite diagnostic: the text holds no statement"));

    // A sink that runs the same query on the same handle while its own runs.
    ASSERT_EQ(1, ExecuteUpdate(handle, "CREATE TABLE b (id INT, data BLOB)"));
    ASSERT_EQ(1, ExecuteUpdate(handle, "INSERT INTO b VALUES (1, x'0102'), (2, x'0304')"));
    SinkOnSameHandle sink{handle};
    // With two rows, each carrying a blob, the sink is expected to be called with two pieces. Each
    // nested run of the same text must also see both rows.
    set = SQLiteExecuteQueryBlob(handle, "SELECT id, data FROM b", QueryAgainFromTheSink, &sink);
    ASSERT_NE(nullptr, set) << Log();
    EXPECT_EQ(2, set->rowCount);
    EXPECT_EQ(2, sink.pieces);
    EXPECT_EQ(2, sink.nestedRows);
    FreeResultSet(set);
}

}  // namespace
