// quillon against real databases: the example data directory on a
// database of the test's own on each engine, made by the statements of
// quillon schema, then checked, broken and checked again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <json/json.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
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

// The example data directory, given by the macro FW_EXAMPLES_DATA; the fixture copies it, while
// the two plain tests run quillon on it in place.
const std::string kExamples = FW_EXAMPLES_DATA;
// The six tables of the example dictionary: SetUp maps each one to connection main, CreateTables
// expects one statement per table by default, and the Firebird test drops them in reverse of this
// order.
const char *const kTables[] = {"CUSTOMERS", "ADDRESSES",   "PRODUCTS",
                               "ORDERS",    "ORDER_LINES", "SHIPMENT_ITEMS"};

// A database of the test's own, empty: a file for SQLite, a new database
// on a server (dropped again at the end), reached through ODBC.
class ScratchDatabase {
  public:
    // Tears down in reverse of Create: the working connection is closed before the drop, so no
    // session of the test is left on the database being dropped, and the provider is shut down
    // only if InitDBProvider succeeded.
    ~ScratchDatabase() {
        if (handle_ != nullptr) {
            CloseDBConnection(handle_);
        }
        // admin_ is set only for server engines, so a SQLite file is left to the TempDir that
        // holds it.
        if (admin_ != nullptr) {
            ExecuteUpdate(admin_, ("drop database " + name_).c_str());
            CloseDBConnection(admin_);
        }
        if (started_) {
            DeInitDBProvider();
        }
    }

    // Starts the provider, then either points at a file in dir for SQLite or, for a server, opens
    // the server connection named by the engine's environment variable, creates a database named
    // after the process id and swaps that name into the connection text; every failure comes back
    // as an AssertionFailure for SetUp to print.
    testing::AssertionResult Create(const Engine &engine, const TempDir &dir) {
        if (InitDBProvider() != 1) {
            return testing::AssertionFailure() << "InitDBProvider failed";
        }
        started_ = true;
        type_ = engine.databaseType;
        provider_ = engine.providerName;
        if (fw::test::IsSqlite(engine)) {
            connectionString_ = fw::test::SqliteConnectionText(engine, dir.File("own.db"));
        } else {
            std::string serverText;
            // An unset variable ends Create with GetEnv's own failure, so the test says what is
            // missing.
            testing::AssertionResult found = GetEnv(engine.connectionStringVariable, serverText);
            if (!found) {
                return found;
            }
            admin_ = Open(serverText);
            name_ = "fwtest_created_quillon_" + std::to_string(getpid());
            // Removes a database left by an earlier run with the same process id before the create
            // below.
            ExecuteUpdate(admin_, ("drop database if exists " + name_).c_str());
            if (admin_ == nullptr ||
                ExecuteUpdate(admin_, ("create database " + name_).c_str()) != 1) {
                return testing::AssertionFailure() << "cannot create database " << name_;
            }
            // Replaces the Database= value up to the next semicolon, e.g.
            // Driver=X;Database=postgres;Port=5432 becomes
            // Driver=X;Database=fwtest_created_quillon_4711;Port=5432; text without a Database=
            // field passes through unchanged.
            connectionString_ =
                std::regex_replace(serverText, std::regex("Database=[^;]*"), "Database=" + name_);
        }
        handle_ = Open(connectionString_);
        return handle_ != nullptr ? testing::AssertionSuccess()
                                  : testing::AssertionFailure() << "cannot connect to the database";
    }

    // Only a result of 1 from ExecuteUpdate counts as success; anything else fails with the
    // statement text, so a failing ALTER or CREATE names itself.
    testing::AssertionResult Run(const std::string &statement) {
        return ExecuteUpdate(handle_, statement.c_str()) == 1
                   ? testing::AssertionSuccess()
                   : testing::AssertionFailure() << "failed: " << statement;
    }

    // The connparams.txt line of the connection "main" to it, or (with a
    // connection text) to another database of the same engine.
    std::string ConnParamsLine(const std::string &text = "") const {
        // The connection text comes last, after " YES "; the tests that break connparams.txt cut
        // or take the line at that marker.
        return "localhost 0 own fwtest NULL 0 main " + provider_ + " " + type_ + " YES " +
               (text.empty() ? connectionString_ : text);
    }

  private:
    // Builds a throwaway connection entry for the text with the stored provider and type, opens it
    // and frees the entry at once; the result is null when the entry cannot be built or the
    // connection fails. Used both for the server connection and for the scratch database.
    ConnectionHandle *Open(const std::string &text) {
        ConnParamsEntry *entry =
            CreateConnParamsEntry("localhost", 0, "x", nullptr, nullptr, 0, "scratch", 1,
                                  text.c_str(), provider_.c_str(), type_.c_str());
        ConnectionHandle *handle = entry != nullptr ? OpenDBConnection(entry) : nullptr;
        FreeConnParamsEntry(entry);
        return handle;
    }

    // Set once InitDBProvider succeeds, so the destructor pairs the init with exactly one
    // DeInitDBProvider.
    bool started_ = false;
    std::string type_;
    std::string provider_;
    // The created server database's name; it stays empty for SQLite.
    std::string name_;
    std::string connectionString_;
    // Connection to the server's own database, kept open so that the destructor can drop name_.
    ConnectionHandle *admin_ = nullptr;
    // Connection to the scratch database itself, used by Run.
    ConnectionHandle *handle_ = nullptr;
};

// Each test runs once per engine listed in INSTANTIATE_TEST_SUITE_P, each time on a fresh scratch
// database and a fresh copy of the example directory.
class QuillonDatabaseTest : public testing::TestWithParam<const Engine *> {
  protected:
    void SetUp() override {
        // The log path is kept so that failures can print what the data layer logged.
        log_ = fw::test::OpenTestLog(logDir_, 2);
        // An assertion failure here ends SetUp, so no test body runs without its database.
        ASSERT_TRUE(database_.Create(*GetParam(), dir_)) << ReadFile(log_);
        // The example directory with the engine's connection in place of
        // its own.
        for (const auto &entry : std::filesystem::directory_iterator(kExamples)) {
            std::string name = entry.path().filename();
            // The example's own connparams.txt is not copied; WriteConnParams writes the scratch
            // database's connection in its place.
            if (name != "connparams.txt") {
                std::filesystem::copy_file(entry.path(), dir_.File(name));
            }
        }
        WriteConnParams(database_.ConnParamsLine());
        std::string map;
        // Each example table goes to connection main, the only connection written above, e.g. the
        // line CUSTOMERS main.
        for (const char *table : kTables) {
            map += std::string(table) + " main\n";
        }
        WriteFile(dir_.File("dsn_table_map.txt"), map);
    }

    // Undoes the OpenTestLog of SetUp, so the next test starts with a log of its own.
    void TearDown() override { fw::test::ResetLog(); }

    void WriteConnParams(const std::string &line) {
        // The comment line makes the connection the second line of the file, which is why the
        // expected messages cite connparams.txt:2.
        WriteFile(dir_.File("connparams.txt"), "# the one connection\n" + line + "\n");
    }

    // Makes the dictionary's tables with the statements quillon schema
    // gives for the connection's dialect.
    void CreateTables(size_t tables = 6) {
        // quillon schema reads the directory, so the statements are in the dialect of the
        // connection just written. The count guards against a dictionary with more or fewer tables
        // than expected, and each statement must succeed on the scratch database.
        QuillonOutcome schema = RunQuillon({"schema", dir_.path()});
        ASSERT_EQ(0, schema.status) << Describe(schema);
        std::vector<std::string> statements = fw::test::SchemaStatements(schema.out);
        ASSERT_EQ(tables, statements.size()) << schema.out;
        for (const std::string &statement : statements) {
            ASSERT_TRUE(database_.Run(statement)) << ReadFile(log_);
        }
    }

    // Each call rereads the directory, so edits made between calls are seen.
    QuillonOutcome Check() { return RunQuillon({"check", dir_.path()}); }

    TempDir dir_;
    TempDir logDir_;
    std::string log_;
    ScratchDatabase database_;
};

// Seven tables: the six examples plus ALLTYPES, which is mapped to main as well, so the summary
// counts 7 tables on one connection.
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
    // The whole of stdout is compared, so any extra line, a warning included, fails the test.
    EXPECT_EQ(dir_.path() + ": 7 tables, 1 connection, 7 tables compared: no problems\n",
              outcome.out);
    EXPECT_EQ("", outcome.err);
}

TEST_P(QuillonDatabaseTest, CheckNamesTablesAndColumnsThatDiffer) {
    ASSERT_NO_FATAL_FAILURE(CreateTables());
    // Four breaks, one problem each: CUSTOMERS loses NOTES, so both its column count (6 against 7)
    // and NOTES are reported; ORDERS gets REMARKS back as int, so its count is unchanged and only
    // the type differs; SHIPMENT_ITEMS is dropped and cannot be read.
    ASSERT_TRUE(database_.Run("ALTER TABLE CUSTOMERS DROP COLUMN NOTES"));
    ASSERT_TRUE(database_.Run("ALTER TABLE ORDERS DROP COLUMN REMARKS"));
    ASSERT_TRUE(database_.Run("ALTER TABLE ORDERS ADD REMARKS int"));
    ASSERT_TRUE(database_.Run("DROP TABLE SHIPMENT_ITEMS"));
    QuillonOutcome outcome = Check();
    EXPECT_EQ(1, outcome.status) << Describe(outcome);
    // Only substrings are matched, so the test does not fix the order of the report lines.
    for (const std::string line : {
             "table CUSTOMERS: the database has 6 columns, the dictionary 7\n",
             "table CUSTOMERS, column NOTES: not in the database\n",
             "table ORDERS, column REMARKS: a text in the dictionary, a whole number in the "
             "database\n",
             "table SHIPMENT_ITEMS: cannot be read on connection main (is it missing?)",
         }) {
        EXPECT_NE(std::string::npos, outcome.out.find(line)) << line << "\n" << outcome.out;
    }
    // The summary counts the four problems listed above.
    EXPECT_NE(std::string::npos, outcome.out.find(dir_.path() + ": 4 problems\n")) << outcome.out;
}

TEST_P(QuillonDatabaseTest, CheckNamesTheLineOfABrokenConnection) {
    ASSERT_NO_FATAL_FAILURE(CreateTables());
    // line is kept whole because its connection text is reused below for the unreachable case.
    std::string line = database_.ConnParamsLine();
    // The line without its YES and connection string: nine fields.
    WriteConnParams(line.substr(0, line.find(" YES ")));
    QuillonOutcome broken = Check();
    EXPECT_EQ(1, broken.status) << Describe(broken);
    const std::string connParams = dir_.File("connparams.txt");
    EXPECT_NE(std::string::npos,
              broken.out.find(connParams + ":2: has 9 of the 10 fields; it is skipped\n"))
        << broken.out;
    // With its only line skipped, the file holds no connection, so the table map's first line,
    // which names main, is reported too.
    EXPECT_NE(std::string::npos, broken.out.find(connParams + ": holds no connection\n"))
        << broken.out;
    EXPECT_NE(std::string::npos, broken.out.find(dir_.File("dsn_table_map.txt") +
                                                 ":1: connection main is not in connparams.txt\n"))
        << broken.out;

    // A whole line whose database cannot be reached.
    const Engine &engine = *GetParam();
    // SQLite gets a file in a directory that does not exist. A server engine keeps the text after
    // " YES " (5 characters, hence +5) with the port set to 1, e.g. ;Port=5432; becomes ;Port=1;.
    WriteConnParams(database_.ConnParamsLine(
        fw::test::IsSqlite(engine) ? fw::test::SqliteConnectionText(engine, "/nonexistent/dir/x.db")
                                   : std::regex_replace(line.substr(line.find(" YES ") + 5),
                                                        std::regex("Port=[0-9]*"), "Port=1")));
    QuillonOutcome unreachable = Check();
    // An unreachable connection makes check exit with 1, as a malformed line does.
    EXPECT_EQ(1, unreachable.status) << Describe(unreachable);
    EXPECT_NE(std::string::npos,
              unreachable.out.find(connParams + ":2: connection main cannot be opened"))
        << unreachable.out;
}

// Customers whose values break naive output: separators, quotes, a line
// end, letters beyond ASCII; orders and lines nested in them, with their
// identifiers from the sequences.
constexpr char kRows[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<rows>
  <PRODUCTS PRODUCT_CODE="Q-1" DESCRIPTION="Bolt, hex; M8" PRICE="0.35"/>
  <CUSTOMERS CUSTOMER_ID="CUSTOMERS:CUSTOMER_ID:1" NAME="Smith, &quot;Jr&quot;"
             EMAIL="smith@example.org" CREDIT_LIMIT="900" CREATED="2024-01-15 09:30:00">
    <ORDERS ORDER_ID="ORDERS:ORDER_ID:1" ORDER_DATE="2024-03-01" PAID="true"
            REMARKS="first line&#10;second line">
      <ORDER_LINES LINE_NO="1" PRODUCT_CODE="Q-1" QUANTITY="3"/>
      <ORDER_LINES LINE_NO="2" PRODUCT_CODE="Q-1" QUANTITY="4"/>
    </ORDERS>
  </CUSTOMERS>
  <CUSTOMERS CUSTOMER_ID="CUSTOMERS:CUSTOMER_ID:2" NAME="Zoë Ærø" EMAIL="zoe@example.org"
             CREDIT_LIMIT="100" NOTES="it's ok"/>
</rows>
)";

// Parses text as one JSON document; failIfExtra turns any output after it into a failure. A parse
// failure is only an EXPECT, so the caller gets whatever was parsed, and the caller's size ASSERT
// then stops the test, since a null value has size 0.
Json::Value ParseJson(const std::string &text) {
    Json::Value document;
    Json::CharReaderBuilder builder;
    builder["failIfExtra"] = true;
    std::string errors;
    std::istringstream in(text);
    EXPECT_TRUE(Json::parseFromStream(builder, in, &document, &errors)) << errors << "\n" << text;
    return document;
}

TEST_P(QuillonDatabaseTest, ImportCountsAndSelectPrintsTheRowsInEachForm) {
    ASSERT_NO_FATAL_FAILURE(CreateTables());
    WriteFile(dir_.File("rows.xml"), kRows);
    // kRows holds 6 rows for 4 tables; the nested ORDERS and ORDER_LINES hang under the first
    // customer.
    QuillonOutcome import = RunQuillon({"import", dir_.path(), dir_.File("rows.xml")});
    ASSERT_EQ(0, import.status) << Describe(import);
    // In the order of the tables in memory, which the start-up loaded as
    // loadtablelist.txt lists them.
    EXPECT_EQ(
        "CUSTOMERS: 2 rows stored\n"
        "PRODUCTS: 1 row stored\n"
        "ORDERS: 1 row stored\n"
        "ORDER_LINES: 2 rows stored\n" +
            dir_.File("rows.xml") + ": 6 rows stored into 4 tables of " + dir_.path() + "\n",
        import.out);
    EXPECT_EQ("", import.err);

    // The format is given as two words here and as --format=json below, so both spellings are
    // covered.
    QuillonOutcome json = RunQuillon({"select", dir_.path(), "CUSTOMERS", "--format", "json"});
    ASSERT_EQ(0, json.status) << Describe(json);
    EXPECT_EQ("", json.err);
    Json::Value customers = ParseJson(json.out);
    ASSERT_EQ(2u, customers.size()) << json.out;
    std::set<std::string> names;
    for (const Json::Value &customer : customers) {
        names.insert(customer["NAME"].asString());
        // kRows gives CUSTOMER_ID as a sequence reference, so an integer here shows that import
        // replaced it with a number.
        EXPECT_TRUE(customer["CUSTOMER_ID"].isIntegral()) << json.out;
        // STATUS is not in kRows, so ACTIVE must be filled in by import or by the database.
        EXPECT_EQ("ACTIVE", customer["STATUS"].asString()) << json.out;
        // The two customers set different optional columns: Smith has CREATED and no NOTES, the
        // other the reverse, and each must come back as null where kRows gave nothing.
        if (customer["NAME"].asString() == "Smith, \"Jr\"") {
            EXPECT_EQ(900, customer["CREDIT_LIMIT"].asInt());
            EXPECT_EQ("2024-01-15 09:30:00", customer["CREATED"].asString());
            EXPECT_TRUE(customer["NOTES"].isNull());
        } else {
            EXPECT_TRUE(customer["CREATED"].isNull());
            EXPECT_EQ("it's ok", customer["NOTES"].asString());
        }
    }
    // The set proves that both names come back exactly, with their quotes, comma and non-ASCII
    // letters.
    EXPECT_EQ((std::set<std::string>{"Smith, \"Jr\"", "Zoë Ærø"}), names);

    // Only one order exists, so the criteria must match it. PAID must come back as a JSON boolean,
    // and the &#10; of kRows as a real line end.
    QuillonOutcome order =
        RunQuillon({"select", dir_.path(), "ORDERS", "PAID = 'true'", "--format=json"});
    ASSERT_EQ(0, order.status) << Describe(order);
    Json::Value orders = ParseJson(order.out);
    ASSERT_EQ(1u, orders.size()) << order.out;
    EXPECT_TRUE(orders[0]["PAID"].isBool());
    EXPECT_EQ("first line\nsecond line", orders[0]["REMARKS"].asString());
    EXPECT_EQ("2024-03-01", orders[0]["ORDER_DATE"].asString());

    QuillonOutcome csv = RunQuillon({"select", dir_.path(), "PRODUCTS", "--format", "csv"});
    ASSERT_EQ(0, csv.status) << Describe(csv);
    // The field holding a comma is quoted, and PRICE prints as 0.35.
    EXPECT_EQ("PRODUCT_CODE,DESCRIPTION,PRICE\nQ-1,\"Bolt, hex; M8\",0.35\n", csv.out);
    QuillonOutcome csvCustomers =
        RunQuillon({"select", dir_.path(), "CUSTOMERS", "CREDIT_LIMIT > 500", "--format", "csv"});
    ASSERT_EQ(0, csvCustomers.status) << Describe(csvCustomers);
    // Quotes inside a quoted field are doubled, and the trailing comma is the empty NOTES. The
    // leading comma keeps the generated CUSTOMER_ID out of the match.
    EXPECT_NE(std::string::npos,
              csvCustomers.out.find(",\"Smith, \"\"Jr\"\"\",smith@example.org,ACTIVE,900,"
                                    "2024-01-15 09:30:00,\n"))
        << csvCustomers.out;

    QuillonOutcome table = RunQuillon({"select", dir_.path(), "ORDER_LINES"});
    ASSERT_EQ(0, table.status) << Describe(table);
    std::vector<std::string> lines = fw::test::SplitLines(table.out);
    // Five lines in all, with the header first and the row count last. ORDER_ID appears among the
    // columns even though kRows gave it only through nesting.
    ASSERT_EQ(5u, lines.size()) << table.out;
    EXPECT_EQ("ORDER_ID  LINE_NO  PRODUCT_CODE  QUANTITY", lines[0]);
    EXPECT_EQ("(2 rows)", lines[4]);
}

TEST_P(QuillonDatabaseTest, ImportAndSelectFailuresAreReported) {
    ASSERT_NO_FATAL_FAILURE(CreateTables());
    WriteFile(dir_.File("rows.xml"), kRows);
    // The first import must succeed so that Q-1 is already taken below.
    ASSERT_EQ(0, RunQuillon({"import", dir_.path(), dir_.File("rows.xml")}).status);

    // The same product again: its key is taken, so it is not stored, and
    // the count says so.
    WriteFile(dir_.File("again.xml"),
              "<rows><PRODUCTS PRODUCT_CODE=\"Q-1\" PRICE=\"1\"/>"
              "<PRODUCTS PRODUCT_CODE=\"Q-2\" PRICE=\"2\"/></rows>");
    // One row not stored makes the exit status 1, even though Q-2 went in.
    QuillonOutcome again = RunQuillon({"import", dir_.path(), dir_.File("again.xml")});
    EXPECT_EQ(1, again.status) << Describe(again);
    EXPECT_NE(std::string::npos, again.out.find("PRODUCTS: 1 row stored, 1 row not stored\n"))
        << again.out;
    EXPECT_NE(std::string::npos, again.err.find("not every row of")) << again.err;

    // The PRODUCTS element is never closed, so the XML is malformed and none of it is stored.
    WriteFile(dir_.File("broken.xml"), "<rows><PRODUCTS PRODUCT_CODE=\"Q-3\"></rows>");
    QuillonOutcome broken = RunQuillon({"import", dir_.path(), dir_.File("broken.xml")});
    EXPECT_EQ(1, broken.status) << Describe(broken);
    EXPECT_NE(std::string::npos, broken.out.find(": 0 rows stored into 0 tables")) << broken.out;
    EXPECT_NE(std::string::npos, broken.err.find("nothing was imported")) << broken.err;

    QuillonOutcome products = RunQuillon({"select", dir_.path(), "PRODUCTS", "--format", "csv"});
    // Q-1 keeps its first price, 0.35, not the 1 of again.xml, and Q-2 has an empty DESCRIPTION
    // because none was given.
    EXPECT_EQ("PRODUCT_CODE,DESCRIPTION,PRICE\nQ-1,\"Bolt, hex; M8\",0.35\nQ-2,,2\n", products.out)
        << Describe(products);

    // Every failure must leave stdout empty and name itself on stderr; bad criteria exit with 2,
    // the other cases with 1.
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char *message;
    } failures[] = {
        {{"select", dir_.path(), "PRODUCTS", "PRICE >"}, 2, "cannot select with the criteria"},
        {{"select", dir_.path(), "NOSUCH"}, 1, "table NOSUCH is not in the data dictionary"},
        {{"import", dir_.path(), dir_.File("none.xml")}, 1, "none.xml: cannot be read"},
    };
    for (const auto &failure : failures) {
        // SCOPED_TRACE tags each failure inside the loop with that case's message.
        SCOPED_TRACE(failure.message);
        QuillonOutcome outcome = RunQuillon(failure.arguments);
        EXPECT_EQ(failure.status, outcome.status) << Describe(outcome);
        EXPECT_EQ("", outcome.out);
        EXPECT_NE(std::string::npos, outcome.err.find(failure.message)) << outcome.err;
    }
}

TEST_P(QuillonDatabaseTest, ProgressLineOnlyOnATerminal) {
    ASSERT_NO_FATAL_FAILURE(CreateTables());
    WriteFile(dir_.File("rows.xml"), kRows);
    ASSERT_EQ(0, RunQuillon({"import", dir_.path(), dir_.File("rows.xml")}).status);
    const std::vector<std::string> select = {"select", dir_.path(), "CUSTOMERS", "--format", "csv"};
    // With stderr going to a file, no progress line is written at all.
    QuillonOutcome piped = RunQuillon(select);
    ASSERT_EQ(0, piped.status) << Describe(piped);
    EXPECT_EQ("", piped.err);

    QuillonOutcome onTerminal = fw::test::RunQuillonOnTerminal(select);
    ASSERT_EQ(0, onTerminal.status) << Describe(onTerminal);
    // The terminal changes only stderr; stdout stays the same.
    EXPECT_EQ(piped.out, onTerminal.out);
    // The progress line names the table, its row count (2 from kRows) and an elapsed time, 0 s for
    // so small a table.
    EXPECT_NE(std::string::npos, onTerminal.err.find("quillon: loading CUSTOMERS (2 rows) ... 0 s"))
        << onTerminal.err;
    // Erased when the table is in: nothing of it is left on the line.
    const std::string erase = "\r\033[K";
    // Without this check, a shorter err would wrap the unsigned subtraction below and make substr
    // throw.
    ASSERT_GE(onTerminal.err.size(), erase.size());
    EXPECT_EQ(erase, onTerminal.err.substr(onTerminal.err.size() - erase.size()));
}

// Every engine pointer becomes one instance of each test, and the lambda gives that instance the
// engine's name as its suffix.
INSTANTIATE_TEST_SUITE_P(Engines, QuillonDatabaseTest,
                         testing::Values(&fw::test::kSqlite, &fw::test::kSqliteNative,
                                         &fw::test::kPostgres, &fw::test::kMariaDb),
                         [](const testing::TestParamInfo<const Engine *> &info) {
                             return std::string(info.param->name);
                         });

// The example directory as it is shipped, on its embedded database (a file
// beside the working directory): missing tables are found, an import
// starts the data layer, which creates them and stores the default rows,
// and then everything is in order.
TEST(QuillonExampleDirectory, OnItsEmbeddedDatabase) {
    // quillon runs in an empty directory of its own, so the embedded database file, which is made
    // relative to the working directory, lands in run.
    TempDir work;
    std::filesystem::create_directory(work.File("run"));
    const std::string run = work.File("run");
    // Before any import the database file does not exist yet, so check finds CUSTOMERS unreadable.
    QuillonOutcome empty = RunQuillon({"check", kExamples}, run);
    EXPECT_EQ(1, empty.status) << Describe(empty);
    EXPECT_NE(std::string::npos,
              empty.out.find("table CUSTOMERS: cannot be read on connection main (is it missing?)"))
        << empty.out;

    // The rows the README's tour imports.
    const std::string rows = kExamples + "/../new_orders.xml";
    QuillonOutcome import = RunQuillon({"import", kExamples, rows}, run);
    ASSERT_EQ(0, import.status) << Describe(import);
    // Five tables, because the tour's rows have no SHIPMENT_ITEMS.
    EXPECT_EQ(
        "CUSTOMERS: 1 row stored\n"
        "ADDRESSES: 1 row stored\n"
        "PRODUCTS: 1 row stored\n"
        "ORDERS: 1 row stored\n"
        "ORDER_LINES: 2 rows stored\n" +
            rows + ": 6 rows stored into 5 tables of " + kExamples + "\n",
        import.out);
    // orders.db under run shows that the data layer created the embedded database in the working
    // directory.
    EXPECT_TRUE(fw::test::PathExists(work.File("run/orders.db")));

    QuillonOutcome check = RunQuillon({"check", kExamples}, run);
    EXPECT_EQ(0, check.status) << Describe(check);
    QuillonOutcome products =
        RunQuillon({"select", kExamples, "PRODUCTS", "PRICE > 1", "--format", "csv"}, run);
    EXPECT_EQ(0, products.status) << Describe(products);
    EXPECT_EQ(
        "PRODUCT_CODE,DESCRIPTION,PRICE\n"
        "P-300,\"Torque wrench, 20-100 Nm\",89.9\n"
        "P-400,\"Spring washer, M8, pack of 100\",4.2\n",
        products.out);
}

// Firebird has no ODBC driver here, so quillon cannot reach it; its
// statements still run on it, through its client library, on the shared
// test database (whose example tables other suites use in turn).
TEST(QuillonSchemaOnFirebird, StatementsRun) {
    TempDir logDir;
    std::string log = fw::test::OpenTestLog(logDir, 2);
    // No connection is needed here: --dialect names the dialect of the statements directly.
    QuillonOutcome schema = RunQuillon({"schema", kExamples, "--dialect", "FIREBIRD"});
    ASSERT_EQ(0, schema.status) << Describe(schema);
    std::vector<std::string> statements = fw::test::SchemaStatements(schema.out);
    ASSERT_EQ(6u, statements.size()) << schema.out;
    fw::test::FirebirdTestDb firebird;
    ASSERT_TRUE(firebird.Attach());
    // Drops in reverse of kTables, so a table listed later goes before those listed earlier; the
    // results are not checked, because the tables may not exist.
    auto dropAll = [&] {
        // Counting down with i-- > 0 visits indexes 5 to 0 without the unsigned index wrapping
        // below zero.
        for (size_t i = std::size(kTables); i-- > 0;) {
            firebird.Execute(std::string("DROP TABLE ") + kTables[i]);
        }
    };
    // The first drop clears tables left on the shared database, so the CREATE statements do not
    // meet existing tables.
    dropAll();
    for (const std::string &statement : statements) {
        EXPECT_TRUE(firebird.Execute(statement)) << statement;
    }
    // Dropped again, so the shared database is left without the example tables for the suites that
    // follow.
    dropAll();
    fw::test::ResetLog();
}

}  // namespace
