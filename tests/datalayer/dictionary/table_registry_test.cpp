/*
 * Exercises the table-definition registry through its C interface: column and allowed-value
 * constructors, table and column lookups, freeing by name, default values, foreign keys and
 * printing. Each test gets a fresh registry and its own log file from the fixture, builds
 * definitions with MakeTable or the constructors, registers them with AddTableDefn, and checks
 * both the return values and the messages written to the log.
 */
#include "datalayer/dictionary/table_registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "datalayer/dictionary/column_types.h"
#include "tests/support/failing_allocator.hpp"
#include "tests/support/test_support.hpp"

namespace {

using fw::test::OpenTestLog;
using fw::test::ReadFile;
using fw::test::ResetLog;
using fw::test::TempDir;

// A definition built by hand: columns (name, type), a key, foreign keys.
TableDefn *MakeTable(const char *name, std::initializer_list<std::pair<const char *, uint8_t>> cols,
                     std::initializer_list<const char *> key = {}) {
    // Each column gets no default and a maximum size of 0, so its stored type stays the type
    // given.
    Vector *columns = CreateVector();
    for (const auto &[column, type] : cols) {
        AddElementValue(columns, CreateColumnDefn(column, type, nullptr, 0, 0, nullptr, nullptr, 0,
                                                  1, nullptr));
    }
    // The primary-key names are copied with strdup so the constraint owns them and can free them
    // with the table.
    ConstraintDefn *constraints = CreateConstraintDefn();
    constraints->pkColumnCount = static_cast<int32_t>(key.size());
    // One more slot than there are keys leaves a null entry at the end; with no key the array
    // holds just that null.
    constraints->pkColumns = static_cast<char **>(calloc(key.size() + 1, sizeof(char *)));
    int i = 0;
    for (const char *column : key) {
        constraints->pkColumns[i++] = strdup(column);
    }
    // PrintingATable looks for this description text in the log.
    return CreateTableDefn(name, "made by the test", columns, constraints);
}

// InitTableDefnList in SetUp and FreeTableDefnList in TearDown give each test an empty registry
// and release whatever it registered.
class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        log_ = OpenTestLog(dir_, 4);
        InitTableDefnList();
    }
    void TearDown() override {
        FreeTableDefnList();
        ResetLog();
    }
    // Rereads the whole log file on each call, so a check sees every message written since SetUp.
    std::string Log() { return ReadFile(log_); }

    TempDir dir_;
    std::string log_;
};

// Each case sets a declared type and maximum size and expects a stored type. For example, CHAR
// with size 256 is stored as TEXT while CHAR with 255 stays CHAR.
TEST_F(RegistryTest, ColumnConstructorRules) {
    struct Case {
        uint8_t type;
        int32_t maxSize;
        const char *defaultText;
        uint8_t storedType;
        bool hasDefault;
    };
    // For BOOLEAN, "TRUE" becomes a one-byte default while "yes" leaves the column without one; an
    // INT keeps its type whatever the size.
    const Case cases[] = {
        {KEL_SQL_CHAR, 255, nullptr, KEL_SQL_CHAR, false},
        {KEL_SQL_CHAR, 256, "x", KEL_SQL_TEXT, true},
        {KEL_SQL_VARCHAR, 255, nullptr, KEL_SQL_VARCHAR, false},
        {KEL_SQL_VARCHAR, 4000, nullptr, KEL_SQL_TEXT, false},
        {KEL_SQL_INT, 5000, "7", KEL_SQL_INT, true},
        {KEL_SQL_BOOLEAN, 0, "TRUE", KEL_SQL_BOOLEAN, true},
        {KEL_SQL_BOOLEAN, 0, "yes", KEL_SQL_BOOLEAN, false},
        {KEL_SQL_DATE, 0, "2011-03-04", KEL_SQL_DATE, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.maxSize));
        ColumnDefn *column = CreateColumnDefn(
            "C", c.type, c.defaultText,
            c.defaultText != nullptr ? static_cast<int32_t>(strlen(c.defaultText)) : 0, 0, nullptr,
            nullptr, c.maxSize, 1, nullptr);
        ASSERT_NE(nullptr, column);
        EXPECT_EQ(c.storedType, column->dataType);
        EXPECT_EQ(c.hasDefault, column->defaultValue != nullptr);
        if (c.type == KEL_SQL_BOOLEAN && c.hasDefault) {
            EXPECT_EQ(1, column->defaultValue[0]);
            EXPECT_EQ(1, column->defaultValueLength);
        }
        FreeColumnDefn(column);
    }
    // A column without a name is refused outright.
    EXPECT_EQ(nullptr, CreateColumnDefn(nullptr, KEL_SQL_INT, nullptr, 0, 0, nullptr, nullptr, 0, 1,
                                        nullptr));
}

TEST_F(RegistryTest, LookupsIgnoreTableCaseButNotColumnCase) {
    // The NULL-name message appears only once the registry holds a table, as the check after
    // registering Orders shows.
    EXPECT_EQ(nullptr, GetTableDefn(nullptr)) << "an empty registry answers without a message";
    EXPECT_EQ(std::string::npos, Log().find("Table Name is NULL"));
    TableDefn *orders = MakeTable("Orders", {{"id", KEL_SQL_INT}, {"total", KEL_SQL_DOUBLE}});
    ASSERT_EQ(1, AddTableDefn(orders));
    // Table names match whatever their case, but only as whole names: "order" finds nothing.
    EXPECT_EQ(orders, GetTableDefn("orders"));
    EXPECT_EQ(orders, GetTableDefn("ORDERS"));
    EXPECT_EQ(nullptr, GetTableDefn("order"));
    EXPECT_EQ(nullptr, GetTableDefn(nullptr));
    EXPECT_NE(std::string::npos, Log().find("[ERROR] Table Name is NULL.\n"));

    // Column names, unlike table names, must match in case.
    EXPECT_NE(nullptr, GetColumnDefnEntry("ORDERS", "id"));
    EXPECT_EQ(nullptr, GetColumnDefnEntry("ORDERS", "ID"));
    EXPECT_EQ(KEL_SQL_DOUBLE, GetColumnType("orders", "total"));
    // A missing column and a missing table both give type 0; only the missing table logs an error.
    EXPECT_EQ(0, GetColumnType("orders", "missing"));
    EXPECT_EQ(0, GetColumnType("nothing", "total"));
    EXPECT_EQ(nullptr, GetColumnDefnEntry(nullptr, "id"));
    std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("[TRACE] @@@@ Inside GetColumnDefnEntry @@@@\n"));
    EXPECT_NE(std::string::npos, log.find("[ERROR] No definition found for table nothing\n"));
    EXPECT_NE(std::string::npos, log.find("[ERROR] Cannot fetch default value;\n"));
}

// The registry takes a second table whose name differs only in case, and lookups return the
// earlier one.
TEST_F(RegistryTest, DuplicateNamesFirstWinsUntilItIsFreed) {
    TableDefn *first = MakeTable("T", {{"a", KEL_SQL_INT}});
    TableDefn *second = MakeTable("t", {{"b", KEL_SQL_INT}});
    ASSERT_EQ(1, AddTableDefn(first));
    ASSERT_EQ(1, AddTableDefn(second));
    EXPECT_EQ(2, GetTableDefnList()->count);
    EXPECT_EQ(first, GetTableDefn("T"));
    // Frees only the first match, after which the later "t" becomes the one found.
    FreeTableDefn("T");
    EXPECT_EQ(second, GetTableDefn("T")) << "the next of that name is found";
    // Freeing an unknown name changes nothing, so the count stays at 1.
    FreeTableDefn("nothing");
    EXPECT_EQ(1, GetTableDefnList()->count);
}

// Freeing a definition needs no memory: with none to be had it neither throws
// through the C call nor loses the index entry of the next of that name.
TEST_F(RegistryTest, FreeingADefinitionWhenMemoryRunsOut) {
    // Being too long for a short-string buffer, any std::string copy of this name would need the
    // heap, which FailingNew denies.
    const char *name = "CUSTOMER_ADDRESS_HISTORY";  // longer than a short-string buffer
    TableDefn *first = MakeTable(name, {{"a", KEL_SQL_INT}});
    TableDefn *second = MakeTable("customer_address_history", {{"b", KEL_SQL_INT}});
    TableDefn *other = MakeTable("OTHER", {});
    for (TableDefn *definition : {first, second, other}) {
        ASSERT_EQ(1, AddTableDefn(definition));
    }
    {
        // Within this scope every operator new fails, so FreeTableDefn must work without
        // allocating.
        fw::test::FailingNew noMemory;
        FreeTableDefn(name);
    }
    EXPECT_EQ(second, GetTableDefn(name));
    EXPECT_EQ(other, GetTableDefn("other"));
    // Of the three tables, only the first was removed.
    EXPECT_EQ(2, GetTableDefnList()->count);
    {
        fw::test::FailingNew noMemory;
        FreeTableDefn(name);
    }
    EXPECT_EQ(nullptr, GetTableDefn(name));
    EXPECT_EQ(other, GetTableDefn("OTHER"));
}

// The found flag tells a missing column (0) apart from a column with no default (1); the test sets
// it back to 0 before each call.
TEST_F(RegistryTest, DefaultValueFoundFlag) {
    Vector *columns = CreateVector();
    AddElementValue(columns, CreateColumnDefn("withDefault", KEL_SQL_INT, "42", 2, 0, nullptr,
                                              nullptr, 0, 1, nullptr));
    AddElementValue(columns, CreateColumnDefn("plain", KEL_SQL_INT, nullptr, 0, 0, nullptr, nullptr,
                                              0, 1, nullptr));
    ASSERT_EQ(1, AddTableDefn(CreateTableDefn("D", nullptr, columns, CreateConstraintDefn())));
    int found = 0;
    unsigned char *value = GetDefaultValue("D", "withDefault", &found);
    ASSERT_NE(nullptr, value);
    int32_t number;
    // The default "42" of an INT column is kept as the four bytes of an int32_t; memcpy reads it
    // without assuming alignment.
    memcpy(&number, value, 4);
    EXPECT_EQ(42, number);
    EXPECT_EQ(1, found);
    found = 0;
    EXPECT_EQ(nullptr, GetDefaultValue("D", "plain", &found));
    EXPECT_EQ(1, found) << "the column exists, without a default";
    found = 0;
    EXPECT_EQ(nullptr, GetDefaultValue("D", "missing", &found));
    EXPECT_EQ(0, found);
    EXPECT_NE(std::string::npos, Log().find("[TRACE] @@@@ Inside GetDefaultValue @@@@\n"));
}

// The table is never registered, so it is freed at the end with FreeTableDefnRecord rather than by
// TearDown.
TEST_F(RegistryTest, ForeignKeyLookup) {
    TableDefn *lines = MakeTable("LINES", {{"ORDER_ID", KEL_SQL_INT}});
    EXPECT_EQ(nullptr, GetForeignKeyDefn(lines, "ORDER_ID"));
    EXPECT_NE(std::string::npos, Log().find("[ERROR] No Foreignkey Entries in Definition \n"));
    ForeignKeyDefn *pair = CreateForeignKeyDefn("ORDER_ID", "ID", "ORDERS", 1, 0);
    ASSERT_EQ(1, AddForeignKeyDefn(lines->constraintDefn, pair));
    // Foreign-key columns match without regard to case.
    EXPECT_EQ(pair, GetForeignKeyDefn(lines, "order_id"));
    EXPECT_EQ(nullptr, GetForeignKeyDefn(lines, "OTHER"));
    // A zero-filled definition has no constraint at all, which takes a different error path from a
    // constraint with no foreign keys.
    TableDefn bare = {};
    EXPECT_EQ(nullptr, GetForeignKeyDefn(&bare, "x"));
    EXPECT_NE(std::string::npos, Log().find("[ERROR] No constraint Definition \n"));
    FreeTableDefnRecord(lines);
}

// Checks fragments of the debug dump for a table with a two-column key and one foreign key.
TEST_F(RegistryTest, PrintingATable) {
    TableDefn *lines =
        MakeTable("LINES", {{"ORDER_ID", KEL_SQL_INT}, {"LINE_NO", KEL_SQL_SMALLINT}},
                  {"ORDER_ID", "LINE_NO"});
    AddForeignKeyDefn(lines->constraintDefn,
                      CreateForeignKeyDefn("ORDER_ID", "ID", "ORDERS", 1, 0));
    ASSERT_EQ(1, AddTableDefn(lines));
    ASSERT_EQ(1, AddTableDefn(MakeTable("EMPTY", {})));
    PrintAllTableDefns();
    std::string log = Log();
    // Each primary-key line ends with a blank line.
    const char *expected[] = {
        "[DEBUG] Table Name : LINES\n",       "[DEBUG] Description: made by the test\n",
        "[DEBUG] Column Name : ORDER_ID\n",   "[DEBUG] Column Type : 5\n",
        "[DEBUG] Unique Flag : FALSE\n",      "[DEBUG] Column Type : 3\n",
        "[DEBUG] Primary key : ORDER_ID\n\n", "[DEBUG] Primary key : LINE_NO\n\n",
        "[DEBUG] Foreign key Constraints\n",  "[DEBUG] Ref Column  : ID\n",
        "[DEBUG] Tablename : ORDERS\n",
    };
    for (const char *line : expected) {
        EXPECT_NE(std::string::npos, log.find(line)) << line;
    }
    // PrintAllTableDefns skips a table without columns.
    EXPECT_EQ(std::string::npos, log.find("Table Name : EMPTY")) << "a table without columns";
}

// With the last argument 0 the values are a list and are copied into a null-ended array; with 1
// they must form a range.
TEST_F(RegistryTest, AllowedValuesConstructor) {
    const char *list[] = {"a", "b", "c"};
    AllowedValues *values = CreateAllowedValues(list, 3, 0);
    ASSERT_NE(nullptr, values);
    EXPECT_STREQ("c", values->values[2]);
    EXPECT_EQ(nullptr, values->values[3]) << "the end entry";
    FreeAllowedValues(values);
    EXPECT_EQ(nullptr, CreateAllowedValues(list, 3, 1)) << "a range has two bounds";
    const char *withNull[] = {"a", nullptr};
    // A range whose second bound is null is refused too.
    EXPECT_EQ(nullptr, CreateAllowedValues(withNull, 2, 1));
}

}  // namespace
