// The quillon program's command line, help and errors, schema, and the
// checks of a data directory that need no database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/quillon/quillon_runner.hpp"
#include "tests/support/test_support.hpp"

namespace {

using fw::test::Describe;
using fw::test::QuillonOutcome;
using fw::test::RunQuillon;
using fw::test::SplitLines;
using fw::test::TempDir;
using fw::test::WriteFile;

// The macro's path names the example data directory that the schema and check tests read.
const std::string kExamples = FW_EXAMPLES_DATA;

bool StartsWith(const std::string &text, const std::string &prefix) {
    // compare returns 0 only when text begins with prefix; a text shorter than the prefix compares
    // unequal, so the result is false.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Help asked for in any of these ways exits 0 with the general usage on standard output and
// nothing on standard error. Even "help nonsense" gives the usage rather than an error.
TEST(QuillonCommandLine, HelpForEveryCommandOnStandardOutput) {
    const std::vector<std::vector<std::string>> cases = {
        {"--help"},
        {"-h"},
        {"help"},
        {"help", "nonsense"},
    };
    for (const auto &arguments : cases) {
        SCOPED_TRACE(arguments[0]);
        QuillonOutcome outcome = RunQuillon(arguments);
        EXPECT_EQ(0, outcome.status) << Describe(outcome);
        EXPECT_NE(std::string::npos, outcome.out.find("Usage: quillon COMMAND")) << outcome.out;
        EXPECT_EQ("", outcome.err);
    }
    // Each command is tried three ways: COMMAND --help, -h after a directory that does not exist,
    // and help COMMAND. The second way shows that asking for help wins over checking the
    // directory. Each output begins with that command's usage and has an Exit status section.
    for (const std::string command : {"check", "schema", "select", "import"}) {
        for (const std::vector<std::string> &arguments : std::vector<std::vector<std::string>>{
                 {command, "--help"}, {command, "/nonexistent", "-h"}, {"help", command}}) {
            SCOPED_TRACE(arguments[0] + " " + arguments[1]);
            QuillonOutcome outcome = RunQuillon(arguments);
            EXPECT_EQ(0, outcome.status) << Describe(outcome);
            EXPECT_TRUE(StartsWith(outcome.out, "Usage: quillon " + command)) << outcome.out;
            EXPECT_NE(std::string::npos, outcome.out.find("Exit status")) << outcome.out;
            EXPECT_EQ("", outcome.err);
        }
    }
}

// Wrong command lines exit 2 and failures on the directory exit 1. Both leave standard output
// empty and put the message on standard error.
TEST(QuillonCommandLine, WrongCommandLinesFailOnStandardError) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char *message;
    };
    // An empty argument list prints the usage with status 2. schema has no --format option, and
    // the message names the option without its "=csv". A file given where a directory is expected
    // also fails with status 1.
    const Case cases[] = {
        {{}, 2, "Usage: quillon COMMAND"},
        {{"frobnicate"}, 2, "quillon: unknown command \"frobnicate\""},
        {{"check"}, 2, "quillon check: too few arguments"},
        {{"select", kExamples}, 2, "quillon select: too few arguments"},
        {{"schema", kExamples, "extra"}, 2, "quillon schema: unexpected argument \"extra\""},
        {{"import", kExamples, "a.xml", "b.xml"}, 2, "unexpected argument \"b.xml\""},
        {{"schema", kExamples, "--dialect"}, 2, "quillon schema: --dialect needs a value"},
        {{"schema", kExamples, "--format=csv"}, 2, "quillon schema: unknown option --format"},
        {{"schema", kExamples, "--dialect", "ORACLE"}, 2, "unknown dialect \"ORACLE\""},
        {{"select", kExamples, "ORDERS", "--format", "xml"}, 2, "unknown format \"xml\""},
        {{"check", "/nonexistent/data"}, 1, "quillon: /nonexistent/data: not a directory"},
        {{"schema", kExamples + "/datadictionary.txt"}, 1, "not a directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        QuillonOutcome outcome = RunQuillon(c.arguments);
        EXPECT_EQ(c.status, outcome.status) << Describe(outcome);
        EXPECT_EQ("", outcome.out);
        EXPECT_NE(std::string::npos, outcome.err.find(c.message)) << outcome.err;
    }
}

// Each dialect must give six CREATE TABLE statements, in the order of the tables array, together
// with text found only in that dialect's types. The lowercase "sqlite" is accepted as a dialect
// name, unlike the format words.
TEST(QuillonSchema, EveryTableInEachDialect) {
    const char *const tables[] = {"CUSTOMERS", "ADDRESSES",   "PRODUCTS",
                                  "ORDERS",    "ORDER_LINES", "SHIPMENT_ITEMS"};
    // A mark of each dialect's own column types.
    const std::pair<const char *, const char *> dialects[] = {{"MYSQL", "ENGINE"},
                                                              {"PGSQL", "boolean"},
                                                              {"FIREBIRD", "SUB_TYPE TEXT"},
                                                              {"sqlite", "CREATE"}};
    for (const auto &[dialect, mark] : dialects) {
        SCOPED_TRACE(dialect);
        QuillonOutcome outcome = RunQuillon({"schema", kExamples, "--dialect", dialect});
        ASSERT_EQ(0, outcome.status) << Describe(outcome);
        EXPECT_EQ("", outcome.err);
        // SchemaStatements, a support helper, splits the output into single statements.
        std::vector<std::string> statements = fw::test::SchemaStatements(outcome.out);
        ASSERT_EQ(6u, statements.size()) << outcome.out;
        for (size_t i = 0; i < statements.size(); ++i) {
            EXPECT_TRUE(StartsWith(statements[i], std::string("CREATE TABLE ") + tables[i]))
                << statements[i];
        }
        EXPECT_NE(std::string::npos, outcome.out.find(mark)) << outcome.out;
    }
}

TEST(QuillonSchema, DialectFromTheConnectionsOrRefused) {
    TempDir dir;
    // Only the dictionary and its two XML files are copied, with no connparams.txt, so no dialect
    // can be found for any table.
    for (const char *file : {"datadictionary.txt", "customers.xml", "orders.xml"}) {
        WriteFile(dir.File(file), fw::test::ReadFile(kExamples + "/" + file));
    }
    // Without connections and without --dialect, schema refuses: status 1 and nothing on standard
    // output.
    QuillonOutcome refused = RunQuillon({"schema", dir.path()});
    EXPECT_EQ(1, refused.status) << Describe(refused);
    EXPECT_EQ("", refused.out);
    EXPECT_NE(std::string::npos, refused.err.find("name one with --dialect")) << refused.err;

    // Tables on a PGSQL connection get PGSQL statements, the rest (without
    // a map entry) none: what the data layer would create.
    WriteFile(dir.File("connparams.txt"), "localhost 0 pg user NULL 0 main ODBC PGSQL NO\n");
    WriteFile(dir.File("dsn_table_map.txt"), "CUSTOMERS main\nORDERS main\n");
    // The two mapped tables still get PGSQL statements, such as PAID boolean in ORDERS. Each
    // unmapped table is named on standard error, which makes the status 1.
    QuillonOutcome outcome = RunQuillon({"schema", dir.path()});
    EXPECT_EQ(1, outcome.status) << Describe(outcome);
    std::vector<std::string> statements = fw::test::SchemaStatements(outcome.out);
    ASSERT_EQ(2u, statements.size()) << outcome.out;
    EXPECT_TRUE(StartsWith(statements[0], "CREATE TABLE CUSTOMERS")) << statements[0];
    EXPECT_NE(std::string::npos, statements[1].find("PAID boolean")) << statements[1];
    EXPECT_NE(std::string::npos, outcome.err.find("no CREATE TABLE statement for ADDRESSES"))
        << outcome.err;
}

// A data directory with a problem of every kind that needs no database;
// its only connection names a provider the data layer does not have.
TEST(QuillonCheck, ConfigurationProblemsWithTheirFileAndLine) {
    // Every file holds deliberate faults. The dictionary names a missing file, broken.xml leaves a
    // table tag open, PARENT's key and CHILD's foreign key name things that do not exist, and
    // connparams has a bad provider, a short line, a bad port and a second main with an unknown
    // type. The map, the load list and the default data each name what is missing.
    TempDir dir;
    WriteFile(dir.File("datadictionary.txt"), "tables.xml\nmissing.xml broken.xml\n");
    WriteFile(dir.File("tables.xml"), R"(<data-dictionary>
  <table name="PARENT">
    <columns><column name="ID"><data-type>INTEGER</data-type></column></columns>
    <primary-key><primary-key-column>KEY</primary-key-column></primary-key>
  </table>
  <table name="CHILD">
    <columns>
      <column name="ID"><data-type>INTEGER</data-type></column>
      <column name="PARENT_ID"><data-type>INTEGER</data-type></column>
    </columns>
    <foreign-keys>
      <foreign-key reference-table-name="NOWHERE"><fk-columns><fk-column>
        <fk-local-column>PARENT_ID</fk-local-column><fk-reference-column>ID</fk-reference-column>
      </fk-column></fk-columns></foreign-key>
    </foreign-keys>
  </table>
</data-dictionary>
)");
    WriteFile(dir.File("broken.xml"),
              "<data-dictionary>\n  <table name=\"X\">\n</data-dictionary>\n");
    WriteFile(dir.File("connparams.txt"),
              "# the connections\n"
              "localhost 0 db user NULL 0 main NOPE SQLITE NO\n"
              "localhost 0 db user NULL 0 broken ODBC SQLITE\n"
              "localhost port db user NULL 0 other ODBC SQLITE NO\n"
              "localhost 0 db user NULL 0 main ODBC ORACLE NO\n");
    WriteFile(dir.File("dsn_table_map.txt"), "PARENT main\nCHILD\nGHOST main\nCHILD other\n");
    WriteFile(dir.File("loadtablelist.txt"), "PARENT\nGHOST select * from GHOST\n");
    WriteFile(dir.File("defaultdata.txt"), "rows.xml\n");

    // check prints its problems on standard output, leaves standard error empty, and exits 1 when
    // it finds any.
    QuillonOutcome outcome = RunQuillon({"check", dir.path()});
    EXPECT_EQ(1, outcome.status) << Describe(outcome);
    EXPECT_EQ("", outcome.err);
    const std::string d = dir.path();
    const std::vector<std::string> expected = {
        d + "/datadictionary.txt:2: names missing.xml, which cannot be read",
        d + "/broken.xml:2: Opening and ending tag mismatch",
        d + "/broken.xml: failed to parse",
        "table PARENT: the primary key names column KEY, which the table lacks",
        "table CHILD, column PARENT_ID: its foreign key refers to table NOWHERE, which the "
        "dictionary lacks",
        d + "/connparams.txt:3: has 9 of the 10 fields; it is skipped",
        d + "/connparams.txt:4: the port is not a number; the line is skipped",
        d + "/connparams.txt:5: connection main is defined again (first on line 2)",
        d + "/connparams.txt:5: database type ORACLE is none of MYSQL, PGSQL, FIREBIRD, SQLITE",
        d + "/dsn_table_map.txt:2: is not pairs of a table and a connection; it is skipped",
        d + "/dsn_table_map.txt:3: table GHOST is not in the data dictionary",
        d + "/dsn_table_map.txt:4: connection other is not in connparams.txt",
        d + "/connparams.txt:2: connection main names provider NOPE, which the data layer does "
            "not have",
        d + "/loadtablelist.txt:2: table GHOST is not in the data dictionary",
        d + "/defaultdata.txt:1: names rows.xml, which cannot be read",
    };
    for (const std::string &line : expected) {
        EXPECT_NE(std::string::npos, outcome.out.find(line)) << line << "\n" << outcome.out;
    }
    std::vector<std::string> lines = SplitLines(outcome.out);
    ASSERT_FALSE(lines.empty());
    // The last line counts all the lines above it, so every other output line must be exactly one
    // problem, broken.xml's two included.
    EXPECT_EQ(d + ": " + std::to_string(lines.size() - 1) + " problems", lines.back());
}

// An empty directory reports both datadictionary.txt and connparams.txt as unreadable, with status
// 1.
TEST(QuillonCheck, MissingFilesAreProblems) {
    TempDir dir;
    QuillonOutcome outcome = RunQuillon({"check", dir.path()});
    EXPECT_EQ(1, outcome.status) << Describe(outcome);
    EXPECT_NE(std::string::npos,
              outcome.out.find(dir.File("datadictionary.txt") + ": cannot be read"))
        << outcome.out;
    EXPECT_NE(std::string::npos, outcome.out.find(dir.File("connparams.txt") + ": cannot be read"))
        << outcome.out;
}

}  // namespace
