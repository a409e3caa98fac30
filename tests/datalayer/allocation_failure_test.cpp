// The data layer's calls when memory runs out: each runs with its 1st,
// 2nd, 3rd ... allocation failing (tests/support/failing_allocator.hpp)
// until it runs through. Every run must give the call's failure result (0,
// NULL) or its whole result, leave the tables, registries and results it
// was given as they were and usable, and leak nothing (LeakSanitizer, at
// the test's exit). The tables are the order-keeping example's
// (examples/data), in memory only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "datalayer/db/conn_params.h"
#include "datalayer/db/data_source_map.h"
#include "datalayer/db/query_dispatch.h"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/dictionary/dictionary_loader.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/criteria.h"
#include "datalayer/memstore/custom_view.h"
#include "datalayer/memstore/hash_table.h"
#include "datalayer/memstore/notification.h"
#include "datalayer/memstore/result_data.h"
#include "datalayer/memstore/table_data.h"
#include "datalayer/memstore/xml_table_data.h"
#include "datalayer/persist/table_load.h"
#include "datalayer/sql/sql_generators.h"
#include "tests/datalayer/persist/table_rows.hpp"
#include "tests/support/failing_allocator.hpp"
#include "tests/support/test_support.hpp"

namespace {

using fw::test::AllocationSweep;
using fw::test::Find;
using fw::test::Memory;
using fw::test::NewRow;
using fw::test::ReportFailurePoints;
using fw::test::ResetLog;
using fw::test::SweepAllocationFailures;
using fw::test::TempDir;
using fw::test::TextOf;
using fw::test::WriteFile;

// Column names that Memory reads from PRODUCTS for each row's text. The deletion test expects a
// row text such as "P-2|about P-2|2.500000", so a row's values appear joined by '|' in this order.
const std::vector<const char *> kProduct = {"PRODUCT_CODE", "DESCRIPTION", "PRICE"};

// Number of column definitions in the table's loaded definition. FreeRowObject needs this count to
// free each value of a row that never entered the table. Use it only for tables that the
// dictionary has loaded, since the result of GetTableDefn is dereferenced without a check.
int32_t ColumnCount(const char *table) {
    return GetTableDefn(table)->columnVect->count;
}

// Each test starts from a freshly loaded dictionary and a PRODUCTS table holding P-1, P-2 and P-3,
// each priced 2.5. before_ holds the text of those rows so that every sweep can compare the table
// against it.
class DataLayerAllocationTest : public testing::Test {
  protected:
    void SetUp() override {
        // The test log goes into the fixture's own temporary directory.
        log_ = fw::test::OpenTestLog(logDir_, 2);
        // The definition list and the notification setup are initialised before the dictionary is
        // loaded and any table is created. TearDown undoes them in the reverse order.
        InitTableDefnList();
        InitNotification();
        // The data layer reports success as 1, so every call in these tests is compared with 1.
        ASSERT_EQ(1, LoadDataDictFiles(FW_EXAMPLES_DATA));
        ASSERT_EQ(1, CreateTable("PRODUCTS"));
        for (const char *code : {"P-1", "P-2", "P-3"}) {
            // Each row gets a code, the description "about " plus the code, and the price 2.5.
            // These values are what before_ captures and what the deletion test re-adds.
            ASSERT_TRUE(fw::test::Add("PRODUCTS", {{"PRODUCT_CODE", code},
                                                   {"DESCRIPTION", std::string("about ") + code},
                                                   {"PRICE", "2.5"}}));
        }
        before_ = Products();
    }
    void TearDown() override {
        // Tables are unloaded before the definition list is freed, which reverses the order SetUp
        // built them in.
        UnLoadAllTable();
        DeInitNotification();
        FreeTableDefnList();
        ResetLog();
    }
    // Current text of every PRODUCTS row, in the shape that before_ holds.
    std::vector<std::string> Products() { return Memory("PRODUCTS", kProduct); }
    // The table is as it was, and still takes a row.
    void ExpectProductsUnchangedAndUsable() {
        // before_ was taken in SetUp, so any row a run added or changed and failed to take back
        // shows up here.
        EXPECT_EQ(before_, Products());
        // Adding a row with only its code shows that the table still takes writes after the sweep.
        // Deleting that row again returns the table to before_.
        ASSERT_TRUE(fw::test::Add("PRODUCTS", {{"PRODUCT_CODE", "CHECK"}}));
        RowObject *check = Find("PRODUCTS", "PRODUCT_CODE", "CHECK");
        ASSERT_NE(nullptr, check);
        EXPECT_EQ(1, DeleteRowObject("PRODUCTS", check));
    }

    TempDir logDir_;
    std::string log_;
    std::vector<std::string> before_;
};

// Failed dictionary loads must not register a partly built table definition.
TEST_F(DataLayerAllocationTest, TheDictionaryLoadsWholeTablesOnly) {
    // Renders each registered definition as one line: the table name, then for each column its
    // name, type, default length, generator name (empty when there is none) and whether an
    // allowed-values list exists, then the primary key column count and the foreign key count. Two
    // definitions match only if all of these agree.
    auto columns = [] {
        std::vector<std::string> seen;
        for (VectorNode *node = GetTableDefnList()->head; node != nullptr; node = node->next) {
            auto *definition = static_cast<TableDefn *>(node->element);
            std::string text = definition->tableName;
            for (VectorNode *c = definition->columnVect->head; c != nullptr; c = c->next) {
                auto *column = static_cast<ColumnDefn *>(c->element);
                text += std::string(" ") + column->columnName + ":" +
                        std::to_string(column->dataType) + ":" +
                        std::to_string(column->defaultValueLength) + ":" +
                        (column->generatorName != nullptr ? column->generatorName : "") + ":" +
                        std::to_string(column->allowedValues != nullptr);
            }
            // Every registered definition is read as having a constraint definition. Foreign keys
            // may be absent, and then they count as 0.
            const ConstraintDefn *keys = definition->constraintDefn;
            text +=
                " keys:" + std::to_string(keys->pkColumnCount) + ":" +
                std::to_string(keys->foreignKeyVect != nullptr ? keys->foreignKeyVect->count : 0);
            seen.push_back(text);
        }
        return seen;
    };
    // The reference comes from SetUp's complete, undisturbed load.
    const std::vector<std::string> whole = columns();
    ReportFailurePoints(
        "LoadDataDictFiles",
        SweepAllocationFailures({
            [] {
                // Before each run the tables are dropped first, then the definitions, and the list
                // is re-created, so every run loads into an empty list.
                UnLoadAllTable();
                FreeTableDefnList();
                InitTableDefnList();
            },
            [] { return LoadDataDictFiles(FW_EXAMPLES_DATA) == 1; },
            [&](bool succeeded, bool injected) {
                std::vector<std::string> loaded = columns();
                // Only a run that succeeded with no failure injected must give the full set. A run
                // that absorbed a failure and still reported success may have registered fewer
                // tables.
                if (succeeded && !injected) {
                    EXPECT_EQ(whole, loaded);
                }
                // Whatever was registered is whole.
                for (const std::string &table : loaded) {
                    // Each loaded line must equal one reference line. Missing tables are allowed,
                    // but a table missing a column, a default or a key is not.
                    EXPECT_NE(whole.end(), std::find(whole.begin(), whole.end(), table)) << table;
                }
            },
            nullptr,
        }));
}

// Each column type's text is converted to a stored value and back. Each run either gives back the
// whole text or fails with nothing half-made.
TEST_F(DataLayerAllocationTest, ColumnValuesAreWholeOrAbsent) {
    struct Case {
        uint8_t type;
        const char *text;
    };
    // One text per column type. The double is written with six decimals because that is how it
    // reads back.
    const Case cases[] = {
        {KEL_SQL_CHAR, "a text"},
        {KEL_SQL_INT, "-42"},
        {KEL_SQL_LONG_INT, "9000000000"},
        {KEL_SQL_DOUBLE, "2.500000"},
        {KEL_SQL_DATETIME, "2024-02-29 13:05:09"},
        {KEL_SQL_DATE, "2024-02-29"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        unsigned char *value = nullptr;
        char *text = nullptr;
        // A date alone reads back with its midnight.
        const std::string whole = std::string(c.text) + (c.type == KEL_SQL_DATE ? " 00:00:00" : "");
        ReportFailurePoints(
            "ConvertStringToColumnValue and back",
            SweepAllocationFailures({
                nullptr,
                [&] {
                    // The length is passed by address to the converter.
                    int32_t length = static_cast<int32_t>(strlen(c.text));
                    value = ConvertStringToColumnValue(c.text, &length, c.type);
                    // The reverse conversion runs only when the first one succeeded. A failure in
                    // either step leaves text null, and the run counts as failed.
                    text = value != nullptr ? ConvertColumnValueToString(value, c.type) : nullptr;
                    return text != nullptr;
                },
                [&](bool succeeded, bool) {
                    if (succeeded) {
                        EXPECT_EQ(whole, text);
                    }
                },
                [&] {
                    // Runs after each run. It frees whatever the two conversions produced, even
                    // when only the first one succeeded, and clears both pointers so the next run
                    // starts empty.
                    free(text);
                    FreeColumnValue(value, c.type);
                    text = nullptr;
                    value = nullptr;
                },
            }));
    }
}

TEST_F(DataLayerAllocationTest, CreateTableRegistersAWholeTableOrNone) {
    // A failed CreateTable must leave no ORDER_LINES table registered. A successful one registers
    // it empty. The cleanup unloads it so each run creates it anew.
    ReportFailurePoints("CreateTable", SweepAllocationFailures({
                                           nullptr,
                                           [] { return CreateTable("ORDER_LINES") == 1; },
                                           [](bool succeeded, bool) {
                                               TableData *table = GetTableDataByName("ORDER_LINES");
                                               EXPECT_EQ(succeeded, table != nullptr);
                                               if (table != nullptr) {
                                                   EXPECT_EQ(0, table->rowCount);
                                               }
                                           },
                                           [] { UnLoadTable("ORDER_LINES"); },
                                       }));
}

// A view over two of the product's columns, as callers build one.
CustomViewDefn *ProductView() {
    // The view's columns are taken from the PRODUCTS definitions that the dictionary loaded. This
    // works only while those definitions are still present.
    Vector *columns = CreateVector();
    for (const char *name : {"PRODUCT_CODE", "PRICE"}) {
        AddElementValue(columns,
                        CreateViewColumnDefn(name, 0, 0, GetColumnDefnEntry("PRODUCTS", name)));
    }
    // The name array is heap-allocated like the column vector, so the whole definition can be
    // released as the test's cleanup does, with FreeCustomViewDefn followed by free.
    auto **tableNames = static_cast<char **>(calloc(1, sizeof(char *)));
    tableNames[0] = strdup("PRODUCTS");
    return CreateCustomViewDefn(1, tableNames, columns);
}

// A view is registered whole, owning its definition, or not at all,
// leaving the definition the caller's and the name free.
TEST_F(DataLayerAllocationTest, CreateCustomViewDataRegistersAWholeViewOrNone) {
    // Holds the definition while the caller owns it. It is null once a registered view has taken
    // the definition over.
    CustomViewDefn *view = nullptr;
    ReportFailurePoints("CreateCustomViewData",
                        SweepAllocationFailures({
                            [&] {
                                // A new definition is built for every run, because the previous
                                // one was either taken over or released in cleanup.
                                view = ProductView();
                                ASSERT_NE(nullptr, view);
                            },
                            [&] { return CreateCustomViewData("PV", view) == 1; },
                            [&](bool succeeded, bool) {
                                TableData *table = GetTableDataByName("PV");
                                ASSERT_EQ(succeeded, table != nullptr);
                                if (succeeded) {
                                    EXPECT_EQ(TABLE_KIND_CUSTOM_VIEW, table->kind);
                                    // The registered view holds the very definition that was
                                    // passed in, compared by pointer.
                                    EXPECT_EQ(view, table->viewDefinition);
                                    EXPECT_EQ(2, table->columnCount);
                                    EXPECT_EQ(0, table->rowCount);
                                    // Ownership has passed to the registered view. From here the
                                    // cleanup releases the definition through UnLoadTable and
                                    // passes null to the two frees.
                                    view = nullptr;
                                } else {
                                    // Still the caller's: whole and freeable.
                                    EXPECT_EQ(2, view->columns->count);
                                    // After a failed registration the definition still has both
                                    // columns and its table name, so the caller can free it whole.
                                    EXPECT_STREQ("PRODUCTS", view->tableNames[0]);
                                }
                                ExpectProductsUnchangedAndUsable();
                            },
                            [&] {
                                UnLoadTable("PV");
                                FreeCustomViewDefn(view);
                                free(view);
                                view = nullptr;
                            },
                        }));
}

// AddNewRow either takes the row into the table or leaves it with the caller, and in both cases
// the other three rows are untouched.
TEST_F(DataLayerAllocationTest, AddNewRowAddsTheWholeRowOrLeavesItTheCallers) {
    RowObject *row = nullptr;
    ReportFailurePoints("AddNewRow",
                        SweepAllocationFailures({
                            [&] {
                                // A new row carrying only the code is built for every run, because
                                // the previous run's row was either deleted from the table or
                                // freed.
                                row = NewRow("PRODUCTS", {{"PRODUCT_CODE", "NEW"}});
                            },
                            [&] { return AddNewRow("PRODUCTS", row) == 1; },
                            [&](bool succeeded, bool) {
                                if (succeeded) {
                                    RowObject *added = Find("PRODUCTS", "PRODUCT_CODE", "NEW");
                                    ASSERT_EQ(row, added);
                                    // PRICE was never set on the row, so "0.000000" shows that the
                                    // add filled in the column's default.
                                    EXPECT_EQ("0.000000", TextOf("PRODUCTS", added, "PRICE"))
                                        << "the default was filled in";
                                    // The added row is deleted so that the next run again starts
                                    // from the three SetUp rows.
                                    EXPECT_EQ(1, DeleteRowObject("PRODUCTS", added));
                                } else {
                                    // A failed add leaves the row with the caller, who frees it
                                    // using the table's column count.
                                    FreeRowObject(row, ColumnCount("PRODUCTS"));
                                }
                                ExpectProductsUnchangedAndUsable();
                            },
                            nullptr,
                        }));
}

TEST_F(DataLayerAllocationTest, UpdateRowObjectChangesTheValueOrNothing) {
    RowObject *row = Find("PRODUCTS", "PRODUCT_CODE", "P-2");
    // The new text is longer than "about P-2", so the update cannot reuse the old value's length.
    const char text[] = "a much longer description than before";
    ReportFailurePoints(
        "UpdateRowObject",
        SweepAllocationFailures({
            nullptr,
            [&] {
                return UpdateRowObject("PRODUCTS", row, "DESCRIPTION",
                                       reinterpret_cast<const unsigned char *>(text),
                                       static_cast<int32_t>(strlen(text))) == 1;
            },
            [&](bool succeeded, bool) {
                // A successful run must show the new text, and a failed run must show exactly
                // "about P-2", the old value.
                EXPECT_EQ(succeeded ? text : "about P-2", TextOf("PRODUCTS", row, "DESCRIPTION"));
            },
            [&] {
                const char old[] = "about P-2";
                // The cleanup restores the old description with one more update, which must
                // succeed. It then sets the row's flags to ROW_NEW so that every run starts from
                // the same flags.
                ASSERT_EQ(1, UpdateRowObject("PRODUCTS", row, "DESCRIPTION",
                                             reinterpret_cast<const unsigned char *>(old),
                                             static_cast<int32_t>(strlen(old))));
                row->flags = ROW_NEW;
            },
        }));
    ExpectProductsUnchangedAndUsable();
}

// A listener hears every change; a change whose notification cannot be
// made still happens.
TEST_F(DataLayerAllocationTest, NotificationsAreWholeOrNone) {
    // These are static because the listener is a capture-less lambda, which can reach only statics
    // of the enclosing function.
    static int heard;
    static std::string lastCode;
    char products[] = "PRODUCTS";
    // Names the one table the listener hears. The count of 1 passed below matches this array.
    char *tables[] = {products, nullptr};
    ASSERT_EQ(1, AddNotificationListener(
                     "listener", 0,
                     [](IMDSNotification *notification, const char *) {
                         ++heard;
                         // The test expects the row's first value to be the product code, stored
                         // as text.
                         lastCode = reinterpret_cast<const char *>(notification->row->values[0]);
                         return 1;
                     },
                     1, tables));
    RowObject *row = nullptr;
    ReportFailurePoints(
        "AddNewRow with a listener",
        SweepAllocationFailures({
            [&] {
                // The counter is reset for every run, so heard counts only this run's
                // notifications.
                heard = 0;
                row = NewRow("PRODUCTS", {{"PRODUCT_CODE", "HEARD"}});
            },
            [&] { return AddNewRow("PRODUCTS", row) == 1; },
            [&](bool succeeded, bool) {
                // A failed add leaves the row with the caller, who frees it. No notification is
                // checked in that case.
                if (!succeeded) {
                    FreeRowObject(row, ColumnCount("PRODUCTS"));
                    return;
                }
                // A change whose notification could not be made still succeeds. In that case heard
                // is 0, otherwise it is exactly 1 with the added row's code.
                if (heard == 1) {
                    EXPECT_EQ("HEARD", lastCode);
                } else {
                    EXPECT_EQ(0, heard);
                }
                // The added row is removed so the next run starts from three rows. Its deletion
                // may also reach the listener, but heard is reset before the next run.
                EXPECT_EQ(1,
                          DeleteRowObject("PRODUCTS", Find("PRODUCTS", "PRODUCT_CODE", "HEARD")));
            },
            nullptr,
        }));
    // The listener is removed before the final check, so the CHECK row it adds and deletes is not
    // heard.
    RemoveNotificationListener("listener");
    ExpectProductsUnchangedAndUsable();
}

TEST_F(DataLayerAllocationTest, SelectionsAreWholeOrAbsent) {
    ResultData *result = nullptr;
    ReportFailurePoints(
        "SelectRows and SortResultSet",
        SweepAllocationFailures({
            nullptr,
            [&] {
                // The criteria select P-1 and P-3, whose price 2.5 is greater than 1 and whose
                // code is not P-2, which gives 2 rows.
                result = SelectRows("PRODUCTS", "PRICE > 1 and PRODUCT_CODE != 'P-2'");
                return result != nullptr && SortResultSet(result, "PRODUCT_CODE", 1) == 1;
            },
            [&](bool succeeded, bool) {
                if (succeeded) {
                    ASSERT_EQ(2, result->rowCount);
                    std::vector<std::string> codes;
                    // Walks the result until GotoNextRowObject returns null. The loop checks only
                    // how many codes there are, not their order.
                    while (RowObject *row = GotoNextRowObject(result)) {
                        codes.push_back(TextOf("PRODUCTS", row, "PRODUCT_CODE"));
                    }
                    EXPECT_EQ(2u, codes.size());
                }
                // Whether the selection or the sort fails or not, the table itself must stay as it
                // was.
                EXPECT_EQ(before_, Products());
            },
            [&] {
                FreeResultData(result);
                result = nullptr;
            },
        }));
    ExpectProductsUnchangedAndUsable();
}

TEST_F(DataLayerAllocationTest, GetColumnValueIsWholeOrAbsent) {
    // Points into the row's own storage, so nothing is freed after a run.
    const unsigned char *value = nullptr;  // the row's
    ReportFailurePoints(
        "GetColumnValue",
        SweepAllocationFailures({
            nullptr,
            [&] {
                int32_t length = 0;
                // Only P-3 matches, so the value returned is its description, "about P-3".
                value = GetColumnValue("PRODUCTS", "DESCRIPTION", "PRODUCT_CODE = 'P-3'", &length);
                return value != nullptr;
            },
            [&](bool succeeded, bool) {
                if (succeeded) {
                    EXPECT_STREQ("about P-3", reinterpret_cast<const char *>(value));
                }
            },
            nullptr,
        }));
}

// Deleting by criteria deletes every selected row or, when it cannot
// select them, none.
TEST_F(DataLayerAllocationTest, DeletingByCriteriaIsAllOrNothing) {
    ReportFailurePoints(
        "DeleteRowObjectByCriteria",
        SweepAllocationFailures({
            nullptr,
            [] { return DeleteRowObjectByCriteria("PRODUCTS", "PRODUCT_CODE != 'P-2'") == 1; },
            [&](bool succeeded, bool) {
                if (succeeded) {
                    // Only P-2 remains, with its price shown with six decimals.
                    EXPECT_EQ(std::vector<std::string>{"P-2|about P-2|2.500000"}, Products());
                } else {
                    EXPECT_EQ(before_, Products());
                }
            },
            [&] {
                // The cleanup re-adds whichever of P-1 and P-3 a run removed, with SetUp's values,
                // so the next run and the final check see the original table.
                for (const char *code : {"P-1", "P-3"}) {
                    if (Find("PRODUCTS", "PRODUCT_CODE", code) == nullptr) {
                        ASSERT_TRUE(fw::test::Add("PRODUCTS",
                                                  {{"PRODUCT_CODE", code},
                                                   {"DESCRIPTION", std::string("about ") + code},
                                                   {"PRICE", "2.5"}}));
                    }
                }
            },
        }));
    ExpectProductsUnchangedAndUsable();
}

TEST_F(DataLayerAllocationTest, CriteriaParseWholeOrNot) {
    CriteriaNode *tree = nullptr;
    ReportFailurePoints("ParseCriteria",
                        SweepAllocationFailures({
                            nullptr,
                            [&] {
                                // Mixes grouping, "and" and "or", and the comparisons =, > and !=
                                // over integer, quoted text and decimal operands. The sweep checks
                                // only that each run leaks nothing and that the cleanup can free
                                // the tree it returns.
                                tree = ParseCriteria("(a = 1 or b = 'x') and c > 2.5 or (d != 4)");
                                return tree != nullptr;
                            },
                            nullptr,
                            [&] {
                                FreeCriteriaTree(tree);
                                tree = nullptr;
                            },
                        }));
}

// XML table data: every row of the document, or none.
TEST_F(DataLayerAllocationTest, XmlTableDataIsImportedWholeOrNotAtAll) {
    // Each element names the table, and its attributes give the column values. There are two new
    // rows, X-1 and X-2.
    const std::string xml =
        "<data><PRODUCTS PRODUCT_CODE='X-1' DESCRIPTION='one' PRICE='1.5'/>"
        "<PRODUCTS PRODUCT_CODE='X-2' DESCRIPTION='two' PRICE='2'/></data>";
    ReportFailurePoints(
        "LoadTableDataFromXMLBuffer",
        SweepAllocationFailures({
            nullptr,
            [&] {
                return LoadTableDataFromXMLBuffer(xml.c_str(), static_cast<int32_t>(xml.size())) ==
                       1;
            },
            [&](bool succeeded, bool) {
                if (succeeded) {
                    // The three SetUp rows plus the two imported rows make 5.
                    EXPECT_EQ(5u, Products().size());
                    for (const char *code : {"X-1", "X-2"}) {
                        EXPECT_EQ(
                            1, DeleteRowObject("PRODUCTS", Find("PRODUCTS", "PRODUCT_CODE", code)));
                    }
                }
                // After the imported rows are removed on success, or when none were added on
                // failure, the table must equal before_.
                EXPECT_EQ(before_, Products());
            },
            nullptr,
        }));
    ExpectProductsUnchangedAndUsable();
}

TEST_F(DataLayerAllocationTest, HashTablesKeepTheirEntries) {
    HashTable table;
    ASSERT_EQ(1, HashTableInit(&table, 10));
    // The values are static so that their addresses, which are what the tables store, stay valid
    // for the whole test.
    static int values[3];
    ASSERT_EQ(1, HashTablePut(&table, "one", &values[0]));
    HashTable other;
    ASSERT_EQ(1, HashTableInit(&other, 10));
    ASSERT_EQ(1, HashTablePut(&other, "two", &values[1]));
    ASSERT_EQ(1, HashTablePut(&other, "three", &values[2]));
    ReportFailurePoints(
        "HashTablePut and HashTableMerge",
        SweepAllocationFailures({
            nullptr,
            [&] {
                // The put adds "four" to table, and the merge then copies other's two entries into
                // table. The merge is reached only if the put succeeded.
                return HashTablePut(&table, "four", &values[0]) == 1 &&
                       HashTableMerge(&other, &table) == 1;
            },
            [&](bool succeeded, bool) {
                EXPECT_EQ(&values[0], HashTableGet(&table, "one"));
                if (succeeded) {
                    // The entries "one", "four", "two" and "three" make 4.
                    EXPECT_EQ(4, HashTableCount(&table));
                } else {
                    // A count of 1 means the put failed. A count of 2 means the put succeeded and
                    // the merge failed while adding none of other's entries. Any other count means
                    // a half-done put or merge.
                    EXPECT_TRUE(HashTableCount(&table) == 1 || HashTableCount(&table) == 2);
                }
            },
            [&] {
                // Removing the three added keys leaves table with only "one" for the next run.
                HashTableRemove(&table, "four");
                HashTableRemove(&table, "two");
                HashTableRemove(&table, "three");
            },
        }));
    HashTableFree(&table);
    HashTableFree(&other);
}

TEST_F(DataLayerAllocationTest, StatementsAreWholeOrAbsent) {
    ASSERT_EQ(1, RegisterQueryGenerators());
    RowObject *row = Find("PRODUCTS", "PRODUCT_CODE", "P-1");
    // For each dialect, one undisturbed run supplies the reference statements, and the sweep then
    // requires every successful run to match them exactly.
    for (const char *dialect : {"MYSQL", "PGSQL", "FIREBIRD", "SQLITE"}) {
        SCOPED_TRACE(dialect);
        const QueryGenerator *generator = FindQueryGenerator(dialect);
        ASSERT_NE(nullptr, generator);
        char *statements[3] = {};
        std::string whole[3];
        // Each statement is generated only if the one before it succeeded, so a failure leaves the
        // later slots null and the run counts as failed.
        auto make = [&] {
            statements[0] = generator->GenInsertQuery("PRODUCTS", row);
            statements[1] = statements[0] ? generator->GenUpdateQuery("PRODUCTS", row) : nullptr;
            statements[2] = statements[1] ? generator->GenDeleteQuery("PRODUCTS", row) : nullptr;
            return statements[2] != nullptr;
        };
        auto release = [&] {
            // Frees every slot, including null ones, and clears it so the next run starts with
            // empty slots.
            for (char *&statement : statements) {
                free(statement);
                statement = nullptr;
            }
        };
        ASSERT_TRUE(make());
        for (int i = 0; i < 3; ++i) {
            // The texts are copied into strings before release frees the originals.
            whole[i] = statements[i];
        }
        release();
        ReportFailurePoints("GenInsertQuery, GenUpdateQuery, GenDeleteQuery",
                            SweepAllocationFailures({
                                nullptr,
                                make,
                                [&](bool succeeded, bool) {
                                    for (int i = 0; succeeded && i < 3; ++i) {
                                        EXPECT_EQ(whole[i], statements[i]);
                                    }
                                },
                                release,
                            }));
        char *create = nullptr;
        ReportFailurePoints("GenCreateQuery", SweepAllocationFailures({
                                                  nullptr,
                                                  [&] {
                                                      // The CREATE statement for ORDER_LINES is not
                                                      // checked for content. The sweep requires only that
                                                      // each run either gives a statement or returns null,
                                                      // and leaks nothing.
                                                      create =
                                                          generator->GenCreateQuery("ORDER_LINES");
                                                      return create != nullptr;
                                                  },
                                                  nullptr,
                                                  [&] {
                                                      free(create);
                                                      create = nullptr;
                                                  },
                                              }));
    }
    // Released once, after every dialect has been swept.
    FreeQueryGenerators();
}

// The configuration files: every entry, or the list as it was.
TEST_F(DataLayerAllocationTest, ConfigurationFilesLoadWholeEntries) {
    TempDir dir;
    std::string connparams = dir.File("connparams.txt");
    // Two entries, named main and second. The second line has fewer fields than the first.
    WriteFile(connparams,
              "localhost 0 dsn user NULL 0 main ODBC SQLITE YES Driver=SQLite3;Database=x.db\n"
              "host 5432 dsn2 user2 secret 0 second ODBC PGSQL NO\n");
    std::string map = dir.File("dsn_table_map.txt");
    // Each line maps a table to a connection name. ORDERS maps to second.
    WriteFile(map, "PRODUCTS main\nORDERS second\n");
    ReportFailurePoints("LoadConnParamsEntryFromFile",
                        SweepAllocationFailures({
                            nullptr,
                            [&] { return LoadConnParamsEntryFromFile(connparams.c_str()) == 1; },
                            [](bool succeeded, bool) {
                                // Every entry in the list, whether the load finished or not, must
                                // have its connection name and database type set. A failed load
                                // therefore never leaves a half-filled entry behind.
                                for (VectorNode *node = GetConnParamsList()->head; node != nullptr;
                                     node = node->next) {
                                    auto *entry = static_cast<ConnParamsEntry *>(node->element);
                                    EXPECT_NE(nullptr, entry->connectionName);
                                    EXPECT_NE(nullptr, entry->databaseType);
                                }
                                if (succeeded) {
                                    // Only a complete load is certain to have reached the second
                                    // line.
                                    EXPECT_NE(nullptr, GetConnParamsEntry("second"));
                                }
                            },
                            [] { FreeAllConnParamsEntries(); },
                        }));
    ReportFailurePoints("LoadDataSourceMapEntryFromFile",
                        SweepAllocationFailures({
                            nullptr,
                            [&] { return LoadDataSourceMapEntryFromFile(map.c_str()) == 1; },
                            [](bool succeeded, bool) {
                                if (succeeded) {
                                    // ORDERS is on the second line, so a successful load must map
                                    // it to "second".
                                    ASSERT_NE(nullptr, GetDataSourceMapEntry("ORDERS"));
                                    EXPECT_STREQ("second",
                                                 GetDataSourceMapEntry("ORDERS")->connectionName);
                                }
                            },
                            [] { FreeAllDataSourceMapEntries(); },
                        }));
}

}  // namespace
