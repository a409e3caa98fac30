// The data layer started on a database of the test's own on every engine:
// the start-up, loading and saving with hostile values, the failures that
// must lose nothing (a duplicate key, a row gone behind our back, a database
// that goes away mid-save, a table that is not what the dictionary says),
// saves from several threads, index tables, and XML data with sequences.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "datalayer/db/connection_pool.h"
#include "datalayer/db/db_statements.h"
#include "datalayer/db/sequence_generator.h"
#include "datalayer/db/startup.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/notification.h"
#include "datalayer/memstore/result_data.h"
#include "datalayer/memstore/table_data.h"
#include "datalayer/persist/index_table.h"
#include "datalayer/persist/table_load.h"
#include "datalayer/persist/table_save.h"
#include "tests/datalayer/persist/persist_site.hpp"
#include "tests/datalayer/persist/table_rows.hpp"
#include "tests/support/test_support.hpp"

namespace {

using fw::test::Engine;
using fw::test::QuillonSite;
using fw::test::ResetLog;
using fw::test::WriteFile;

using fw::test::Add;
using fw::test::Find;
using fw::test::Flags;
using fw::test::Memory;
using fw::test::NewRow;
using fw::test::Set;
using fw::test::Stored;
using fw::test::TextOf;
using fw::test::Texts;

// Fixture run once per engine. Each test gets its own QuillonSite: a fresh database and data
// directory. Every helper here reads the database through the site's raw ODBC connection, beside
// the data layer, so the checks see what was really stored and not what memory holds.
class PersistenceTest : public testing::TestWithParam<Engine> {
  protected:
    // Runs after every test, pass or fail. The dominant-table check and the log are process-wide,
    // so leaving a check set by the index-table test would change how later tests save.
    void TearDown() override {
        DeInitQuillon();
        SetDominantTableCheck(nullptr);
        ResetLog();
    }

    // An empty provider means the engine's own. The SQLite lock wait defaults to 20 seconds; the
    // mid-save test passes 300 ms so its save fails quickly instead of waiting. The ASSERT only
    // leaves this helper, so a test whose site was not made goes on to fail at its start-up.
    void Create(const std::string &provider = "", int sqliteTimeoutMs = 20000) {
        ASSERT_TRUE(site_.Create(provider, sqliteTimeoutMs));
    }
    // InitQuillon gives 1 when the data layer starts. It gives 0 for a failed start and also when
    // the data layer is started already, as the start-up test checks.
    bool Start() { return InitQuillon(site_.root().c_str()) == 1; }
    // Stops and starts again on the same data directory. The tests use it to show that a second
    // start keeps what is stored and does not store the default rows again.
    void Restart() {
        DeInitQuillon();
        ASSERT_TRUE(Start()) << Log();
    }
    std::string Log() const { return site_.Log(); }
    // A plain substring search over the whole log, so a message written earlier in the same test
    // also matches. ResetLog in TearDown keeps one test's messages from reaching the next.
    bool Logged(const std::string &text) const { return Log().find(text) != std::string::npos; }
    // The price of a product as the database holds it; NaN without one.
    double Price(const std::string &code) {
        // Expects exactly one row. For example, rows {"12.250000"} gives 12.25. No row, several
        // rows or a NULL price give NaN, which equals nothing, so an EXPECT_EQ against it fails.
        std::vector<std::string> rows =
            site_.raw().Rows("select PRICE from PRODUCTS where PRODUCT_CODE = '" + code + "'");
        return rows.size() == 1 && rows[0] != "NULL" ? std::stod(rows[0]) : std::nan("");
    }
    // Runs statement on the data layer's connection "main".
    bool OnMain(const std::string &statement) {
        // Borrows the pooled handle of "main" and gives it back after one statement. This runs the
        // statement on the connection the data layer itself uses, not on the raw one.
        ConnectionHandle *handle = GetDBConnection("main");
        int done = ExecuteUpdate(handle, statement.c_str());
        ReleaseDBConnection("main");
        return done == 1;
    }
    int Count(const std::string &table) {
        // Gives -1 whenever the query does not come back as exactly one row, so a missing table
        // can never look like a count.
        std::vector<std::string> rows = site_.raw().Rows("select count(*) from " + table);
        return rows.size() == 1 ? std::stoi(rows[0]) : -1;
    }

    // Built in the fixture's member initialiser, where GetParam already names the engine of this
    // instance.
    QuillonSite site_{GetParam()};
};

// Column orders for Memory and Stored; the values of each row are joined by '|' in this order.
const std::vector<const char *> kProduct = {"PRODUCT_CODE", "DESCRIPTION", "PRICE"};
const std::vector<const char *> kCustomer = {"CUSTOMER_ID",  "NAME",    "EMAIL", "STATUS",
                                             "CREDIT_LIMIT", "CREATED", "NOTES"};

TEST_P(PersistenceTest, StartUpCreatesTablesAndStoresTheDefaultRowsOnce) {
    Create();
    ASSERT_TRUE(Start()) << Log();
    // The counts the default rows of the example data give. SHIPMENT_ITEMS is created by the
    // start-up but gets no default rows.
    const std::map<std::string, int> counts = {{"PRODUCTS", 3},    {"CUSTOMERS", 1},
                                               {"ADDRESSES", 1},   {"ORDERS", 1},
                                               {"ORDER_LINES", 2}, {"SHIPMENT_ITEMS", 0}};
    for (const auto &[table, count] : counts) {
        EXPECT_EQ(count, Count(table)) << table;
    }
    // The nested rows refer to the identifiers their parents received.
    EXPECT_EQ(std::vector<std::string>{"1"},
              site_.raw().Rows("select count(*) from ORDER_LINES L, ORDERS O, CUSTOMERS C "
                               "where L.ORDER_ID = O.ORDER_ID and O.CUSTOMER_ID = C.CUSTOMER_ID "
                               "and L.LINE_NO = 1"));
    EXPECT_EQ(std::vector<std::string>{"1"},
              site_.raw().Rows("select count(*) from ADDRESSES A, CUSTOMERS C "
                               "where A.CUSTOMER_ID = C.CUSTOMER_ID"));
    // The listed tables are in memory as the database has them.
    EXPECT_EQ(3, GetTableDataByName("PRODUCTS")->rowCount);
    // Both order lines are in memory as read from the database, not as new rows waiting for a
    // save.
    EXPECT_EQ(std::vector<uint8_t>(2, ROW_FROM_DB), Flags("ORDER_LINES"));
    // SHIPMENT_ITEMS is not in the load listing, so it has a table in the database but none in
    // memory.
    EXPECT_EQ(nullptr, GetTableDataByName("SHIPMENT_ITEMS")) << "not listed";
    // The pending marker is gone once the default rows are stored.
    EXPECT_FALSE(fw::test::PathExists(site_.DataFile("defaultdata.pending")));

    // A second InitQuillon without DeInitQuillon in between refuses and logs.
    EXPECT_EQ(0, InitQuillon(site_.root().c_str())) << "started already";
    EXPECT_TRUE(Logged("InitQuillon : the data layer is started already"));

    // After the restart the counts are unchanged, which shows the default rows are stored only on
    // the first start.
    Restart();
    for (const auto &[table, count] : counts) {
        EXPECT_EQ(count, Count(table)) << table << " was stored once";
    }
    EXPECT_EQ(1, GetTableDataByName("CUSTOMERS")->rowCount);
}

// Processes that start together on a new database all find the tables
// missing; the one whose CREATE comes second finds the table made by the
// first, and leaves the table's default rows to it.
TEST_P(PersistenceTest, ATableAnotherProcessCreatesMeanwhileIsTakenAsItIs) {
    // The hooked provider has to exist before Create writes its name into connparams.txt.
    fw::test::InstallHookedProvider(GetParam());
    Create("HOOKED");
    // Just before the data layer's CREATE of ORDER_LINES, the raw connection runs the very same
    // CREATE. The data layer's own CREATE then meets an existing table, as when another process
    // starting on the same database wins the race.
    fw::test::SetStatementHook([&](const std::string &statement) {
        if (statement.find("CREATE TABLE ORDER_LINES(") != std::string::npos) {
            EXPECT_TRUE(site_.raw().Execute(statement));
        }
    });
    bool started = Start();
    // Cleared before the assertion so that a failed start leaves no hook behind for later tests.
    fw::test::SetStatementHook(nullptr);
    ASSERT_TRUE(started) << Log();
    EXPECT_TRUE(Logged("Table ORDER_LINES was created by another connection meanwhile\n"));
    EXPECT_FALSE(Logged("Cannot create table"));
    // The data layer leaves the default rows to whoever created the table, and the raw connection
    // stored none. So ORDER_LINES stays empty while the other tables get theirs.
    EXPECT_EQ(0, Count("ORDER_LINES")) << "the creator's default rows";
    EXPECT_EQ(3, Count("PRODUCTS"));
    EXPECT_EQ(1, Count("ORDERS"));
    EXPECT_EQ(0, GetTableDataByName("ORDER_LINES")->rowCount);
}

TEST_P(PersistenceTest, DefaultRowsThatFailAreTriedAgainAtTheNextStart) {
    Create();
    // P-100 twice: the file's rows cannot all be stored.
    std::string rows = fw::test::ReadFile(site_.DataFile("defaultrows.xml"));
    // A second P-100 is spliced in just before the first CUSTOMERS element, so it follows the
    // products already in the file.
    std::string duplicate = "<PRODUCTS PRODUCT_CODE=\"P-100\" DESCRIPTION=\"again\"/>\n";
    size_t at = rows.find("<CUSTOMERS");
    WriteFile(site_.DataFile("defaultrows.xml"), rows.substr(0, at) + duplicate + rows.substr(at));
    EXPECT_FALSE(Start());
    EXPECT_TRUE(Logged("Cannot save default data.\n"));
    // The default rows are stored all together or not at all: the duplicate fails every table, not
    // only PRODUCTS.
    for (const char *table : {"PRODUCTS", "CUSTOMERS", "ORDERS", "ORDER_LINES"}) {
        EXPECT_EQ(0, Count(table)) << table << ": none of the file's rows is kept";
    }
    // The marker left behind makes the next start try the default rows again.
    EXPECT_TRUE(fw::test::PathExists(site_.DataFile("defaultdata.pending")));
    // The next Start begins from a stopped data layer.
    DeInitQuillon();

    // The file mended, the next start stores its rows, once.
    WriteFile(site_.DataFile("defaultrows.xml"), rows);
    // With the file put back, the retried start stores each table's rows once and removes the
    // marker. The restart then shows they are not stored a second time.
    ASSERT_TRUE(Start()) << Log();
    EXPECT_EQ(3, Count("PRODUCTS"));
    EXPECT_EQ(1, Count("CUSTOMERS"));
    EXPECT_EQ(2, Count("ORDER_LINES"));
    EXPECT_FALSE(fw::test::PathExists(site_.DataFile("defaultdata.pending")));
    Restart();
    EXPECT_EQ(1, Count("CUSTOMERS"));
}

TEST_P(PersistenceTest, SavedChangesComeBackWhole) {
    Create();
    ASSERT_TRUE(Start()) << Log();
    // Holds a single quote, two backslashes, double quotes, a second statement and a comment
    // marker. Every character must come back unchanged.
    const std::string hostile = "O'Brien \\\\ \"quoted\"; drop table PRODUCTS; --";
    // The identifier 5000000001 does not fit in 32 bits.
    ASSERT_TRUE(Add("CUSTOMERS", {{"CUSTOMER_ID", "5000000001"},
                                  {"NAME", hostile},
                                  {"EMAIL", "a\\b@example"},
                                  {"CREATED", "2024-02-29 23:59:58"}}));
    // No CUSTOMER_ID is given, so one is generated. The default customer holds 1, so this row gets
    // 2, as checked below.
    ASSERT_TRUE(Add("CUSTOMERS", {{"NAME", "generated"}, {"STATUS", "CLOSED"}}));
    // No description is given, so it is stored as NULL. The price is negative.
    ASSERT_TRUE(Add("PRODUCTS", {{"PRODUCT_CODE", "Q'1"}, {"PRICE", "-0.5"}}));
    ASSERT_TRUE(Add("ORDERS", {{"CUSTOMER_ID", "5000000001"},
                               {"ORDER_DATE", "2024-12-31"},
                               {"PAID", "TRUE"},
                               {"REMARKS", "line one\nline 'two'"}}));
    // Two changes to the same row before a save; the stored row must hold both.
    ASSERT_TRUE(Set("PRODUCTS", Find("PRODUCTS", "PRODUCT_CODE", "P-200"), "DESCRIPTION",
                    "changed \\' twice"));
    ASSERT_TRUE(Set("PRODUCTS", Find("PRODUCTS", "PRODUCT_CODE", "P-200"), "PRICE", "12.25"));
    ASSERT_EQ(1, DeleteRowObject("PRODUCTS", Find("PRODUCTS", "PRODUCT_CODE", "P-300")));
    // A null value with length 0 sets NOTES to NULL.
    ASSERT_EQ(1, UpdateRowObject("CUSTOMERS", Find("CUSTOMERS", "NAME", "Harbour Fittings Ltd"),
                                 "NOTES", nullptr, 0));

    ASSERT_EQ(1, SaveAllTables()) << Log();
    // After a full save every row of these tables is marked as read from the database again.
    for (const char *table : {"CUSTOMERS", "PRODUCTS", "ORDERS"}) {
        for (uint8_t flags : Flags(table)) {
            EXPECT_EQ(ROW_FROM_DB, flags) << table;
        }
    }
    std::vector<std::string> products = Memory("PRODUCTS", kProduct);
    EXPECT_EQ(products, Stored("PRODUCTS", kProduct));
    // P-300 is gone after its delete was saved. Prices come back with six decimals, so 12.25 reads
    // as 12.250000.
    EXPECT_EQ((std::vector<std::string>{"P-100|Hex bolt, M8 x 40|0.350000",
                                        "P-200|changed \\' twice|12.250000", "Q'1|NULL|-0.500000"}),
              products);
    std::vector<std::string> customers = Memory("CUSTOMERS", kCustomer);
    EXPECT_EQ(customers, Stored("CUSTOMERS", kCustomer));
    // Rows that did not set STATUS or CREDIT_LIMIT read back as ACTIVE and 500.
    ASSERT_EQ(3u, customers.size());
    EXPECT_EQ(
        "1|Harbour Fittings Ltd|orders@harbour-fittings.example|ACTIVE|500|2024-01-15 "
        "09:30:00|NULL",
        customers[0]);
    EXPECT_EQ("2|generated|NULL|CLOSED|500|NULL|NULL", customers[1]);
    EXPECT_EQ("5000000001|" + hostile + "|a\\b@example|ACTIVE|500|2024-02-29 23:59:58|NULL",
              customers[2]);
    // The default order is stored alongside the new one. The REMARKS newline and quotes survive
    // unchanged, and PAID reads back from both rows as the same text.
    std::vector<std::string> orders =
        Stored("ORDERS", {"CUSTOMER_ID", "ORDER_DATE", "PAID", "REMARKS"});
    EXPECT_EQ((std::vector<std::string>{"1|2024-03-01|'t'|Deliver to the back gate: it's the one "
                                        "with the blue sign.",
                                        "5000000001|2024-12-31|'t'|line one\nline 'two'"}),
              orders);
}

TEST_P(PersistenceTest, EachRowsFlagsDecideItsStatement) {
    Create();
    ASSERT_TRUE(Start()) << Log();
    // One row as read, one modified, one deleted, one new; and one made and
    // deleted in memory, which needs no statement and stays.
    ASSERT_TRUE(Set("PRODUCTS", Find("PRODUCTS", "PRODUCT_CODE", "P-200"), "PRICE", "1"));
    ASSERT_EQ(1, DeleteRowObject("PRODUCTS", Find("PRODUCTS", "PRODUCT_CODE", "P-300")));
    ASSERT_TRUE(Add("PRODUCTS", {{"PRODUCT_CODE", "P-500"}}));
    ASSERT_TRUE(Add("PRODUCTS", {{"PRODUCT_CODE", "P-600"}}));
    // Marked deleted without a delete call. A row that is both new and deleted was never stored,
    // so the save sends no statement for it and leaves it in memory with both flags.
    RowObject *ghost = Find("PRODUCTS", "PRODUCT_CODE", "P-600");
    ghost->flags |= ROW_DELETED;
    ASSERT_EQ(1, SaveTable("PRODUCTS")) << Log();
    // Four rows remain in memory: P-100, P-200, P-500 and the ghost. P-300 left memory once its
    // delete was saved.
    EXPECT_EQ((std::vector<uint8_t>{ROW_FROM_DB, ROW_FROM_DB, ROW_FROM_DB, ROW_NEW | ROW_DELETED}),
              Flags("PRODUCTS"));
    // P-500 was added without a price and reads back as 0.
    EXPECT_EQ((std::vector<std::string>{"P-100|0.350000", "P-200|1.000000", "P-500|0.000000"}),
              Stored("PRODUCTS", {"PRODUCT_CODE", "PRICE"}));
}

TEST_P(PersistenceTest, ADuplicateKeyFailsOnlyItsRow) {
    Create();
    ASSERT_TRUE(Start()) << Log();
    ASSERT_TRUE(Add("PRODUCTS", {{"PRODUCT_CODE", "P-700"}, {"DESCRIPTION", "new"}}));
    ASSERT_TRUE(Add("PRODUCTS", {{"PRODUCT_CODE", "P-100"}, {"DESCRIPTION", "duplicate"}}));
    ASSERT_TRUE(Add("PRODUCTS", {{"PRODUCT_CODE", "P-800"}, {"DESCRIPTION", "new too"}}));
    // A save where any row fails returns 0, yet the other rows of the same save are stored.
    EXPECT_EQ(0, SaveTable("PRODUCTS"));
    EXPECT_TRUE(Logged("Error in executing update query \n")) << Log();
    // The logged statement is the one the data layer built, with two spaces after "into".
    EXPECT_TRUE(Logged("QUERY : insert into  PRODUCTS values('P-100','duplicate'"));
    // The rows on either side of the duplicate are stored and marked as read. Only the duplicate
    // stays new.
    EXPECT_EQ(ROW_FROM_DB, Find("PRODUCTS", "PRODUCT_CODE", "P-700")->flags);
    EXPECT_EQ(ROW_FROM_DB, Find("PRODUCTS", "PRODUCT_CODE", "P-800")->flags);
    EXPECT_EQ(ROW_NEW, Find("PRODUCTS", "DESCRIPTION", "duplicate")->flags);
    // The 3 default products plus P-700 and P-800 make 5.
    EXPECT_EQ(5, Count("PRODUCTS"));

    // Once the other P-100 is gone, the next save stores the pending row.
    ASSERT_TRUE(site_.raw().Execute("delete from ORDER_LINES"));
    ASSERT_TRUE(
        site_.raw().Execute("delete from PRODUCTS where DESCRIPTION = 'Hex bolt, M8 x 40'"));
    // The retry sends only the row still pending, and this time it is stored.
    EXPECT_EQ(1, SaveTable("PRODUCTS")) << Log();
    EXPECT_EQ(std::vector<std::string>{"duplicate"},
              site_.raw().Rows("select DESCRIPTION from PRODUCTS where PRODUCT_CODE = 'P-100'"));
}

TEST_P(PersistenceTest, AnUpdateOrDeleteThatFindsNoRowStaysPending) {
    Create();
    ASSERT_TRUE(Start()) << Log();
    // Kept to check this row's flags after the save.
    RowObject *gone = Find("PRODUCTS", "PRODUCT_CODE", "P-300");
    ASSERT_TRUE(Set("PRODUCTS", gone, "PRICE", "99"));
    ASSERT_EQ(1, DeleteRowObject("PRODUCTS", Find("PRODUCTS", "PRODUCT_CODE", "P-200")));
    // An update that changes no value is still an update of a row that is
    // there (some engines count it as changing none).
    ASSERT_TRUE(Set("PRODUCTS", Find("PRODUCTS", "PRODUCT_CODE", "P-100"), "PRICE", "0.35"));
    // P-300 is removed behind the data layer's back. The P-200 order lines go before P-200 itself.
    ASSERT_TRUE(site_.raw().Execute("delete from PRODUCTS where PRODUCT_CODE in ('P-300')"));
    ASSERT_TRUE(site_.raw().Execute("delete from ORDER_LINES where PRODUCT_CODE = 'P-200'"));
    ASSERT_TRUE(site_.raw().Execute("delete from PRODUCTS where PRODUCT_CODE = 'P-200'"));

    EXPECT_EQ(0, SaveTable("PRODUCTS"));
    EXPECT_TRUE(
        Logged("no row of PRODUCTS in the database has PRODUCT_CODE=P-300; the update "
               "stays to be saved"))
        << Log();
    EXPECT_TRUE(
        Logged("no row of PRODUCTS in the database has PRODUCT_CODE=P-200; the delete "
               "stays to be saved"));
    // The update that found no row stays modified, ready to be saved again.
    EXPECT_EQ(ROW_FROM_DB | ROW_MODIFIED, gone->flags);
    // A delete that found no row leaves the row in memory, still to be deleted.
    EXPECT_NE(nullptr, Find("PRODUCTS", "PRODUCT_CODE", "P-200")) << "still to be deleted";
    // The update that changed nothing counts as done.
    EXPECT_EQ(ROW_FROM_DB, Find("PRODUCTS", "PRODUCT_CODE", "P-100")->flags);

    // Back in the database, the update goes through.
    ASSERT_TRUE(site_.raw().Execute("insert into PRODUCTS values ('P-300', 'back', 1)"));
    EXPECT_EQ(0, SaveTable("PRODUCTS")) << "the delete still finds nothing";
    EXPECT_EQ(ROW_FROM_DB, gone->flags);
    EXPECT_EQ(99, Price("P-300"));
}

TEST_P(PersistenceTest, ADatabaseThatGoesAwayMidSaveLosesNothing) {
    fw::test::InstallHookedProvider(GetParam());
    // A 300 ms SQLite lock wait, so that the save fails quickly once the database is taken away.
    Create("HOOKED", 300);
    ASSERT_TRUE(Start()) << Log();
    // 600 new rows give the save many statements, so it is well under way when the database goes
    // away.
    for (int i = 0; i < 600; ++i) {
        ASSERT_TRUE(Add("PRODUCTS", {{"PRODUCT_CODE", "N-" + std::to_string(i)}}));
    }
    ASSERT_TRUE(Set("PRODUCTS", Find("PRODUCTS", "PRODUCT_CODE", "P-100"), "PRICE", "7"));
    std::atomic<int> statements{0};
    fw::test::SetStatementHook([&](const std::string &statement) {
        // `rfind(prefix, 0) == 0` tests for a prefix. The database is taken away just before the
        // second insert. The first insert has already run, yet the test expects only 3 products
        // afterwards, so that insert is not kept either.
        if (statement.rfind("insert into  PRODUCTS", 0) == 0 && ++statements == 2) {
            EXPECT_TRUE(site_.TakeDatabaseAway());
        }
    });
    EXPECT_EQ(0, SaveTable("PRODUCTS"));
    fw::test::SetStatementHook(nullptr);
    // The database is handed back before anything is checked.
    site_.GiveDatabaseBack();
    std::vector<uint8_t> flags = Flags("PRODUCTS");
    // The save failed part way, and none of the 600 rows is marked saved. The modified P-100 stays
    // modified too.
    EXPECT_EQ(600, std::count(flags.begin(), flags.end(), ROW_NEW)) << "nothing marked saved";
    EXPECT_EQ(ROW_FROM_DB | ROW_MODIFIED, Find("PRODUCTS", "PRODUCT_CODE", "P-100")->flags);
    EXPECT_EQ(ROW_NEW, Find("PRODUCTS", "PRODUCT_CODE", "N-599")->flags);
    EXPECT_EQ(3, Count("PRODUCTS"));

    // With the database back, the next save stores everything, on a new
    // connection in place of the one the server ended.
    EXPECT_EQ(1, SaveTable("PRODUCTS")) << Log();
    EXPECT_EQ(603, Count("PRODUCTS"));
    EXPECT_EQ(7, Price("P-100"));
}

TEST_P(PersistenceTest, ATableThatIsNotWhatTheDictionarySaysIsNotLoaded) {
    Create();
    ASSERT_TRUE(Start()) << Log();
    // The table is unloaded first, because LoadTable refuses a table that is already in memory, as
    // checked further down.
    ASSERT_EQ(1, UnLoadTable("PRODUCTS"));
    // Changed on the data layer's own connection, whose driver may keep
    // what it knows of a table's columns.
    ASSERT_TRUE(OnMain("alter table PRODUCTS add EXTRA int"));
    EXPECT_EQ(0, LoadTable("PRODUCTS"));
    EXPECT_TRUE(
        Logged("\nLoadTable Failed for PRODUCTS table as there is mismatch between table "
               "definition in datadictionary and actual table in database\n"));
    EXPECT_EQ(nullptr, GetTableDataByName("PRODUCTS"));
    // Columns of the right number but in another order are no match either.
    EXPECT_EQ(0, LoadTableByQuery("PRODUCTS",
                                  "select PRICE, DESCRIPTION, PRODUCT_CODE from "
                                  "PRODUCTS"));
    EXPECT_EQ(nullptr, GetTableDataByName("PRODUCTS"));
    // A statement that fails makes no table either.
    EXPECT_EQ(0, LoadTableByQuery("PRODUCTS", "select * from NO_SUCH_TABLE"));
    EXPECT_TRUE(Logged("Error in executing select query \n"));
    EXPECT_EQ(nullptr, GetTableDataByName("PRODUCTS"));
    // A view named CHEAP over the PRODUCTS definition; its failed statement leaves no view.
    EXPECT_EQ(0, LoadViewByQuery("CHEAP", "PRODUCTS", "select * from NO_SUCH_TABLE"));
    EXPECT_EQ(nullptr, GetTableDataByName("CHEAP"));
    // A save of what is not loaded says so, instead of a silent 0.
    EXPECT_EQ(0, SaveTable("PRODUCTS"));
    EXPECT_TRUE(Logged("SaveTable : table PRODUCTS is not in memory; it is not saved\n"));

    // Put right, the table loads.
    ASSERT_TRUE(OnMain("alter table PRODUCTS drop column EXTRA"));
    // With the extra column dropped, a filtered load works: 2 of the 3 default products are priced
    // under 1.
    ASSERT_EQ(1, LoadTableByQuery("PRODUCTS", "select * from PRODUCTS where PRICE < 1")) << Log();
    EXPECT_EQ(2, GetTableDataByName("PRODUCTS")->rowCount);
    // The table is in memory already, so LoadTable fails with the create message.
    EXPECT_EQ(0, LoadTable("PRODUCTS")) << "loaded already";
    EXPECT_TRUE(Logged("CreateTable Failed \n"));
    // A view loaded by statement is marked as a custom view. Saving it is refused, since it is not
    // a dictionary table.
    ASSERT_EQ(1, LoadViewByQuery("DEAR", "PRODUCTS", "select * from PRODUCTS where PRICE > 1"));
    EXPECT_EQ(1, GetTableDataByName("DEAR")->rowCount);
    EXPECT_EQ(TABLE_KIND_CUSTOM_VIEW, GetTableDataByName("DEAR")->kind);
    EXPECT_EQ(0, SaveTable("DEAR"));
    EXPECT_TRUE(
        Logged("SaveTable : DEAR is not a table of the data dictionary; it is not saved\n"));
}

TEST_P(PersistenceTest, ReloadingKeepsWhatCannotBeReadAgain) {
    Create();
    ASSERT_TRUE(Start()) << Log();
    // DEAR is not in the load listing, so the reload removes it.
    ASSERT_EQ(1, LoadViewByQuery("DEAR", "PRODUCTS", "select * from PRODUCTS where PRICE > 1"));
    // One change is left unsaved before the reload. The log reports it as one change that was not
    // saved.
    ASSERT_TRUE(Set("PRODUCTS", Find("PRODUCTS", "PRODUCT_CODE", "P-100"), "PRICE", "3"));
    // A row stored behind the data layer's back shows up on the reload: 3 + 1 = 4 products.
    ASSERT_TRUE(site_.raw().Execute("insert into PRODUCTS values ('P-900', 'added', 2)"));
    ASSERT_TRUE(site_.raw().Execute("drop table SHIPMENT_ITEMS"));
    // ORDER_LINES can no longer be read, so the reload keeps the 2 rows it held.
    ASSERT_TRUE(site_.raw().Execute("drop table ORDER_LINES"));
    EXPECT_EQ(1, ReloadTableData());
    EXPECT_EQ(4, GetTableDataByName("PRODUCTS")->rowCount) << "read again";
    EXPECT_TRUE(Logged("Table PRODUCTS is read again with 1 changes that were not saved\n"));
    EXPECT_EQ(2, GetTableDataByName("ORDER_LINES")->rowCount) << "kept";
    EXPECT_TRUE(Logged("Table ORDER_LINES could not be read again; it keeps the rows it had\n"));
    EXPECT_EQ(nullptr, GetTableDataByName("DEAR")) << "not listed";

    // Without a listing nothing is unloaded.
    ASSERT_EQ(0, remove(site_.DataFile("loadtablelist.txt").c_str()));
    EXPECT_EQ(0, ReloadTableData());
    EXPECT_TRUE(Logged("Cannot open LoadTableList Entry File.\n"));
    EXPECT_EQ(4, GetTableDataByName("PRODUCTS")->rowCount);
}

TEST_P(PersistenceTest, ListingLinesNameTablesAndStatements) {
    Create();
    ASSERT_TRUE(Start()) << Log();
    ASSERT_EQ(1, UnLoadAllTable());
    std::string listing = site_.DataFile("mylist.txt");
    // The listing mixes these cases. Blank, whitespace-only and CRLF lines are skipped. A name
    // alone loads the whole table. A name followed by a lowercase "select" loads by that
    // statement. "Select" with a capital is not taken as a statement, so ORDERS loads whole. An
    // unknown table does not fail the file.
    WriteFile(listing,
              "\r\n   \nCUSTOMERS\r\nPRODUCTS select * from PRODUCTS where PRICE > 1\n"
              "ORDERS Select * from ORDERS where 1 = 0\n\nNO_SUCH_TABLE\n");
    EXPECT_EQ(1, LoadTablesFromFile(listing.c_str()));
    EXPECT_EQ(1, GetTableDataByName("CUSTOMERS")->rowCount);
    EXPECT_EQ(1, GetTableDataByName("PRODUCTS")->rowCount) << "by its statement";
    EXPECT_EQ(1, GetTableDataByName("ORDERS")->rowCount) << "\"Select\" is no statement";
    EXPECT_EQ(nullptr, GetTableDataByName("NO_SUCH_TABLE"));
    // A listing that cannot be opened gives 0.
    EXPECT_EQ(0, LoadTablesFromFile(site_.DataFile("missing.txt").c_str()));
}

// Two threads add and save rows of their own tables through the one shared
// handle of "main", while a third draws numbers from a sequence.
TEST_P(PersistenceTest, SavesFromSeveralThreadsStoreEveryRowOnce) {
    Create();
    ASSERT_TRUE(Start()) << Log();
    // Each thread adds 60 rows and saves, 5 times over.
    constexpr int kRounds = 5;
    constexpr int kRows = 60;
    std::atomic<bool> failed{false};
    std::thread products([&] {
        for (int round = 0; round < kRounds; ++round) {
            for (int i = 0; i < kRows; ++i) {
                // Once any step has failed, the || skips the calls that follow, so a thread stops
                // adding and saving after the first failure.
                failed =
                    failed || !Add("PRODUCTS", {{"PRODUCT_CODE", "T-" + std::to_string(round) +
                                                                     "-" + std::to_string(i)}});
            }
            failed = failed || SaveTable("PRODUCTS") != 1;
        }
    });
    std::thread customers([&] {
        for (int round = 0; round < kRounds; ++round) {
            for (int i = 0; i < kRows; ++i) {
                failed = failed || !Add("CUSTOMERS", {{"NAME", "thread " + std::to_string(i)}});
            }
            failed = failed || SaveTable("CUSTOMERS") != 1;
        }
    });
    // Written only by the sequence thread and read only after its join.
    std::vector<int32_t> numbers;
    std::thread sequence([&] {
        const ColumnDefn *column = GetColumnDefnEntry("ORDERS", "ORDER_ID");
        for (int i = 0; i < 700; ++i) {
            // 700 numbers are drawn from the ORDER_ID sequence while the two saves run.
            numbers.push_back(GenerateID("ORDERS", column));
        }
    });
    products.join();
    customers.join();
    sequence.join();
    EXPECT_FALSE(failed) << Log();
    // 3 default products + 5 × 60 = 303. Likewise 1 default customer + 300 = 301.
    EXPECT_EQ(3 + kRounds * kRows, Count("PRODUCTS"));
    EXPECT_EQ(1 + kRounds * kRows, Count("CUSTOMERS"));
    // Each of the 301 customers has its own generated identifier, though two threads drew them at
    // the same time.
    EXPECT_EQ(std::vector<std::string>{std::to_string(1 + kRounds * kRows)},
              site_.raw().Rows("select count(distinct CUSTOMER_ID) from CUSTOMERS"));
    std::set<int32_t> distinct(numbers.begin(), numbers.end());
    // Every number drawn is distinct, and none is -1, the value GenerateID gives when it has no
    // number.
    EXPECT_EQ(numbers.size(), distinct.size());
    EXPECT_EQ(0u, distinct.count(-1));
    for (const char *table : {"PRODUCTS", "CUSTOMERS"}) {
        for (uint8_t flags : Flags(table)) {
            EXPECT_EQ(ROW_FROM_DB, flags) << table;
        }
    }
}

// The callback for SetDominantTableCheck: 1 for CUSTOMERS and 0 for every other table. TearDown
// removes it again.
int KnowsCustomersAsDominant(const char *table) {
    return strcmp(table, "CUSTOMERS") == 0 ? 1 : 0;
}

TEST_P(PersistenceTest, IndexTablesFollowTheRowsThatReferToADominantTable) {
    Create();
    ASSERT_TRUE(Start()) << Log();
    // The index table is made by the test itself. It is the table the saves are then expected to
    // fill with pairs of a customer key and a referring table.
    ASSERT_TRUE(
        site_.raw().Execute("create table CUSTOMERS_IDX (CUSTOMER_ID bigint, "
                            "TABLENAME varchar(40))"));
    SetDominantTableCheck(KnowsCustomersAsDominant);
    // Ordered by table, then key, so the comparisons do not depend on insertion order.
    const std::string pairs =
        "select CUSTOMER_ID, TABLENAME from CUSTOMERS_IDX order by "
        "TABLENAME, CUSTOMER_ID";
    // Two orders of customer 1, one of a customer with a key beyond 32 bits,
    // an address: one pair per table and key.
    ASSERT_TRUE(Add("CUSTOMERS", {{"CUSTOMER_ID", "6000000000"}, {"NAME", "big"}}));
    ASSERT_EQ(1, SaveTable("CUSTOMERS"));
    ASSERT_TRUE(Add("ORDERS", {{"CUSTOMER_ID", "1"}}));
    ASSERT_TRUE(Add("ORDERS", {{"CUSTOMER_ID", "1"}}));
    ASSERT_TRUE(Add("ORDERS", {{"CUSTOMER_ID", "6000000000"}}));
    ASSERT_TRUE(Add("ADDRESSES", {{"CUSTOMER_ID", "1"}, {"ADDRESS_NO", "2"}}));
    ASSERT_EQ(1, SaveTable("ORDERS")) << Log();
    ASSERT_EQ(1, SaveTable("ADDRESSES")) << Log();
    // Two orders of customer 1 still make one pair. The result is one pair per referring table and
    // key.
    EXPECT_EQ((std::vector<std::string>{"1|ADDRESSES", "1|ORDERS", "6000000000|ORDERS"}),
              site_.raw().Rows(pairs));
    ASSERT_TRUE(Add("ORDERS", {{"CUSTOMER_ID", "1"}}));
    ASSERT_EQ(1, SaveTable("ORDERS"));
    // A further order of customer 1 adds no second pair.
    EXPECT_EQ(3u, site_.raw().Rows(pairs).size()) << "each pair once";

    // Orders of customer 1 deleted one by one: the pair goes with the last.
    TableData *orders = GetTableDataByName("ORDERS");
    std::vector<RowObject *> ofOne;
    for (RowObject *row = orders->firstRow; row != nullptr; row = row->next) {
        if (TextOf("ORDERS", row, "CUSTOMER_ID") == "1") {
            ofOne.push_back(row);
        }
    }
    // The default order plus the three added make 4 orders of customer 1.
    ASSERT_EQ(4u, ofOne.size());
    // Each order is deleted and saved on its own, with the order lines emptied first as they refer
    // to orders. The pair for customer 1 and ORDERS stays while any order of customer 1 remains,
    // so the count is 3, 3, 3, then 2.
    for (size_t i = 0; i < ofOne.size(); ++i) {
        ASSERT_EQ(1, DeleteRowObject("ORDERS", ofOne[i]));
        ASSERT_TRUE(site_.raw().Execute("delete from ORDER_LINES"));
        ASSERT_EQ(1, SaveTable("ORDERS")) << Log();
        EXPECT_EQ(i + 1 < ofOne.size() ? 3u : 2u, site_.raw().Rows(pairs).size());
    }
    EXPECT_EQ((std::vector<std::string>{"1|ADDRESSES", "6000000000|ORDERS"}),
              site_.raw().Rows(pairs));
    // A row without the key refers to no customer: nothing to index.
    RowObject *keyless = NewRow("ORDERS", {{"ORDER_ID", "900"}});
    EXPECT_EQ(1, AddEntryToIndexTable("ORDERS", keyless));
    FreeRowObject(keyless, GetTableDefn("ORDERS")->columnVect->count);
    EXPECT_EQ(2u, site_.raw().Rows(pairs).size());
    // A failing index statement fails its row, which stays pending.
    ASSERT_TRUE(site_.raw().Execute("drop table CUSTOMERS_IDX"));
    ASSERT_TRUE(Add("ORDERS", {{"CUSTOMER_ID", "1"}}));
    EXPECT_EQ(0, SaveTable("ORDERS"));
    EXPECT_TRUE(Logged("Cannot Add Entry Into Index Table\n"));
    EXPECT_EQ(ROW_NEW, GetTableDataByName("ORDERS")->lastRow->flags);
}

TEST_P(PersistenceTest, XmlRowsGetNewIdentifiersAndAreSavedParentsFirst) {
    Create();
    // A third dictionary file with one table, whose STATEMENT_ID comes from the sequence
    // STATEMENT_SEQ.
    WriteFile(site_.DataFile("workflow.xml"),
              R"(<data-dictionary><table name="Workflow_Statements"><columns>
  <column name="STATEMENT_ID"><data-type>INTEGER</data-type>
    <uniquevalue-generation><generator-name>STATEMENT_SEQ</generator-name></uniquevalue-generation>
  </column>
  <column name="NEXT_STATEMENT_ID"><data-type>INTEGER</data-type></column>
  <column name="BODY"><data-type>CHAR</data-type><max-size>80</max-size></column>
</columns><primary-key><primary-key-column>STATEMENT_ID</primary-key-column></primary-key>
</table></data-dictionary>)");
    // The dictionary listing and the connection map are written before Start, since the start-up
    // reads them and creates the table.
    WriteFile(site_.DataFile("datadictionary.txt"), "customers.xml\norders.xml\nworkflow.xml\n");
    WriteFile(
        site_.DataFile("dsn_table_map.txt"),
        fw::test::ReadFile(site_.DataFile("dsn_table_map.txt")) + "Workflow_Statements main\n");
    ASSERT_TRUE(Start()) << Log();
    const std::string data = site_.DataFile("more.xml");
    // Children before their parents in the document, a container, and a
    // statement chain whose last link is 0.
    WriteFile(data, R"(<data>
  <OrdersList>
    <ORDERS ORDER_ID="ORDERS:ORDER_ID:7" CUSTOMER_ID="CUSTOMERS:CUSTOMER_ID:70">
      <ORDER_LINES LINE_NO="1" PRODUCT_CODE="P-100"/>
    </ORDERS>
  </OrdersList>
  <CUSTOMERS CUSTOMER_ID="CUSTOMERS:CUSTOMER_ID:70" NAME="from XML"/>
  <Workflow_Statements STATEMENT_ID="Workflow_Statements:STATEMENT_ID:1"
                       NEXT_STATEMENT_ID="Workflow_Statements:STATEMENT_ID:2" BODY="first"/>
  <Workflow_Statements STATEMENT_ID="Workflow_Statements:STATEMENT_ID:2"
                       NEXT_STATEMENT_ID="Workflow_Statements:STATEMENT_ID:0" BODY="last"/>
  <Workflow_Statements NEXT_STATEMENT_ID="Workflow_Statements:STATEMENT_ID:1" BODY="before"/>
</data>)");
    ASSERT_EQ(1, SaveDataInXML(data.c_str())) << Log();
    EXPECT_EQ(std::vector<std::string>{"1"},
              site_.raw().Rows("select count(*) from ORDER_LINES L, ORDERS O, CUSTOMERS C where "
                               "L.ORDER_ID = O.ORDER_ID and O.CUSTOMER_ID = C.CUSTOMER_ID and "
                               "C.NAME = 'from XML'"));
    // The default customer holds 1, so the imported one gets 2 and not the 70 the file names.
    EXPECT_EQ(std::vector<std::string>{"2"}, site_.raw().Rows("select CUSTOMER_ID from CUSTOMERS "
                                                              "where NAME = 'from XML'"))
        << "a new identifier, not the old 70";
    // Maps each BODY to its STATEMENT_ID and NEXT_STATEMENT_ID. For example, the row "first|5|6"
    // gives statements["first"] = {"5", "6"}.
    std::map<std::string, std::pair<std::string, std::string>> statements;
    for (const std::string &row :
         site_.raw().Rows("select BODY, STATEMENT_ID, NEXT_STATEMENT_ID from "
                          "Workflow_Statements")) {
        size_t first = row.find('|');
        size_t second = row.find('|', first + 1);
        statements[row.substr(0, first)] = {row.substr(first + 1, second - first - 1),
                                            row.substr(second + 1)};
    }
    ASSERT_EQ(3u, statements.size());
    // "first" points at the new identifier that "last" received.
    EXPECT_EQ(statements["last"].first, statements["first"].second);
    // The reference to 0 is kept as 0 and is not mapped to a new identifier.
    EXPECT_EQ("0", statements["last"].second);
    // "before" refers to :1, which is "first", already given its new identifier.
    EXPECT_EQ(statements["first"].first, statements["before"].second)
        << "a reference to a row seen before is that row's new identifier";
    std::set<std::string> identifiers = {statements["first"].first, statements["last"].first,
                                         statements["before"].first};
    EXPECT_EQ(3u, identifiers.size());

    // A file that does not import saves nothing and keeps nothing.
    WriteFile(data, "<data><CUSTOMERS NAME=\"never\"/><Unknown/></data>");
    EXPECT_EQ(0, SaveDataInXML(data.c_str()));
    EXPECT_TRUE(Logged("Cannot create DO from " + data + ".\n"));
    EXPECT_EQ(nullptr, Find("CUSTOMERS", "NAME", "never"));

    // A sequence that can give no number fails the import: no identifier
    // is made up.
    ASSERT_TRUE(site_.raw().Execute("drop table SeqGenState"));
    const ColumnDefn *id = GetColumnDefnEntry("Workflow_Statements", "STATEMENT_ID");
    for (int i = 0; i < 300 && GenerateID("Workflow_Statements", id) != -1; ++i) {
    }
    WriteFile(data, R"(<data><Workflow_Statements
        STATEMENT_ID="Workflow_Statements:STATEMENT_ID:5" BODY="numberless"/></data>)");
    // With no number for STATEMENT_ID, the import fails and leaves no row behind.
    EXPECT_EQ(0, SaveDataInXML(data.c_str()));
    EXPECT_TRUE(
        Logged("No number from sequence STATEMENT_SEQ for column STATEMENT_ID of table "
               "Workflow_Statements while importing XML table data\n"));
    EXPECT_EQ(nullptr, Find("Workflow_Statements", "BODY", "numberless"));
}

// A listener told of the rows a save removes may select rows on the same
// thread, under the criteria lock the save holds.
TEST_P(PersistenceTest, AListenerMaySelectWhileASaveRemovesRows) {
    Create();
    ASSERT_TRUE(Start()) << Log();
    // Static because the callback is a captureless lambda turned into a function pointer, which
    // can reach only static state.
    static std::atomic<int> selected;
    selected = 0;
    static char products[] = "PRODUCTS";
    // The list of tables the listener is given ends with a null pointer.
    static char *tables[] = {products, nullptr};
    // Runs on the saving thread while the save removes rows. It counts each select that gives a
    // result and frees what it got.
    NotificationCallback select = [](IMDSNotification *, const char *) {
        ResultData *rows = SelectRows("PRODUCTS", "PRICE > 0");
        selected += rows != nullptr ? 1 : 0;
        FreeResultData(rows);
        return 1;
    };
    ASSERT_EQ(1, AddNotificationListener("selector", 0, select, 1, tables));
    ASSERT_EQ(1, DeleteRowObject("PRODUCTS", Find("PRODUCTS", "PRODUCT_CODE", "P-300")));
    EXPECT_EQ(1, SaveTable("PRODUCTS")) << Log();
    // One deleted row gives one call. Its select got a result instead of blocking on the criteria
    // lock the save holds.
    EXPECT_EQ(1, selected.load());
    EXPECT_EQ(2, GetTableDataByName("PRODUCTS")->rowCount);
    // The listener is registered process-wide, so it is removed before the test ends.
    RemoveNotificationListener("selector");
}

// A row changed while its statement runs keeps the change pending: the
// save wrote what the row held when the save made its statement.
TEST_P(PersistenceTest, ARowChangedWhileItsStatementRunsStaysPending) {
    fw::test::InstallHookedProvider(GetParam());
    Create("HOOKED");
    ASSERT_TRUE(Start()) << Log();
    RowObject *changed = Find("PRODUCTS", "PRODUCT_CODE", "P-200");
    ASSERT_TRUE(Set("PRODUCTS", changed, "PRICE", "1"));
    ASSERT_TRUE(Add("PRODUCTS", {{"PRODUCT_CODE", "P-500"}, {"PRICE", "5"}}));
    RowObject *added = Find("PRODUCTS", "PRODUCT_CODE", "P-500");
    // While the UPDATE of P-200 runs, both rows are changed again. The update of P-200 and the
    // insert of P-500 carry the values the rows held when the save built the statements.
    fw::test::SetStatementHook([&](const std::string &statement) {
        if (statement.rfind("update PRODUCTS", 0) == 0) {
            EXPECT_TRUE(Set("PRODUCTS", changed, "PRICE", "2"));
            EXPECT_TRUE(Set("PRODUCTS", added, "PRICE", "6"));
        }
    });
    EXPECT_EQ(1, SaveTable("PRODUCTS")) << Log();
    fw::test::SetStatementHook(nullptr);
    // The changes made during the statement keep both rows modified. The stored prices are still 1
    // and 5.
    EXPECT_EQ(ROW_FROM_DB | ROW_MODIFIED, changed->flags);
    EXPECT_EQ(ROW_FROM_DB | ROW_MODIFIED, added->flags);
    EXPECT_EQ(1, Price("P-200")) << "as the row was when the save made its statement";
    EXPECT_EQ(5, Price("P-500"));
    // A second save writes the changes kept pending: 2 and 6.
    EXPECT_EQ(1, SaveTable("PRODUCTS")) << Log();
    EXPECT_EQ(2, Price("P-200"));
    EXPECT_EQ(6, Price("P-500"));
}

// Each test runs on all four engines. info.param.name becomes the suffix of each test's name.
INSTANTIATE_TEST_SUITE_P(Engines, PersistenceTest,
                         testing::Values(fw::test::kSqlite, fw::test::kPostgres, fw::test::kMariaDb,
                                         fw::test::kSqliteNative),
                         [](const testing::TestParamInfo<Engine> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
