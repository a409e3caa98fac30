// The database providers on every engine: each test is written once and
// runs on SQLite, PostgreSQL and MariaDB through ODBC and on SQLite through
// the native SQLITE provider, found through the environment that
// scripts/testdb.sh sets. SQLite tests that write use a database file of
// their own; tables on the shared servers carry the process id.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "datalayer/db/connection_pool.h"
#include "datalayer/db/db_statements.h"
#include "datalayer/db/odbc_provider.h"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/column_value.h"
#include "tests/datalayer/db/db_test_support.hpp"
#include "tests/support/test_support.hpp"
#include "util/kel_datetime.h"

namespace {

using fw::test::CellAt;
using fw::test::Engine;
using fw::test::GetEnv;
using fw::test::IsSqlite;
using fw::test::OpenTestLog;
using fw::test::ProviderSlot;
using fw::test::ReadFile;
using fw::test::ResetLog;
using fw::test::SqliteConnectionText;
using fw::test::TempDir;
using fw::test::UniqueName;

// The text of a cell, as the data layer writes values; "NULL" for NULL.
std::string CellText(const ResultSet *set, int row, int column) {
    // Unlike CellAt, this checks each step and returns a marker instead of following a null
    // pointer, so a short result shows up in the failure message.
    const ResultSetRow *r = set->rows;
    for (int i = 0; i < row && r != nullptr; ++i) {
        r = r->next;
    }
    if (r == nullptr) {
        return "(no row)";
    }
    const ResultSetCell *cell = r->cells;
    for (int i = 0; i < column && cell != nullptr; ++i) {
        cell = cell->next;
    }
    if (cell == nullptr) {
        return "(no cell)";
    }
    if (cell->data == nullptr) {
        return "NULL";
    }
    uint8_t type = set->columns[column].type;
    // Blob and unsupported cells are raw bytes that may include zeros, so cell->length bytes are
    // copied as they are.
    if (type == KEL_SQL_NOT_SUPPORTED_TYPE || type == KEL_SQL_BLOB) {
        return std::string(reinterpret_cast<const char *>(cell->data), cell->length);
    }
    // The converted text is released with free after it has been copied into result.
    char *text = ConvertColumnValueToString(cell->data, type);
    std::string result = text != nullptr ? text : "(unconvertible)";
    free(text);
    return result;
}

// The fixture is parameterised by Engine value, and each test runs once for each of the four
// engines listed at the end of the file.
class ProviderOnEngine : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        // At TRACE level, so that any record that could carry a password is
        // written and checked.
        logPath_ = OpenTestLog(dir_, 4);
        ASSERT_EQ(1, InitDBProvider());
        const Engine &engine = GetParam();
        ASSERT_TRUE(GetEnv(engine.dsnVariable, dsn_));
        ASSERT_TRUE(GetEnv(engine.connectionStringVariable, connectionString_));
        // The SQLite engines name no user variable, so user_ and password_ stay empty and
        // OpenByDsn passes nullptr for both.
        if (engine.userVariable != nullptr) {
            ASSERT_TRUE(GetEnv(engine.userVariable, user_));
            ASSERT_TRUE(GetEnv(engine.passwordVariable, password_));
        }
    }

    void TearDown() override {
        // Connections are closed before the providers are taken down, and before the log is read
        // for the password.
        connections_.CloseAll();
        DeInitDBProvider();
        // Only engines with a password are checked: searching for an empty string would find it at
        // 0 and fail every time.
        if (!password_.empty()) {
            EXPECT_EQ(std::string::npos, ReadFile(logPath_).find(password_))
                << "the password reached the log";
        }
        ResetLog();
    }

    // Through the data source name, with the user and password given.
    ConnectionHandle *OpenByDsn() {
        // Flag 0 with no connection text makes the entry connect by data source name, using the
        // user and password.
        return Open(CreateConnParamsEntry(
            "127.0.0.1", 0, dsn_.c_str(), user_.empty() ? nullptr : user_.c_str(),
            password_.empty() ? nullptr : password_.c_str(), 0, "byDsn", 0, nullptr,
            GetParam().providerName, GetParam().databaseType));
    }

    ConnectionHandle *OpenByString(const std::string &text) {
        // Flag 1 makes the entry use text, and "unused" only fills the DSN argument.
        return Open(CreateConnParamsEntry("127.0.0.1", 0, "unused", nullptr, nullptr, 0, "byString",
                                          1, text.c_str(), GetParam().providerName,
                                          GetParam().databaseType));
    }

    // A connection the test may write through: on SQLite to a database file
    // of this test's own, elsewhere through the data source name.
    ConnectionHandle *OpenForWriting() {
        if (IsSqlite(GetParam())) {
            // Every call in one test reaches the same own.db in its TempDir, so two handles can
            // see each other's writes, and the shared SQLite database is never written.
            return OpenByString(SqliteConnectionText(GetParam(), dir_.File("own.db")));
        }
        return OpenByDsn();
    }

    // Every entry goes through connections_, so TearDown frees it even when a test stops at an
    // ASSERT.
    ConnectionHandle *Open(ConnParamsEntry *entry) { return connections_.Open(entry); }

    std::string Log() { return ReadFile(logPath_); }

    TempDir dir_;
    std::string logPath_;
    std::string dsn_, connectionString_, user_, password_;
    fw::test::TestConnections connections_;
};

TEST_P(ProviderOnEngine, ConnectsByDataSourceNameAndByConnectionString) {
    for (bool byDsn : {true, false}) {
        SCOPED_TRACE(byDsn ? "data source name" : "connection string");
        ConnectionHandle *handle = byDsn ? OpenByDsn() : OpenByString(connectionString_);
        ASSERT_NE(nullptr, handle) << Log();
        EXPECT_STREQ(byDsn ? "byDsn" : "byString", handle->connectionName);
        // A handle opened directly rather than through the pool reports no owner thread (-1).
        EXPECT_EQ(-1, handle->ownerThread);
        // The handle must come from slot 1 on SQLiteNative and slot 0 on the three ODBC engines.
        EXPECT_EQ(ProviderSlot(GetParam()), handle->providerIndex);
        ResultSet *set = ExecuteQuery(handle, "SELECT 40 + 2");
        ASSERT_NE(nullptr, set) << Log();
        ASSERT_EQ(1, set->rowCount);
        EXPECT_EQ("42", CellText(set, 0, 0));
        FreeResultSet(set);
    }
}

// One column of the typed table. The declaration and the expected type code are given per engine
// and indexed by EngineIndex. value is the literal for row 1, and expected is the text read back
// from that row.
struct ColumnCase {
    const char *name;
    const char *declarations[3];  // per engine: SQLite, PostgreSQL, MariaDB
    uint8_t codes[3];
    const char *value;        // SQL literal of row 1
    const char *expected[3];  // cell text of row 1
};

// Both SQLite engines map to index 0, so the native provider must report the same codes as the
// ODBC driver. Any name other than PostgreSQL maps to 2.
int EngineIndex(const Engine &engine) {
    std::string name = engine.name;
    return IsSqlite(engine) ? 0 : name == "PostgreSQL" ? 1 : 2;
}

// Values that go wrong when a column is read through a buffer of its
// declared size: the most negative numbers need a sign, texts beyond ASCII
// take several bytes a character.
TEST_P(ProviderOnEngine, QueriesReturnTypedCells) {
    ConnectionHandle *handle = OpenForWriting();
    ASSERT_NE(nullptr, handle) << Log();
    // 20000 characters, far more than the declared size of any other column in the table.
    const std::string longText(20000, 'L');
    std::string wide;  // 40 characters of two bytes each
    for (int i = 0; i < 40; ++i) {
        wide += "\xc3\xbc";
    }
    const std::vector<ColumnCase> columns = {
        {"i",
         {"INT", "INT", "INT"},
         {5, 5, 5},
         "-2147483648",
         {"-2147483648", "-2147483648", "-2147483648"}},
        {"b",
         {"BIGINT", "BIGINT", "BIGINT"},
         {7, 7, 7},
         "9007199254740993",
         {"9007199254740993", "9007199254740993", "9007199254740993"}},
        {"s",
         {"SMALLINT", "SMALLINT", "SMALLINT"},
         {3, 3, 3},
         "-32768",
         {"-32768", "-32768", "-32768"}},
        {"v",
         {"VARCHAR(40)", "VARCHAR(40)", "VARCHAR(40)"},
         {15, 15, 15},
         nullptr,
         {wide.c_str(), wide.c_str(), wide.c_str()}},
        {"t",
         {"TEXT", "TEXT", "LONGTEXT"},
         {20, 20, 20},
         nullptr,
         {longText.c_str(), longText.c_str(), longText.c_str()}},
        {"d",
         {"DATE", "DATE", "DATE"},
         {16, 16, 16},
         "'2011-03-04'",
         {"2011-03-04", "2011-03-04", "2011-03-04"}},
        {"tm",
         {"TIME", "TIME", "TIME"},
         {17, 17, 17},
         "'13:05:09'",
         {"13:05:09", "13:05:09", "13:05:09"}},
        {"ts",
         {"TIMESTAMP", "TIMESTAMP", "DATETIME"},
         {18, 18, 18},
         "'2024-02-29 13:05:09'",
         {"2024-02-29 13:05:09", "2024-02-29 13:05:09", "2024-02-29 13:05:09"}},
        // psqlODBC reports a boolean as VARCHAR(5) holding "1" or "0", and
        // PostgreSQL has no type the driver reports as TINYINT.
        {"f", {"TINYINT", "BOOLEAN", "TINYINT"}, {19, 15, 19}, nullptr, {"'t'", "1", "'t'"}},
    };
    int e = EngineIndex(GetParam());
    std::string table = UniqueName("fw_typed");
    ExecuteUpdate(handle, ("DROP TABLE IF EXISTS " + table).c_str());
    std::string create = "CREATE TABLE " + table + " (id INT";
    std::string insert1 = "INSERT INTO " + table + " VALUES (1";
    std::string insert2 = "INSERT INTO " + table + " (id) VALUES (2)";
    // Row 3 sets only f, to false on PostgreSQL and to 2 elsewhere, to check that a value other
    // than 1 does not read as true.
    std::string insert3 =
        "INSERT INTO " + table + " (id, f) VALUES (3, " + std::string(e == 1 ? "false" : "2") + ")";
    for (const ColumnCase &c : columns) {
        create += std::string(", ") + c.name + " " + c.declarations[e];
        // The v, t and f cases have no literal because their text is built at run time or differs
        // by engine, so they are filled in just below.
        std::string value = c.value != nullptr ? c.value : "";
        if (std::string(c.name) == "v")
            value = "'" + wide + "'";
        if (std::string(c.name) == "t")
            value = "'" + longText + "'";
        if (std::string(c.name) == "f")
            value = e == 1 ? "true" : "1";
        insert1 += ", " + value;
    }
    ASSERT_EQ(1, ExecuteUpdate(handle, (create + ")").c_str())) << Log();
    ASSERT_EQ(1, ExecuteUpdate(handle, (insert1 + ")").c_str())) << Log();
    // Row 2 sets only id, so every other column in it is NULL.
    ASSERT_EQ(1, ExecuteUpdate(handle, insert2.c_str())) << Log();
    ASSERT_EQ(1, ExecuteUpdate(handle, insert3.c_str())) << Log();

    ResultSet *set = ExecuteQuery(handle, ("SELECT * FROM " + table + " ORDER BY id").c_str());
    ASSERT_NE(nullptr, set) << Log();
    ASSERT_EQ(3, set->rowCount);
    // One more column than there are cases, for id at index 0.
    ASSERT_EQ(static_cast<int32_t>(columns.size() + 1), set->columnCount);
    EXPECT_STREQ("id", set->columns[0].name);
    for (size_t i = 0; i < columns.size(); ++i) {
        const ColumnCase &c = columns[i];
        int column = static_cast<int>(i + 1);
        SCOPED_TRACE(std::string("column ") + c.name + " " + c.declarations[e]);
        EXPECT_STREQ(c.name, set->columns[column].name);
        EXPECT_EQ(c.codes[e], set->columns[column].type) << "the type code the driver gave";
        EXPECT_EQ(std::string(c.expected[e]), CellText(set, 0, column));
        EXPECT_EQ("NULL", CellText(set, 1, column));
        // A NULL cell has a length of 0 as well as null data.
        EXPECT_EQ(0u, CellAt(set, 1, column)->length);
        // Date and time cells hold an 11-byte KelDateTime. DATE has only a date part, TIME only a
        // time part, and TIMESTAMP both.
        if (IsDateColumnType(c.codes[e])) {
            const ResultSetCell *cell = CellAt(set, 0, column);
            EXPECT_EQ(11u, cell->length);
            auto *value = reinterpret_cast<const KelDateTime *>(cell->data);
            EXPECT_EQ(c.codes[e] != KEL_SQL_TIME, value->date != nullptr);
            EXPECT_EQ(c.codes[e] != KEL_SQL_DATE, value->time != nullptr);
        }
    }
    // The boolean-like column of row 3: "2" (or false) is not true.
    EXPECT_EQ(e == 1 ? "0" : "'f'", CellText(set, 2, static_cast<int>(columns.size())));
    FreeResultSet(set);

    // An update matching no row has still run.
    EXPECT_EQ(1, ExecuteUpdate(handle, ("UPDATE " + table + " SET i = 1 WHERE id = -1").c_str()))
        << Log();
    EXPECT_EQ(1, ExecuteUpdate(handle, ("DROP TABLE " + table).c_str()));
}

// Double columns come back with all their digits whatever form the driver
// writes them in: SQLite's driver sends exponents ("1.0e-07"), psqlODBC
// reports double precision as SQL_FLOAT, PostgreSQL and SQLite keep
// infinities.
TEST_P(ProviderOnEngine, DoubleColumnsKeepEveryDigit) {
    ConnectionHandle *handle = OpenForWriting();
    ASSERT_NE(nullptr, handle) << Log();
    int e = EngineIndex(GetParam());
    const char *declarations[] = {"DOUBLE", "DOUBLE PRECISION", "DOUBLE"};
    std::string table = UniqueName("fw_double");
    ExecuteUpdate(handle, ("DROP TABLE IF EXISTS " + table).c_str());
    ASSERT_EQ(
        1, ExecuteUpdate(
               handle, ("CREATE TABLE " + table + " (id INT, v " + declarations[e] + ")").c_str()));
    struct Case {
        const char *literal[3];  // per engine: SQLite, PostgreSQL, MariaDB; nullptr: not stored
        double expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {{"1e-7", "1e-7", "1e-7"}, 1e-7},
        {{"0.00001", "0.00001", "0.00001"}, 1e-5},
        {{"-2.5e300", "-2.5e300", "-2.5e300"}, -2.5e300},
        {{"0.1", "0.1", "0.1"}, 0.1},
        {{"123456789.123456789", "123456789.123456789", "123456789.123456789"},
         123456789.123456789},
        {{"9e999", "'Infinity'", nullptr}, inf},
        {{"-9e999", "'-Infinity'", nullptr}, -inf},
    };
    // id counts every case, while row below counts only stored rows. On MariaDB, ids 6 and 7 are
    // skipped, and row ends at 5.
    int id = 0;
    for (const Case &c : cases) {
        ++id;
        if (c.literal[e] != nullptr) {
            std::string insert = "INSERT INTO " + table + " VALUES (" + std::to_string(id) + ", " +
                                 c.literal[e] + ")";
            ASSERT_EQ(1, ExecuteUpdate(handle, insert.c_str())) << Log();
        }
    }
    ResultSet *set = ExecuteQuery(handle, ("SELECT id, v FROM " + table + " ORDER BY id").c_str());
    ASSERT_NE(nullptr, set) << Log();
    EXPECT_EQ(KEL_SQL_DOUBLE, set->columns[1].type) << "a double column gives double cells";
    int row = 0;
    id = 0;
    for (const Case &c : cases) {
        ++id;
        if (c.literal[e] == nullptr) {
            continue;
        }
        SCOPED_TRACE(c.literal[e]);
        const ResultSetCell *cell = CellAt(set, row++, 1);
        ASSERT_NE(nullptr, cell->data);
        // 8 bytes is the size of a double.
        ASSERT_EQ(8u, cell->length);
        double value = 0;
        // memcpy reads the double without assuming anything about the alignment of cell->data.
        memcpy(&value, cell->data, sizeof value);
        if (std::isinf(c.expected)) {
            EXPECT_EQ(c.expected, value);
        } else {
            // SQLite's driver writes 15 significant digits.
            EXPECT_NEAR(c.expected, value, std::fabs(c.expected) * 1e-14);
        }
    }
    FreeResultSet(set);
    EXPECT_EQ(1, ExecuteUpdate(handle, ("DROP TABLE " + table).c_str()));
}

// SQLite keeps a text longer than its column's declared size, and it is
// read whole all the same; the servers refuse to store it.
TEST_P(ProviderOnEngine, TextsLongerThanTheDeclaredSizeAreReadWholeOrRefused) {
    ConnectionHandle *handle = OpenForWriting();
    ASSERT_NE(nullptr, handle);
    bool keeps = IsSqlite(GetParam());
    std::string table = UniqueName("fw_short");
    ExecuteUpdate(handle, ("DROP TABLE IF EXISTS " + table).c_str());
    ASSERT_EQ(1, ExecuteUpdate(handle, ("CREATE TABLE " + table + " (v VARCHAR(5))").c_str()));
    std::string text(10000, 'x');
    // SQLite stores all 10000 characters despite VARCHAR(5). The servers refuse the insert, so it
    // returns 0.
    ASSERT_EQ(keeps ? 1 : 0,
              ExecuteUpdate(handle, ("INSERT INTO " + table + " VALUES ('" + text + "')").c_str()));
    ResultSet *set = ExecuteQuery(handle, ("SELECT v FROM " + table).c_str());
    ASSERT_NE(nullptr, set) << Log();
    if (keeps) {
        ASSERT_EQ(1, set->rowCount);
        EXPECT_EQ(text, CellText(set, 0, 0));
        EXPECT_EQ(text.size(), CellAt(set, 0, 0)->length);
    } else {
        // Nothing was stored, so the query gives an empty result rather than nullptr.
        EXPECT_EQ(0, set->rowCount);
    }
    FreeResultSet(set);
    ExecuteUpdate(handle, ("DROP TABLE " + table).c_str());
}

// Column names are read whole, however long (PostgreSQL itself cuts names
// to 63 characters).
TEST_P(ProviderOnEngine, LongColumnNamesAreKeptWhole) {
    ConnectionHandle *handle = OpenForWriting();
    ASSERT_NE(nullptr, handle);
    // The name is 150 characters: "c" followed by 149 'n'.
    std::string name = "c" + std::string(149, 'n');
    ResultSet *set = ExecuteQuery(handle, ("SELECT 7 AS " + name).c_str());
    ASSERT_NE(nullptr, set) << Log();
    bool cut = std::string(GetParam().name) == "PostgreSQL";
    EXPECT_EQ(cut ? name.substr(0, 63) : name, set->columns[0].name);
    EXPECT_EQ("7", CellText(set, 0, 0));
    FreeResultSet(set);
}

TEST_P(ProviderOnEngine, FailingStatementsAreLoggedAndReportedAsFailures) {
    ConnectionHandle *handle = OpenForWriting();
    ASSERT_NE(nullptr, handle);
    std::string missing = UniqueName("fw_missing");
    EXPECT_EQ(0, ExecuteUpdate(handle, ("INSERT INTO " + missing + " VALUES (1)").c_str()));
    EXPECT_EQ(nullptr, ExecuteQuery(handle, ("SELECT * FROM " + missing).c_str()));
    // A null statement and a null handle each fail and are logged, and neither stops the test.
    EXPECT_EQ(nullptr, ExecuteQuery(handle, nullptr));
    EXPECT_EQ(0, ExecuteUpdate(nullptr, "DELETE FROM x"));
    std::string log = Log();
    // The update and the query each write their failure, then the engine's
    // own message.
    size_t first = log.find("[ERROR] SQLExecDirect failed\n");
    ASSERT_NE(std::string::npos, first) << log;
    EXPECT_NE(std::string::npos, log.find("[ERROR] SQLExecDirect failed\n", first + 1)) << log;
    EXPECT_NE(std::string::npos,
              log.find(ProviderSlot(GetParam()) == 1 ? "SQLite diagnostic: error 1: no such table: "
                                                     : "ODBC diagnostic: STATE "))
        << log;
    EXPECT_NE(std::string::npos, log.find(" No Query To be Executed \n"));
    EXPECT_NE(std::string::npos,
              log.find("ConnectionHandle NULL in ExecuteUpdate for Query DELETE FROM x \n"));
    // The connection is still usable.
    ResultSet *set = ExecuteQuery(handle, "SELECT 1");
    EXPECT_NE(nullptr, set);
    FreeResultSet(set);
}

// Supplies bytes to ExecuteUpdateBlob in pieces of at most piece bytes, moving offset through a
// vector it does not own.
struct BlobSource {
    const std::vector<unsigned char> *bytes;
    size_t offset = 0;
    size_t piece;
};

uint8_t SupplyPiece(const void **data, uint32_t *length, void *context) {
    auto *source = static_cast<BlobSource *>(context);
    // An offset that starts at the end gives DB_CHUNK_END on the first call, which makes an empty
    // blob.
    if (source->offset >= source->bytes->size()) {
        return DB_CHUNK_END;
    }
    // For example, 2500 bytes in pieces of 700 are supplied as 700, 700, 700 and 400, then the
    // end.
    size_t n = std::min(source->piece, source->bytes->size() - source->offset);
    *data = source->bytes->data() + source->offset;
    *length = static_cast<uint32_t>(n);
    source->offset += n;
    return 1;
}

// Collects what ExecuteQueryBlob hands over: the joined bytes, the length of each piece, and the
// number of end marks.
struct BlobSink {
    std::vector<unsigned char> bytes;
    std::vector<uint32_t> pieces;
    int ends = 0;
};

void TakePiece(const void *data, uint32_t length, void *context) {
    auto *sink = static_cast<BlobSink *>(context);
    // A null data pointer is the end mark, and it comes with a length of 0.
    if (data == nullptr) {
        EXPECT_EQ(0u, length);
        ++sink->ends;
        return;
    }
    sink->pieces.push_back(length);
    auto *bytes = static_cast<const unsigned char *>(data);
    sink->bytes.insert(sink->bytes.end(), bytes, bytes + length);
}

TEST_P(ProviderOnEngine, BlobsTravelInPieces) {
    ConnectionHandle *handle = OpenForWriting();
    ASSERT_NE(nullptr, handle);
    int e = EngineIndex(GetParam());
    const char *blobType[] = {"BLOB", "BYTEA", "LONGBLOB"};
    std::string table = UniqueName("fw_blob");
    ExecuteUpdate(handle, ("DROP TABLE IF EXISTS " + table).c_str());
    ASSERT_EQ(1, ExecuteUpdate(handle, ("CREATE TABLE " + table +
                                        " (id INT, name VARCHAR(10), data " + blobType[e] + ")")
                                           .c_str()));
    std::vector<unsigned char> bytes(2500);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The i / 256 term shifts the pattern in each 256-byte block. For example, i = 0 gives a
        // zero byte, and i = 256 gives (1792 + 1) & 0xff = 1.
        bytes[i] = static_cast<unsigned char>((i * 7 + i / 256) & 0xff);  // zero bytes included
    }
    BlobSource source{&bytes, 0, 700};
    ASSERT_EQ(1,
              ExecuteUpdateBlob(handle, ("INSERT INTO " + table + " VALUES (1, 'one', ?)").c_str(),
                                SupplyPiece, &source))
        << Log();
    BlobSource empty{&bytes, bytes.size(), 700};
    ASSERT_EQ(1,
              ExecuteUpdateBlob(handle, ("INSERT INTO " + table + " VALUES (2, 'two', ?)").c_str(),
                                SupplyPiece, &empty))
        << Log();

    BlobSink sink;
    // The blob column sits between id and name, so the columns on both sides of it are checked.
    ResultSet *set =
        ExecuteQueryBlob(handle, ("SELECT id, data, name FROM " + table + " WHERE id = 1").c_str(),
                         TakePiece, &sink);
    ASSERT_NE(nullptr, set) << Log();
    // The blob column reports 20, the same code the TEXT cases expect.
    EXPECT_EQ(20, set->columns[1].type);
    // The bytes come back in 1024-byte pieces whatever size they were written in: 2500 = 1024 +
    // 1024 + 452.
    EXPECT_EQ((std::vector<uint32_t>{1024, 1024, 452}), sink.pieces);
    EXPECT_EQ(1, sink.ends);
    EXPECT_TRUE(sink.bytes == bytes);
    EXPECT_EQ("1", CellText(set, 0, 0));
    // The blob's bytes go only to the sink, and its cell in the result is NULL.
    EXPECT_EQ("NULL", CellText(set, 0, 1));
    EXPECT_EQ("one", CellText(set, 0, 2));
    FreeResultSet(set);

    BlobSink second;
    set = ExecuteQueryBlob(handle, ("SELECT data FROM " + table + " WHERE id = 2").c_str(),
                           TakePiece, &second);
    ASSERT_NE(nullptr, set) << Log();
    // An empty blob gives no piece, but still exactly one end mark.
    EXPECT_TRUE(second.pieces.empty());
    EXPECT_EQ(1, second.ends);
    FreeResultSet(set);
    EXPECT_EQ(1, ExecuteUpdate(handle, ("DROP TABLE " + table).c_str()));
}

// A failed query gives -1, so a failure cannot pass for an empty table.
int CountRows(ConnectionHandle *handle, const std::string &table) {
    ResultSet *set = ExecuteQuery(handle, ("SELECT id FROM " + table).c_str());
    int rows = set != nullptr ? set->rowCount : -1;
    FreeResultSet(set);
    return rows;
}

TEST_P(ProviderOnEngine, CommitKeepsRollbackDiscardsAndAutocommitReturns) {
    ConnectionHandle *handle = OpenForWriting();
    // On SQLite this opens the same own.db as handle, so it sees only what handle has committed.
    ConnectionHandle *observer = OpenForWriting();
    ASSERT_NE(nullptr, handle);
    ASSERT_NE(nullptr, observer);
    std::string table = UniqueName("fw_tx");
    ExecuteUpdate(handle, ("DROP TABLE IF EXISTS " + table).c_str());
    ASSERT_EQ(1, ExecuteUpdate(handle, ("CREATE TABLE " + table + " (id INT)").c_str()));

    // Without BeginDBTransaction, both commit and rollback fail with 0.
    EXPECT_EQ(0, CommitDBTransaction(handle)) << "no transaction was begun";
    EXPECT_EQ(0, RollbackDBTransaction(handle));

    ASSERT_EQ(1, BeginDBTransaction(handle)) << Log();
    EXPECT_EQ(1, handle->inTransaction);
    ASSERT_EQ(1, ExecuteUpdate(handle, ("INSERT INTO " + table + " VALUES (1)").c_str()));
    // The uncommitted row is already visible to the connection that wrote it.
    EXPECT_EQ(1, CountRows(handle, table));
    EXPECT_EQ(1, RollbackDBTransaction(handle)) << Log();
    EXPECT_EQ(0, handle->inTransaction);
    EXPECT_EQ(0, CountRows(handle, table));

    ASSERT_EQ(1, BeginDBTransaction(handle));
    ASSERT_EQ(1, ExecuteUpdate(handle, ("INSERT INTO " + table + " VALUES (2)").c_str()));
    EXPECT_EQ(1, CommitDBTransaction(handle)) << Log();
    // The observer sees only row 2, because row 1 was rolled back.
    EXPECT_EQ(1, CountRows(observer, table));

    // Autocommit is on again: the next insert is seen at once elsewhere.
    ASSERT_EQ(1, ExecuteUpdate(handle, ("INSERT INTO " + table + " VALUES (3)").c_str()));
    // The observer now sees rows 2 and 3.
    EXPECT_EQ(2, CountRows(observer, table));

    // Closing a connection in the middle of a transaction rolls it back.
    ASSERT_EQ(1, BeginDBTransaction(handle));
    ASSERT_EQ(1, ExecuteUpdate(handle, ("INSERT INTO " + table + " VALUES (4)").c_str()));
    // Closing through connections_ removes the handle from its list, so TearDown does not close it
    // again, but its entry is still freed there.
    connections_.Close(handle);
    // The count stays at 2, because closing the handle rolled back row 4.
    EXPECT_EQ(2, CountRows(observer, table));
    EXPECT_EQ(1, ExecuteUpdate(observer, ("DROP TABLE " + table).c_str()));
}

INSTANTIATE_TEST_SUITE_P(Engines, ProviderOnEngine,
                         testing::Values(fw::test::kSqlite, fw::test::kPostgres, fw::test::kMariaDb,
                                         fw::test::kSqliteNative),
                         [](const testing::TestParamInfo<Engine> &info) {
                             // Each test name ends with the engine's name, for example
                             // Engines/ProviderOnEngine.BlobsTravelInPieces/SQLiteNative.
                             return std::string(info.param.name);
                         });

}  // namespace
