// The data layer's configuration: dsn_table_map.txt and the dialect switch,
// connparams.txt and its lookups, and the provider registry.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "agent/log.h"
#include "datalayer/db/conn_params.h"
#include "datalayer/db/data_source_map.h"
#include "datalayer/db/db_provider.h"
#include "datalayer/db/odbc_provider.h"
#include "datalayer/db/sqlite_provider.h"
#include "tests/support/test_support.hpp"

namespace {

using namespace std::string_literals;
using fw::test::OpenTestLog;
using fw::test::ReadFile;
using fw::test::ResetLog;
using fw::test::TempDir;
using fw::test::WriteFile;

class ConfigFiles : public testing::Test {
  protected:
    // Opens a log in the test's own temporary directory and keeps its path, so that Log() can read
    // back every message the data layer wrote during the test.
    void SetUp() override { logPath_ = OpenTestLog(dir_, 4); }
    // The map, the connection parameters and the provider registry are process-wide, so each is
    // emptied here; without this, entries loaded by one test would answer the lookups of the next.
    void TearDown() override {
        FreeAllDataSourceMapEntries();
        FreeAllConnParamsEntries();
        DeInitDBProvider();
        ResetLog();
    }
    std::string Log() { return ReadFile(logPath_); }

    TempDir dir_;
    std::string logPath_;
};

// Each line stands alone: a line that is not whole pairs (one word, three,
// a NUL byte) is logged and skipped, and the lines after it keep their
// meaning.
TEST_F(ConfigFiles, MapReadsPairsLineByLineAndFindsTheFirstIgnoringCase) {
    // The file mixes good lines with malformed ones: one word, two pairs on a line, a blank line,
    // a tab and CRLF, an embedded NUL, three words, and a last line with no newline.
    std::string path = dir_.File("dsn_table_map.txt");
    WriteFile(path,
              "Users DB1\n"
              "  Orphan\n"
              "Roles\tDB1 Groups DB3\n"
              "\n"
              "\tusers DB2\r\n"
              "Nul\0Hidden DB4\n"
              "A B C\n"
              "Last DB5"s);
    // The load still returns 1 although three lines are skipped; bad lines never fail the whole
    // file.
    ASSERT_EQ(1, LoadDataSourceMapEntryFromFile(path.c_str()));
    // "users" expects DB1 and not DB2 because the first entry of a table wins. "Roles\tDB1 Groups
    // DB3" yields two entries. Every word from a skipped line (Orphan, Nul, Hidden, A, C) must
    // find nothing.
    const std::pair<const char *, const char *> expected[] = {
        {"users", "DB1"},    {"ROLES", "DB1"},    {"groups", "DB3"},
        {"last", "DB5"},     {"Orphan", nullptr}, {"Nul", nullptr},
        {"Hidden", nullptr}, {"A", nullptr},      {"C", nullptr},
    };
    for (const auto &[table, connection] : expected) {
        SCOPED_TRACE(table);
        DataSourceMapEntry *entry = GetDataSourceMapEntry(table);
        if (connection == nullptr) {
            EXPECT_EQ(nullptr, entry);
        } else {
            ASSERT_NE(nullptr, entry);
            EXPECT_STREQ(connection, entry->connectionName);
        }
    }
    // Lookups ignore case, but the stored table name keeps the case it was written with.
    EXPECT_STREQ("Users", GetDataSourceMapEntry("users")->tableName);
    std::string log = Log();
    for (int line : {2, 7}) {
        EXPECT_NE(std::string::npos,
                  log.find("dsn_table_map.txt line " + std::to_string(line) +
                           " is not pairs of a table and a connection; it is skipped\n"));
    }
    // A NUL gets its own message, which differs from the one for lines that are not whole pairs.
    EXPECT_NE(std::string::npos,
              log.find("dsn_table_map.txt line 6 holds a NUL byte; it is skipped\n"));

    // Deleting the first entry uncovers the second of the same table.
    EXPECT_EQ(1, DeleteDataSourceMapEntry("USERS"));
    EXPECT_STREQ("DB2", GetDataSourceMapEntry("Users")->connectionName);
    EXPECT_EQ(1, DeleteDataSourceMapEntry("users"));
    // Once both "users" entries are gone, a delete finds nothing and returns 0.
    EXPECT_EQ(0, DeleteDataSourceMapEntry("users"));
    // A null table name gives nullptr instead of a lookup.
    EXPECT_EQ(nullptr, GetDataSourceMapEntry(nullptr));
}

// Words of 300 and 1000 characters must come back whole, and the line after them must still parse
// normally.
TEST_F(ConfigFiles, MapKeepsWordsOfAnyLength) {
    std::string table(300, 't');
    std::string connection(1000, 'c');
    std::string path = dir_.File("dsn_table_map.txt");
    WriteFile(path, table + " " + connection + "\nShort DB\n");
    ASSERT_EQ(1, LoadDataSourceMapEntryFromFile(path.c_str()));
    ASSERT_NE(nullptr, GetDataSourceMapEntry(table.c_str()));
    EXPECT_EQ(connection, GetDataSourceMapEntry(table.c_str())->connectionName);
    // The table was written "Short", but the lookup "short" finds it because case is ignored.
    EXPECT_STREQ("DB", GetDataSourceMapEntry("short")->connectionName);
}

// The given path first, then <root>/data/<name>, however long the root.
TEST_F(ConfigFiles, FilesFallBackToTheDataDirectoryOfTheRoot) {
    // A 150-character directory name makes the fallback path <root>/data/<name> long.
    std::string root = dir_.File(std::string(150, 'r'));
    std::filesystem::create_directories(root + "/data");
    WriteFile(root + "/data/dsn_table_map.txt", "T C\n");
    // A ten-field connparams line ending in NO, so no connection string is read.
    WriteFile(root + "/data/connparams.txt", "h 1 dsn u p x conn ODBC SQLITE NO\n");
    SetQuillonRoot(root.c_str());
    // "missing.txt" does not exist, so the returned 1 can only come from the copy under the root's
    // data directory.
    EXPECT_EQ(1, LoadDataSourceMapEntryFromFile(dir_.File("missing.txt").c_str()));
    // A null path goes straight to the data directory of the root.
    EXPECT_EQ(1, LoadConnParamsEntryFromFile(nullptr));
    EXPECT_NE(nullptr, GetDataSourceMapEntry("t"));
    // The default connection name is the name of the first parameters entry; here the only one is
    // "conn".
    EXPECT_STREQ("conn", GetDefaultConnectionName());
    // The log records which file was opened, which shows the fallback path was used.
    EXPECT_NE(std::string::npos, Log().find("Opening " + root + "/data/dsn_table_map.txt\n"));
}

TEST_F(ConfigFiles, MissingFilesFailWithTheirMessages) {
    // The temporary directory has no data subdirectory, so the fallback fails as well.
    SetQuillonRoot(dir_.path().c_str());
    std::string missing = dir_.File("nothing.txt");
    // Both loaders return 0 when neither the given path nor the fallback can be opened.
    EXPECT_EQ(0, LoadDataSourceMapEntryFromFile(missing.c_str()));
    EXPECT_EQ(0, LoadConnParamsEntryFromFile(missing.c_str()));
    std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("[ERROR] Cannot open DataSourceMap Entry File.\n"));
    EXPECT_NE(std::string::npos, log.find("[ERROR] Cannot open Connection Parameters File.\n"));
}

// Before any call, the map is not valid and the dialect index is 0.
TEST_F(ConfigFiles, DialectSwitch) {
    EXPECT_EQ(0, IsDSNMapValid());
    EXPECT_EQ(0, GetDialectIndex());
    // A status of 0 still stores the dialect, while the map stays invalid.
    SetDSNMapValid(0, DIALECT_SQLITE);
    EXPECT_EQ(0, IsDSNMapValid());
    EXPECT_STREQ("SQLITE", GetDialectName(GetDialectIndex()));
    SetDSNMapValid(1, DIALECT_PGSQL);  // the index is not used
    EXPECT_EQ(1, IsDSNMapValid());
    EXPECT_EQ(DIALECT_SQLITE, GetDialectIndex());
    // Status 2 and dialect 7 are both rejected with a log line, and neither changes what was set
    // before: the status stays 1 and the dialect stays SQLITE.
    SetDSNMapValid(2, 0);
    SetDSNMapValid(0, 7);
    EXPECT_EQ(1, IsDSNMapValid());
    EXPECT_EQ(DIALECT_SQLITE, GetDialectIndex());
    std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("[ERROR] \nInvalid Status\n"));
    EXPECT_NE(std::string::npos, log.find("[ERROR] Invalid dialect index 7\n"));
    // Index 4 is outside the dialect names and gives nullptr.
    EXPECT_EQ(nullptr, GetDialectName(4));
}

// One connparams line and the fields expected after loading it; `what` labels the case in failure
// traces.
struct ParamsCase {
    const char *what;
    std::string line;
    // Expected fields; nullptr for an absent one.
    const char *host;
    // The port is held in 16 bits, so 65537 reads back as 1.
    uint16_t port;
    const char *password;
    const char *connectionName;
    // 1 when the YES/NO field is YES in either case, otherwise 0.
    uint8_t useConnectionString;
    const char *connectionString;
};

TEST_F(ConfigFiles, ConnParamsLines) {
    // A 400-character token, used both as host and as connection string.
    const std::string longToken(400, 'x');
    const std::array cases{
        ParamsCase{"NO ignores the rest", "db1 5432 dsn1 sa secret 0 conn1 ODBC PGSQL NO ignored",
                   "db1", 5432, "secret", "conn1", 0, nullptr},
        ParamsCase{"yes takes the rest less one blank",
                   "h 3306 dsn2 u NULL 0 conn2 ODBC MYSQL yes  Driver={X};Server=h;PWD=a b", "h",
                   3306, nullptr, "conn2", 1, " Driver={X};Server=h;PWD=a b"},
        ParamsCase{"null in lower case is a password", "h 1 d u null 0 conn3 ODBC SQLITE NO", "h",
                   1, "null", "conn3", 0, nullptr},
        ParamsCase{"port modulo 65536, tabs separate, CRLF",
                   "h\t65537\td\tu\tp\t0\tconn4\tODBC\tSQLITE\tNO\r", "h", 1, "p", "conn4", 0,
                   nullptr},
        ParamsCase{"a long token is kept whole",
                   longToken + " 1 d u p 0 conn5 ODBC SQLITE YES " + longToken, longToken.c_str(),
                   1, "p", "conn5", 1, longToken.c_str()},
        ParamsCase{"YES at the end of the line gives an empty connection string",
                   "h 1 d u p 0 conn6 ODBC SQLITE YES", "h", 1, "p", "conn6", 1, ""},
    };
    // The cases include: "NULL" in capitals gives a null password, while "null" is kept as text;
    // after "yes" the rest of the line, minus the one separating blank, becomes the connection
    // string, so two blanks leave " Driver=…".
    for (const ParamsCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The list is emptied before each case, so the count of 1 and the lookup refer only to
        // this case's line.
        FreeAllConnParamsEntries();
        std::string path = dir_.File("connparams.txt");
        WriteFile(path, c.line + "\n");
        ASSERT_EQ(1, LoadConnParamsEntryFromFile(path.c_str()));
        // Entries are found by the seventh field, the connection name.
        ConnParamsEntry *entry = GetConnParamsEntry(c.connectionName);
        ASSERT_NE(nullptr, entry);
        EXPECT_STREQ(c.host, entry->host);
        EXPECT_EQ(c.port, entry->port);
        EXPECT_STREQ(c.password, entry->password);
        // Every case writes 0 in the sixth field, and reserved reads 0 each time.
        EXPECT_EQ(0, entry->reserved);
        EXPECT_EQ(c.useConnectionString, entry->useConnectionString);
        EXPECT_STREQ(c.connectionString, entry->connectionString);
        EXPECT_STREQ("ODBC", entry->providerName);
        // Each case loads exactly one entry.
        EXPECT_EQ(1, GetConnParamsList()->count);
    }
}

TEST_F(ConfigFiles, BadConnParamsLinesAreLoggedAndSkipped) {
    std::string path = dir_.File("connparams.txt");
    WriteFile(path,
              "# a comment\n"
              "\n"
              "h 1 d u p 0 short ODBC\n"
              "h port d u p 0 badport ODBC SQLITE NO\n"
              "h 2 d u p 0 good ODBC SQLITE NO\n"
              "h 3 d u p 0 last ODBC SQLITE");
    // The load succeeds even though three of its lines are rejected.
    ASSERT_EQ(1, LoadConnParamsEntryFromFile(path.c_str()));
    // A short line does not borrow words of the next one.
    EXPECT_EQ(1, GetConnParamsList()->count);
    EXPECT_STREQ("good", GetDefaultConnectionName());
    std::string log = Log();
    // "h 1 d u p 0 short ODBC" has eight fields.
    EXPECT_NE(std::string::npos,
              log.find("connparams.txt line 3 has 8 of the 10 fields; it is skipped\n"));
    EXPECT_NE(std::string::npos,
              log.find("connparams.txt line 4: the port is not a number; the line is skipped\n"));
    // The last line, with no newline, lacks its YES/NO field and so has nine fields.
    EXPECT_NE(std::string::npos,
              log.find("connparams.txt line 6 has 9 of the 10 fields; it is skipped\n"));
}

// A NUL byte anywhere in a line makes that line, and only that line,
// malformed.
TEST_F(ConfigFiles, ConnParamsLinesHoldingANulByteAreSkippedAlone) {
    std::string path = dir_.File("connparams.txt");
    WriteFile(path,
              "h 1 d u p 0 first ODBC SQLITE NO\n"
              "h 2 d u p 0 se\0cond ODBC SQLITE NO\n"
              "h 3 d u p 0 third ODBC SQLITE NO\n"
              "h 4 d u p 0 fourth ODBC SQLITE YES Driver=x;\0PWD=y\n"
              "h 5 d u p 0 fifth ODBC SQLITE NO\n"s);
    ASSERT_EQ(1, LoadConnParamsEntryFromFile(path.c_str()));
    std::vector<std::string> names;
    for (VectorNode *node = GetConnParamsList()->head; node != nullptr; node = node->next) {
        names.push_back(static_cast<ConnParamsEntry *>(node->element)->connectionName);
    }
    EXPECT_EQ((std::vector<std::string>{"first", "third", "fifth"}), names);
    std::string log = Log();
    for (int line : {2, 4}) {
        EXPECT_NE(std::string::npos, log.find("connparams.txt line " + std::to_string(line) +
                                              " holds a NUL byte; it is skipped\n"));
    }
}

TEST_F(ConfigFiles, ConnParamsLookups) {
    // With no entries, there is neither a default name nor any entry.
    EXPECT_EQ(nullptr, GetDefaultConnectionName());
    EXPECT_EQ(nullptr, GetConnParamsEntry("any"));
    // The seventh argument is the connection name, and the last two are the provider and the
    // database type that the lookups below return.
    ASSERT_EQ(1, AddConnParamsEntry(CreateConnParamsEntry("h", 1, "d", "u", nullptr, 0, "First", 0,
                                                          nullptr, "ODBC", "PGSQL")));
    ASSERT_EQ(1, AddConnParamsEntry(CreateConnParamsEntry("h", 1, "d", "u", "p", 0, "Second", 0,
                                                          nullptr, "ODBC", "SQLITE")));
    // The default is the first entry added, not the one added last.
    EXPECT_STREQ("First", GetDefaultConnectionName());
    EXPECT_EQ(nullptr, GetConnParamsEntry("first"));  // names are exact
    EXPECT_STREQ("SQLITE", GetDatabaseTypeForConnection("Second"));
    EXPECT_STREQ("ODBC", GetProviderNameForConnection("Second"));
    // An unknown connection gives nullptr and the log line checked at the end.
    EXPECT_EQ(nullptr, GetDatabaseTypeForConnection("Third"));

    // A map entry ties the table to the connection; the table lookup ignores case, while
    // connection names do not.
    AddDataSourceMapEntry(CreateDataSourceMapEntry("Orders", "Second"));
    EXPECT_STREQ("Second", GetConnectionNameForTable("orders"));
    EXPECT_EQ(nullptr, GetConnectionNameForTable("Items"));

    EXPECT_EQ(1, DeleteConnParamsEntry("First"));
    EXPECT_EQ(0, DeleteConnParamsEntry("First"));
    // Once First is deleted, Second is the first entry and so becomes the default.
    EXPECT_STREQ("Second", GetDefaultConnectionName());

    // An entry whose fields are all null, the name included, is still accepted.
    ASSERT_EQ(1, AddConnParamsEntry(CreateConnParamsEntry(nullptr, 0, nullptr, nullptr, nullptr, 0,
                                                          nullptr, 0, nullptr, nullptr, nullptr)));
    // The nameless entry is now first, so the default is nullptr and "Connection Name IS NULL" is
    // logged.
    DeleteConnParamsEntry("Second");
    EXPECT_EQ(nullptr, GetDefaultConnectionName());

    std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("dbConnPtr is NULL for Connection Name Third \n"));
    EXPECT_NE(std::string::npos, log.find("No DataSourceMap Entry for Table name Items \n"));
    EXPECT_NE(std::string::npos, log.find("Connection Name IS NULL\n"));
}

TEST_F(ConfigFiles, ProviderRegistryAndSlots) {
    // Before InitDBProvider, nothing is registered.
    EXPECT_EQ(nullptr, FindRegisteredDBProvider("ODBC"));
    // After init, ODBC sits in loaded slot 0 and SQLITE in slot 1.
    ASSERT_EQ(1, InitDBProvider());
    EXPECT_EQ(&gv_odbcProvider, FindRegisteredDBProvider("ODBC"));
    // Registry names are matched exactly.
    EXPECT_EQ(nullptr, FindRegisteredDBProvider("odbc"));
    EXPECT_EQ(0, FindLoadedDBProvider("ODBC"));
    EXPECT_EQ(1, FindLoadedDBProvider("SQLITE"));
    EXPECT_EQ(&gv_sqliteProvider, GetLoadedDBProvider(1));

    EXPECT_EQ(0, InitDBProvider());
    EXPECT_NE(std::string::npos, Log().find("InitDBProvider Failed as already initialized\n"));

    // Both slots are taken; a provider loads once one is emptied, and a
    // third then finds none.
    DBProvider other = gv_odbcProvider;
    other.name = "OTHER";
    ASSERT_EQ(1, RegisterDBProvider(&other));
    // Loading fails while both slots are taken.
    EXPECT_EQ(0, LoadDBProvider("OTHER"));
    EXPECT_EQ(1, UnloadDBProvider("SQLITE"));
    EXPECT_EQ(1, LoadDBProvider("OTHER"));
    EXPECT_EQ(1, FindLoadedDBProvider("OTHER"));
    // Slot 1 is taken again, and this load returns 0.
    EXPECT_EQ(0, LoadDBProvider("ODBC"));
    EXPECT_EQ(1, UnloadDBProvider("OTHER"));
    EXPECT_EQ(0, UnloadDBProvider("OTHER"));
    // -1 means the provider is in no slot.
    EXPECT_EQ(-1, FindLoadedDBProvider("OTHER"));
}

}  // namespace
