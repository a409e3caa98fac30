// quillon against real databases: the example data directory on a
// database of the test's own on each engine, made by the statements of
// quillon schema, then checked, broken and checked again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "datalayer/db/conn_params.h"
#include "datalayer/db/connection_pool.h"
#include "datalayer/db/db_provider.h"
#include "datalayer/db/db_statements.h"
#include "tests/datalayer/db/db_test_support.hpp"
#include "tests/datalayer/sql/firebird_test_db.hpp"
#include "tests/quillon/quillon_runner.hpp"
#include "tests/support/test_support.hpp"

namespace {

using fw::test::Describe;
using fw::test::Engine;
using fw::test::GetEnv;
using fw::test::QuillonOutcome;
using fw::test::ReadFile;
using fw::test::RunQuillon;
using fw::test::TempDir;
using fw::test::WriteFile;

const std::string kExamples = FW_EXAMPLES_DATA;
const char *const kTables[] = {"CUSTOMERS", "ADDRESSES",   "PRODUCTS",
                               "ORDERS",    "ORDER_LINES", "SHIPMENT_ITEMS"};

// A database of the test's own, empty: a file for SQLite, a new database
// on a server (dropped again at the end), reached through ODBC.
class ScratchDatabase {
  public:
    ~ScratchDatabase() {
        if (handle_ != nullptr) {
            CloseDBConnection(handle_);
        }
        if (admin_ != nullptr) {
            ExecuteUpdate(admin_, ("drop database " + name_).c_str());
            CloseDBConnection(admin_);
        }
        if (started_) {
            DeInitDBProvider();
        }
    }

    testing::AssertionResult Create(const Engine &engine, const TempDir &dir) {
        if (InitDBProvider() != 1) {
            return testing::AssertionFailure() << "InitDBProvider failed";
        }
        started_ = true;
        type_ = engine.databaseType;
        if (engine.hostVariable == nullptr) {
            connectionString_ = "Driver=SQLite3;Database=" + dir.File("own.db") + ";StepAPI=1";
        } else {
            std::string serverText;
            testing::AssertionResult found = GetEnv(engine.connectionStringVariable, serverText);
            if (!found) {
                return found;
            }
            admin_ = Open(serverText);
            name_ = "fwtest_created_quillon_" + std::to_string(getpid());
            ExecuteUpdate(admin_, ("drop database if exists " + name_).c_str());
            if (admin_ == nullptr ||
                ExecuteUpdate(admin_, ("create database " + name_).c_str()) != 1) {
                return testing::AssertionFailure() << "cannot create database " << name_;
            }
            connectionString_ =
                std::regex_replace(serverText, std::regex("Database=[^;]*"), "Database=" + name_);
        }
        handle_ = Open(connectionString_);
        return handle_ != nullptr ? testing::AssertionSuccess()
                                  : testing::AssertionFailure() << "cannot connect to the database";
    }

    testing::AssertionResult Run(const std::string &statement) {
        return ExecuteUpdate(handle_, statement.c_str()) == 1
                   ? testing::AssertionSuccess()
                   : testing::AssertionFailure() << "failed: " << statement;
    }

    // The connparams.txt line of the connection "main" to it.
    std::string ConnParamsLine() const {
        return "localhost 0 own fwtest NULL 0 main ODBC " + type_ + " YES " + connectionString_;
    }

  private:
    ConnectionHandle *Open(const std::string &text) {
        ConnParamsEntry *entry =
            CreateConnParamsEntry("localhost", 0, "x", nullptr, nullptr, 0, "scratch", 1,
                                  text.c_str(), "ODBC", type_.c_str());
        ConnectionHandle *handle = entry != nullptr ? OpenDBConnection(entry) : nullptr;
        FreeConnParamsEntry(entry);
        return handle;
    }

    bool started_ = false;
    std::string type_;
    std::string name_;
    std::string connectionString_;
    ConnectionHandle *admin_ = nullptr;
    ConnectionHandle *handle_ = nullptr;
};

class QuillonDatabaseTest : public testing::TestWithParam<const Engine *> {
  protected:
    void SetUp() override {
        log_ = fw::test::OpenTestLog(logDir_, 2);
        ASSERT_TRUE(database_.Create(*GetParam(), dir_)) << ReadFile(log_);
        for (const char *file : {"datadictionary.txt", "customers.xml", "orders.xml"}) {
            WriteFile(dir_.File(file), ReadFile(kExamples + "/" + file));
        }
        WriteConnParams(database_.ConnParamsLine());
        std::string map;
        for (const char *table : kTables) {
            map += std::string(table) + " main\n";
        }
        WriteFile(dir_.File("dsn_table_map.txt"), map);
    }

    void TearDown() override { fw::test::ResetLog(); }

    void WriteConnParams(const std::string &line) {
        WriteFile(dir_.File("connparams.txt"), "# the one connection\n" + line + "\n");
    }

    // Makes the dictionary's tables with the statements quillon schema
    // gives for the connection's dialect.
    void CreateTables(size_t tables = 6) {
        QuillonOutcome schema = RunQuillon({"schema", dir_.path()});
        ASSERT_EQ(0, schema.status) << Describe(schema);
        std::vector<std::string> statements = fw::test::SchemaStatements(schema.out);
        ASSERT_EQ(tables, statements.size()) << schema.out;
        for (const std::string &statement : statements) {
            ASSERT_TRUE(database_.Run(statement)) << ReadFile(log_);
        }
    }

    QuillonOutcome Check() { return RunQuillon({"check", dir_.path()}); }

    TempDir dir_;
    TempDir logDir_;
    std::string log_;
    ScratchDatabase database_;
};

TEST_P(QuillonDatabaseTest, CheckPassesOnTheTablesOfSchema) {
    // A table of every column type too, so that check is proved to accept
    // what each driver reports for the columns the data layer creates.
    WriteFile(dir_.File("alltypes.xml"), ReadFile(FW_ALL_TYPES_TABLE));
    WriteFile(dir_.File("datadictionary.txt"), "customers.xml orders.xml\nalltypes.xml\n");
    WriteFile(dir_.File("dsn_table_map.txt"),
              ReadFile(dir_.File("dsn_table_map.txt")) + "ALLTYPES main\n");
    ASSERT_NO_FATAL_FAILURE(CreateTables(7));
    QuillonOutcome outcome = Check();
    EXPECT_EQ(0, outcome.status) << Describe(outcome);
    EXPECT_EQ(dir_.path() + ": 7 tables, 1 connection, 7 tables compared: no problems\n",
              outcome.out);
    EXPECT_EQ("", outcome.err);
}

TEST_P(QuillonDatabaseTest, CheckNamesTablesAndColumnsThatDiffer) {
    ASSERT_NO_FATAL_FAILURE(CreateTables());
    ASSERT_TRUE(database_.Run("ALTER TABLE CUSTOMERS DROP COLUMN NOTES"));
    ASSERT_TRUE(database_.Run("ALTER TABLE ORDERS DROP COLUMN REMARKS"));
    ASSERT_TRUE(database_.Run("ALTER TABLE ORDERS ADD REMARKS int"));
    ASSERT_TRUE(database_.Run("DROP TABLE SHIPMENT_ITEMS"));
    QuillonOutcome outcome = Check();
    EXPECT_EQ(1, outcome.status) << Describe(outcome);
    for (const std::string line : {
             "table CUSTOMERS: the database has 6 columns, the dictionary 7\n",
             "table CUSTOMERS, column NOTES: not in the database\n",
             "table ORDERS, column REMARKS: a text in the dictionary, a whole number in the "
             "database\n",
             "table SHIPMENT_ITEMS: cannot be read on connection main (is it missing?)",
         }) {
        EXPECT_NE(std::string::npos, outcome.out.find(line)) << line << "\n" << outcome.out;
    }
    EXPECT_NE(std::string::npos, outcome.out.find(dir_.path() + ": 4 problems\n")) << outcome.out;
}

TEST_P(QuillonDatabaseTest, CheckNamesTheLineOfABrokenConnection) {
    ASSERT_NO_FATAL_FAILURE(CreateTables());
    std::string line = database_.ConnParamsLine();
    // The line without its YES and connection string: nine fields.
    WriteConnParams(line.substr(0, line.find(" YES ")));
    QuillonOutcome broken = Check();
    EXPECT_EQ(1, broken.status) << Describe(broken);
    const std::string connParams = dir_.File("connparams.txt");
    EXPECT_NE(std::string::npos,
              broken.out.find(connParams + ":2: has 9 of the 10 fields; it is skipped\n"))
        << broken.out;
    EXPECT_NE(std::string::npos, broken.out.find(connParams + ": holds no connection\n"))
        << broken.out;
    EXPECT_NE(std::string::npos, broken.out.find(dir_.File("dsn_table_map.txt") +
                                                 ":1: connection main is not in connparams.txt\n"))
        << broken.out;

    // A whole line whose database cannot be reached.
    WriteConnParams(line.substr(0, line.find(" YES ")) +
                    " YES Driver=SQLite3;Database=/nonexistent/dir/x.db");
    QuillonOutcome unreachable = Check();
    EXPECT_EQ(1, unreachable.status) << Describe(unreachable);
    EXPECT_NE(std::string::npos,
              unreachable.out.find(connParams + ":2: connection main cannot be opened"))
        << unreachable.out;
}

INSTANTIATE_TEST_SUITE_P(Engines, QuillonDatabaseTest,
                         testing::Values(&fw::test::kSqlite, &fw::test::kPostgres,
                                         &fw::test::kMariaDb),
                         [](const testing::TestParamInfo<const Engine *> &info) {
                             return std::string(info.param->name);
                         });

// Firebird has no ODBC driver here, so quillon cannot reach it; its
// statements still run on it, through its client library, on the shared
// test database (whose example tables other suites use in turn).
TEST(QuillonSchemaOnFirebird, StatementsRun) {
    TempDir logDir;
    std::string log = fw::test::OpenTestLog(logDir, 2);
    QuillonOutcome schema = RunQuillon({"schema", kExamples, "--dialect", "FIREBIRD"});
    ASSERT_EQ(0, schema.status) << Describe(schema);
    std::vector<std::string> statements = fw::test::SchemaStatements(schema.out);
    ASSERT_EQ(6u, statements.size()) << schema.out;
    fw::test::FirebirdTestDb firebird;
    ASSERT_TRUE(firebird.Attach());
    auto dropAll = [&] {
        for (size_t i = std::size(kTables); i-- > 0;) {
            firebird.Execute(std::string("DROP TABLE ") + kTables[i]);
        }
    };
    dropAll();
    for (const std::string &statement : statements) {
        EXPECT_TRUE(firebird.Execute(statement)) << statement;
    }
    dropAll();
    fw::test::ResetLog();
}

}  // namespace
