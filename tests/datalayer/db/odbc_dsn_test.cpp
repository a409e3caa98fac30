// Data sources created from a file through the ODBC installer, in an ODBC
// configuration of the test's own (a copy of the test databases' drivers,
// each with the project's setup library), and then connected to.
#include <gtest/gtest.h>

#include <odbcinst.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "datalayer/db/connection_pool.h"
#include "datalayer/db/db_statements.h"
#include "datalayer/db/odbc_dsn.h"
#include "datalayer/dictionary/column_value.h"
#include "tests/datalayer/db/db_test_support.hpp"
#include "tests/support/test_support.hpp"

namespace {

using fw::test::GetEnv;
using fw::test::OpenTestLog;
using fw::test::ReadFile;
using fw::test::ResetLog;
using fw::test::TempDir;
using fw::test::WriteFile;

// The sections of an .ini file: section -> key -> value.
std::map<std::string, std::map<std::string, std::string>> ReadIni(const std::string &path) {
    // Keys that come before any section header are stored under the empty section name.
    std::map<std::string, std::map<std::string, std::string>> sections;
    std::istringstream in(ReadFile(path));
    std::string line, section;
    auto trim = [](std::string s) {
        s.erase(0, s.find_first_not_of(" \t"));
        // On a line of blanks alone, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
        // whole line is erased.
        s.erase(s.find_last_not_of(" \t\r") + 1);
        return s;
    };
    while (std::getline(in, line)) {
        line = trim(line);
        // Requiring size > 2 keeps "[]" from counting as a section. The last character is dropped
        // as the closing bracket.
        if (line.size() > 2 && line.front() == '[') {
            section = line.substr(1, line.size() - 2);
            // Touching the map records a section even when it has no keys, so count() still finds
            // it.
            sections[section];
        } else if (size_t equals = line.find('='); equals != std::string::npos) {
            // For example, "  PWD = a=b " gives the key PWD and the value "a=b".
            sections[section][trim(line.substr(0, equals))] = trim(line.substr(equals + 1));
        }
    }
    return sections;
}

class OdbcDsn : public testing::Test {
  protected:
    void SetUp() override {
        std::string testOdbc;
        // At this point ODBCSYSINI still points at the test databases' configuration, which is
        // read before it is redirected below.
        ASSERT_TRUE(GetEnv("ODBCSYSINI", testOdbc));
        // The test databases' drivers, each given the setup library.
        std::istringstream in(ReadFile(testOdbc + "/odbcinst.ini"));
        std::string line, drivers;
        while (std::getline(in, line)) {
            drivers += line + "\n";
            // Each line starting with Driver is followed by a Setup line naming the setup library,
            // so every driver in the copy has one.
            if (line.rfind("Driver", 0) == 0) {
                drivers += std::string("Setup = ") + FW_ODBC_SETUP + "\n";
            }
        }
        WriteFile(dir_.File("odbcinst.ini"), drivers);
        // odbc.ini starts empty, so every section a test finds was written by the code under test.
        WriteFile(dir_.File("odbc.ini"), "");
        // From here on the installer reads and writes only the files in this test's own directory.
        setenv("ODBCSYSINI", dir_.path().c_str(), 1);
        setenv("ODBCINI", dir_.File("odbc.ini").c_str(), 1);
        // Level 4 is the TRACE level the provider suite uses, so any record that could carry a
        // password is written and can be searched for.
        logPath_ = OpenTestLog(dir_, 4);
        ASSERT_EQ(1, InitDBProvider());
        // These are the server credentials that the connection strings below add to the new data
        // sources, which cannot hold a port.
        ASSERT_TRUE(GetEnv("FW_TEST_PGSQL_PORT", pgPort_));
        ASSERT_TRUE(GetEnv("FW_TEST_PGSQL_USER", pgUser_));
        ASSERT_TRUE(GetEnv("FW_TEST_PGSQL_PASSWORD", pgPassword_));
        ASSERT_TRUE(GetEnv("FW_TEST_PGSQL_DATABASE", pgDatabase_));
        ASSERT_TRUE(GetEnv("FW_TEST_MARIADB_PORT", mariaPort_));
        ASSERT_TRUE(GetEnv("FW_TEST_MARIADB_USER", mariaUser_));
        ASSERT_TRUE(GetEnv("FW_TEST_MARIADB_PASSWORD", mariaPassword_));
        ASSERT_TRUE(GetEnv("FW_TEST_MARIADB_DATABASE", mariaDatabase_));
    }
    void TearDown() override {
        DeInitDBProvider();
        ResetLog();
    }

    // The first cell of the statement's first row, as text.
    std::string Ask(const std::string &connectionText, const std::string &statement) {
        // The entry is freed right after the open, and Ask keeps only the handle.
        ConnParamsEntry *entry = CreateConnParamsEntry("h", 0, "x", nullptr, nullptr, 0, "dsn", 1,
                                                       connectionText.c_str(), "ODBC", "SQLITE");
        ConnectionHandle *handle = OpenDBConnection(entry);
        FreeConnParamsEntry(entry);
        if (handle == nullptr) {
            return "(no connection)";
        }
        std::string answer = "(no answer)";
        ResultSet *set = ExecuteQuery(handle, statement.c_str());
        // Only the first cell of the first row is read. A statement with no row, such as CREATE
        // TABLE, or a NULL cell leaves "(no answer)".
        if (set != nullptr && set->rows != nullptr && set->rows->cells->data != nullptr) {
            char *text = ConvertColumnValueToString(set->rows->cells->data, set->columns[0].type);
            answer = text != nullptr ? text : "(unconvertible)";
            free(text);
        }
        FreeResultSet(set);
        CloseDBConnection(handle);
        return answer;
    }

    TempDir dir_;
    std::string logPath_;
    std::string pgPort_, pgUser_, pgPassword_, pgDatabase_;
    std::string mariaPort_, mariaUser_, mariaPassword_, mariaDatabase_;
};

TEST_F(OdbcDsn, DataSourcesFromAFileCanBeConnectedTo) {
    std::string database = dir_.File("created.db");
    std::string file = dir_.File("dsns.txt");
    WriteFile(file, "fw_new_sqlite SQLite NULL NULL NULL " + database + " SQLite3\n" +
                        "fw_new_pgsql Created 127.0.0.1 " + pgUser_ + " null " + pgDatabase_ +
                        "  PostgreSQL Unicode \n" + "fw_new_maria Created 127.0.0.1 " + mariaUser_ +
                        " Null " + mariaDatabase_ + "\tMariaDB\r\n" + "# a comment line\n\n" +
                        "too few words here\n" +
                        "fw_bad Broken NULL NULL NULL NULL NoSuchDriver\n");
    // The result is still 1 although fw_bad fails: a failing line is logged and the other lines
    // are still created.
    ASSERT_EQ(1, CreateDSNsFromFile(file.c_str()));

    auto ini = ReadIni(dir_.File("odbc.ini"));
    ASSERT_EQ(1u, ini.count("fw_new_pgsql")) << ReadFile(dir_.File("odbc.ini"));
    EXPECT_EQ("PostgreSQL Unicode", ini["fw_new_pgsql"]["Driver"]);
    EXPECT_EQ("Created", ini["fw_new_pgsql"]["DESCRIPTION"]);
    EXPECT_EQ("127.0.0.1", ini["fw_new_pgsql"]["SERVER"]);
    EXPECT_EQ(pgUser_, ini["fw_new_pgsql"]["UID"]);
    EXPECT_EQ(pgDatabase_, ini["fw_new_pgsql"]["DATABASE"]);
    // The PostgreSQL line gives its password as "null" and the MariaDB line as "Null". Both leave
    // out the PWD key.
    EXPECT_EQ(0u, ini["fw_new_pgsql"].count("PWD")) << "a null password in any case";
    EXPECT_EQ(0u, ini["fw_new_maria"].count("PWD"));
    EXPECT_EQ("MariaDB", ini["fw_new_maria"]["Driver"]);
    // The SQLite line's NULL server writes no SERVER key.
    EXPECT_EQ(0u, ini["fw_new_sqlite"].count("SERVER"));
    EXPECT_EQ(0u, ini.count("fw_bad"));
    // "too" would be the section name of the skipped four-field line.
    EXPECT_EQ(0u, ini.count("too"));

    // SQLite: a table made through the new data source is in its file.
    EXPECT_EQ("(no answer)", Ask("DSN=fw_new_sqlite", "CREATE TABLE found (v INT)"));
    // This connects to the file directly by driver and not through the data source, which shows
    // that the data source's DATABASE pointed at this file.
    EXPECT_EQ("0", Ask("Driver=SQLite3;Database=" + database, "SELECT count(*) FROM found"));
    // The servers: the data source gives the driver and the database; the
    // port, which the file cannot give, and the credentials come with it.
    EXPECT_EQ(pgDatabase_, Ask("DSN=fw_new_pgsql;Servername=127.0.0.1;Port=" + pgPort_ +
                                   ";UID=" + pgUser_ + ";PWD=" + pgPassword_,
                               "SELECT current_database()"));
    EXPECT_EQ(mariaDatabase_, Ask("DSN=fw_new_maria;Port=" + mariaPort_ + ";UID=" + mariaUser_ +
                                      ";PWD=" + mariaPassword_,
                                  "SELECT database()"));

    std::string log = ReadFile(logPath_);
    EXPECT_NE(std::string::npos, log.find("[ERROR] Creating DSN fw_bad Failed\n"));
    // The blank before the line end is part of each logged message.
    EXPECT_NE(std::string::npos, log.find("[ERROR] SQLConfigDataSource returned FALSE \n"));
    EXPECT_NE(std::string::npos,
              log.find("Data source file line 6 has 4 of the 7 fields; it is skipped\n"));
    // The passwords were passed in the connection strings above, and even at TRACE level they must
    // not appear in the log.
    EXPECT_EQ(std::string::npos, log.find(pgPassword_));
    EXPECT_EQ(std::string::npos, log.find(mariaPassword_));
}

TEST_F(OdbcDsn, CreateDsnWritesThePasswordUnlessItIsNull) {
    EXPECT_EQ(1, CreateDSN("fw_with_pw", "d", "host", "user", "secret", "db", "SQLite3"));
    // NULL is matched in any case ("nULl"), and a NULL description or database leaves its key out,
    // just as a NULL password does.
    EXPECT_EQ(1, CreateDSN("fw_null_pw", "NULL", "host", "user", "nULl", "NULL", "SQLite3"));
    auto ini = ReadIni(dir_.File("odbc.ini"));
    EXPECT_EQ("secret", ini["fw_with_pw"]["PWD"]);
    EXPECT_EQ(0u, ini["fw_null_pw"].count("PWD"));
    EXPECT_EQ(0u, ini["fw_null_pw"].count("DESCRIPTION"));
    EXPECT_EQ(0u, ini["fw_null_pw"].count("DATABASE"));
    EXPECT_EQ("user", ini["fw_null_pw"]["UID"]);

    // A null data source name or a null driver makes CreateDSN return 0 and log one message.
    EXPECT_EQ(0, CreateDSN(nullptr, "d", "h", "u", "p", "db", "SQLite3"));
    EXPECT_EQ(0, CreateDSN("x", "d", "h", "u", "p", "db", nullptr));
    std::string missing = dir_.File("missing.txt");
    // A file that cannot be opened returns 0, and its path is logged.
    EXPECT_EQ(0, CreateDSNsFromFile(missing.c_str()));
    std::string log = ReadFile(logPath_);
    EXPECT_NE(std::string::npos, log.find("[ERROR] DriverName or DSN name is NULL \n"));
    EXPECT_NE(std::string::npos, log.find("[ERROR] Error opening File " + missing + " \n"));
    EXPECT_EQ(std::string::npos, log.find("secret"));
}

// What the installer reads back from the data source's section.
std::string IniValue(const std::string &dsn, const std::string &key) {
    // The buffer holds 1023 characters and the terminator. "(none)" is returned when the key is
    // absent.
    char value[1024] = {};
    // The value is read back through the installer's own reader rather than ReadIni, so the
    // library's parse is checked as well as the file's text.
    SQLGetPrivateProfileString(dsn.c_str(), key.c_str(), "(none)", value, sizeof value, "odbc.ini");
    return value;
}

// Semicolons, braces, equals signs and '#' are a value's own: they reach
// odbc.ini whole and add no attribute.
TEST_F(OdbcDsn, ValuesReachOdbcIniWhole) {
    // The password holds a semicolon and an equals sign shaped like a further Driver attribute,
    // then braces and a '#', and none of these may split the value.
    const std::string password = "p;Driver=/tmp/fw_evil.so;x={y}#z";
    // The description holds a second DESCRIPTION= and brackets, which must start neither a key nor
    // a section.
    const std::string description = "a;DESCRIPTION=b [c]";
    ASSERT_EQ(
        1, CreateDSN("fw_whole", description.c_str(), "h", "u", password.c_str(), "db", "SQLite3"))
        << ReadFile(logPath_);
    auto ini = ReadIni(dir_.File("odbc.ini"));
    const std::map<std::string, std::string> expected = {
        {"Driver", "SQLite3"}, {"DESCRIPTION", description},
        {"SERVER", "h"},       {"UID", "u"},
        {"PWD", password},     {"DATABASE", "db"}};
    // The whole section must equal these six keys, so any extra key made by splitting a value
    // fails the comparison.
    EXPECT_EQ(expected, ini["fw_whole"]) << ReadFile(dir_.File("odbc.ini"));
    // The installer's reader must give the same password, as well as the file's text.
    EXPECT_EQ(password, IniValue("fw_whole", "PWD"));
    EXPECT_EQ("SQLite3", IniValue("fw_whole", "Driver"));
    EXPECT_EQ(std::string::npos, ReadFile(logPath_).find(password));
}

// A value odbc.ini cannot hold as it is is refused, and nothing is written:
// a line end would start a new attribute or section, brackets in a name a
// new section, and blanks at either end would be lost on reading.
TEST_F(OdbcDsn, ValuesOdbcIniCannotHoldAreRefused) {
    // Each case has one value that odbc.ini cannot keep, and the log message that names the
    // refused field.
    struct Case {
        const char *what;
        const char *name;
        const char *description;
        const char *password;
        const char *driver;
        const char *message;
    };
    const Case cases[] = {
        {"a line end in the description", "fw_nl", "x\n[fw_injected]\nDriver=/tmp/fw_evil.so", "p",
         "SQLite3",
         "CreateDSN : The DESCRIPTION of data source fw_nl holds a line end or a blank at either "
         "end, which odbc.ini cannot keep; the data source is not created\n"},
        {"a carriage return in the password", "fw_cr", "d", "p\rDriver=/tmp/fw_evil.so", "SQLite3",
         "CreateDSN : The PWD of data source fw_cr holds a line end or a blank at either end, "
         "which odbc.ini cannot keep; the data source is not created\n"},
        {"a blank at the end of the password", "fw_blank", "d", "secret ", "SQLite3",
         "CreateDSN : The PWD of data source fw_blank holds a line end or a blank at either end, "
         "which odbc.ini cannot keep; the data source is not created\n"},
        {"a line end in the driver", "fw_driver", "d", "p", "SQLite3\nSetup=/tmp/fw_evil.so",
         "CreateDSN : The driver name of data source fw_driver holds a line end or a blank at "
         "either end, which odbc.ini cannot keep; the data source is not created\n"},
        {"a bracket in the name", "fw]x", "d", "p", "SQLite3",
         "CreateDSN : A data source name holding a bracket, a line end or a blank at either end "
         "cannot be written to odbc.ini; the data source is not created\n"},
        {"a line end in the name", "fw_name\n[fw_injected]", "d", "p", "SQLite3",
         "CreateDSN : A data source name holding a bracket, a line end or a blank at either end "
         "cannot be written to odbc.ini; the data source is not created\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case must return 0 and write its own message to the log.
        EXPECT_EQ(0, CreateDSN(c.name, c.description, "h", "u", c.password, "db", c.driver));
        EXPECT_NE(std::string::npos, ReadFile(logPath_).find(c.message)) << ReadFile(logPath_);
    }
    // odbc.ini is still empty after all six refusals, so each check runs before anything is
    // written.
    EXPECT_EQ("", ReadFile(dir_.File("odbc.ini"))) << "nothing was written";

    // The file of data sources: a line is read whole, without its line end,
    // and a line holding a NUL byte is skipped alone.
    std::string file = dir_.File("dsns.txt");
    // 98 is the byte length of the three lines (33 + 32 + 33), which keeps the embedded NUL and
    // the text after it.
    WriteFile(file, std::string("fw_file d h u secret db SQLite3\r\n"
                                "fw_nul d h u se\0cret db SQLite3\n"
                                "fw_after d h u secret db SQLite3\n",
                                98));
    // The result is still 1: the NUL line is skipped alone, and the lines on either side are
    // created.
    ASSERT_EQ(1, CreateDSNsFromFile(file.c_str()));
    // fw_file was created, which shows that its \r\n line end did not reach the driver name, where
    // a carriage return would have been refused.
    EXPECT_EQ("secret", IniValue("fw_file", "PWD"));
    // "(none)" is IniValue's default, so fw_nul was never written.
    EXPECT_EQ("(none)", IniValue("fw_nul", "PWD"));
    EXPECT_EQ("secret", IniValue("fw_after", "PWD"));
    EXPECT_NE(std::string::npos,
              ReadFile(logPath_).find("Data source file line 2 holds a NUL byte; it is skipped\n"));
    EXPECT_EQ(std::string::npos, ReadFile(logPath_).find("secret"));
}

// An odbc.ini that the installer makes to hold a password is readable by
// its owner only. (The user's file here is the one ODBCINI names: the other
// place, the home directory of the user's account, is outside the test.)
TEST_F(OdbcDsn, AnOdbcIniMadeForAPasswordIsReadableByItsOwnerOnly) {
    // This file does not exist yet, so CreateDSN makes it.
    std::string fresh = dir_.File("fresh.ini");
    setenv("ODBCINI", fresh.c_str(), 1);
    // With umask 022 a new file would be 0644, so expecting 0600 shows the mode is set when the
    // file is made and does not come from the umask.
    mode_t old = umask(022);
    ASSERT_EQ(1, CreateDSN("fw_fresh", "d", "h", "u", "secret", "db", "SQLite3"))
        << ReadFile(logPath_);
    umask(old);
    struct stat status = {};
    ASSERT_EQ(0, stat(fresh.c_str(), &status));
    // Masking with 0777 keeps only the permission bits of st_mode.
    EXPECT_EQ(0600u, status.st_mode & 0777u);
    EXPECT_EQ("secret", IniValue("fw_fresh", "PWD"));

    // A file that exists keeps the mode its owner gave it.
    std::string existing = dir_.File("odbc.ini");
    // 0640 differs from both 0600 and the 0644 the umask would give, so a kept mode is plain to
    // see.
    ASSERT_EQ(0, chmod(existing.c_str(), 0640));
    setenv("ODBCINI", existing.c_str(), 1);
    EXPECT_EQ(1, CreateDSN("fw_kept", "d", "h", "u", "secret", "db", "SQLite3"));
    ASSERT_EQ(0, stat(existing.c_str(), &status));
    EXPECT_EQ(0640u, status.st_mode & 0777u);
    EXPECT_EQ("secret", IniValue("fw_kept", "PWD"));
}

}  // namespace
