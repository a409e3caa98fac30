// Select queries kept in database tables, on a database of the test's own
// on every engine: the order-keeping example with the stored-query tables
// of examples/data/storedqueries.xml and the rows of storedqueryrows.xml,
// stored by the start-up as default rows. Whole queries are rebuilt, run
// and compared with the rows they must return; the queries defined wrongly
// are refused with their messages and never run.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "agent/log.h"
#include "datalayer/db/connection_pool.h"
#include "datalayer/db/db_provider.h"
#include "datalayer/db/query_dispatch.h"
#include "datalayer/db/startup.h"
#include "datalayer/memstore/mem_pool.h"
#include "datalayer/sql/select_query.h"
#include "datalayer/sql/stored_query.h"
#include "tests/datalayer/persist/persist_site.hpp"
#include "tests/support/test_support.hpp"

namespace {

using fw::test::Engine;
using fw::test::QuillonSite;
using fw::test::ReadFile;
using fw::test::ResetLog;

void Append(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::app) << text;
}

struct QueryDeleter {
    void operator()(SelectQuery *query) const { FreeSelectQuery(query); }
};
using QueryPtr = std::unique_ptr<SelectQuery, QueryDeleter>;

class StoredQueryTest : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(site_.Create());
        // The example's data directory with the stored-query tables and
        // their rows added. They live on a connection of their own, "defs",
        // an SQLite database whatever the engine: each query must run on
        // its first table's connection and in that connection's dialect.
        Append(site_.DataFile("connparams.txt"),
               "localhost 0 defs tester NULL 0 defs ODBC SQLITE YES Driver=SQLite3;Database=" +
                   site_.root() + "/definitions.db;StepAPI=1;Timeout=20000\n");
        fw::test::AddStoredQueryTables(site_, "defs");
        ASSERT_EQ(1, InitQuillon(site_.root().c_str())) << Log();
        ASSERT_EQ(1, InitializeMemPool());
    }

    void TearDown() override {
        TerminateMemPool();
        DeInitQuillon();
        ResetLog();
    }

    std::string Log() const { return site_.Log(); }
    bool Logged(const std::string &text) const { return Log().find(text) != std::string::npos; }

    // The stored query id rebuilt through the six reading calls.
    QueryPtr Rebuild(int32_t id) {
        QueryPtr query(CreateSelectQuery());
        MemPool *pool = query->pool;
        EXPECT_EQ(1, ReadQueryColumns(id, query.get(), pool)) << Log();
        EXPECT_EQ(1, ReadQueryTables(id, query.get(), pool)) << Log();
        EXPECT_EQ(1, ReadQueryJoins(id, query.get(), pool)) << Log();
        EXPECT_EQ(1, ReadQueryGroupBy(id, query.get(), pool)) << Log();
        EXPECT_EQ(1, ReadQuerySort(id, query.get(), pool)) << Log();
        EXPECT_EQ(1, ReadQueryCriteria(id, query.get(), pool)) << Log();
        return query;
    }

    // The rows the stored query id returns, as the engine's driver gives
    // them ("a|b"), the first `columns` fields of each.
    std::vector<std::string> Run(int32_t id, size_t columns) {
        QueryPtr query = Rebuild(id);
        char *statement = GenerateSelectQuery(query.get());
        EXPECT_NE(nullptr, statement) << Log();
        if (statement == nullptr) {
            return {};
        }
        std::vector<std::string> rows = site_.raw().Rows(statement);
        free(statement);
        for (std::string &row : rows) {
            size_t end = 0;
            for (size_t i = 0; i < columns && end != std::string::npos; ++i) {
                end = row.find('|', i == 0 ? 0 : end + 1);
            }
            row = row.substr(0, end);
        }
        return rows;
    }

    QuillonSite site_{GetParam()};
};

TEST_P(StoredQueryTest, WholeQueriesAreRebuiltAndReturnTheirRows) {
    // Another customer in good standing without an address (the left join
    // keeps it), and one whose standing excludes it.
    ASSERT_TRUE(site_.raw().Execute(
        "insert into CUSTOMERS (CUSTOMER_ID, NAME, STATUS, CREDIT_LIMIT) values "
        "(900, 'Quay Supplies', 'SUSPENDED', 1000)"));
    ASSERT_TRUE(site_.raw().Execute(
        "insert into CUSTOMERS (CUSTOMER_ID, NAME, STATUS, CREDIT_LIMIT) values "
        "(901, 'Closed Company', 'CLOSED', 1000)"));
    ASSERT_TRUE(site_.raw().Execute(
        "insert into CUSTOMERS (CUSTOMER_ID, NAME, STATUS, CREDIT_LIMIT) values "
        "(902, 'Small Account', 'ACTIVE', 50)"));

    // Dearest first, by a criteria whose OR is spelt in lower case.
    EXPECT_EQ((std::vector<std::string>{"P-300", "P-100", "P-200"}), Run(1, 1));
    // An aggregate without a column is COUNT(*); the group-by and sort
    // columns name the aliased table by its alias.
    std::vector<std::string> perOrder = Run(2, 3);
    ASSERT_EQ(1u, perOrder.size()) << Log();
    EXPECT_EQ("|2|400", perOrder[0].substr(perOrder[0].find('|'))) << perOrder[0];
    // A left join under aliases, and AND over OR.
    EXPECT_EQ((std::vector<std::string>{"Harbour Fittings Ltd|Port Elling", "Quay Supplies|NULL"}),
              Run(3, 2));
    EXPECT_TRUE(Logged("Generated Select Query: select o.ORDER_ID, COUNT(*) as LINE_COUNT"))
        << Log();
}

struct Malformed {
    int32_t id;
    const char *message;
};

TEST_P(StoredQueryTest, QueriesDefinedWronglyAreRefusedWithTheirMessages) {
    const Malformed cases[] = {
        {4, "Criteria condition 400 has no comparison operator: =~\n"},
        {5, "Criteria condition 500 has no comparison operator: AND\n"},
        {6, "Criteria node 600 refers to itself\n"},
        {7, "[DEBUG] \nInvalid ID\n"},
    };
    for (const Malformed &malformed : cases) {
        SCOPED_TRACE(malformed.id);
        QueryPtr query(CreateSelectQuery());
        EXPECT_EQ(0, ReadQueryCriteria(malformed.id, query.get(), query->pool));
        EXPECT_EQ(nullptr, query->criteria);
        EXPECT_TRUE(Logged(malformed.message)) << Log();
        EXPECT_TRUE(Logged("The criteria of stored query " + std::to_string(malformed.id) +
                           " cannot be rebuilt\n"));
        EXPECT_EQ(0, LogStoredQuery(malformed.id));
    }
}

TEST_P(StoredQueryTest, TheCriteriaTextAndTheCallersHandle) {
    ASSERT_EQ(1, LogQueryCriteriaText(3, nullptr));
    EXPECT_TRUE(Logged("\nSTATUS=ACTIVEORSTATUS=SUSPENDEDANDCREDIT_LIMIT>=100\n")) << Log();
    EXPECT_EQ(0, LogQueryCriteriaText(6, nullptr));

    // A tree read on the caller's handle leaves the handle the caller's.
    ConnectionHandle *handle = GetDBConnection("defs");
    ASSERT_NE(nullptr, handle);
    QueryPtr query(CreateSelectQuery());
    CriteriaCondition *tree = ReadCriteriaTree(300, query->pool, handle);
    ASSERT_NE(nullptr, tree);
    EXPECT_EQ(SQL_OPERATOR_AND, tree->operatorIndex);
    EXPECT_EQ(SQL_OPERATOR_OR, tree->left->operatorIndex);
    EXPECT_STREQ("CREDIT_LIMIT", tree->right->column->columnName);
    EXPECT_STREQ("100", reinterpret_cast<const char *>(tree->right->value));
    EXPECT_EQ(1, ReleaseDBConnection("defs")) << "the reader gave back the caller's handle";

    EXPECT_EQ(nullptr, ReadRelationalCondition(12345, query->pool));
    EXPECT_TRUE(Logged("\nInvalid ID\n"));
}

TEST_P(StoredQueryTest, RunStoredQueriesRunsTheWholeQueriesOnADataLayerOfItsOwn) {
    EXPECT_EQ(0, RunStoredQueries());
    EXPECT_TRUE(Logged("RunStoredQueries : the data layer is running already.\n"));
    TerminateMemPool();
    DeInitQuillon();
    ResetLog();

    SetQuillonRoot(site_.root().c_str());
    ASSERT_EQ(1, RunStoredQueries()) << Log();
    std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("Generated Select Query: select PRODUCTS.PRODUCT_CODE"));
    EXPECT_NE(std::string::npos, log.find("[DEBUG] P-300\t")) << log;
    EXPECT_NE(std::string::npos, log.find("[DEBUG] Port Elling\t")) << log;
    for (int id = 4; id <= 7; ++id) {
        EXPECT_NE(std::string::npos, log.find("Stored query " + std::to_string(id) +
                                              " cannot be rebuilt; it is not run.\n"))
            << id;
    }
    size_t generated = 0;
    for (size_t at = log.find("Generated Select Query"); at != std::string::npos;
         at = log.find("Generated Select Query", at + 1)) {
        ++generated;
    }
    EXPECT_EQ(3u, generated) << "only the whole queries are run";
    // Everything it brought up is down again: the full start-up works.
    EXPECT_EQ(nullptr, GetLoadedDBProvider(0));
    ResetLog();
    ASSERT_EQ(1, InitQuillon(site_.root().c_str())) << Log();
    ASSERT_EQ(1, InitializeMemPool());
}

INSTANTIATE_TEST_SUITE_P(Engines, StoredQueryTest,
                         testing::Values(fw::test::kSqlite, fw::test::kPostgres,
                                         fw::test::kMariaDb),
                         [](const testing::TestParamInfo<Engine> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
