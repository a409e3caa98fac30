// Personality configurations read over the order-keeping dictionary of
// examples/data, without a database: the example file, the lookups, the
// rules of the attributes, every kind of malformed configuration, and the
// key texts of index tables (column types by dialect, key values written as
// literals whatever they hold).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "datalayer/db/data_source_map.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/dictionary/dictionary_loader.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/mem_pool.h"
#include "datalayer/persist/data_object.h"
#include "datalayer/persist/personality.h"
#include "tests/datalayer/persist/personality_support.hpp"
#include "tests/support/test_support.hpp"

namespace {

using fw::test::OpenTestLog;
using fw::test::ReadFile;
using fw::test::ResetLog;
using fw::test::TempDir;
using fw::test::WriteFile;

// Copies a null-terminated array of C strings into a vector and then hands the array to
// FreeTextList, so each list passed in is consumed. The null check on list lets a lookup that
// returns no list, as GetDominantTables does before anything is loaded, give an empty vector.
std::vector<std::string> Texts(char **list) {
    std::vector<std::string> texts;
    for (char **text = list; text != nullptr && *text != nullptr; ++text) {
        texts.emplace_back(*text);
    }
    FreeTextList(list);
    return texts;
}

// Each test gets a fresh memory pool, the table definitions of the example data dictionary, data
// source 0 marked valid with a dialect, and an initialised personality registry. TearDown undoes
// these steps in reverse order.
class PersonalityConfigTest : public testing::Test {
  protected:
    void SetUp() override {
        // The log file lives in the temporary directory; Log and Logged read it back to find the
        // messages the lookups and loads write.
        log_ = OpenTestLog(dir_, 4);
        ASSERT_EQ(1, InitializeMemPool());
        InitTableDefnList();
        ASSERT_EQ(1, LoadDataDictFiles(FW_EXAMPLES_DATA));
        // Marking source 0 valid with the SQLite dialect gives the key-column code a dialect to
        // choose column types by; the last test switches it per case.
        SetDSNMapValid(0, DIALECT_SQLITE);
        // The registry must be initialised before any configuration is loaded:
        // TheStatusesOfTheSteps shows that registering without it returns 0.
        ASSERT_EQ(1, InitPersonality());
    }
    void TearDown() override {
        DeInitPersonality();
        // Setting source 0 back to dialect 0 undoes the dialect that SetUp or the last test chose.
        SetDSNMapValid(0, 0);
        FreeTableDefnList();
        TerminateMemPool();
        ResetLog();
    }

    // Reads the whole log file on every call, so Logged matches any message written since SetUp,
    // not only those written since the previous check.
    std::string Log() const { return ReadFile(log_); }
    bool Logged(const std::string &text) const { return Log().find(text) != std::string::npos; }

    // Loads a configuration whose root holds body.
    int Load(const std::string &body) {
        // Each call writes a new numbered file (config1.xml, config2.xml, ...), so earlier files
        // stay intact and a parse message names a path of its own.
        std::string path = dir_.File("config" + std::to_string(++files_) + ".xml");
        WriteFile(path, "<?xml version=\"1.0\"?>\n<Personalities>" + body + "</Personalities>\n");
        // Returns the loader's status, which the malformed cases show is 0 only when the file
        // cannot be parsed; refused definitions inside a parsed file still give 1.
        return CreatePersonalityFromXMLFile(path.c_str());
    }

    static std::vector<std::string> Names() { return Texts(GetPersonalityNames()); }

    TempDir dir_;
    std::string log_;
    int files_ = 0;
};

TEST_F(PersonalityConfigTest, TheExampleFileGivesItsPersonalities) {
    ASSERT_EQ(1, CreatePersonalityFromXMLFile(FW_EXAMPLES_DATA "/personalities.xml"));
    // Names, dominant tables and the constituents of Order come back as shown, and exactly three
    // definitions are held in gv_personalityDefnVect.
    EXPECT_EQ((std::vector<std::string>{"Customer", "Order", "Product"}), Names());
    EXPECT_EQ((std::vector<std::string>{"CUSTOMERS", "ORDERS", "PRODUCTS"}),
              Texts(GetDominantTables()));
    EXPECT_EQ((std::vector<std::string>{"ORDER_LINES", "SHIPMENT_ITEMS"}),
              Texts(GetConstituentTables("Order")));
    EXPECT_EQ(3, gv_personalityDefnVect->count);

    const PersonalityDefn *customer = GetPersonalityDefn("Customer");
    ASSERT_NE(nullptr, customer);
    EXPECT_STREQ("A customer with its addresses and orders", customer->description);
    ASSERT_EQ(2, customer->constituentTableVect->count);
    // head->next is the second constituent of Customer, ORDERS, with table index 2, foreign key
    // FK_ORDER_CUSTOMER and mandatory 0.
    const auto *orders = static_cast<const ConstituentTableDefn *>(
        customer->constituentTableVect->head->next->element);
    EXPECT_STREQ("ORDERS", orders->tableId);
    EXPECT_EQ(2, orders->tableIndex);
    EXPECT_STREQ("FK_ORDER_CUSTOMER", orders->fkConstraintId);
    EXPECT_EQ(0, orders->mandatory);
    // EXPECT_EQ on char pointers compares addresses, so the constituent holds the very pointer of
    // its personality's dominant table, not a copy of the text.
    EXPECT_EQ(customer->dominantTable, orders->dominantTable);

    ASSERT_EQ(1, PrintPersonalityDefn("Order"));
    // In the printed form of Order, ORDER_LINES has index 1 and mandatory 1, and its absent
    // foreign key is printed as "(null)".
    EXPECT_TRUE(
        Logged("\nPersonality Name: Order\nDescription: An order with its lines and their "
               "shipments\nDominant Table: ORDERS\n\nConstituent Table Information\n"
               "Constituent Table Name: ORDER_LINES\nConstituent Table Index: 1\n"
               "Foreign Key: (null)\nMandatory Status: 1\n\n"))
        << Log();
    // Without connections no index table can be made: the personalities
    // are registered all the same.
    EXPECT_TRUE(Logged("Cannot create Index Table for CUSTOMERS"));
}

TEST_F(PersonalityConfigTest, LookupsAndTheirFailures) {
    // Before any file is loaded, every lookup reports nothing: 0 from IsDominantTable, a null list
    // of dominant tables, and no names.
    EXPECT_EQ(0, IsDominantTable("CUSTOMERS")) << "no personality loaded";
    EXPECT_EQ(nullptr, GetDominantTables());
    EXPECT_EQ(std::vector<std::string>{}, Names());
    ASSERT_EQ(1, CreatePersonalityFromXMLFile(FW_EXAMPLES_DATA "/personalities.xml"));

    const struct {
        const char *table;
        int dominant;
    } tables[] = {
        {"CUSTOMERS", 1}, {"customers", 1}, {"Orders", 1}, {"ORDER_LINES", 0}, {"NO_SUCH", 0}};
    for (const auto &c : tables) {
        EXPECT_EQ(c.dominant, IsDominantTable(c.table)) << c.table;
    }
    EXPECT_EQ(0, IsDominantTable(nullptr));

    const struct {
        const char *name;
        const char *message;
    } missing[] = {{nullptr, "Cannot get personality.  Personality name is NULL\n"},
                   {"customer", "Personality customer not found in gv_personalityDefnVect\n"}};
    for (const auto &c : missing) {
        EXPECT_EQ(nullptr, GetPersonalityDefn(c.name));
        EXPECT_TRUE(Logged(c.message)) << c.message;
    }
    // Each lookup tells a null name from an unknown one by a message of its own, and returns null
    // or 0 in both cases.
    EXPECT_EQ(nullptr, GetConstituentTables(nullptr));
    EXPECT_TRUE(Logged("Cannot get constituent tables list.  PersonalityName is NULL\n"));
    EXPECT_EQ(nullptr, GetConstituentTables("Nobody"));
    EXPECT_TRUE(Logged("Cannot get constituent tables list.  PersonalityDefn is NULL\n"));
    EXPECT_EQ(0, PrintPersonalityDefn(nullptr));
    EXPECT_TRUE(Logged("Cannot print personality definition.  PersonalityName is NULL\n"));
    EXPECT_EQ(0, PrintPersonalityDefn("Nobody"));
    EXPECT_TRUE(Logged("Cannot print PersonalityDefn.  personalityDefnPtr is NULL\n"));
}

TEST_F(PersonalityConfigTest, AttributesAreReadWhateverTheirOrderAndCase) {
    // The dominant table keeps the spelling "customers", a missing description stays null, and
    // tableindex is read as a number (0 and 7). The third element names the dominant table itself,
    // so it is dropped before its tableindex "x" is read.
    ASSERT_EQ(1, Load(R"(
      <personalityCONFIGURATION DominantTableId="customers" PERSONALITYNAME="Shuffled">
        <constituenttable MANDATORY="FALSE" TableIndex="0" TABLEID="ADDRESSES"/>
        <ConstituentTable mandatory="no" tableid="orders" tableindex="7"/>
        <ConstituentTable tableid="Customers" tableindex="x"/>
      </personalityCONFIGURATION>)"));
    const PersonalityDefn *shuffled = GetPersonalityDefn("Shuffled");
    ASSERT_NE(nullptr, shuffled) << Log();
    EXPECT_STREQ("customers", shuffled->dominantTable);
    EXPECT_EQ(nullptr, shuffled->description);
    // The dominant table is no constituent of its own, in any case.
    ASSERT_EQ(2, shuffled->constituentTableVect->count) << Log();
    const auto *addresses =
        static_cast<const ConstituentTableDefn *>(shuffled->constituentTableVect->head->element);
    const auto *orders = static_cast<const ConstituentTableDefn *>(
        shuffled->constituentTableVect->head->next->element);
    EXPECT_STREQ("ADDRESSES", addresses->tableId);
    EXPECT_EQ(0, addresses->mandatory);
    EXPECT_EQ(0, addresses->tableIndex);
    EXPECT_EQ(1, orders->mandatory);
    EXPECT_EQ(7, orders->tableIndex);
    EXPECT_FALSE(Logged("tableindex x")) << "the dropped element is not read further";
}

// One malformed configuration: the body placed inside Personalities, the message expected in the
// log, the names registered afterwards, and how many constituents the first of them keeps.
struct MalformedCase {
    const char *what;
    const char *body;
    const char *message;
    std::vector<std::string> registered;
    int constituents;  // of the first registered personality; -1: none registered
};

TEST_F(PersonalityConfigTest, MalformedConfigurationsAreRefusedWithTheirMessages) {
    // Only the unparsable file fails the whole load; in every other case the faulty element is
    // left out or refused and the rest is registered, as the lists of names and counts show.
    const MalformedCase cases[] = {
        {"no name",
         R"(<PersonalityConfiguration dominanttableid="CUSTOMERS"/>)",
         "A PersonalityConfiguration without personalityname (dominant table CUSTOMERS) is not "
         "registered.\n",
         {},
         -1},
        {"no dominant table",
         R"(<PersonalityConfiguration personalityname="P"/>)",
         "Personality P has no dominanttableid; it is not registered.\n",
         {},
         -1},
        {"unknown dominant table",
         R"(<PersonalityConfiguration personalityname="P" dominanttableid="NOPE"/>)",
         "Personality P is not registered: no table definition found for its dominant table "
         "NOPE.\n",
         {},
         -1},
        {"constituent without tableid",
         R"(<PersonalityConfiguration personalityname="P" dominanttableid="CUSTOMERS">
              <ConstituentTable tableindex="1"/><ConstituentTable tableid="ORDERS"/>
            </PersonalityConfiguration>)",
         "A ConstituentTable of personality P has no tableid; it is left out.\n",
         {"P"},
         1},
        {"unknown constituent",
         R"(<PersonalityConfiguration personalityname="P" dominanttableid="CUSTOMERS">
              <ConstituentTable tableid="GHOSTS"/></PersonalityConfiguration>)",
         "Constituent table GHOSTS of personality P has no table definition; it is left out.\n",
         {"P"},
         0},
        {"no join path",
         R"(<PersonalityConfiguration personalityname="P" dominanttableid="CUSTOMERS">
              <ConstituentTable tableid="ORDER_LINES"/><ConstituentTable tableid="PRODUCTS"/>
            </PersonalityConfiguration>)",
         "Constituent table ORDER_LINES of personality P has no foreign keys that lead to the "
         "key of CUSTOMERS; it is left out.\n",
         {"P"},
         0},
        {"constituent twice",
         R"(<PersonalityConfiguration personalityname="P" dominanttableid="CUSTOMERS">
              <ConstituentTable tableid="ORDERS"/><ConstituentTable tableid="orders"/>
            </PersonalityConfiguration>)",
         "Constituent table orders is named twice in personality P; the second is left out.\n",
         {"P"},
         1},
        {"personality twice",
         R"(<PersonalityConfiguration personalityname="P" dominanttableid="CUSTOMERS"/>
            <PersonalityConfiguration personalityname="P" dominanttableid="ORDERS">
              <ConstituentTable tableid="ORDER_LINES"/></PersonalityConfiguration>)",
         "Personality P is registered already; this definition of it is not registered.\n",
         {"P"},
         0},
        {"orphan constituent",
         R"(<Other/><ConstituentTable tableid="ORDERS"/>)",
         "ConstituentTable ORDERS follows no PersonalityConfiguration; it is ignored.\n",
         {},
         -1},
        {"constituents cut off by another element",
         R"(<PersonalityConfiguration personalityname="P" dominanttableid="ORDERS"/>
            <Note/><ConstituentTable tableid="ORDER_LINES"/>)",
         "ConstituentTable ORDER_LINES follows no PersonalityConfiguration; it is ignored.\n",
         {"P"},
         0},
        {"not XML",
         "<PersonalityConfiguration personalityname=\"P\"",
         "Could not parse file ",
         {},
         -1},
    };
    for (const MalformedCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Closing and reopening the registry before each case keeps names from one case out of the
        // next. The log is not reset, so each case's message must differ from those of earlier
        // cases.
        DeInitPersonality();
        ASSERT_EQ(1, InitPersonality());
        int status = Load(c.body);
        // Every case except "not XML" still loads with status 1.
        EXPECT_EQ(std::string(c.what) == "not XML" ? 0 : 1, status);
        EXPECT_TRUE(Logged(c.message)) << Log();
        EXPECT_EQ(c.registered, Names());
        // The count is checked only when something is registered; -1 marks the cases that register
        // nothing.
        if (c.constituents >= 0 && !c.registered.empty()) {
            const PersonalityDefn *first = GetPersonalityDefn(c.registered[0].c_str());
            ASSERT_NE(nullptr, first);
            EXPECT_EQ(c.constituents, first->constituentTableVect->count);
        }
    }
    // A name loaded again is found in its first version.
    DeInitPersonality();
    ASSERT_EQ(1, InitPersonality());
    ASSERT_EQ(1, Load(R"(<PersonalityConfiguration personalityname="P" description="first"
                           dominanttableid="CUSTOMERS"/>)"));
    // The second file still loads with status 1, though its definition is refused; the first
    // description is kept.
    ASSERT_EQ(1, Load(R"(<PersonalityConfiguration personalityname="P" description="second"
                           dominanttableid="ORDERS"/>)"));
    EXPECT_STREQ("first", GetPersonalityDefn("P")->description);
    EXPECT_EQ(std::vector<std::string>{"P"}, Names());
}

TEST_F(PersonalityConfigTest, TheStatusesOfTheSteps) {
    Vector nodes{};
    // An empty node vector has nothing to build and succeeds while the registry is initialised.
    EXPECT_EQ(1, CreateAndAddPersonalityDefn(&nodes)) << "nothing to build";
    DeInitPersonality();
    // After DeInitPersonality the same empty vector fails with 0 and logs why.
    EXPECT_EQ(0, CreateAndAddPersonalityDefn(&nodes));
    EXPECT_TRUE(Logged("Personalities cannot be registered before InitPersonality.\n"));
    // A null path and a missing file both give 0; the missing file is reported with the same
    // message as a file that cannot be parsed.
    EXPECT_EQ(0, CreatePersonalityFromXMLFile(nullptr));
    EXPECT_EQ(0, CreatePersonalityFromXMLFile(dir_.File("missing.xml").c_str()));
    EXPECT_TRUE(Logged("Could not parse file " + dir_.File("missing.xml") + "\n"));
    // Restores the initialised registry that SetUp left, before TearDown closes it.
    ASSERT_EQ(1, InitPersonality());
}

TEST_F(PersonalityConfigTest, KeyColumnsTakeTheirOwnTypesAndKeyValuesAreLiterals) {
    // ConstructPKColumnString writes "name type, " for each key column, trailing separator
    // included, with types chosen by dialect: PRODUCT_CODE is varchar(20) under MySQL but
    // varchar(21) under PostgreSQL.
    const struct {
        uint8_t dialect;
        const char *table;
        const char *columns;
    } columnCases[] = {
        {DIALECT_SQLITE, "CUSTOMERS", "CUSTOMER_ID bigint, "},
        {DIALECT_PGSQL, "CUSTOMERS", "CUSTOMER_ID bigint, "},
        {DIALECT_MYSQL, "ORDER_LINES", "ORDER_ID int, LINE_NO int, "},
        {DIALECT_MYSQL, "PRODUCTS", "PRODUCT_CODE varchar(20), "},
        {DIALECT_PGSQL, "PRODUCTS", "PRODUCT_CODE varchar(21), "},
    };
    for (const auto &c : columnCases) {
        SCOPED_TRACE(std::string(GetDialectName(c.dialect)) + " " + c.table);
        SetDSNMapValid(0, c.dialect);
        // The key-column vector belongs to the caller, who releases it with FreeVector and then
        // free, and releases the built text with free.
        Vector *keys = GetPKColumnInfo(c.table);
        ASSERT_NE(nullptr, keys);
        char *text = ConstructPKColumnString(keys);
        EXPECT_STREQ(c.columns, text);
        free(text);
        FreeVector(keys);
        free(keys);
    }
    // An unknown table and a null name both give null, each with its own message.
    EXPECT_EQ(nullptr, GetPKColumnInfo("NO_SUCH"));
    EXPECT_TRUE(Logged("No table definition found for NO_SUCH.\n"));
    EXPECT_EQ(nullptr, GetPKColumnInfo(nullptr));
    EXPECT_TRUE(Logged("Cannot get PKColumnInfo.  TableName is NULL\n"));

    // Key values are written for MySQL: numbers bare, even 6000000000, which needs more than 32
    // bits; text quoted, with each quote doubled so x' OR '1'='1 stays one literal; and each
    // backslash doubled, so back\slash becomes 'back\\slash'.
    SetDSNMapValid(0, DIALECT_MYSQL);
    const struct {
        const char *table;
        std::vector<const char *> values;
        const char *condition;  // nullptr: refused
    } valueCases[] = {
        {"CUSTOMERS",
         {"6000000000", "n", nullptr, nullptr, nullptr, nullptr, nullptr},
         "CUSTOMER_ID = 6000000000"},
        {"PRODUCTS", {"x' OR '1'='1", nullptr, nullptr}, "PRODUCT_CODE = 'x'' OR ''1''=''1'"},
        {"PRODUCTS", {"back\\slash", nullptr, nullptr}, "PRODUCT_CODE = 'back\\\\slash'"},
        {"ORDER_LINES", {"7", "2", nullptr, nullptr}, "ORDER_ID = 7 AND LINE_NO = 2"},
        {"ORDER_LINES", {"7", nullptr, nullptr, nullptr}, nullptr},
        {"PRODUCTS", {"P-100", nullptr}, nullptr},
    };
    for (const auto &c : valueCases) {
        SCOPED_TRACE(c.values[0]);
        // UnitOf builds a RowUnit from the texts, owned by the returned pointer.
        fw::test::RowUnitPtr unit = fw::test::UnitOf(c.table, c.values);
        char *condition = ConstructPKValueString(c.table, unit.get());
        if (c.condition != nullptr) {
            EXPECT_STREQ(c.condition, condition);
        } else {
            EXPECT_EQ(nullptr, condition);
        }
        // free on a null pointer does nothing, so the refused cases are released the same way.
        free(condition);
    }
    // The two refused cases log why: a key column without a value, and a unit shorter than its
    // table.
    EXPECT_TRUE(Logged("The RowUnit of ORDER_LINES has no value for its key column LINE_NO.\n"));
    EXPECT_TRUE(Logged("The RowUnit of PRODUCTS does not hold every column of its table.\n"));
}

}  // namespace
