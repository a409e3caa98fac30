// The data layer's calls that reach a database, when memory runs out: each
// runs with its 1st, 2nd, 3rd ... allocation failing (the program's own
// allocations; the ODBC driver's are its own affair) until it runs
// through, on an SQLite database of the test's own. A failed start-up
// leaves nothing running and may be tried again; a failed load leaves no
// table; a failed save leaves the database as it was and every change
// pending; a data object is whole or absent. Leaks are LeakSanitizer's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "agent/log.h"
#include "datalayer/db/db_provider.h"
#include "datalayer/db/query_dispatch.h"
#include "datalayer/db/sequence_generator.h"
#include "datalayer/db/startup.h"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/mem_pool.h"
#include "datalayer/memstore/table_data.h"
#include "datalayer/persist/data_object.h"
#include "datalayer/persist/data_object_persist.h"
#include "datalayer/persist/personality.h"
#include "datalayer/persist/personality_fetch.h"
#include "datalayer/persist/table_load.h"
#include "datalayer/persist/table_save.h"
#include "datalayer/sql/select_query.h"
#include "datalayer/sql/stored_query.h"
#include "tests/datalayer/persist/data_object_support.hpp"
#include "tests/datalayer/persist/persist_site.hpp"
#include "tests/datalayer/persist/personality_support.hpp"
#include "tests/datalayer/persist/table_rows.hpp"
#include "tests/support/failing_allocator.hpp"
#include "tests/support/test_support.hpp"

namespace {

using fw::test::Find;
using fw::test::Memory;
using fw::test::ReportFailurePoints;
using fw::test::SweepAllocationFailures;
using fw::test::TextOf;

// The PRODUCTS columns Memory reads back from the loaded table, named in the same order as the
// select in Stored.
const std::vector<const char *> kProduct = {"PRODUCT_CODE", "DESCRIPTION", "PRICE"};

// Each test gets its own SQLite site and a running data layer. products_ is the database's product
// rows as they stand once start-up has run, so later states of the database can be compared
// against it.
class DatabaseAllocationTest : public testing::Test {
  protected:
    void SetUp() override {
        // The site must exist before InitQuillon reads its root, and the snapshot is taken only
        // once start-up has finished, so it reflects what start-up left.
        ASSERT_TRUE(site_.Create());
        ASSERT_EQ(1, InitQuillon(site_.root().c_str())) << site_.Log();
        products_ = Stored();
    }
    void TearDown() override {
        // Tests that take the data layer down start it again before they end, so that this always
        // has a running layer to stop. The log is reset afterwards so one test's log text does not
        // reach the next.
        DeInitQuillon();
        fw::test::ResetLog();
    }
    // The products as the database holds them.
    std::vector<std::string> Stored() {
        // The order by gives a fixed row order, so two reads compare equal when they hold the same
        // rows. Each row comes back as text, with its fields joined by '|': the save test expects,
        // for example, "N-1|new|1.5".
        return site_.raw().Rows("select PRODUCT_CODE, DESCRIPTION, PRICE from PRODUCTS order by 1");
    }
    // Every product row in memory is saved.
    bool NothingPending() {
        // A missing table gives false rather than an empty, and so trivially saved, walk.
        TableData *table = GetTableDataByName("PRODUCTS");
        for (RowObject *row = table != nullptr ? table->firstRow : nullptr; row != nullptr;
             row = row->next) {
            // The test is equality, so any flag value other than ROW_FROM_DB, such as that of a
            // new or changed row, counts as pending.
            if (row->flags != ROW_FROM_DB) {
                return false;
            }
        }
        return table != nullptr;
    }

    // Defined after the save test; the sweeps' cleanup steps call it between tries.
    void Restore();

    fw::test::QuillonSite site_{fw::test::kSqlite};
    std::vector<std::string> products_;
};

// The start-up sweep: every try starts with nothing running and is torn down again after its
// check.
TEST_F(DatabaseAllocationTest, TheStartUpIsWholeOrLeavesNothingRunning) {
    // SetUp has already started the layer; each try must start from nothing.
    DeInitQuillon();
    ReportFailurePoints(
        "InitQuillon", SweepAllocationFailures({
                           nullptr,
                           [&] { return InitQuillon(site_.root().c_str()) == 1; },
                           [&](bool succeeded, bool) {
                               // A listed table that cannot be loaded is
                               // left for the program to load, as the
                               // log says; never loaded in part.
                               if (succeeded && GetTableDataByName("PRODUCTS") == nullptr) {
                                   // A start-up that succeeds without PRODUCTS must say so in the
                                   // log, and loading the table afterwards must still work: the
                                   // failed load left nothing in its way.
                                   EXPECT_NE(std::string::npos,
                                             site_.Log().find("Error in loading tables from "
                                                              "loadtablelist.txt."));
                                   ASSERT_EQ(1, LoadTable("PRODUCTS"));
                               }
                               if (succeeded) {
                                   // Only the count is compared here; the database contents are
                                   // checked next, on every outcome.
                                   EXPECT_EQ(products_.size(), Memory("PRODUCTS", kProduct).size());
                               }
                               // Checked whether start-up succeeded or not: start-up only reads
                               // the database.
                               EXPECT_EQ(products_, Stored()) << "the database was changed";
                           },
                           [] { DeInitQuillon(); },
                       }));
    // Starts the layer again so TearDown has one to stop.
    ASSERT_EQ(1, InitQuillon(site_.root().c_str())) << site_.Log();
}

TEST_F(DatabaseAllocationTest, ALoadGivesTheWholeTableOrNone) {
    // Taken while every allocation still works, as the reference for each successful try.
    const std::vector<std::string> whole = Memory("PRODUCTS", kProduct);
    // Each try first unloads PRODUCTS, so LoadTable always starts with the table absent; that
    // unload must succeed, so a failed try must leave the table loadable.
    ReportFailurePoints("LoadTable", SweepAllocationFailures({
                                         [] { ASSERT_EQ(1, UnLoadTable("PRODUCTS")); },
                                         [] { return LoadTable("PRODUCTS") == 1; },
                                         [&](bool succeeded, bool) {
                                             // A successful load must hold every row the reference
                                             // held.
                                             if (succeeded) {
                                                 EXPECT_EQ(whole, Memory("PRODUCTS", kProduct));
                                             } else {
                                                 // A failed load must leave no table at all, and it
                                                 // is loaded again here so the next try's unload has
                                                 // a table to remove.
                                                 EXPECT_EQ(nullptr, GetTableDataByName("PRODUCTS"));
                                                 ASSERT_EQ(1, LoadTable("PRODUCTS"));
                                             }
                                         },
                                         nullptr,
                                     }));
}

// A save that fails keeps every change it did not store pending (the rows
// it could store are stored and marked so); the next save stores the rest.
// The same holds whichever call saves the table.
TEST_F(DatabaseAllocationTest, ASaveMarksExactlyWhatItStored) {
    // Gives SaveTablesFromList a list naming PRODUCTS, so all three calls below save the same
    // table.
    fw::test::WriteFile(site_.DataFile("savetableslist.txt"), "PRODUCTS\n");
    // True when both changes are in the database: the new row, which is expected first under the
    // order by, ahead of the existing codes, and P-200's new description.
    auto saved = [&] {
        std::vector<std::string> stored = Stored();
        return stored.size() == products_.size() + 1 && stored[0] == "N-1|new|1.5" &&
               site_.raw().Rows(
                   "select DESCRIPTION from PRODUCTS where PRODUCT_CODE = "
                   "'P-200'") == std::vector<std::string>{"changed"};
    };
    // A call that saves other tables as well, or deletions in a pass of
    // their own, may fail in another table or pass after storing every
    // product: that failure is reported too, and nothing is lost.
    const struct {
        // Name used for the trace and in the failure report.
        const char *name;
        std::function<int()> save;
        // True only where the call stores the products in one pass, so a failure reported after
        // both changes were stored would be false.
        bool onePass;
    } saves[] = {
        {"SaveTable", [] { return SaveTable("PRODUCTS"); }, true},
        {"SaveAllTables", [] { return SaveAllTables(); }, false},
        {"SaveTablesFromList", [] { return SaveTablesFromList(); }, false},
    };
    // Every save call is swept separately; Restore between tries leaves each call the same
    // starting data.
    for (const auto &save : saves) {
        // Labels any failure below with the save call that was being swept.
        SCOPED_TRACE(save.name);
        ReportFailurePoints(
            save.name,
            SweepAllocationFailures({
                [&] {
                    // Before each try: one added row and one changed row, so a save has an insert
                    // and an update to store.
                    ASSERT_TRUE(fw::test::Add(
                        "PRODUCTS",
                        {{"PRODUCT_CODE", "N-1"}, {"DESCRIPTION", "new"}, {"PRICE", "1.5"}}));
                    ASSERT_TRUE(fw::test::Set("PRODUCTS", Find("PRODUCTS", "PRODUCT_CODE", "P-200"),
                                              "DESCRIPTION", "changed"));
                },
                [&] { return save.save() == 1; },
                [&](bool succeeded, bool) {
                    // After a failure, each row must be marked saved exactly when the database
                    // holds its change; a row marked but not stored, or stored but still pending,
                    // fails here.
                    if (!succeeded) {
                        // A row whose statement could not be made stays
                        // pending while the others are saved: each row is
                        // stored exactly when it is marked saved.
                        std::vector<std::string> stored = Stored();
                        bool added = stored.size() == products_.size() + 1;
                        EXPECT_EQ(added,
                                  Find("PRODUCTS", "PRODUCT_CODE", "N-1")->flags == ROW_FROM_DB);
                        bool changed =
                            site_.raw().Rows(
                                "select DESCRIPTION from PRODUCTS where "
                                "PRODUCT_CODE = 'P-200'") == std::vector<std::string>{"changed"};
                        EXPECT_EQ(changed,
                                  Find("PRODUCTS", "PRODUCT_CODE", "P-200")->flags == ROW_FROM_DB);
                        // For SaveTable, a failure after both changes were stored would be a false
                        // report.
                        EXPECT_FALSE(save.onePass && added && changed)
                            << "a save that stored all reported failure";
                        // A second save, with every allocation working, must store whatever is
                        // still pending, so the checks that follow hold on both paths.
                        ASSERT_EQ(1, save.save()) << "the changes were lost";
                    }
                    // Reached on success, or after the retry: nothing may remain pending and both
                    // changes must be in the database.
                    EXPECT_TRUE(NothingPending());
                    EXPECT_TRUE(saved());
                },
                [&] { Restore(); },
            }));
    }
}

// Puts the products back as they were, in the database and in memory.
void DatabaseAllocationTest::Restore() {
    // Unloading first drops the in-memory rows and their pending flags, so the reload below reads
    // only the restored database.
    ASSERT_EQ(1, UnLoadTable("PRODUCTS"));
    // Clears every product, including rows the try added, before the snapshot rows are written
    // back.
    ASSERT_TRUE(site_.raw().Execute("delete from PRODUCTS"));
    for (const std::string &row : products_) {
        // The first and last '|' split the row into code, description and price, so a '|' inside a
        // description stays in it. For "P-200|Widget|2.5": first is 5 and second is 12, so the
        // description is the 6 characters from index 6, "Widget", and the price is "2.5".
        size_t first = row.find('|');
        size_t second = row.rfind('|');
        std::string description = row.substr(first + 1, second - first - 1);
        // A description read back as "NULL" is written back as SQL NULL; the price is written
        // without quotes.
        ASSERT_TRUE(site_.raw().Execute("insert into PRODUCTS values ('" + row.substr(0, first) +
                                        "', " +
                                        (description == "NULL" ? "NULL" : "'" + description + "'") +
                                        ", " + row.substr(second + 1) + ")"));
    }
    // Loads the restored rows, so memory matches products_ again.
    ASSERT_EQ(1, LoadTable("PRODUCTS"));
}

// Rows of the three tables, each prefixed with its table name and always in this table order, so
// two data objects compare as one list.
std::vector<std::string> AllRows(DataObject *dataObject) {
    std::vector<std::string> rows;
    for (const char *table : {"CUSTOMERS", "ORDERS", "ORDER_LINES"}) {
        for (const std::string &row : fw::test::Rows(dataObject, table)) {
            rows.push_back(std::string(table) + ":" + row);
        }
    }
    return rows;
}

TEST_F(DatabaseAllocationTest, DataObjectsAreWholeOrAbsent) {
    SelectQuery *query = fw::test::OrdersQuery();
    // Made while every allocation still works; it is the reference for every sweep below, and it
    // must not change.
    DataObject *reference = GetDataObject(query);
    ASSERT_NE(nullptr, reference) << site_.Log();
    const std::vector<std::string> whole = AllRows(reference);
    // The rows the example data gives this query.
    ASSERT_EQ(4u, whole.size());
    char *statement = nullptr;
    // Only the generated statement is checked here: any non-null text counts as success.
    ReportFailurePoints("GenerateSelectQuery",
                        SweepAllocationFailures({
                            nullptr,
                            [&] { return (statement = GenerateSelectQuery(query)) != nullptr; },
                            nullptr,
                            [&] {
                                // free accepts null, so this holds after failed tries too;
                                // resetting the pointer keeps a freed statement from being freed
                                // again after the next try.
                                free(statement);
                                statement = nullptr;
                            },
                        }));
    DataObject *made = nullptr;
    // Shared by the two sweeps below: a made object must be whole, and the reference must stay as
    // it was; for the clone, the reference is its source.
    auto checkMade = [&](bool succeeded, bool) {
        if (succeeded) {
            EXPECT_EQ(whole, AllRows(made));
        }
        EXPECT_EQ(whole, AllRows(reference)) << "the source changed";
    };
    // Resetting made keeps the next check from seeing an object that has been freed.
    auto releaseMade = [&] {
        FreeDataObject(made);
        made = nullptr;
    };
    ReportFailurePoints("GetDataObject",
                        SweepAllocationFailures({
                            nullptr,
                            [&] { return (made = GetDataObject(query)) != nullptr; },
                            checkMade,
                            releaseMade,
                        }));
    ReportFailurePoints("CloneDataObject",
                        SweepAllocationFailures({
                            nullptr,
                            [&] { return (made = CloneDataObject(reference)) != nullptr; },
                            checkMade,
                            releaseMade,
                        }));
    // Freed only after both sweeps, since the clone sweep reads the reference in every try.
    FreeDataObject(reference);
    FreeSelectQuery(query);
}

// A data object's save is all or nothing: a failed one leaves the database
// as it was and the object's rows as they were.
TEST_F(DatabaseAllocationTest, ADataObjectIsSavedWholeOrNotAtAll) {
    // An empty table name alongside PRODUCTS, as QueryOf is given it, reads the whole table.
    SelectQuery *query = fw::test::QueryOf({{"PRODUCTS", ""}});
    DataObject *products = nullptr;
    const char *row[] = {"D-1", "from a data object", "4.25"};
    ReportFailurePoints(
        "SaveDataObject",
        SweepAllocationFailures({
            [&] {
                // Each try gets a fresh object with one new row, so every save has one insert to
                // store.
                products = GetDataObject(query);
                ASSERT_NE(nullptr, products);
                ASSERT_EQ(
                    1, InsertStringRowIntoDO(products, "PRODUCTS", const_cast<char *const *>(row)));
            },
            [&] { return SaveDataObject(products) == 1; },
            [&](bool succeeded, bool) {
                // Read on every outcome; on failure the database must still equal the snapshot
                // SetUp took.
                std::vector<std::string> stored = Stored();
                if (!succeeded) {
                    EXPECT_EQ(products_, stored) << "a failed save stored something";
                    // A retry, with every allocation working, must store the row the failed save
                    // left in the object.
                    ASSERT_EQ(1, SaveDataObject(products)) << "the row was lost";
                    stored = Stored();
                }
                // "D-1" is expected to sort first under Stored's order by, so the new row is the
                // first one read.
                EXPECT_EQ("D-1|from a data object|4.25", stored[0]);
            },
            [&] {
                // Frees the object and deletes D-1, so the next try starts from the snapshot
                // again.
                FreeDataObject(products);
                ASSERT_TRUE(site_.raw().Execute("delete from PRODUCTS where PRODUCT_CODE = 'D-1'"));
            },
        }));
    FreeSelectQuery(query);
}

// A batch reserved or not, no number is handed out twice.
TEST_F(DatabaseAllocationTest, SequencesNeverHandOutANumberTwice) {
    // GenerateID needs the column's definition, so a missing one stops the test here.
    const ColumnDefn *column = GetColumnDefnEntry("CUSTOMERS", "CUSTOMER_ID");
    ASSERT_NE(nullptr, column);
    // Lives outside the sweep, so a number handed out in one try and again in a later try is
    // caught too.
    std::set<int32_t> handedOut;
    auto draw = [&] {
        int32_t number = GenerateID("CUSTOMERS", column);
        // -1 is treated as a failed draw, which ends the check at once.
        ASSERT_NE(-1, number);
        EXPECT_TRUE(handedOut.insert(number).second) << number << " twice";
    };
    // Two numbers are drawn after every try, whether or not UpdateSeqGen could reserve its batch.
    ReportFailurePoints("UpdateSeqGen",
                        SweepAllocationFailures({
                            nullptr,
                            [] { return UpdateSeqGen("CUSTOMERS", "CUSTOMER_SEQ") == 1; },
                            [&](bool, bool) {
                                draw();
                                draw();
                            },
                            nullptr,
                        }));
}

// Each personality by name with its constituent tables, in order.
std::map<std::string, std::vector<std::string>> Registered() {
    // A std::map, so comparisons ignore the order personalities were registered in; each
    // personality's tables keep the order they were given in.
    std::map<std::string, std::vector<std::string>> registered;
    char **names = GetPersonalityNames();
    // Null lists are treated as empty, so a failed lookup gives an empty map rather than a crash.
    for (char **name = names; name != nullptr && *name != nullptr; ++name) {
        std::vector<std::string> &tables = registered[*name];
        char **constituents = GetConstituentTables(*name);
        for (char **table = constituents; table != nullptr && *table != nullptr; ++table) {
            tables.emplace_back(*table);
        }
        FreeTextList(constituents);
    }
    FreeTextList(names);
    return registered;
}

// A configuration read while memory runs out registers each personality
// whole or not at all, and reports 99; read again, it registers them all.
TEST_F(DatabaseAllocationTest, PersonalitiesAreRegisteredWholeOrNotAtAll) {
    // The reference read below and every try use the same file.
    const std::string path = std::string(FW_EXAMPLES_DATA) + "/personalities.xml";
    ASSERT_EQ(1, InitPersonality());
    ASSERT_EQ(1, CreatePersonalityFromXMLFile(path.c_str())) << site_.Log();
    const std::map<std::string, std::vector<std::string>> whole = Registered();
    ASSERT_EQ(3u, whole.size());
    // The reference read is dropped, so every try starts with an empty registry.
    DeInitPersonality();
    int result = 0;
    // Each try gets a fresh registry from InitPersonality and drops it again afterwards.
    ReportFailurePoints(
        "CreatePersonalityFromXMLFile",
        SweepAllocationFailures({
            [] { ASSERT_EQ(1, InitPersonality()); },
            [&] { return (result = CreatePersonalityFromXMLFile(path.c_str())) == 1; },
            [&](bool succeeded, bool) {
                const std::map<std::string, std::vector<std::string>> registered = Registered();
                if (succeeded) {
                    EXPECT_EQ(whole, registered);
                    return;
                }
                // A failed read must report 99 rather than some other failure value.
                EXPECT_EQ(99, result);
                // A personality may be missing after a failed read, but any one present must have
                // the same tables, in the same order, as in the full read.
                for (const auto &[name, tables] : registered) {
                    ASSERT_EQ(1u, whole.count(name)) << name;
                    EXPECT_EQ(whole.at(name), tables) << name << " was registered in part";
                }
                // Starting over with a fresh registry, a read with every allocation working must
                // register every personality.
                DeInitPersonality();
                ASSERT_EQ(1, InitPersonality());
                ASSERT_EQ(1, CreatePersonalityFromXMLFile(path.c_str()));
                EXPECT_EQ(whole, Registered());
            },
            [] { DeInitPersonality(); },
        }));
}

// Stored queries over the example's tables, their definition tables on the
// same connection, filled by the start-up with the example's rows.
class StoredQueryAllocationTest : public DatabaseAllocationTest {
  protected:
    // Base SetUp is not called: this fixture's own order adds the stored-query tables before
    // start-up, so start-up fills them. products_ stays empty here.
    void SetUp() override {
        ASSERT_TRUE(site_.Create());
        fw::test::AddStoredQueryTables(site_, "main");
        ASSERT_EQ(1, InitQuillon(site_.root().c_str())) << site_.Log();
        // The pool must be up before LogStoredQuery; rebuilding query 3 once shows the setup works
        // before any sweep.
        ASSERT_EQ(1, InitializeMemPool());
        ASSERT_EQ(1, LogStoredQuery(3)) << site_.Log();
    }
    void TearDown() override {
        // Stopped in the reverse order of SetUp, the pool before the data layer.
        TerminateMemPool();
        DatabaseAllocationTest::TearDown();
    }
};

// A rebuild that runs out of memory fails and gives back every connection
// it took: the same query is rebuilt afterwards.
TEST_F(StoredQueryAllocationTest, AFailedRebuildLeavesTheQueryReadable) {
    // Each query is swept separately.
    for (int32_t id : {1, 2, 3}) {
        ReportFailurePoints(("LogStoredQuery " + std::to_string(id)).c_str(),
                            SweepAllocationFailures({
                                nullptr,
                                [&] { return LogStoredQuery(id) == 1; },
                                [&](bool succeeded, bool) {
                                    if (!succeeded) {
                                        // With every allocation working, rebuilding the same query
                                        // must succeed after a failed try.
                                        ASSERT_EQ(1, LogStoredQuery(id)) << site_.Log();
                                    }
                                },
                                nullptr,
                            }));
    }
}

// A run of the stored queries on a data layer of its own takes down all it
// brought up whatever fails: a query it could not rebuild is skipped, a
// start-up that fails reports 0, and the next run starts afresh.
TEST_F(StoredQueryAllocationTest, RunningTheQueriesLeavesNothingRunning) {
    // Everything SetUp started is taken down, so RunStoredQueries must bring up its own layer.
    TerminateMemPool();
    DeInitQuillon();
    fw::test::ResetLog();
    // Gives RunStoredQueries the site's root, which InitQuillon would otherwise have supplied.
    SetQuillonRoot(site_.root().c_str());
    ReportFailurePoints("RunStoredQueries", SweepAllocationFailures({
                                                nullptr,
                                                [] { return RunStoredQueries() == 1; },
                                                [](bool, bool) {
                                                    // A run that could not open its log has no
                                                    // record to show: what it must show is that
                                                    // it took everything down.
                                                    EXPECT_EQ(nullptr, GetLoadedDBProvider(0))
                                                        << "left running";
                                                },
                                                [] { fw::test::ResetLog(); },
                                            }));
    // Starts the layer and the pool again, so TearDown has both to stop.
    ASSERT_EQ(1, InitQuillon(site_.root().c_str())) << site_.Log();
    ASSERT_EQ(1, InitializeMemPool());
}

// Every unit of every collection of a data object, by table.
std::vector<std::string> Everything(const DataObject *dataObject) {
    // Walks every collection and every unit in list order, each prefixed with its collection's
    // table name, so order and contents both take part in a comparison.
    std::vector<std::string> rows;
    for (RowCollection *collection = dataObject->firstRowCollection; collection != nullptr;
         collection = collection->next) {
        for (RowUnit *unit = collection->firstRowUnit; unit != nullptr; unit = unit->next) {
            rows.push_back(std::string(collection->tableName) + ":" +
                           fw::test::UnitText(*collection, *unit));
        }
    }
    return rows;
}

// The example's personalities registered over a customer with an address
// and an order of two lines, saved, so that the index tables list them.
class PersonalityAllocationTest : public DatabaseAllocationTest {
  protected:
    void SetUp() override {
        // The base SetUp runs first: it starts the layer and takes the product snapshot.
        DatabaseAllocationTest::SetUp();
        ASSERT_EQ(1, InitPersonality());
        ASSERT_EQ(1, CreatePersonalityFromXMLFile(FW_EXAMPLES_DATA "/personalities.xml"))
            << site_.Log();
        // The registry as the full read left it; every sweep below must leave it unchanged.
        registered_ = Registered();
        ASSERT_EQ(3u, registered_.size());
        ASSERT_TRUE(fw::test::Add("CUSTOMERS", {{"CUSTOMER_ID", "70"}, {"NAME", "Shop"}}));
        ASSERT_TRUE(fw::test::Add("ADDRESSES", {{"CUSTOMER_ID", "70"}, {"ADDRESS_NO", "1"}}));
        ASSERT_TRUE(fw::test::Add("ORDERS", {{"ORDER_ID", "700"}, {"CUSTOMER_ID", "70"}}));
        for (const char *line : {"1", "2"}) {
            ASSERT_TRUE(
                fw::test::Add("ORDER_LINES",
                              {{"ORDER_ID", "700"}, {"LINE_NO", line}, {"PRODUCT_CODE", "P-100"}}));
        }
        // Saving the rows into the database is what lets the personality fetches below find them.
        for (const char *table : {"CUSTOMERS", "ADDRESSES", "ORDERS", "ORDER_LINES"}) {
            ASSERT_EQ(1, SaveTable(table)) << table << "\n" << site_.Log();
        }
    }

    // The unit of table's whole row whose leading key columns hold key.
    static fw::test::RowUnitPtr KeyUnit(const char *table, const std::vector<const char *> &key) {
        // One text for each of the table's columns, null for every one but the key, which fills
        // the leading slots: for ORDER_LINES with {"700", "2"}, the first two are set. key must
        // not be longer than the table's column count.
        std::vector<const char *> texts(static_cast<size_t>(GetTableDefn(table)->columnVect->count),
                                        nullptr);
        std::copy(key.begin(), key.end(), texts.begin());
        return fw::test::UnitOf(table, texts);
    }

    // An operation that makes a result (a list, a text, a data object):
    // whenever it gives one, the whole one, seen through view; the registry
    // is left as it was.
    template <class Result, class View>
    void SweepWhole(const char *operation, const std::function<Result *()> &make, View view,
                    void (*release)(Result *)) {
        // Made once with every allocation working, so each successful try has a reference.
        Result *made = make();
        ASSERT_NE(nullptr, made) << site_.Log();
        // Viewed and then released; made is reset so the sweep starts from null.
        const auto whole = view(made);
        release(made);
        made = nullptr;
        // Each try's result is checked, when there is one, and the registry is compared after
        // every try.
        ReportFailurePoints(operation, SweepAllocationFailures({
                                           nullptr,
                                           [&] { return (made = make()) != nullptr; },
                                           [&](bool succeeded, bool) {
                                               if (succeeded) {
                                                   EXPECT_EQ(whole, view(made));
                                               }
                                               EXPECT_EQ(registered_, Registered());
                                           },
                                           [&] {
                                               // Resetting made keeps the next try from being
                                               // checked against, or releasing, a freed result.
                                               release(made);
                                               made = nullptr;
                                           },
                                       }));
    }
    void SweepList(const char *operation, const std::function<char **()> &lookUp) {
        // A list is compared as texts and released with FreeTextList.
        SweepWhole<char *>(operation, lookUp, Texts, FreeTextList);
    }
    void SweepText(const char *operation, const std::function<char *()> &make) {
        // A text is copied into a std::string for comparison and released with free.
        SweepWhole<char>(
            operation, make, [](const char *text) { return std::string(text); },
            [](char *text) { free(text); });
    }
    void SweepFetch(const char *operation, const std::function<DataObject *()> &fetch) {
        // A data object is compared as the list Everything gives and released with FreeDataObject.
        SweepWhole<DataObject>(operation, fetch, Everything, FreeDataObject);
    }

    // list must not be null: it is only called on the reference, which was checked, and on
    // successful results.
    static std::vector<std::string> Texts(char **list) {
        std::vector<std::string> texts;
        for (char **text = list; *text != nullptr; ++text) {
            texts.emplace_back(*text);
        }
        return texts;
    }

    std::map<std::string, std::vector<std::string>> registered_;
};

TEST_F(PersonalityAllocationTest, LookUpsGiveTheWholeListOrNone) {
    // Each lookup is swept on its own, with the same registry check.
    SweepList("GetPersonalityNames", [] { return GetPersonalityNames(); });
    SweepList("GetConstituentTables", [] { return GetConstituentTables("Customer"); });
    SweepList("GetDominantTables", [] { return GetDominantTables(); });
}

TEST_F(PersonalityAllocationTest, KeyTextsAreWholeOrNone) {
    // The key columns of ORDER_LINES, which ConstructPKColumnString reads in every try.
    Vector *keys = GetPKColumnInfo("ORDER_LINES");
    ASSERT_NE(nullptr, keys);
    SweepText("ConstructPKColumnString", [&] { return ConstructPKColumnString(keys); });
    // Given back in two steps: FreeVector, then free on the Vector itself.
    FreeVector(keys);
    free(keys);
    fw::test::RowUnitPtr line = KeyUnit("ORDER_LINES", {"700", "2"});
    SweepText("ConstructPKValueString",
              [&] { return ConstructPKValueString("ORDER_LINES", line.get()); });
}

TEST_F(PersonalityAllocationTest, FetchesGiveTheWholeDataObjectOrNone) {
    SweepFetch("GetDOFromPersonality", [] { return GetDOFromPersonality("Customer"); });
    // The holder is used only for its pool: the column and condition below are allocated in it.
    SelectQuery *holder = CreateSelectQuery();
    // An int32_t whose size is given as 4, to match KEL_SQL_INT.
    int32_t order = 700;
    CriteriaCondition *condition = CreateCriteriaCondition(
        CreateSelectColumn("ORDERS", nullptr, "ORDER_ID", nullptr, 0, KEL_SQL_INT, 0, holder->pool),
        &order, 4, SQL_OPERATOR_EQUAL, holder->pool);
    ASSERT_NE(nullptr, condition);
    SweepFetch("GetDOFromPersonalityByCriteria",
               [&] { return GetDOFromPersonalityByCriteria("Order", condition); });
    // Frees the pool the condition lives in, so the condition must not be used after this.
    FreeSelectQuery(holder);
    // The customer with id 70, added in SetUp.
    fw::test::RowUnitPtr customer = KeyUnit("CUSTOMERS", {"70"});
    SweepFetch("GetDOFromPersonalityByRowUnit",
               [&] { return GetDOFromPersonalityByRowUnit("Customer", customer.get()); });
    SweepFetch("DeepRetrieveDO", [&] { return DeepRetrieveDO("CUSTOMERS", customer.get()); });
}

// A merge that fails keeps the target whole (what it merged so far, never
// a row in part) and the source as it was; one that succeeds holds both.
TEST_F(DatabaseAllocationTest, AMergeLeavesBothObjectsWhole) {
    SelectQuery *productsQuery = fw::test::QueryOf({{"PRODUCTS", ""}});
    SelectQuery *ordersQuery = fw::test::OrdersQuery();
    // A new product for a table both hold, and tables the target lacks.
    DataObject *newProduct = GetDataObject(productsQuery);
    ASSERT_NE(nullptr, newProduct) << site_.Log();
    const char *row[] = {"M-1", "merged", "3.75"};
    ASSERT_EQ(1, InsertStringRowIntoDO(newProduct, "PRODUCTS", const_cast<char *const *>(row)));
    DataObject *orders = GetDataObject(ordersQuery);
    ASSERT_NE(nullptr, orders) << site_.Log();
    // Reference views of both sources; every try must leave them unchanged.
    const std::vector<std::string> newProductWhole = Everything(newProduct);
    const std::vector<std::string> ordersWhole = Everything(orders);
    DataObject *target = GetDataObject(productsQuery);
    ASSERT_NE(nullptr, target);
    const std::vector<std::string> before = Everything(target);
    // The reference merge is made with every allocation working.
    ASSERT_EQ(target, MergeDataObject(target, newProduct));
    ASSERT_EQ(target, MergeDataObject(target, orders));
    const std::vector<std::string> whole = Everything(target);
    // The target gains the one new product and every unit of orders: before, plus 1, plus
    // ordersWhole.
    ASSERT_EQ(before.size() + 1 + ordersWhole.size(), whole.size());
    // Only the reference rows are kept; each try gets a fresh target from its setup.
    FreeDataObject(target);
    target = nullptr;
    auto holds = [](const std::vector<std::string> &rows, const std::string &row) {
        return std::find(rows.begin(), rows.end(), row) != rows.end();
    };
    ReportFailurePoints("MergeDataObject",
                        SweepAllocationFailures({
                            [&] {
                                // A fresh target for each try, holding only the products.
                                target = GetDataObject(productsQuery);
                                ASSERT_NE(nullptr, target);
                            },
                            [&] {
                                // The && lets the second merge run only when the first returned
                                // the target.
                                return MergeDataObject(target, newProduct) == target &&
                                       MergeDataObject(target, orders) == target;
                            },
                            [&](bool succeeded, bool) {
                                // Both sources are checked on every outcome.
                                EXPECT_EQ(newProductWhole, Everything(newProduct))
                                    << "the source changed";
                                EXPECT_EQ(ordersWhole, Everything(orders)) << "the source changed";
                                const std::vector<std::string> merged = Everything(target);
                                if (succeeded) {
                                    EXPECT_EQ(whole, merged);
                                    return;
                                }
                                // After a failure, the target must still hold each row it started
                                // with...
                                for (const std::string &kept : before) {
                                    EXPECT_TRUE(holds(merged, kept)) << kept << " was lost";
                                }
                                // ...and only rows the full merge would hold, so no row appears
                                // that a complete merge would not give.
                                for (const std::string &held : merged) {
                                    EXPECT_TRUE(holds(whole, held)) << held << " is no merged row";
                                }
                            },
                            [&] {
                                // Reset so the next try starts from a freshly made target.
                                FreeDataObject(target);
                                target = nullptr;
                            },
                        }));
    FreeDataObject(orders);
    FreeDataObject(newProduct);
    FreeSelectQuery(ordersQuery);
    FreeSelectQuery(productsQuery);
}

TEST_F(DatabaseAllocationTest, AFetchByCriteriaIsWholeOrAbsent) {
    SelectQuery *holder = CreateSelectQuery();
    // An int16_t with its own size, to match KEL_SQL_SMALLINT.
    int16_t quantity = 200;
    CriteriaCondition *condition =
        CreateCriteriaCondition(CreateSelectColumn("ORDER_LINES", nullptr, "QUANTITY", nullptr, 0,
                                                   KEL_SQL_SMALLINT, 0, holder->pool),
                                &quantity, sizeof quantity, SQL_OPERATOR_EQUAL, holder->pool);
    ASSERT_NE(nullptr, condition);
    // The table list is allocated in the holder's pool as well, so it must not be used after
    // FreeSelectQuery.
    Vector *tables = fw::test::NameList(holder->pool, {"ORDER_LINES"});
    DataObject *made = GetDataObjectByCriteria(tables, condition);
    ASSERT_NE(nullptr, made) << site_.Log();
    const std::vector<std::string> whole = Everything(made);
    // The example's order lines with quantity 200.
    ASSERT_EQ(2u, whole.size());
    FreeDataObject(made);
    made = nullptr;
    ReportFailurePoints(
        "GetDataObjectByCriteria",
        SweepAllocationFailures({
            nullptr,
            [&] { return (made = GetDataObjectByCriteria(tables, condition)) != nullptr; },
            [&](bool succeeded, bool) {
                if (succeeded) {
                    EXPECT_EQ(whole, Everything(made));
                }
            },
            [&] {
                FreeDataObject(made);
                made = nullptr;
            },
        }));
    // Freed last, after the sweep that uses the condition and the table list.
    FreeSelectQuery(holder);
}

// A reload replaces each table only with its whole new rows: whatever
// fails, every listed table is in memory with its old rows or its new ones,
// and the next reload brings them all.
TEST_F(DatabaseAllocationTest, AReloadReplacesEachTableWholeOrNotAtAll) {
    // Every one of these must still be loaded after any try.
    const std::vector<const char *> listed = {"CUSTOMERS", "ADDRESSES", "PRODUCTS", "ORDERS",
                                              "ORDER_LINES"};
    // Writes straight to the database, so memory lags behind it until a reload.
    auto addBehind = [&] {
        ASSERT_TRUE(
            site_.raw().Execute("insert into PRODUCTS values ('R-1', 'behind the cache', 7.5)"));
    };
    // PRODUCTS before the reload (old) and after it (fresh), both read with every allocation
    // working.
    const std::vector<std::string> old = Memory("PRODUCTS", kProduct);
    addBehind();
    ASSERT_EQ(1, ReloadTableData()) << site_.Log();
    const std::vector<std::string> fresh = Memory("PRODUCTS", kProduct);
    ASSERT_EQ(old.size() + 1, fresh.size());
    // Removes R-1 from the database and brings memory back to the old rows, ready for the first
    // try.
    Restore();
    // Each try adds R-1 behind the cache, and Restore takes it out again afterwards.
    ReportFailurePoints("ReloadTableData", SweepAllocationFailures({
                                               addBehind,
                                               [] { return ReloadTableData() == 1; },
                                               [&](bool, bool) {
                                                   // A reload that fails must not leave any listed
                                                   // table unloaded.
                                                   for (const char *table : listed) {
                                                       EXPECT_NE(nullptr, GetTableDataByName(table))
                                                           << table << " was unloaded";
                                                   }
                                                   std::vector<std::string> held =
                                                       Memory("PRODUCTS", kProduct);
                                                   // PRODUCTS must be either wholly old or wholly
                                                   // fresh, never a mix.
                                                   EXPECT_TRUE(held == old || held == fresh)
                                                       << "PRODUCTS was read in part";
                                                   // A reload with every allocation working must then
                                                   // bring the fresh rows, with none pending.
                                                   ASSERT_EQ(1, ReloadTableData());
                                                   EXPECT_EQ(fresh, Memory("PRODUCTS", kProduct));
                                                   EXPECT_TRUE(NothingPending());
                                               },
                                               [&] { Restore(); },
                                           }));
}

}  // namespace
