// Data objects on a database of the test's own on every engine: fetched by
// joins, changed in every way, saved all or nothing, fetched again; rows
// fetched for one row and for a condition.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "datalayer/db/startup.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/persist/data_object.h"
#include "datalayer/persist/data_object_persist.h"
#include "tests/datalayer/persist/data_object_support.hpp"
#include "tests/datalayer/persist/persist_site.hpp"
#include "tests/support/test_support.hpp"

namespace {

using fw::test::Engine;
using fw::test::QuillonSite;
using fw::test::Rows;

using Strings = std::vector<std::string>;

// Takes its rows by value and returns them sorted, so two row lists compare equal whatever order a
// fetch or the database returned them in.
Strings Sorted(Strings rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The rows of table as the object holds them, in any order.
Strings Held(DataObject *dataObject, const char *table) {
    return Sorted(Rows(dataObject, table));
}

// Runs every test once for each engine of the instantiation at the end. SetUp makes a fresh site
// for that engine, adds the suite's DO_ tables to it, starts the data layer and installs a hook
// that counts write statements; a test measures a save by zeroing statements_ just before it.
// Objects and queries passed through Keep are freed in TearDown, so a failed ASSERT in one test
// leaves nothing for the next.
class DataObjectDbTest : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        // The hooked provider for the engine is installed before the site is created under it, so
        // the statements the data layer runs later can reach the hook set below.
        fw::test::InstallHookedProvider(GetParam());
        ASSERT_TRUE(site_.Create("HOOKED"));
        // The suite's own tables beside the example's.
        std::filesystem::copy_file(std::string(FW_FIXTURES) + "/data_object/tables.xml",
                                   site_.DataFile("data_object.xml"));
        // The dictionary list and the table map are both extended before InitQuillon reads them;
        // written after, the four DO_ tables would not be known when the data layer starts. Each
        // DO_ table is mapped to the data source main.
        fw::test::WriteFile(
            site_.DataFile("datadictionary.txt"),
            fw::test::ReadFile(site_.DataFile("datadictionary.txt")) + "data_object.xml\n");
        fw::test::WriteFile(site_.DataFile("dsn_table_map.txt"),
                            fw::test::ReadFile(site_.DataFile("dsn_table_map.txt")) +
                                "DO_PAIRS main\nDO_LOG main\nDO_PARENT main\nDO_CHILD main\n");
        // InitQuillon returns 1 on success; on any other value the site's log is printed with the
        // failure.
        ASSERT_EQ(1, InitQuillon(site_.root().c_str())) << Log();
        // The hook takes the statement's first word, up to the first space, lowercased: "UPDATE
        // ORDERS set ..." gives "update" and is counted, while selects and every other kind are
        // not. A statement with no space is judged by its whole text.
        fw::test::SetStatementHook([this](const std::string &statement) {
            std::string kind = statement.substr(0, statement.find(' '));
            for (char &c : kind) {
                // Casting to unsigned char first keeps tolower defined for bytes above 127.
                c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            }
            if (kind == "insert" || kind == "update" || kind == "delete") {
                ++statements_;
            }
        });
    }
    // The hook is cleared first because its lambda captures this; left installed, it would still
    // point at this fixture once the test is over.
    void TearDown() override {
        fw::test::SetStatementHook(nullptr);
        // Data objects are freed before the queries they were fetched with, and both before
        // DeInitQuillon shuts the data layer down.
        for (DataObject *dataObject : made_) {
            FreeDataObject(dataObject);
        }
        for (SelectQuery *query : queries_) {
            FreeSelectQuery(query);
        }
        DeInitQuillon();
        fw::test::ResetLog();
    }

    std::string Log() const { return site_.Log(); }
    bool Logged(const std::string &text) const { return Log().find(text) != std::string::npos; }
    // Returns its argument so a call can be wrapped in place; a null object is not recorded, since
    // a failed fetch made nothing to free.
    DataObject *Keep(DataObject *dataObject) {
        if (dataObject != nullptr) {
            made_.push_back(dataObject);
        }
        return dataObject;
    }
    SelectQuery *Keep(SelectQuery *query) {
        queries_.push_back(query);
        return query;
    }
    // Fetch keeps only the object; the query it ran on is kept by the caller, as FetchAll and
    // OrdersQuery do.
    DataObject *Fetch(SelectQuery *query) { return Keep(GetDataObject(query)); }
    DataObject *FetchAll(const char *table) {
        return Fetch(Keep(fw::test::QueryOf({{table, ""}})));
    }
    SelectQuery *OrdersQuery() { return Keep(fw::test::OrdersQuery()); }
    // One text per column of the collection in column order, nullptr where no value is given;
    // returns 1 when the row is inserted and 0 when it is refused. The const_cast only fits the
    // vector's data to the char *const * the function takes.
    int Insert(DataObject *dataObject, const char *table, const std::vector<const char *> &texts) {
        return InsertStringRowIntoDO(dataObject, table, const_cast<char *const *>(texts.data()));
    }
    // UpdateRowUnit with a row of the collection's columns made of texts.
    int Update(DataObject *dataObject, const char *table, const std::vector<const char *> &texts) {
        // Returns UpdateRowUnit's result. The arrays are calloc'ed, so a column whose text is
        // nullptr stays NULL with length 0; a given text gets -1 as its length and is converted to
        // that column's type from columnTypes. The unit is made without a pool and freed right
        // after the update, the object keeping its own copies.
        RowCollection *collection = GetRowCollection(table, dataObject);
        auto count = static_cast<size_t>(collection->columnCount);
        // A count mismatch fails the test but does not stop it; the loop below is bounded by both
        // sizes so neither array is overrun.
        EXPECT_EQ(count, texts.size());
        auto **values = static_cast<unsigned char **>(calloc(count, sizeof(unsigned char *)));
        auto *lengths = static_cast<int32_t *>(calloc(count, sizeof(int32_t)));
        for (size_t k = 0; k < count && k < texts.size(); ++k) {
            if (texts[k] != nullptr) {
                lengths[k] = -1;
                values[k] =
                    ConvertStringToColumnValue(texts[k], &lengths[k], collection->columnTypes[k]);
            }
        }
        RowUnit *unit = CreateRowUnit(table, static_cast<int32_t>(count), values, lengths, nullptr);
        int done = UpdateRowUnit(unit, dataObject);
        FreeRowUnit(unit);
        return done;
    }
    // Reads straight from the database through the site, past the data layer, so the tests compare
    // what was actually stored, in sorted order.
    Strings Raw(const std::string &query) { return Sorted(site_.raw().Rows(query)); }

    // Built in the member initializer from GetParam, so each instance works on the engine it runs
    // for.
    QuillonSite site_{GetParam()};
    std::atomic<int> statements_{0};
    std::vector<DataObject *> made_;
    std::vector<SelectQuery *> queries_;
};

// The six write statements counted below: inserts of the new customer, the new order and its first
// line (3), updates of the renamed customer and of the changed line (2), and the delete of the
// other existing line (1). The second new line is inserted and deleted again before the save, so
// it adds nothing.
TEST_P(DataObjectDbTest, OrdersChangedInEveryWayAreSavedOnceAndFetchedAgainAsSaved) {
    DataObject *orders = Fetch(OrdersQuery());
    ASSERT_NE(nullptr, orders) << Log();
    // The names come in the order the joins bring the tables in, customers first.
    EXPECT_EQ((Strings{"CUSTOMERS", "ORDERS", "ORDER_LINES"}),
              fw::test::Names(GetTableList(orders)));
    // The example's data holds one customer with one order of two lines; every later step relies
    // on that, so a mismatch stops the test.
    ASSERT_EQ(1u, Rows(orders, "CUSTOMERS").size());
    ASSERT_EQ(1u, Rows(orders, "ORDERS").size());
    ASSERT_EQ(2u, Rows(orders, "ORDER_LINES").size());
    // The existing order's key as text, reused for the line rows and for the expected rows below.
    std::string order =
        fw::test::ValueText(GetFirstValue("ORDER_ID", "ORDERS", orders), KEL_SQL_INT);

    // The customer renamed; a new customer, whose BIGINT number is stored
    // in eight bytes, with a new order numbered by its sequence and two lines
    // for it: the save stores each parent before its children.
    const std::string hostile = "O'Brien \\\\ \"quoted\"; drop table ORDERS; --";
    // The length is passed explicitly, so the value is the text's bytes with no terminator needed.
    ASSERT_EQ(1, SetValueForRowUnit("NAME", "CUSTOMERS",
                                    reinterpret_cast<const unsigned char *>(hostile.c_str()),
                                    static_cast<int32_t>(hostile.size()), orders));
    ASSERT_EQ(1, Insert(orders, "CUSTOMERS",
                        {nullptr, "New Customer", nullptr, nullptr, nullptr, nullptr, nullptr}))
        << Log();
    EXPECT_EQ(8, GetLastRowUnit("CUSTOMERS", orders)->lengths[0]);
    // The new customer's number as text becomes the new order's CUSTOMER_ID, making the order a
    // child of a row not yet in the database.
    std::string newCustomer =
        fw::test::ValueText(GetLastRowUnit("CUSTOMERS", orders)->values[0], KEL_SQL_LONG_INT);
    // Order key nullptr to be numbered, the new customer, a date, nullptr for the fourth column,
    // and the same quote-laden text as REMARKS, so that text goes through an insert as well as
    // through the update above.
    ASSERT_EQ(1, Insert(orders, "ORDERS",
                        {nullptr, newCustomer.c_str(), "2024-12-31", nullptr, hostile.c_str()}))
        << Log();
    std::string added =
        fw::test::ValueText(GetLastRowUnit("ORDERS", orders)->values[0], KEL_SQL_INT);
    // The new order's number must differ from the existing one, or the new lines below would join
    // the old order.
    EXPECT_NE(order, added);
    ASSERT_EQ(1, Insert(orders, "ORDER_LINES", {added.c_str(), "1", "P-300", "2"}));
    ASSERT_EQ(1, Insert(orders, "ORDER_LINES", {added.c_str(), "2", "P-100", "7"}));
    // The second new line is dropped again: it never reaches the database.
    ASSERT_EQ(1, DeleteRowUnit(GetLastRowUnit("ORDER_LINES", orders), orders));
    // An existing line changed, the other deleted by criteria.
    ASSERT_EQ(1, Update(orders, "ORDER_LINES", {order.c_str(), "1", "P-100", "250"}));
    ASSERT_EQ(1, DeleteRowUnitOnCriteria("ORDER_LINES", orders, "LINE_NO = 2 and QUANTITY = 200"));

    // Zeroed just before the save so only the save's own statements are counted.
    statements_ = 0;
    ASSERT_EQ(1, SaveDataObject(orders)) << Log();
    EXPECT_EQ(6, statements_) << "three inserts, two updates, one delete";
    // After the save every unit left ends in state 1, ROW_FROM_DB; a unit still marked deleted
    // would print #9, so the deleted lines are gone from the object.
    for (const char *table : {"CUSTOMERS", "ORDERS", "ORDER_LINES"}) {
        for (const std::string &row : Rows(orders, table)) {
            EXPECT_EQ('1', row.back()) << table << ": " << row;
        }
    }
    // With every unit back to ROW_FROM_DB a second save has nothing to write and still returns 1.
    statements_ = 0;
    EXPECT_EQ(1, SaveDataObject(orders));
    EXPECT_EQ(0, statements_) << "a second save runs nothing";

    // A fresh fetch must hold the same rows, values and states as the saved object, compared table
    // by table in sorted order.
    DataObject *again = Fetch(OrdersQuery());
    ASSERT_NE(nullptr, again);
    for (const char *table : {"CUSTOMERS", "ORDERS", "ORDER_LINES"}) {
        EXPECT_EQ(Held(orders, table), Held(again, table)) << table;
    }
    EXPECT_EQ((Strings{order + "|1|P-100|250", added + "|1|P-300|2"}),
              Raw("select ORDER_ID, LINE_NO, PRODUCT_CODE, QUANTITY from ORDER_LINES"));
    // The quoted text comes back byte for byte beside the new customer's name.
    EXPECT_EQ(Sorted({hostile, "New Customer"}), Raw("select NAME from CUSTOMERS"));

    // The deleted line's key is free again; the kept line's is not.
    EXPECT_EQ(0, Insert(orders, "ORDER_LINES", {order.c_str(), "1", "P-100", "1"}));
    EXPECT_EQ(1, Insert(orders, "ORDER_LINES", {order.c_str(), "2", "P-200", "3"}));
}

TEST_P(DataObjectDbTest, ASaveThatFailsOnItsLastRowLeavesDatabaseAndStatesAsTheyWere) {
    DataObject *orders = Fetch(OrdersQuery());
    ASSERT_NE(nullptr, orders) << Log();
    SelectQuery *products = Keep(fw::test::QueryOf({{"PRODUCTS", ""}}));
    // MergeDataObject returns its target, so orders now also holds a PRODUCTS collection; the
    // fetched products object stays kept and is freed on its own.
    ASSERT_EQ(orders, MergeDataObject(orders, Fetch(products)));
    std::string order =
        fw::test::ValueText(GetFirstValue("ORDER_ID", "ORDERS", orders), KEL_SQL_INT);
    ASSERT_EQ(1, Insert(orders, "ORDER_LINES", {order.c_str(), "3", "P-300", "1"}));
    ASSERT_EQ(1, Update(orders, "ORDER_LINES", {order.c_str(), "1", "P-100", "1"}));
    ASSERT_EQ(1, SetValueForRowUnit("REMARKS", "ORDERS",
                                    reinterpret_cast<const unsigned char *>("changed"), 7, orders));
    // The last statement: P-200 is still ordered, so it cannot go.
    ASSERT_EQ(1, DeleteRowUnitOnCriteria("PRODUCTS", orders, "PRODUCT_CODE = 'P-200'"));

    // Every collection's rows with their states, taken before the save, to show after the failure
    // that units marked new, modified or deleted are still marked so.
    std::map<std::string, Strings> before;
    for (const char *table : {"CUSTOMERS", "ORDERS", "ORDER_LINES", "PRODUCTS"}) {
        before[table] = Rows(orders, table);
    }
    const std::string lines = "select ORDER_ID, LINE_NO, PRODUCT_CODE, QUANTITY from ORDER_LINES";
    Strings stored = Raw(lines);
    Strings remarks = Raw("select REMARKS from ORDERS");
    statements_ = 0;
    // The save returns 0, and the counter shows that all four statements reached the database.
    EXPECT_EQ(0, SaveDataObject(orders));
    EXPECT_EQ(4, statements_) << "every statement ran, the last one failed";
    EXPECT_TRUE(Logged("no row of the object is saved"));
    // The line insert and update ran, yet the stored lines are as before, and so are the remarks.
    EXPECT_EQ(stored, Raw(lines));
    EXPECT_EQ(remarks, Raw("select REMARKS from ORDERS"));
    // P-200 is still stored: the products count stays 3.
    EXPECT_EQ(3, std::stoi(Raw("select count(*) from PRODUCTS")[0]));
    for (const auto &[table, rows] : before) {
        EXPECT_EQ(rows, Rows(orders, table.c_str())) << table;
    }

    // Without the delete the rest is saved.
    RowUnit *product = FindRowUnitOnCriteria("PRODUCTS", orders, "PRODUCT_CODE = 'P-200'");
    ASSERT_NE(nullptr, product);
    // Setting the state to ROW_FROM_DB clears the delete mark, leaving the three other changes,
    // still pending after the failure, for this save to write.
    product->rowState = ROW_FROM_DB;
    EXPECT_EQ(1, SaveDataObject(orders)) << Log();
    EXPECT_EQ((Strings{"changed"}), Raw("select REMARKS from ORDERS"));
}

// Builds an object from nothing over the suite's own tables, saves it once and fetches each table
// back: a composite key, a table without key holding two equal rows, numbered parents with dates,
// and a child row.
TEST_P(DataObjectDbTest, KeysRowsWithoutKeyDatesAndTextsRoundTrip) {
    DataObject *made = Keep(CreateDataObject());
    // A nullptr column list gives each collection all of the table's columns, so the fetched
    // "select *" rows compare equal to these.
    for (const char *table : {"DO_PAIRS", "DO_LOG", "DO_PARENT", "DO_CHILD"}) {
        ASSERT_EQ(1, AddTableToDO(made, table, nullptr));
    }
    const std::string hostile = "it's \\n not a line break; -- \"quoted\"";
    // The keys (1, 23) and (12, 3) read the same when their parts are joined, yet they are two
    // rows; both must be stored and fetched back.
    ASSERT_EQ(1, Insert(made, "DO_PAIRS", {"1", "23", hostile.c_str()}));
    ASSERT_EQ(1, Insert(made, "DO_PAIRS", {"12", "3", "second"}));
    // Two equal rows of a table without key: both are held in the object and both stored, as the
    // count of 2 below shows.
    ASSERT_EQ(1, Insert(made, "DO_LOG", {"twice", "2024-02-29 23:59:58", "1"}));
    ASSERT_EQ(1, Insert(made, "DO_LOG", {"twice", "2024-02-29 23:59:58", "1"}));
    // ID nullptr so it is numbered on insert; a leap day as the date and the last second of a year
    // as the date and time.
    ASSERT_EQ(1, Insert(made, "DO_PARENT",
                        {nullptr, hostile.c_str(), nullptr, "2000-02-29", "1999-12-31 23:59:59"}));
    ASSERT_EQ(1, Insert(made, "DO_PARENT", {nullptr, "no children", "closed", nullptr, nullptr}));
    // The first parent's number, read back from its unit, becomes the child's PARENT_ID, so the
    // save has to store that parent before the child.
    std::string parent =
        fw::test::ValueText(GetFirstRowUnit("DO_PARENT", made)->values[0], KEL_SQL_INT);
    ASSERT_EQ(1, Insert(made, "DO_CHILD", {"10", parent.c_str(), "only child"}));
    ASSERT_EQ(1, SaveDataObject(made)) << Log();

    for (const char *table : {"DO_PAIRS", "DO_LOG", "DO_PARENT", "DO_CHILD"}) {
        DataObject *fetched = FetchAll(table);
        ASSERT_NE(nullptr, fetched) << table;
        EXPECT_EQ(Held(made, table), Held(fetched, table)) << table;
    }
    // The two equal DO_LOG rows come back as two rows, not one.
    EXPECT_EQ(2u, Rows(FetchAll("DO_LOG"), "DO_LOG").size());

    // A left join: the parent without children gives no child row, and a
    // save after a change writes that change alone.
    SelectQuery *family = Keep(CreateSelectQuery());
    // Joins DO_PARENT.ID to DO_CHILD.PARENT_ID; the left join brings the childless parent once,
    // with NULL child columns.
    AddSelectJoin(family, "DO_PARENT", nullptr, "DO_CHILD", nullptr, SQL_JOIN_LEFT,
                  MakeColumnVectorForJoin(family->pool, "DO_PARENT", 1, "ID"),
                  MakeColumnVectorForJoin(family->pool, "DO_CHILD", 1, "PARENT_ID"));
    DataObject *joined = Fetch(family);
    ASSERT_NE(nullptr, joined);
    // The childless parent yields a parent unit and no empty child unit: each collection equals
    // what was saved.
    EXPECT_EQ(Held(made, "DO_PARENT"), Held(joined, "DO_PARENT"));
    EXPECT_EQ(Held(made, "DO_CHILD"), Held(joined, "DO_CHILD"));
    // Sets STATUS on every DO_PARENT unit, making each one modified, while the one child stays as
    // it was read.
    ASSERT_EQ(1,
              SetValueForAllRowUnits("STATUS", "DO_PARENT",
                                     reinterpret_cast<const unsigned char *>("seen"), 4, joined));
    statements_ = 0;
    ASSERT_EQ(1, SaveDataObject(joined)) << Log();
    // Two updates, one per parent; the child row is not written.
    EXPECT_EQ(2, statements_);
    EXPECT_EQ((Strings{"seen", "seen"}), Raw("select STATUS from DO_PARENT"));
    EXPECT_EQ((Strings{"1"}), Raw("select count(*) from DO_CHILD"));

    // A row without key cannot be named by an update: nothing is saved.
    DataObject *logs = FetchAll("DO_LOG");
    // A nullptr value of length 0 sets SEVERITY to NULL on a DO_LOG unit, marking it modified.
    ASSERT_EQ(1, SetValueForRowUnit("SEVERITY", "DO_LOG", nullptr, 0, logs));
    // The save fails as a whole because the update has no key to name its row; both stored
    // severities stay 1.
    EXPECT_EQ(0, SaveDataObject(logs));
    EXPECT_EQ((Strings{"1", "1"}), Raw("select SEVERITY from DO_LOG"));
}

// The fetched collection holds only ID and NAME. The row is stored with STATUS closed, while
// STATUS defaults to open elsewhere in these tests; the update must write only the columns it
// holds, so closed survives the save.
TEST_P(DataObjectDbTest, AnUpdateWritesOnlyTheColumnsFetched) {
    ASSERT_TRUE(
        site_.raw().Execute("insert into DO_PARENT values (500, 'Ann', 'closed', NULL, NULL)"));
    SelectQuery *names = Keep(fw::test::QueryOf({{"DO_PARENT", ""}}));
    AddSelectColumn(names, "DO_PARENT", nullptr, "ID", nullptr, 0, KEL_SQL_INT, 0);
    AddSelectColumn(names, "DO_PARENT", nullptr, "NAME", nullptr, 0, KEL_SQL_VARCHAR, 0);
    DataObject *dataObject = Fetch(names);
    ASSERT_NE(nullptr, dataObject) << Log();
    ASSERT_EQ(
        1, SetValueForRowUnit("NAME", "DO_PARENT", reinterpret_cast<const unsigned char *>("Anne"),
                              4, dataObject));
    ASSERT_EQ(1, SaveDataObject(dataObject)) << Log();
    EXPECT_EQ((Strings{"500|Anne|closed"}), Raw("select ID, NAME, STATUS from DO_PARENT"));
}

// Starting from one order, rows of the listed tables are fetched table by table. PRODUCTS is
// logged as having no constraints and left out, and the lowercase duplicate orders adds no second
// collection, so the table list is ORDERS, ORDER_LINES, SHIPMENT_ITEMS. The order's two lines come
// once each, and SHIPMENT_ITEMS is listed though empty.
TEST_P(DataObjectDbTest, RowsOfOneRowAreFetchedTableByTable) {
    DataObject *orders = FetchAll("ORDERS");
    ASSERT_NE(nullptr, orders) << Log();
    // The name lists below are allocated in this pool, which the test destroys at its end.
    MemPool *pool = nullptr;
    ASSERT_EQ(1, CreateMemPool(&pool, nullptr, nullptr));
    Vector *tables =
        fw::test::NameList(pool, {"ORDERS", "ORDER_LINES", "SHIPMENT_ITEMS", "PRODUCTS", "orders"});
    DataObject *related = Keep(GetDataObjectByRowUnit(tables, GetFirstRowUnit("ORDERS", orders)));
    ASSERT_NE(nullptr, related) << Log();
    EXPECT_EQ(Held(orders, "ORDERS"), Held(related, "ORDERS"));
    EXPECT_EQ(2u, Rows(related, "ORDER_LINES").size()) << "each line once";
    EXPECT_TRUE(Rows(related, "SHIPMENT_ITEMS").empty());
    EXPECT_TRUE(Logged("No constraints for table PRODUCTS.\n"));
    EXPECT_EQ((Strings{"ORDERS", "ORDER_LINES", "SHIPMENT_ITEMS"}),
              fw::test::Names(GetTableList(related)));

    DataObject *customers = FetchAll("CUSTOMERS");
    // From the one customer: its one address and its one order.
    DataObject *owned =
        Keep(GetDataObjectByRowUnit(fw::test::NameList(pool, {"CUSTOMERS", "ADDRESSES", "ORDERS"}),
                                    GetFirstRowUnit("CUSTOMERS", customers)));
    ASSERT_NE(nullptr, owned) << Log();
    EXPECT_EQ(1u, Rows(owned, "ADDRESSES").size());
    EXPECT_EQ(1u, Rows(owned, "ORDERS").size());

    // A condition over tables, in a query the object owns.
    SelectQuery *scratch = Keep(CreateSelectQuery());
    // int16_t because QUANTITY is read as SMALLINT; the value is handed in by address with its
    // size, 2 bytes.
    int16_t quantity = 200;
    CriteriaCondition *condition =
        CreateCriteriaCondition(CreateSelectColumn("ORDER_LINES", nullptr, "QUANTITY", nullptr, 0,
                                                   KEL_SQL_SMALLINT, 0, scratch->pool),
                                &quantity, sizeof quantity, SQL_OPERATOR_EQUAL, scratch->pool);
    // Every ORDER_LINES row of quantity 200 is fetched, two in the example's data.
    DataObject *byCriteria =
        Keep(GetDataObjectByCriteria(fw::test::NameList(pool, {"ORDER_LINES"}), condition));
    ASSERT_NE(nullptr, byCriteria) << Log();
    EXPECT_EQ(2u, Rows(byCriteria, "ORDER_LINES").size());
    // An object made by criteria owns the query it ran, so ownedQuery and selectQuery are the same
    // pointer.
    EXPECT_EQ(byCriteria->ownedQuery, byCriteria->selectQuery);
    DestroyMemPool(pool);
}

// Saves one unit, then one collection. The unchanged first product cannot be saved alone: 0, with
// the log naming a NULL query. After a fourth product is inserted, SaveRowUnit writes one
// statement for the changed third product only; SaveRowCollection then writes the new one, the
// counter reaching 2 since it is not zeroed in between.
TEST_P(DataObjectDbTest, OneRowOrOneCollectionIsSavedAlone) {
    DataObject *products = FetchAll("PRODUCTS");
    ASSERT_NE(nullptr, products);
    RowUnit *unchanged = GetFirstRowUnit("PRODUCTS", products);
    EXPECT_EQ(0, SaveRowUnit(unchanged, products));
    EXPECT_TRUE(Logged("QueryPtr is NULL.\n"));
    ASSERT_EQ(1, SetValueForRowUnit("DESCRIPTION", "PRODUCTS",
                                    reinterpret_cast<const unsigned char *>("last"), 4, products));
    ASSERT_EQ(1, Insert(products, "PRODUCTS", {"P-900", "new", "1.5"}));
    // The third product is the unit the DESCRIPTION change landed on, as the single statement of
    // its save shows.
    RowUnit *changed = GetNthRowUnit(3, "PRODUCTS", products);
    statements_ = 0;
    EXPECT_EQ(1, SaveRowUnit(changed, products)) << Log();
    EXPECT_EQ(1, statements_);
    EXPECT_EQ(ROW_FROM_DB, changed->rowState);
    EXPECT_EQ(ROW_NEW, GetLastRowUnit("PRODUCTS", products)->rowState) << "not saved yet";
    EXPECT_EQ(1, SaveRowCollection(GetRowCollection("PRODUCTS", products), products));
    EXPECT_EQ(2, statements_);
    // The three products of the example plus P-900.
    EXPECT_EQ(4, std::stoi(Raw("select count(*) from PRODUCTS")[0]));
}

// One instance per engine; each test name ends in the engine's name, so a failure shows which
// engine it ran on.
INSTANTIATE_TEST_SUITE_P(Engines, DataObjectDbTest,
                         testing::Values(fw::test::kSqlite, fw::test::kPostgres, fw::test::kMariaDb,
                                         fw::test::kSqliteNative),
                         [](const testing::TestParamInfo<Engine> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
