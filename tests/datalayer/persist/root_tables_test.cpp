// The walks along the dictionary's foreign keys that index tables need:
// chains through tables that have foreign keys of their own, self
// references, key cycles, and column positions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "datalayer/dictionary/dictionary_loader.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/persist/index_table.h"
#include "tests/support/test_support.hpp"

namespace {

using fw::test::OpenTestLog;
using fw::test::ReadFile;
using fw::test::ResetLog;
using fw::test::TempDir;

class RootTablesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        log_ = OpenTestLog(dir_, 3);
        InitTableDefnList();
        ASSERT_EQ(1, LoadDataDictFiles(FW_EXAMPLES_DATA));
        ASSERT_EQ(1, LoadDataDictFromXMLFile(FW_FIXTURES "/xml_table_data/tables.xml"));
    }
    void TearDown() override {
        FreeTableDefnList();
        ResetLog();
    }

    // "TABLE.COLUMN" for each root found, in order ("TABLE" without one).
    static std::vector<std::string> Roots(const char *table, const char *column) {
        Vector tables{};
        Vector columns{};
        EXPECT_EQ(1, FindRootTable(table, column, &tables, &columns));
        std::vector<std::string> roots;
        for (VectorNode *t = tables.head, *c = columns.head; t != nullptr;
             t = t->next, c = c != nullptr ? c->next : nullptr) {
            const char *name = static_cast<const char *>(c != nullptr ? c->element : nullptr);
            roots.push_back(std::string(static_cast<const char *>(t->element)) +
                            (name != nullptr ? std::string(".") + name : ""));
        }
        EXPECT_EQ(tables.count, columns.count);
        FreeVector(&tables);
        FreeVector(&columns);
        return roots;
    }

    TempDir dir_;
    std::string log_;
};

TEST_F(RootTablesTest, ChainsEndWhereNoForeignKeyGoesOn) {
    struct Case {
        const char *table;
        const char *column;
        std::vector<std::string> roots;
    };
    const Case cases[] = {
        // A table without foreign keys is its own root.
        {"CUSTOMERS", nullptr, {"CUSTOMERS"}},
        {"PRODUCTS", "PRODUCT_CODE", {"PRODUCTS.PRODUCT_CODE"}},
        // Each foreign key in order, to the column where its chain ends.
        {"ORDER_LINES", nullptr, {"ORDERS.ORDER_ID", "PRODUCTS.PRODUCT_CODE"}},
        {"ADDRESSES", nullptr, {"CUSTOMERS.CUSTOMER_ID"}},
        // ORDERS has a foreign key, but none from ORDER_ID: the chain ends
        // there rather than being lost.
        {"SHIPMENT_ITEMS", nullptr, {"ORDERS.ORDER_ID", "ORDER_LINES.LINE_NO"}},
        {"ORDERS", "ORDER_ID", {"ORDERS.ORDER_ID"}},
        {"ORDER_LINES", "ORDER_ID", {"ORDERS.ORDER_ID"}},
        // A reference to the table itself ends at the referenced key.
        {"EMP", nullptr, {"DEPT.DEPT_ID", "EMP.EMP_ID"}},
        {"EMP", "MANAGER_ID", {"EMP.EMP_ID"}},
        // Keys that refer to each other in a circle: no root.
        {"LOOP_A", nullptr, {}},
        {"LOOP_B", "B_ID", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + (c.column != nullptr ? c.column : "(none)"));
        EXPECT_EQ(c.roots, Roots(c.table, c.column));
    }
}

TEST_F(RootTablesTest, UnknownTablesAndBadArguments) {
    EXPECT_EQ(std::vector<std::string>{}, Roots("NO_SUCH_TABLE", nullptr));
    EXPECT_NE(std::string::npos,
              ReadFile(log_).find("No table definition found for NO_SUCH_TABLE\n"));
    Vector list{};
    EXPECT_EQ(0, FindRootTable(nullptr, nullptr, &list, &list));
    EXPECT_EQ(0, FindRootTable("ORDERS", nullptr, nullptr, &list));
}

TEST_F(RootTablesTest, ColumnPositionsAreFoundByExactName) {
    const TableDefn *orders = GetTableDefn("ORDERS");
    EXPECT_EQ(0, GetColIndex("ORDER_ID", "ORDERS", orders));
    EXPECT_EQ(4, GetColIndex("REMARKS", "ORDERS", nullptr)) << "by the table's name";
    EXPECT_EQ(-1, GetColIndex("remarks", "ORDERS", orders));
    EXPECT_EQ(-1, GetColIndex("NOPE", "ORDERS", orders));
    EXPECT_EQ(-1, GetColIndex("ORDER_ID", "NO_SUCH_TABLE", nullptr));
    EXPECT_EQ(-1, GetColIndex(nullptr, "ORDERS", orders));
}

}  // namespace
