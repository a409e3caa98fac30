// Personalities on a database of the test's own on every engine: the
// example's personalities over customers, orders, order lines and products
// (examples/data/personalities.xml), their index tables made once and found
// again, index rows kept by saves, and data objects fetched by personality,
// by row unit, by criteria and by deep retrieval, compared with what the
// tables hold.
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "datalayer/db/startup.h"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/table_data.h"
#include "datalayer/persist/data_object.h"
#include "datalayer/persist/index_table.h"
#include "datalayer/persist/personality.h"
#include "datalayer/persist/personality_fetch.h"
#include "datalayer/persist/table_load.h"
#include "datalayer/persist/table_save.h"
#include "datalayer/sql/select_query.h"
#include "tests/datalayer/persist/persist_site.hpp"
#include "tests/datalayer/persist/personality_support.hpp"
#include "tests/support/test_support.hpp"

namespace {

using fw::test::Engine;
using fw::test::QuillonSite;
using fw::test::UnitOf;
using Strings = std::vector<std::string>;
using Texts = std::map<std::string, std::string>;

Strings Sorted(Strings rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

// A new row of table holding the texts named.
bool Add(const char *table, const Texts &texts) {
    const TableDefn *definition = GetTableDefn(table);
    int32_t count = definition->columnVect->count;
    auto **values =
        static_cast<unsigned char **>(calloc(static_cast<size_t>(count), sizeof(void *)));
    auto *lengths = static_cast<int32_t *>(calloc(static_cast<size_t>(count), sizeof(int32_t)));
    for (const auto &[column, text] : texts) {
        int32_t i = GetColIndex(column.c_str(), table, nullptr);
        EXPECT_NE(-1, i) << column;
        lengths[i] = static_cast<int32_t>(text.size());
        values[i] = ConvertStringToColumnValue(text.c_str(), &lengths[i],
                                               GetColumnType(table, column.c_str()));
    }
    RowObject *row = CreateNewRowObject(values, lengths);
    if (AddNewRow(table, row) == 1) {
        return true;
    }
    FreeRowObject(row, count);
    return false;
}

// The rows of table in the data object, each its columns' texts joined by
// '|', sorted; empty when the object has no collection of the table.
Strings Held(DataObject *dataObject, const char *table, const std::vector<const char *> &columns) {
    Strings rows;
    RowCollection *collection = dataObject->firstRowCollection;
    while (collection != nullptr && strcasecmp(collection->tableName, table) != 0) {
        collection = collection->next;
    }
    for (RowUnit *unit = collection != nullptr ? collection->firstRowUnit : nullptr;
         unit != nullptr; unit = unit->next) {
        std::string row;
        for (const char *column : columns) {
            int32_t k = 0;
            while (k < collection->columnCount && strcmp(collection->columnNames[k], column) != 0) {
                ++k;
            }
            EXPECT_LT(k, collection->columnCount) << column;
            char *text =
                k < collection->columnCount
                    ? ConvertColumnValueToString(unit->values[k], collection->columnTypes[k])
                    : nullptr;
            row += (row.empty() ? "" : "|") + std::string(text != nullptr ? text : "?");
            free(text);
        }
        rows.push_back(row);
    }
    return Sorted(rows);
}

struct DataObjectDeleter {
    void operator()(DataObject *dataObject) const { FreeDataObject(dataObject); }
};
using DataObjectPtr = std::unique_ptr<DataObject, DataObjectDeleter>;

struct QueryDeleter {
    void operator()(SelectQuery *query) const { FreeSelectQuery(query); }
};
using QueryPtr = std::unique_ptr<SelectQuery, QueryDeleter>;

const std::vector<const char *> kCustomerKey = {"CUSTOMER_ID"};
const std::vector<const char *> kAddressKey = {"CUSTOMER_ID", "ADDRESS_NO"};
const std::vector<const char *> kOrderKey = {"ORDER_ID"};
const std::vector<const char *> kLineKey = {"ORDER_ID", "LINE_NO"};

class PersonalityDbTest : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(site_.Create());
        ASSERT_NO_FATAL_FAILURE(Start());
        EXPECT_TRUE(
            Logged("Index table created: CREATE TABLE CUSTOMERS_IDX(CUSTOMER_ID bigint, "
                   "TABLENAME VARCHAR(40))"))
            << Log();
        // A customer whose key needs more than 32 bits, with two addresses
        // and two orders, one of them shipped in part; and a customer
        // without anything.
        ASSERT_TRUE(Add("CUSTOMERS", {{"CUSTOMER_ID", "6000000000"}, {"NAME", "Big Buyer"}}));
        ASSERT_TRUE(Add("CUSTOMERS", {{"CUSTOMER_ID", "7"}, {"NAME", "Small Shop"}}));
        ASSERT_TRUE(Add("ADDRESSES", {{"CUSTOMER_ID", "6000000000"}, {"ADDRESS_NO", "1"}}));
        ASSERT_TRUE(Add("ADDRESSES", {{"CUSTOMER_ID", "6000000000"}, {"ADDRESS_NO", "2"}}));
        ASSERT_TRUE(Add("ORDERS", {{"ORDER_ID", "500"}, {"CUSTOMER_ID", "6000000000"}}));
        ASSERT_TRUE(Add("ORDERS", {{"ORDER_ID", "501"}, {"CUSTOMER_ID", "6000000000"}}));
        ASSERT_TRUE(
            Add("ORDER_LINES", {{"ORDER_ID", "500"}, {"LINE_NO", "1"}, {"PRODUCT_CODE", "P-100"}}));
        ASSERT_TRUE(
            Add("ORDER_LINES", {{"ORDER_ID", "500"}, {"LINE_NO", "2"}, {"PRODUCT_CODE", "P-300"}}));
        ASSERT_TRUE(
            Add("ORDER_LINES", {{"ORDER_ID", "501"}, {"LINE_NO", "1"}, {"PRODUCT_CODE", "P-100"}}));
        ASSERT_EQ(1, LoadTable("SHIPMENT_ITEMS")) << Log();
        ASSERT_TRUE(
            Add("SHIPMENT_ITEMS", {{"SHIPMENT_ID", "9"}, {"ORDER_ID", "500"}, {"LINE_NO", "1"}}));
        for (const char *table :
             {"CUSTOMERS", "ADDRESSES", "ORDERS", "ORDER_LINES", "SHIPMENT_ITEMS"}) {
            ASSERT_EQ(1, SaveTable(table)) << table << "\n" << Log();
        }
    }

    void TearDown() override {
        DeInitQuillon();
        fw::test::ResetLog();
    }

    void Start() {
        ASSERT_EQ(1, InitQuillon(site_.root().c_str())) << Log();
        ASSERT_EQ(1, InitPersonality());
        ASSERT_EQ(1, CreatePersonalityFromXMLFile(FW_EXAMPLES_DATA "/personalities.xml")) << Log();
    }

    std::string Log() const { return site_.Log(); }
    bool Logged(const std::string &text) const { return Log().find(text) != std::string::npos; }
    Strings Raw(const std::string &query) { return Sorted(site_.raw().Rows(query)); }

    // A unit of the whole row of table whose key is key (the other columns
    // without values).
    static fw::test::RowUnitPtr KeyUnit(const char *table, const std::vector<const char *> &key) {
        std::vector<const char *> texts(static_cast<size_t>(GetTableDefn(table)->columnVect->count),
                                        nullptr);
        std::copy(key.begin(), key.end(), texts.begin());
        return UnitOf(table, texts);
    }

    QuillonSite site_{GetParam()};
};

TEST_P(PersonalityDbTest, IndexTablesAreMadeOnceAndKeptBySaves) {
    EXPECT_EQ((Strings{"6000000000|ADDRESSES", "6000000000|ORDERS"}),
              Raw("select CUSTOMER_ID, TABLENAME from CUSTOMERS_IDX"));
    EXPECT_EQ((Strings{"500|ORDER_LINES", "500|SHIPMENT_ITEMS", "501|ORDER_LINES"}),
              Raw("select ORDER_ID, TABLENAME from ORDERS_IDX"));
    EXPECT_EQ((Strings{"P-100|ORDER_LINES", "P-300|ORDER_LINES"}),
              Raw("select PRODUCT_CODE, TABLENAME from PRODUCTS_IDX"));

    // The next start finds the index tables, and saves keep them again.
    DeInitQuillon();
    fw::test::ResetLog();
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_TRUE(Logged("Index table CUSTOMERS_IDX is in the database already.\n")) << Log();
    EXPECT_FALSE(Logged("Cannot create Index Table"));
    ASSERT_TRUE(Add("ORDERS", {{"ORDER_ID", "502"}, {"CUSTOMER_ID", "7"}}));
    ASSERT_EQ(1, SaveTable("ORDERS")) << Log();
    EXPECT_EQ((Strings{"6000000000|ADDRESSES", "6000000000|ORDERS", "7|ORDERS"}),
              Raw("select CUSTOMER_ID, TABLENAME from CUSTOMERS_IDX"));

    // Without personalities the saves leave the index tables alone.
    DeInitPersonality();
    ASSERT_TRUE(Add("ADDRESSES", {{"CUSTOMER_ID", "7"}, {"ADDRESS_NO", "1"}}));
    ASSERT_EQ(1, SaveTable("ADDRESSES")) << Log();
    EXPECT_EQ(3u, Raw("select CUSTOMER_ID, TABLENAME from CUSTOMERS_IDX").size());
}

TEST_P(PersonalityDbTest, FetchesByPersonalityHoldWhatTheTablesHold) {
    DataObjectPtr all(GetDOFromPersonality("Customer"));
    ASSERT_NE(nullptr, all) << Log();
    EXPECT_EQ(Raw("select CUSTOMER_ID from CUSTOMERS"), Held(all.get(), "CUSTOMERS", kCustomerKey));
    EXPECT_EQ(Raw("select CUSTOMER_ID, ADDRESS_NO from ADDRESSES"),
              Held(all.get(), "ADDRESSES", kAddressKey));
    EXPECT_EQ(Raw("select ORDER_ID from ORDERS"), Held(all.get(), "ORDERS", kOrderKey));

    fw::test::RowUnitPtr big = KeyUnit("CUSTOMERS", {"6000000000"});
    DataObjectPtr one(GetDOFromPersonalityByRowUnit("Customer", big.get()));
    ASSERT_NE(nullptr, one) << Log();
    EXPECT_EQ(Strings{"6000000000"}, Held(one.get(), "CUSTOMERS", kCustomerKey));
    EXPECT_EQ((Strings{"6000000000|1", "6000000000|2"}), Held(one.get(), "ADDRESSES", kAddressKey));
    EXPECT_EQ((Strings{"500", "501"}), Held(one.get(), "ORDERS", kOrderKey));

    // By criteria: the joined rows of one order, and no rows of others.
    QueryPtr pool(CreateSelectQuery());
    int32_t order = 500;
    CriteriaCondition *condition = CreateCriteriaCondition(
        CreateSelectColumn("ORDERS", nullptr, "ORDER_ID", nullptr, 0, KEL_SQL_INT, 0, pool->pool),
        &order, 4, SQL_OPERATOR_EQUAL, pool->pool);
    DataObjectPtr ordered(GetDOFromPersonalityByCriteria("Order", condition));
    ASSERT_NE(nullptr, ordered) << Log();
    EXPECT_EQ(Strings{"500"}, Held(ordered.get(), "ORDERS", kOrderKey));
    EXPECT_EQ((Strings{"500|1", "500|2"}), Held(ordered.get(), "ORDER_LINES", kLineKey));
    EXPECT_EQ(Strings{"9"}, Held(ordered.get(), "SHIPMENT_ITEMS", {"SHIPMENT_ID"}));

    // Two personalities merged into one object.
    Vector names{};
    AddElementValue(&names, const_cast<char *>("Customer"));
    AddElementValue(&names, const_cast<char *>("Order"));
    DataObjectPtr merged(GetDOFromPersonalities(&names));
    ASSERT_NE(nullptr, merged) << Log();
    EXPECT_EQ(Raw("select ORDER_ID from ORDERS"), Held(merged.get(), "ORDERS", kOrderKey));
    EXPECT_EQ(Raw("select ORDER_ID, LINE_NO from ORDER_LINES"),
              Held(merged.get(), "ORDER_LINES", kLineKey));
    // One condition over both: the customer's personality keeps only the
    // order named, the order's brings its lines.
    DataObjectPtr mergedOrder(GetDOFromPersonalitiesByCriteria(&names, condition));
    ASSERT_NE(nullptr, mergedOrder) << Log();
    EXPECT_EQ(Strings{"6000000000"}, Held(mergedOrder.get(), "CUSTOMERS", kCustomerKey));
    EXPECT_EQ(Strings{"500"}, Held(mergedOrder.get(), "ORDERS", kOrderKey));
    EXPECT_EQ((Strings{"500|1", "500|2"}), Held(mergedOrder.get(), "ORDER_LINES", kLineKey));
    // A unit of a table some personality lacks fails the merge.
    EXPECT_EQ(nullptr, GetDOFromPersonalitiesByRowUnit(&names, big.get()));
    // A name that is no personality fails the whole merge.
    AddElementValue(&names, const_cast<char *>("Nobody"));
    EXPECT_EQ(nullptr, GetDOFromPersonalities(&names));
    EXPECT_TRUE(Logged("No personality found for Nobody\n"));
    EXPECT_TRUE(Logged("Cannot Merge DO's.\n"));
    FreeVector(&names);
}

TEST_P(PersonalityDbTest, DeepRetrievalReadsTheTablesTheIndexNames) {
    fw::test::RowUnitPtr big = KeyUnit("CUSTOMERS", {"6000000000"});
    DataObjectPtr deep(DeepRetrieveDO("CUSTOMERS", big.get()));
    ASSERT_NE(nullptr, deep) << Log();
    EXPECT_EQ(Strings{"6000000000"}, Held(deep.get(), "CUSTOMERS", kCustomerKey));
    EXPECT_EQ((Strings{"6000000000|1", "6000000000|2"}),
              Held(deep.get(), "ADDRESSES", kAddressKey));
    EXPECT_EQ((Strings{"500", "501"}), Held(deep.get(), "ORDERS", kOrderKey));
    EXPECT_EQ(3, deep->tableCount);

    // A text key is a literal: a quote in it cannot widen the condition.
    fw::test::RowUnitPtr hostile = KeyUnit("PRODUCTS", {"x' OR '1'='1"});
    EXPECT_EQ(nullptr, DeepRetrieveDO("PRODUCTS", hostile.get()));
    fw::test::RowUnitPtr bolt = KeyUnit("PRODUCTS", {"P-100"});
    DataObjectPtr bolts(DeepRetrieveDO("PRODUCTS", bolt.get()));
    ASSERT_NE(nullptr, bolts) << Log();
    EXPECT_EQ(Raw("select ORDER_ID, LINE_NO from ORDER_LINES where PRODUCT_CODE = 'P-100'"),
              Held(bolts.get(), "ORDER_LINES", kLineKey));

    // A key without index rows gives nothing, without an error.
    fw::test::RowUnitPtr small = KeyUnit("CUSTOMERS", {"7"});
    EXPECT_EQ(nullptr, DeepRetrieveDO("CUSTOMERS", small.get()));
    EXPECT_FALSE(Logged("No tables indexed")) << Log();
    // A unit that does not name its row by a key is refused.
    fw::test::RowUnitPtr keyless = KeyUnit("CUSTOMERS", {});
    EXPECT_EQ(nullptr, DeepRetrieveDO("CUSTOMERS", keyless.get()));
    EXPECT_TRUE(Logged("No primary keys in dominant table CUSTOMERS\n"));
}

INSTANTIATE_TEST_SUITE_P(Engines, PersonalityDbTest,
                         testing::Values(fw::test::kSqlite, fw::test::kPostgres,
                                         fw::test::kMariaDb),
                         [](const testing::TestParamInfo<Engine> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
