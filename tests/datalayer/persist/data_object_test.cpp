// Data objects in memory: built from results as drivers hand them out,
// changed, merged, cloned, printed and ordered by their foreign keys, with
// the tables of tests/fixtures/data_object.
#include "datalayer/persist/data_object.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "agent/log.h"
#include "datalayer/db/data_source_map.h"
#include "datalayer/db/query_dispatch.h"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/dictionary_loader.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/mem_pool.h"
#include "datalayer/persist/data_object_persist.h"
#include "datalayer/sql/sql_generators.h"
#include "tests/datalayer/persist/data_object_support.hpp"
#include "tests/support/test_support.hpp"

namespace {

using fw::test::Cell;
using fw::test::ColumnsOf;
using fw::test::MakeResult;
using fw::test::Names;
using fw::test::QueryOf;
using fw::test::Rows;

using Strings = std::vector<std::string>;

// Holds tables.xml and graph.xml, the two dictionaries SetUp loads.
const std::string kFixtures = std::string(FW_FIXTURES) + "/data_object/";

// Works without any database: SetUp starts the memory pools, loads both fixture dictionaries into
// a fresh table list, registers the query generators, marks data source 0 valid with the SQLite
// dialect and opens a log at level 4 that Logged searches. TearDown frees kept objects before
// their queries and then undoes the setup in reverse order.
class DataObjectTest : public testing::Test {
  protected:
    void SetUp() override {
        // Opened first, so messages from every later step land in the file Logged reads.
        log_ = fw::test::OpenTestLog(dir_, 4);
        ASSERT_EQ(1, InitializeMemPool());
        InitTableDefnList();
        ASSERT_EQ(1, LoadDataDictFromXMLFile((kFixtures + "tables.xml").c_str()));
        ASSERT_EQ(1, LoadDataDictFromXMLFile((kFixtures + "graph.xml").c_str()));
        ASSERT_EQ(1, RegisterQueryGenerators());
        SetDSNMapValid(0, DIALECT_SQLITE);
        ASSERT_EQ(1, CreateMemPool(&pool_, nullptr, nullptr));
    }
    void TearDown() override {
        for (DataObject *dataObject : made_) {
            FreeDataObject(dataObject);
        }
        for (SelectQuery *query : queries_) {
            FreeSelectQuery(query);
        }
        DestroyMemPool(pool_);
        FreeQueryGenerators();
        FreeTableDefnList();
        TerminateMemPool();
        fw::test::ResetLog();
    }

    // Reads the whole log on each call, so a message matches wherever in the test it was written,
    // earlier steps included.
    bool Logged(const std::string &text) const {
        return fw::test::ReadFile(log_).find(text) != std::string::npos;
    }
    DataObject *Keep(DataObject *dataObject) {
        if (dataObject != nullptr) {
            made_.push_back(dataObject);
        }
        return dataObject;
    }
    SelectQuery *Query(const std::vector<std::pair<std::string, std::string>> &tables) {
        queries_.push_back(QueryOf(tables));
        return queries_.back();
    }
    // A data object of the rows a "select *" over table returned.
    DataObject *FromRows(const char *table, const std::vector<std::vector<Cell>> &rows) {
        return Keep(CreateDataObjectFromResultSet(MakeResult(ColumnsOf(table), rows),
                                                  Query({{table, ""}})));
    }
    // A data object holding an empty collection of each table.
    DataObject *Empty(const std::vector<const char *> &tables) {
        DataObject *dataObject = Keep(CreateDataObject());
        for (const char *table : tables) {
            EXPECT_EQ(1, AddTableToDO(dataObject, table, nullptr)) << table;
        }
        return dataObject;
    }
    int Insert(DataObject *dataObject, const char *table, const std::vector<const char *> &texts) {
        return InsertStringRowIntoDO(dataObject, table, const_cast<char *const *>(texts.data()));
    }

    fw::test::TempDir dir_;
    std::string log_;
    MemPool *pool_ = nullptr;
    std::vector<DataObject *> made_;
    std::vector<SelectQuery *> queries_;
};

// A database NULL cell.
const Cell kNull = std::nullopt;

// Key texts collide: (1, 23) and (12, 3) both give DO_PAIRS123, the table name followed by the key
// parts, yet both rows are kept. The third row repeats the key (1, 23) and is dropped, the first
// row's value first staying. FindRowUnit still returns each unit as itself, so finding does not
// rest on the key string alone.
TEST_F(DataObjectTest, CompositeKeysTellRowsApartWhereTheirKeyTextsAgree) {
    DataObject *dataObject = FromRows(
        "DO_PAIRS", {{"1", "23", "first"}, {"12", "3", "second"}, {"1", "23", "the first again"}});
    ASSERT_NE(nullptr, dataObject);
    EXPECT_EQ((Strings{"1|23|first#1", "12|3|second#1"}), Rows(dataObject, "DO_PAIRS"));

    RowUnit *first = GetNthRowUnit(1, "DO_PAIRS", dataObject);
    RowUnit *second = GetNthRowUnit(2, "DO_PAIRS", dataObject);
    Vector *columns = GetColumnListFromDO("DO_PAIRS", dataObject);
    EXPECT_STREQ("DO_PAIRS123", GenerateKeyString(first, nullptr, columns, pool_));
    EXPECT_STREQ("DO_PAIRS123", GenerateKeyString(second, nullptr, columns, pool_));
    EXPECT_EQ(second, FindRowUnit(second, dataObject));
    EXPECT_EQ(first, FindRowUnit(first, dataObject));
    // A row of another object with the same key finds this object's row.
    DataObject *other = FromRows("DO_PAIRS", {{"12", "3", "elsewhere"}});
    // The lookup goes by key values, not by unit: a unit of another object with key (12, 3) finds
    // this object's second row.
    EXPECT_EQ(second, FindRowUnit(GetFirstRowUnit("DO_PAIRS", other), dataObject));
}

TEST_F(DataObjectTest, EveryRowOfATableWithoutKeyIsKept) {
    // Without a key every row is kept, the two identical rows and the all-NULL one alike.
    DataObject *dataObject = FromRows("DO_LOG", {{"started", "2024-02-29 23:59:58", "1"},
                                                 {"started", "2024-02-29 23:59:58", "1"},
                                                 {kNull, kNull, kNull}});
    ASSERT_NE(nullptr, dataObject);
    EXPECT_EQ((Strings{"started|2024-02-29 23:59:58|1#1", "started|2024-02-29 23:59:58|1#1",
                       "NULL|NULL|NULL#1"}),
              Rows(dataObject, "DO_LOG"));
    // Each is a row of its own: found as itself, and deleted alone.
    RowUnit *second = GetNthRowUnit(2, "DO_LOG", dataObject);
    // Each unit is found as itself, and the delete marks only the second: its state goes from 1 to
    // 9, ROW_FROM_DB with the deleted flag.
    EXPECT_EQ(second, FindRowUnit(second, dataObject));
    EXPECT_EQ(1, DeleteRowUnit(second, dataObject));
    EXPECT_EQ((Strings{"started|2024-02-29 23:59:58|1#1", "started|2024-02-29 23:59:58|1#9",
                       "NULL|NULL|NULL#1"}),
              Rows(dataObject, "DO_LOG"));
    // MakeStringColumnValuesList builds the three texts in the object's pool; the identical row is
    // added as a fourth unit, not refused.
    ASSERT_EQ(1, InsertStringRowIntoDO(dataObject, "DO_LOG",
                                       MakeStringColumnValuesList(dataObject, 3, "started",
                                                                  "2024-02-29 23:59:58", "1")));
    EXPECT_EQ(4u, Rows(dataObject, "DO_LOG").size());
}

// Parent 1 arrives twice, once per child, and is held once; parent 2's row has only NULL child
// cells, which make no child unit. Two parents, two children and two table names result.
TEST_F(DataObjectTest, AJoinGivesEachRowOnceAndTheMissingSideOfAnOuterJoinNone) {
    SelectQuery *query = Query({});
    AddSelectJoin(query, "DO_PARENT", nullptr, "DO_CHILD", nullptr, SQL_JOIN_LEFT,
                  MakeColumnVectorForJoin(query->pool, "DO_PARENT", 1, "ID"),
                  MakeColumnVectorForJoin(query->pool, "DO_CHILD", 1, "PARENT_ID"));
    std::vector<fw::test::ResultColumn> columns = ColumnsOf("DO_PARENT");
    for (const auto &column : ColumnsOf("DO_CHILD")) {
        columns.push_back(column);
    }
    // The columns are DO_PARENT's five followed by DO_CHILD's three, so each row splits after its
    // fifth cell.
    ResultSet *result = MakeResult(
        columns, {{"1", "Ann", kNull, "1990-01-01", kNull, "10", "1", "first"},
                  {"1", "Ann", kNull, "1990-01-01", kNull, "11", "1", "second"},
                  {"2", "Bob", "closed", kNull, "2024-02-29 13:05:09", kNull, kNull, kNull}});
    DataObject *dataObject = Keep(CreateDataObjectFromResultSet(result, query));
    ASSERT_NE(nullptr, dataObject);
    EXPECT_EQ((Strings{"1|Ann|NULL|1990-01-01|NULL#1", "2|Bob|closed|NULL|2024-02-29 13:05:09#1"}),
              Rows(dataObject, "DO_PARENT"));
    EXPECT_EQ((Strings{"10|1|first#1", "11|1|second#1"}), Rows(dataObject, "DO_CHILD"));
    EXPECT_EQ((Strings{"DO_PARENT", "DO_CHILD"}), Names(GetTableList(dataObject)));
    EXPECT_EQ(2, dataObject->tableCount);
}

TEST_F(DataObjectTest, ATableNamedTwiceIsOneCollectionFedByBoth) {
    // A self join under the aliases e and m: each result row carries two DO_SELF rows. The rows
    // give ID 2, then 1 from the m half, then 3, and the second 1 repeats a key, so the single
    // DO_SELF collection holds 2, 1, 3 in the order met.
    SelectQuery *query = Query({{"DO_SELF", "e"}, {"DO_SELF", "m"}});
    std::vector<fw::test::ResultColumn> columns = ColumnsOf("DO_SELF");
    // The column list is doubled: DO_SELF's columns once per alias.
    columns.insert(columns.end(), columns.begin(), columns.end());
    DataObject *dataObject = Keep(CreateDataObjectFromResultSet(
        MakeResult(columns, {{"2", "1", "1", kNull}, {"3", "1", "1", kNull}}), query));
    ASSERT_NE(nullptr, dataObject);
    EXPECT_EQ((Strings{"DO_SELF"}), Names(GetTableList(dataObject)));
    EXPECT_EQ((Strings{"2|1#1", "1|NULL#1", "3|1#1"}), Rows(dataObject, "DO_SELF"));
}

// Every cell arrives as VARCHAR and is converted to its column's own type: ID becomes a 4-byte
// integer, read back by memcpy as 7, and the dates are parsed. A cell that cannot be read in its
// type refuses the whole object, and the log names the column, the table and the type's number.
TEST_F(DataObjectTest, CellsAreMadeInTheTypesOfTheirColumns) {
    // SQLite hands dates, and integers of text-typed results, out as texts.
    std::vector<fw::test::ResultColumn> texts;
    for (const auto &column : ColumnsOf("DO_PARENT")) {
        texts.push_back({column.name, KEL_SQL_VARCHAR});
    }
    DataObject *dataObject = Keep(CreateDataObjectFromResultSet(
        MakeResult(texts, {{"7", "Cy", kNull, "2024-02-29", "2024-02-29 13:05:09"}}),
        Query({{"DO_PARENT", ""}})));
    ASSERT_NE(nullptr, dataObject);
    const unsigned char *id = GetFirstValue("ID", "DO_PARENT", dataObject);
    ASSERT_NE(nullptr, id);
    int32_t number = 0;
    memcpy(&number, id, sizeof number);
    EXPECT_EQ(7, number);
    EXPECT_EQ((Strings{"7|Cy|NULL|2024-02-29|2024-02-29 13:05:09#1"}),
              Rows(dataObject, "DO_PARENT"));

    EXPECT_EQ(nullptr, CreateDataObjectFromResultSet(
                           MakeResult(texts, {{"8", "Di", kNull, "not a date", kNull}}),
                           Query({{"DO_PARENT", ""}})));
    EXPECT_TRUE(Logged("Cannot read column BORN of table DO_PARENT in its type 16."));
}

// A result whose column count differs from its query's tables is refused: 2 columns against
// DO_PAIRS's 3.
TEST_F(DataObjectTest, AResultThatDoesNotFitItsQueryIsRefused) {
    ResultSet *narrow = MakeResult({{"A", KEL_SQL_INT}, {"B", KEL_SQL_INT}}, {{"1", "2"}});
    EXPECT_EQ(nullptr, CreateDataObjectFromResultSet(narrow, Query({{"DO_PAIRS", ""}})));
    EXPECT_TRUE(Logged("The result has 2 columns where the query's tables have 3"));
    // Without a definition the columns of a "select *" cannot be placed.
    ResultSet *unknown = MakeResult({{"A", KEL_SQL_INT}}, {{"1"}});
    EXPECT_EQ(nullptr, CreateDataObjectFromResultSet(unknown, Query({{"DO_NOWHERE", ""}})));
    EXPECT_TRUE(Logged("No definition for table DO_NOWHERE."));
}

TEST_F(DataObjectTest, SelectedColumnsBelongToTheirTablesByAliasOrName) {
    // Columns are placed by alias p and c or by table name; the COUNT column N belongs to no table
    // and is skipped. Each collection holds only its selected columns in select order, so
    // DO_PARENT is NAME, ID and its row prints Ann|1. The lookup by lowercase do_child finds the
    // child's three columns.
    SelectQuery *query = Query({{"DO_PARENT", "p"}, {"DO_CHILD", "c"}});
    AddSelectColumn(query, nullptr, "p", "NAME", nullptr, 0, KEL_SQL_VARCHAR, 0);
    AddSelectColumn(query, nullptr, "p", "ID", nullptr, 0, KEL_SQL_INT, 0);
    AddSelectColumn(query, nullptr, nullptr, nullptr, "N", 0, KEL_SQL_INT, SQL_FUNCTION_COUNT);
    AddSelectColumn(query, nullptr, "c", "ID", nullptr, 0, KEL_SQL_INT, 0);
    AddSelectColumn(query, nullptr, "c", "LABEL", nullptr, 0, KEL_SQL_VARCHAR, 0);
    AddSelectColumn(query, "DO_CHILD", nullptr, "PARENT_ID", nullptr, 0, KEL_SQL_INT, 0);
    ResultSet *result = MakeResult({{"NAME", KEL_SQL_VARCHAR},
                                    {"ID", KEL_SQL_INT},
                                    {"N", KEL_SQL_INT},
                                    {"ID", KEL_SQL_INT},
                                    {"LABEL", KEL_SQL_VARCHAR},
                                    {"PARENT_ID", KEL_SQL_INT}},
                                   {{"Ann", "1", "5", "10", "first", "1"}});
    DataObject *dataObject = Keep(CreateDataObjectFromResultSet(result, query));
    ASSERT_NE(nullptr, dataObject);
    EXPECT_EQ((Strings{"NAME", "ID"}),
              fw::test::ColumnNames(GetRowCollection("DO_PARENT", dataObject)));
    EXPECT_EQ((Strings{"Ann|1#1"}), Rows(dataObject, "DO_PARENT"));
    EXPECT_EQ((Strings{"10|first|1#1"}), Rows(dataObject, "DO_CHILD"));
    EXPECT_EQ((Strings{"ID", "LABEL", "PARENT_ID"}),
              Names(GetColumnListFromSelectQuery(query, "do_child", pool_)));

    // Without its key a table's rows cannot be told apart: none are read.
    SelectQuery *keyless = Query({{"DO_PARENT", ""}});
    // Only NAME is selected, without the key ID: the object is made, but its DO_PARENT collection
    // stays empty and the log asks for every key column.
    AddSelectColumn(keyless, "DO_PARENT", nullptr, "NAME", nullptr, 0, KEL_SQL_VARCHAR, 0);
    dataObject = Keep(
        CreateDataObjectFromResultSet(MakeResult({{"NAME", KEL_SQL_VARCHAR}}, {{"Ann"}}), keyless));
    ASSERT_NE(nullptr, dataObject);
    EXPECT_TRUE(Rows(dataObject, "DO_PARENT").empty());
    EXPECT_TRUE(Logged("\nALL PRIMARY KEY COLUMNS SHOULD BE SELECTED FOR DO_PARENT\n"));

    // In a query of one table, columns need not name it.
    SelectQuery *plain = Query({{"DO_PAIRS", ""}});
    // Neither table nor alias is named: the query's one table takes the columns, held in select
    // order B, A, so the row prints 23|1.
    AddSelectColumn(plain, nullptr, nullptr, "B", nullptr, 0, KEL_SQL_INT, 0);
    AddSelectColumn(plain, nullptr, nullptr, "A", nullptr, 0, KEL_SQL_INT, 0);
    dataObject = Keep(CreateDataObjectFromResultSet(
        MakeResult({{"B", KEL_SQL_INT}, {"A", KEL_SQL_INT}}, {{"23", "1"}}), plain));
    EXPECT_EQ((Strings{"23|1#1"}), Rows(dataObject, "DO_PAIRS"));
}

// The table name matches in any case; a repeated key and a key column without value are both
// refused, and a refusal leaves no unit behind, so only the two good rows remain, both ROW_NEW.
TEST_F(DataObjectTest, InsertsFillDefaultsAndAreRefusedWithoutLeavingATrace) {
    DataObject *dataObject = Empty({"DO_PAIRS"});
    EXPECT_EQ(1, Insert(dataObject, "do_pairs", {"1", "23", "a"}));
    EXPECT_EQ(1, Insert(dataObject, "DO_PAIRS", {"12", "3", "b"}));
    EXPECT_EQ(0, Insert(dataObject, "DO_PAIRS", {"1", "23", "again"}));
    EXPECT_TRUE(Logged("Row with keyStr DO_PAIRS123 already exists.\n"));
    EXPECT_TRUE(Logged("Cannot insert RowUnit.\n"));
    EXPECT_EQ(0, Insert(dataObject, "DO_PAIRS", {"5", nullptr, "no B"}));
    EXPECT_TRUE(
        Logged("A row of DO_PAIRS without a value for each key column cannot be "
               "inserted."));
    EXPECT_EQ((Strings{"1|23|a#2", "12|3|b#2"}), Rows(dataObject, "DO_PAIRS"));

    // A collection of some columns: the default of one it holds is filled.
    ASSERT_EQ(1, AddTableToDO(dataObject, "DO_PARENT",
                              MakeColumnList(dataObject, 3, "ID", "NAME", "STATUS")));
    // STATUS is held but given no value, so its default, open, is filled in.
    EXPECT_EQ(1, Insert(dataObject, "DO_PARENT", {"5", "Eve", nullptr}));
    // No sequence is running: the row is refused, not numbered -1.
    EXPECT_EQ(0, Insert(dataObject, "DO_PARENT", {nullptr, "Fay", nullptr}));
    EXPECT_TRUE(
        Logged("InsertRowUnit : no number for column ID of table DO_PARENT from "
               "sequence DO_PARENT_SEQ"));
    EXPECT_EQ((Strings{"5|Eve|open#2"}), Rows(dataObject, "DO_PARENT"));

    // Values handed in stay the caller's; a unit of no pool is copied in.
    int32_t lengths[3] = {1, 4, 0};
    unsigned char *values[3] = {ConvertStringToColumnValue("6", &lengths[0], KEL_SQL_INT),
                                ConvertStringToColumnValue("Gus", &lengths[1], KEL_SQL_VARCHAR),
                                nullptr};
    lengths[1] = 3;
    // The object keeps copies, so freeing the caller's values next leaves Gus intact in the rows
    // printed below.
    EXPECT_EQ(1, InsertRowIntoDO(dataObject, "DO_PARENT", values, lengths));
    free(values[0]);
    free(values[1]);
    // A unit made without a pool on heap arrays: FreeRowUnit releases it after InsertRowUnit has
    // copied it in and left its own state ROW_NEW.
    auto **owned = static_cast<unsigned char **>(calloc(3, sizeof(unsigned char *)));
    auto *ownedLengths = static_cast<int32_t *>(calloc(3, sizeof(int32_t)));
    ownedLengths[0] = 1;
    owned[0] = ConvertStringToColumnValue("7", &ownedLengths[0], KEL_SQL_INT);
    ownedLengths[1] = 3;
    owned[1] = ConvertStringToColumnValue("Hal", &ownedLengths[1], KEL_SQL_VARCHAR);
    RowUnit *loose = CreateRowUnit("DO_PARENT", 3, owned, ownedLengths, nullptr);
    EXPECT_EQ(1, InsertRowUnit(loose, dataObject));
    EXPECT_EQ(ROW_NEW, loose->rowState);
    FreeRowUnit(loose);
    EXPECT_EQ((Strings{"5|Eve|open#2", "6|Gus|open#2", "7|Hal|open#2"}),
              Rows(dataObject, "DO_PARENT"));

    // Two values against the collection's three columns: refused, with both counts in the log.
    auto **nothing = reinterpret_cast<unsigned char **>(
        MakeStringColumnValuesList(dataObject, 2, nullptr, nullptr));
    RowUnit *wrongWidth = CreateRowUnit("DO_PARENT", 2, nothing,
                                        MakeLengthList(dataObject, 2, 0, 0), dataObject->pool);
    EXPECT_EQ(0, InsertRowUnit(wrongWidth, dataObject));
    EXPECT_TRUE(
        Logged("The RowUnit of DO_PARENT holds 2 values where its collection has 3 "
               "columns."));
}

// Seven texts of seven types are converted whole and print back the same; 5000000000 needs a
// 64-bit value, held in 8 bytes. A date text that cannot be read refuses the whole row, so only
// one row remains.
TEST_F(DataObjectTest, TextsAreConvertedWholeForEveryType) {
    DataObject *dataObject = Empty({"DO_VALUES"});
    ASSERT_EQ(1, Insert(dataObject, "DO_VALUES",
                        {"1", "12345.678", "-0.5", "raw bytes", "long prose", "5000000000",
                         "2024-02-29"}));
    EXPECT_EQ((Strings{"1|12345.678|-0.5|raw bytes|long prose|5000000000|2024-02-29#2"}),
              Rows(dataObject, "DO_VALUES"));
    EXPECT_EQ(8, GetFirstRowUnit("DO_VALUES", dataObject)->lengths[5]);

    EXPECT_EQ(0, Insert(dataObject, "DO_VALUES",
                        {"2", nullptr, nullptr, nullptr, nullptr, nullptr, "not a date"}));
    EXPECT_TRUE(Logged("Column WHEN_DONE of table DO_VALUES cannot take the text not a date."));
    EXPECT_EQ(1u, Rows(dataObject, "DO_VALUES").size());
}

// Starts each test with three DO_PARENT rows read from the database, all open, all in state 1.
class ChangedDataObjectTest : public DataObjectTest {
  protected:
    void SetUp() override {
        DataObjectTest::SetUp();
        dataObject_ = FromRows("DO_PARENT", {{"1", "Ann", "open", kNull, kNull},
                                             {"2", "Bob", "open", kNull, kNull},
                                             {"3", "Cy", "open", kNull, kNull}});
        ASSERT_NE(nullptr, dataObject_);
    }
    DataObject *dataObject_ = nullptr;
};

TEST_F(ChangedDataObjectTest, UpdatesAndDeletesFindTheirRowByKey) {
    // The update unit names row 2 by its key and carries NAME Bobby and STATUS x, with the last
    // two columns NULL; the object's row takes those values and becomes ROW_FROM_DB with
    // ROW_MODIFIED, state 5.
    int32_t lengths[5] = {1, 5, 1, 0, 0};
    auto **values = static_cast<unsigned char **>(calloc(5, sizeof(unsigned char *)));
    values[0] = ConvertStringToColumnValue("2", &lengths[0], KEL_SQL_INT);
    values[1] = ConvertStringToColumnValue("Bobby", &lengths[1], KEL_SQL_VARCHAR);
    values[2] = ConvertStringToColumnValue("x", &lengths[2], KEL_SQL_VARCHAR);
    // The lengths go to the heap too, since the unit made without a pool is released whole by
    // FreeRowUnit below.
    auto *ownLengths = static_cast<int32_t *>(malloc(sizeof lengths));
    memcpy(ownLengths, lengths, sizeof lengths);
    RowUnit *update = CreateRowUnit("DO_PARENT", 5, values, ownLengths, nullptr);
    EXPECT_EQ(1, UpdateRowUnit(update, dataObject_));
    // The object holds copies: the caller's unit goes.
    FreeRowUnit(update);
    EXPECT_EQ((Strings{"1|Ann|open|NULL|NULL#1", "2|Bobby|x|NULL|NULL#5", "3|Cy|open|NULL|NULL#1"}),
              Rows(dataObject_, "DO_PARENT"));

    // Key 9 is not held by dataObject_, so both the update and the delete are refused.
    DataObject *other = FromRows("DO_PARENT", {{"9", "Nobody", kNull, kNull, kNull}});
    EXPECT_EQ(0, UpdateRowUnit(GetFirstRowUnit("DO_PARENT", other), dataObject_));
    EXPECT_TRUE(Logged("Row to be updated is not present in DO. \n"));
    EXPECT_EQ(0, DeleteRowUnit(GetFirstRowUnit("DO_PARENT", other), dataObject_));

    // Ann is deleted by position and Cy by condition, both reaching state 9, while Bobby keeps
    // state 5. The malformed condition "NAME = " deletes nothing and returns 0.
    EXPECT_EQ(1, DeleteRowUnit(GetNthRowUnit(1, "DO_PARENT", dataObject_), dataObject_));
    EXPECT_EQ(1, DeleteRowUnitOnCriteria("DO_PARENT", dataObject_, "NAME = 'Cy'"));
    EXPECT_EQ(GetNthRowUnit(2, "DO_PARENT", dataObject_),
              FindRowUnitOnCriteria("DO_PARENT", dataObject_, "STATUS = 'x'"));
    EXPECT_EQ(nullptr, FindRowUnitOnCriteria("DO_PARENT", dataObject_, "NAME = 'Nobody'"));
    EXPECT_EQ(0, DeleteRowUnitOnCriteria("DO_PARENT", dataObject_, "NAME = "));
    EXPECT_EQ((Strings{"1|Ann|open|NULL|NULL#9", "2|Bobby|x|NULL|NULL#5", "3|Cy|open|NULL|NULL#9"}),
              Rows(dataObject_, "DO_PARENT"));
}

TEST_F(ChangedDataObjectTest, ADeleteByCriteriaMarksNothingWhenARowCannotBeRead) {
    // Units without NAME, which may not be NULL and has no default.
    DataObject *partial = Keep(CreateDataObject());
    ASSERT_EQ(1, AddTableToDO(partial, "DO_PARENT", MakeColumnList(partial, 2, "ID", "STATUS")));
    ASSERT_EQ(1, Insert(partial, "DO_PARENT", {"1", "a"}));
    EXPECT_EQ(0, DeleteRowUnitOnCriteria("DO_PARENT", partial, "ID = 1"));
    EXPECT_TRUE(Logged("RowObject is NULL.\n"));
    EXPECT_TRUE(Logged("Column NAME is not not nullable and does not have a default value"));
    EXPECT_EQ((Strings{"1|a#2"}), Rows(partial, "DO_PARENT"));
}

// Key columns are refused by both setters. The single setter puts Zed on the third unit; then,
// with the cursor on the first, SetValueForAllRowUnits sets STATUS to NULL on the units after it,
// leaves Ann untouched and ends with the cursor at null. Each changed row read from the database
// becomes state 5.
TEST_F(ChangedDataObjectTest, KeyColumnsCannotBeSetAndOthersOnlyWhereSaid) {
    int32_t id = 99;
    EXPECT_EQ(0, SetValueForRowUnit("ID", "DO_PARENT", reinterpret_cast<unsigned char *>(&id), 4,
                                    dataObject_));
    EXPECT_EQ(0, SetValueForAllRowUnits("ID", "DO_PARENT", reinterpret_cast<unsigned char *>(&id),
                                        4, dataObject_));
    EXPECT_TRUE(Logged("Column ID of table DO_PARENT is a primary-key column"));
    EXPECT_EQ(0, SetValueForRowUnit("NOPE", "DO_PARENT", nullptr, 0, dataObject_));
    EXPECT_TRUE(Logged("Passed column NOPE is not present in DO.\n"));
    EXPECT_EQ(0, SetValueForRowUnit("NAME", "DO_NOWHERE", nullptr, 0, dataObject_));

    EXPECT_EQ(
        1, SetValueForRowUnit("NAME", "DO_PARENT", reinterpret_cast<const unsigned char *>("Zed"),
                              3, dataObject_));
    // From the cursor on: the first unit stays.
    GetRowCollection("DO_PARENT", dataObject_)->currentRowUnit =
        GetFirstRowUnit("DO_PARENT", dataObject_);
    EXPECT_EQ(1, SetValueForAllRowUnits("STATUS", "DO_PARENT", nullptr, 0, dataObject_));
    EXPECT_EQ(nullptr, GetRowCollection("DO_PARENT", dataObject_)->currentRowUnit);
    EXPECT_EQ(
        (Strings{"1|Ann|open|NULL|NULL#1", "2|Bob|NULL|NULL|NULL#5", "3|Zed|NULL|NULL|NULL#5"}),
        Rows(dataObject_, "DO_PARENT"));
}

TEST_F(ChangedDataObjectTest, NavigationAndReads) {
    // The lowercase name finds the collection, which is the object's current one. GotoNextRowUnit
    // walks the three units, returns null once at the end with a log line, then starts again from
    // the first.
    RowCollection *collection = GetRowCollection("do_parent", dataObject_);
    ASSERT_NE(nullptr, collection);
    EXPECT_EQ(collection, dataObject_->currentRowCollection);
    std::vector<RowUnit *> walked;
    for (int i = 0; i < 5; ++i) {
        walked.push_back(GotoNextRowUnit(collection));
    }
    RowUnit *first = GetNthRowUnit(0, "DO_PARENT", dataObject_);
    EXPECT_EQ((std::vector<RowUnit *>{first, first->next, first->next->next, nullptr, first}),
              walked);
    EXPECT_TRUE(Logged("Reached end of rowUnits.\n"));
    // Position 4 of three units gives null and a log line.
    EXPECT_EQ(nullptr, GetNthRowUnit(4, "DO_PARENT", dataObject_));
    EXPECT_TRUE(Logged("Cannot get 4 row. \n"));
    // GetLastRowUnit also moves the collection's cursor to the last unit.
    EXPECT_EQ(first->next->next, GetLastRowUnit("DO_PARENT", dataObject_));
    EXPECT_EQ(first->next->next, collection->currentRowUnit);
    EXPECT_EQ(nullptr, GetLastRowUnit("DO_NOWHERE", dataObject_));

    EXPECT_STREQ("Ann",
                 reinterpret_cast<const char *>(GetFirstValue("NAME", "DO_PARENT", dataObject_)));
    EXPECT_EQ(nullptr, GetFirstValue("NOPE", "DO_PARENT", dataObject_));
    EXPECT_TRUE(Logged("Invalid Column Entered.\n"));
    // Position 2 here is Bob; the value returned is a copy, not the unit's own pointer.
    unsigned char *bob = GetColumnValueFromDO(dataObject_, "DO_PARENT", "NAME", 2);
    EXPECT_STREQ("Bob", reinterpret_cast<const char *>(bob));
    EXPECT_NE(first->next->values[1], bob) << "a copy";
    // An array of each unit's NAME with the count written back, three; it is indexed from 0, so Cy
    // sits at 2.
    int32_t count = 0;
    unsigned char **names = GetColumnValuesFromDO("NAME", "DO_PARENT", dataObject_, &count);
    ASSERT_EQ(3, count);
    EXPECT_STREQ("Cy", reinterpret_cast<const char *>(names[2]));

    // Table names compare without case.
    EXPECT_EQ(1, ContainsTableInDO("Do_Parent", dataObject_));
    EXPECT_EQ(0, ContainsTableInDO("DO_CHILD", dataObject_));
    EXPECT_EQ(0, IsDOEmpty(dataObject_));
    EXPECT_EQ(1, IsDOEmpty(Keep(CreateDataObject())));
    EXPECT_EQ(nullptr, GetTableList(nullptr));
    EXPECT_TRUE(Logged("DataObjectPtr is NULL.\n"));
}

// A unit made into a full row object: a NULL read from the database stays NULL, and the flags are
// the unit's state. A new unit of a collection holding only ID and NAME gets the default open for
// STATUS, which it does not hold, while BORN, having no default, stays NULL.
TEST_F(DataObjectTest, RowObjectsKeepNullsReadAndFillDefaultsOfColumnsNotHeld) {
    DataObject *read = FromRows("DO_PARENT", {{"1", "Ann", kNull, kNull, kNull}});
    RowObject *row = GetRowObjectFromRowUnit(GetFirstRowUnit("DO_PARENT", read), read);
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(nullptr, row->values[2]) << "a NULL read stays NULL, not the default";
    EXPECT_EQ(ROW_FROM_DB, row->flags);

    DataObject *partial = Keep(CreateDataObject());
    ASSERT_EQ(1, AddTableToDO(partial, "DO_PARENT", MakeColumnList(partial, 2, "ID", "NAME")));
    ASSERT_EQ(1, Insert(partial, "DO_PARENT", {"4", "Dan"}));
    row = GetRowObjectFromRowUnit(GetFirstRowUnit("DO_PARENT", partial), partial);
    ASSERT_NE(nullptr, row);
    EXPECT_STREQ("open", reinterpret_cast<const char *>(row->values[2]));
    EXPECT_EQ(nullptr, row->values[3]);
    EXPECT_EQ(ROW_NEW, row->flags);
}

// Each case: the state of a source row of key 1 whose NAME is "new", and the
// target's rows afterwards when it holds key 1 (NAME "old", read from the
// database), when its collection lacks key 1 (holding key 7), and when it
// lacks the table.
TEST_F(DataObjectTest, MergeKeepsWhatEachRowIsInTheDatabase) {
    // The printed states give the flags' values: ROW_FROM_DB 1, ROW_NEW 2, ROW_MODIFIED 4,
    // ROW_DELETED 8, so ROW_FROM_DB | ROW_MODIFIED prints #5.
    struct Case {
        RowState state;
        Strings holdsKey;
        Strings lacksKey;
        Strings lacksTable;
    };
    // An unchanged row read from the database only fills a target lacking the table; a modified
    // one replaces the target's row or is added; a new row never overwrites, its insert refused
    // where the key exists; a deleted row read from the database marks the target's row deleted,
    // its old values kept; a new row that was deleted goes nowhere.
    const Case cases[] = {
        {ROW_FROM_DB, {"1|old#1"}, {"7|other#1"}, {"1|new#1"}},
        {ROW_FROM_DB | ROW_MODIFIED, {"1|new#5"}, {"7|other#1", "1|new#5"}, {"1|new#5"}},
        {ROW_NEW, {"1|old#1"}, {"7|other#1", "1|new#2"}, {"1|new#2"}},
        {ROW_NEW | ROW_MODIFIED, {"1|old#1"}, {"7|other#1", "1|new#6"}, {"1|new#6"}},
        {ROW_FROM_DB | ROW_DELETED, {"1|old#9"}, {"7|other#1", "1|new#9"}, {"1|new#9"}},
        {ROW_FROM_DB | ROW_MODIFIED | ROW_DELETED,
         {"1|old#9"},
         {"7|other#1", "1|new#13"},
         {"1|new#13"}},
        {ROW_NEW | ROW_DELETED, {"1|old#1"}, {"7|other#1"}, {}},
        {ROW_NEW | ROW_MODIFIED | ROW_DELETED, {"1|old#1"}, {"7|other#1"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        // Makes a one-row object over ID and NAME, then forces the unit's state to the case's.
        auto parents = [&](const char *id, const char *name, RowState state) {
            DataObject *dataObject = Keep(CreateDataObject());
            EXPECT_EQ(1, AddTableToDO(dataObject, "DO_PARENT",
                                      MakeColumnList(dataObject, 2, "ID", "NAME")));
            EXPECT_EQ(1, Insert(dataObject, "DO_PARENT", {id, name}));
            GetFirstRowUnit("DO_PARENT", dataObject)->rowState = state;
            return dataObject;
        };
        DataObject *source = parents("1", "new", c.state);
        Strings before = Rows(source, "DO_PARENT");
        DataObject *holdsKey = parents("1", "old", ROW_FROM_DB);
        DataObject *lacksKey = parents("7", "other", ROW_FROM_DB);
        DataObject *lacksTable = Empty({"DO_PAIRS"});
        // Each merge returns its target; the same source is merged three times and must not
        // change.
        EXPECT_EQ(holdsKey, MergeDataObject(holdsKey, source));
        EXPECT_EQ(lacksKey, MergeDataObject(lacksKey, source));
        EXPECT_EQ(lacksTable, MergeDataObject(lacksTable, source));
        EXPECT_EQ(c.holdsKey, Rows(holdsKey, "DO_PARENT"));
        EXPECT_EQ(c.lacksKey, Rows(lacksKey, "DO_PARENT"));
        EXPECT_EQ(c.lacksTable, Rows(lacksTable, "DO_PARENT"));
        EXPECT_EQ(before, Rows(source, "DO_PARENT")) << "the source is left as it was";
    }
    // Logged by the cases whose new row meets the key the target already holds.
    EXPECT_TRUE(Logged("Cannot Insert Row with keystring DO_PARENT1.  Row already exists."));
}

// Columns are matched by name, not position: the source holds NAME, ID. Ann's row takes Anne and
// keeps open in STATUS, which the source lacks, reaching state 5; Bea is added as new with NULL in
// every column the source lacks. Merging an object into itself adds nothing.
TEST_F(DataObjectTest, MergeMatchesColumnsByName) {
    DataObject *target = FromRows("DO_PARENT", {{"1", "Ann", "open", kNull, kNull}});
    DataObject *source = Keep(CreateDataObject());
    ASSERT_EQ(1, AddTableToDO(source, "DO_PARENT", MakeColumnList(source, 2, "NAME", "ID")));
    ASSERT_EQ(1, Insert(source, "DO_PARENT", {"Anne", "1"}));
    ASSERT_EQ(1, Insert(source, "DO_PARENT", {"Bea", "2"}));
    GetFirstRowUnit("DO_PARENT", source)->rowState = ROW_FROM_DB | ROW_MODIFIED;
    ASSERT_EQ(target, MergeDataObject(target, source));
    EXPECT_EQ((Strings{"1|Anne|open|NULL|NULL#5", "2|Bea|NULL|NULL|NULL#2"}),
              Rows(target, "DO_PARENT"));
    EXPECT_EQ(target, MergeDataObject(target, target));
    EXPECT_EQ(2u, Rows(target, "DO_PARENT").size());
}

// The source holds two read pairs, the first deleted (9), and a new DO_LOG row. The clone has the
// same rows, states and table list and shares the source's query pointer. Changing the clone
// leaves the source alone, and once the source is freed the clone still holds the deleted pair,
// the pair whose NOTE became c, and the new pair.
TEST_F(DataObjectTest, AClonedObjectIsIndependentOfItsSource) {
    DataObject *source = Keep(CreateDataObjectFromResultSet(
        MakeResult(ColumnsOf("DO_PAIRS"), {{"1", "23", "a"}, {"12", "3", "b"}}),
        Query({{"DO_PAIRS", ""}})));
    ASSERT_EQ(1, AddTableToDO(source, "DO_LOG", nullptr));
    ASSERT_EQ(1, Insert(source, "DO_LOG", {"hello", "2024-02-29 10:00:00", "2"}));
    ASSERT_EQ(1, DeleteRowUnit(GetFirstRowUnit("DO_PAIRS", source), source));
    // The clone copies every row whatever the source's cursor.
    GotoNextRowUnit(GetRowCollection("DO_PAIRS", source));

    DataObject *clone = CloneDataObject(source);
    ASSERT_NE(nullptr, clone);
    EXPECT_EQ(Rows(source, "DO_PAIRS"), Rows(clone, "DO_PAIRS"));
    EXPECT_EQ(Rows(source, "DO_LOG"), Rows(clone, "DO_LOG"));
    EXPECT_EQ(Names(GetTableList(source)), Names(GetTableList(clone)));
    EXPECT_EQ(source->selectQuery, clone->selectQuery);
    // A source unit's key finds its twin in the clone.
    EXPECT_NE(nullptr, FindRowUnit(GetNthRowUnit(2, "DO_PAIRS", source), clone));

    Strings pairs = Rows(source, "DO_PAIRS");
    Strings logs = Rows(source, "DO_LOG");
    // NOTE c lands on the 12|3 pair, as the rows printed after the source is freed show.
    EXPECT_EQ(1, SetValueForRowUnit("NOTE", "DO_PAIRS",
                                    reinterpret_cast<const unsigned char *>("c"), 1, clone));
    EXPECT_EQ(1, Insert(clone, "DO_PAIRS", {"5", "5", "new"}));
    EXPECT_EQ(1, DeleteRowUnitOnCriteria("DO_LOG", clone, "SEVERITY = 2"));
    EXPECT_EQ(pairs, Rows(source, "DO_PAIRS"));
    EXPECT_EQ(logs, Rows(source, "DO_LOG"));

    // A collection whose rows the receiving object holds already is not
    // cloned, and none of its rows stays registered there.
    DataObject *holder = Empty({"DO_PAIRS"});
    ASSERT_EQ(1, Insert(holder, "DO_PAIRS", {"12", "3", "held"}));
    EXPECT_EQ(nullptr, CloneRowCollection(GetRowCollection("DO_PAIRS", source), holder, source));
    EXPECT_TRUE(Logged("Cannot add the newRowUnit into hash table.\n"));
    EXPECT_EQ(1, Insert(holder, "DO_PAIRS", {"1", "23", "not left registered"}));

    // The clone outlives its source.
    made_.erase(made_.begin());
    FreeDataObject(source);
    EXPECT_EQ((Strings{"1|23|a#9", "12|3|c#5", "5|5|new#2"}), Rows(clone, "DO_PAIRS"));
    FreeDataObject(clone);

    // A query the source owns is not shared.
    DataObject *owner = Keep(CreateDataObject());
    // When the object owns its query the clone gets no query at all rather than a pointer the
    // source will free.
    owner->ownedQuery = owner->selectQuery = CreateSelectQuery();
    DataObject *ownerClone = Keep(CloneDataObject(owner));
    EXPECT_EQ(nullptr, ownerClone->selectQuery);
}

// Each list comes back with a table after the tables its foreign keys refer to, unrelated tables
// keeping their place and names their case; the ring cases come out in reverse, and an unknown
// table stays where it was, logged. SortTablesForDO does a single step: from DO_CHILD it moves
// DO_PARENT out of remaining into result and leaves the rest.
TEST_F(DataObjectTest, TablesFollowTheTablesTheyReferToEvenInCircles) {
    struct Case {
        Strings tables;
        Strings sorted;
    };
    const Case cases[] = {
        {{"DO_CHILD", "DO_PARENT"}, {"DO_PARENT", "DO_CHILD"}},
        {{"DO_PAIRS", "DO_CHILD", "DO_LOG", "DO_PARENT"},
         {"DO_PAIRS", "DO_PARENT", "DO_CHILD", "DO_LOG"}},
        {{"do_child", "Do_Parent"}, {"Do_Parent", "do_child"}},
        // A self reference behind the first place.
        {{"DO_RING_C", "DO_SELF"}, {"DO_SELF", "DO_RING_C"}},
        // A circle the first table only leads into.
        {{"DO_RING_ENTRY", "DO_RING_A", "DO_RING_B", "DO_RING_C"},
         {"DO_RING_C", "DO_RING_B", "DO_RING_A", "DO_RING_ENTRY"}},
        {{"DO_RING_A", "DO_RING_B", "DO_RING_C"}, {"DO_RING_C", "DO_RING_B", "DO_RING_A"}},
        {{"DO_NOWHERE", "DO_PAIRS"}, {"DO_NOWHERE", "DO_PAIRS"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tables.front());
        EXPECT_EQ(c.sorted, Names(SortTableByFK(fw::test::NameList(pool_, c.tables), pool_)));
    }
    EXPECT_TRUE(Logged("No Table Definition found for table DO_NOWHERE.\n"));

    // One step places the first table its references lead to.
    Vector remaining{};
    // remaining is a Vector on the stack filled by value and freed with FreeVector at the end;
    // result lives in pool_.
    for (const char *table : {"DO_CHILD", "DO_PAIRS", "DO_PARENT"}) {
        AddElementValue(&remaining, const_cast<char *>(table));
    }
    Vector *result = CreateColumnList(pool_);
    SortTablesForDO("DO_CHILD", &remaining, result, pool_);
    EXPECT_EQ((Strings{"DO_PARENT"}), Names(result));
    EXPECT_EQ((Strings{"DO_CHILD", "DO_PAIRS"}), Names(&remaining));
    FreeVector(&remaining);
}

// CompareRootRefTable follows the foreign keys from table.column and sets found when the walk
// reaches targetTable.targetColumn, the target's name in any case. It returns 0 for all these
// cases, and 1 when the start is itself the target, found then too. DO_RING_ENTRY.A_ID reaches
// DO_RING_A.ID but not DO_RING_C.ID, and the DO_LOOP cases end.
TEST_F(DataObjectTest, RootTracingFollowsTheKeysOfItsColumnAndEnds) {
    struct Case {
        const char *table;
        const char *column;
        const char *targetTable;
        const char *targetColumn;
        int found;
    };
    const Case cases[] = {
        {"DO_CHILD", "PARENT_ID", "DO_PARENT", "ID", 1},
        {"DO_CHILD", "PARENT_ID", "do_parent", "ID", 1},
        {"DO_CHILD", "LABEL", "DO_PARENT", "ID", 0},
        {"DO_SELF", "MANAGER", "DO_PARENT", "ID", 0},
        {"DO_SELF", "MANAGER", "DO_SELF", "ID", 1},
        {"DO_RING_ENTRY", "A_ID", "DO_RING_A", "ID", 1},
        // No foreign key starts at DO_RING_A.ID: the walk ends there.
        {"DO_RING_ENTRY", "A_ID", "DO_RING_C", "ID", 0},
        {"DO_LOOP_X", "K", "DO_LOOP_Y", "K", 1},
        {"DO_LOOP_X", "K", "DO_PAIRS", "A", 0},
        {"DO_RING_C", "OTHER", "DO_SELF", "ID", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.column);
        int found = 0;
        EXPECT_EQ(0, CompareRootRefTable(c.table, c.column, c.targetTable, c.targetColumn, &found));
        EXPECT_EQ(c.found, found);
    }
    int found = 0;
    EXPECT_EQ(1, CompareRootRefTable("DO_PARENT", "ID", "DO_PARENT", "ID", &found));
    EXPECT_EQ(1, found);
}

// Each value prints as a space, its text and a tab; NULL prints as NULL and a double with six
// decimals. The return is the full length plus the terminator even when the buffer is smaller: "
// it's a long text" and its tab make 18 characters, so 19 is returned while the 4-byte buffer gets
// " it".
TEST_F(DataObjectTest, PrintingShowsEveryValue) {
    struct Case {
        const char *text;
        uint8_t type;
        const char *printed;
    };
    const Case cases[] = {
        {"-7", KEL_SQL_TINYINT, " -7\t"},
        {"5000000000", KEL_SQL_LONG_INT, " 5000000000\t"},
        {"60000", KEL_SQL_UNSIGNED_SMALLINT, " 60000\t"},
        {"2.5", KEL_SQL_DOUBLE, " 2.500000\t"},
        {"12.50", KEL_SQL_DECIMAL, " 12.50\t"},
        {"2024-02-29 13:05:09", KEL_SQL_DATETIME, " 2024-02-29 13:05:09\t"},
        {"it's", KEL_SQL_VARCHAR, " it's\t"},
        {nullptr, KEL_SQL_INT, " NULL\t"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.printed);
        int32_t length = c.text != nullptr ? static_cast<int32_t>(strlen(c.text)) : 0;
        unsigned char *value =
            c.text != nullptr ? ConvertStringToColumnValue(c.text, &length, c.type) : nullptr;
        char text[64];
        EXPECT_EQ(strlen(c.printed) + 1, PrintRowUnitValue(value, text, sizeof text, c.type));
        EXPECT_STREQ(c.printed, text);
        free(value);
    }
    char small[4];
    EXPECT_EQ(strlen(" it's a long text\t") + 1,
              PrintRowUnitValue(reinterpret_cast<const unsigned char *>("it's a long text"), small,
                                sizeof small, KEL_SQL_VARCHAR));
    EXPECT_STREQ(" it", small);

    DataObject *dataObject = FromRows("DO_PAIRS", {{"1", "23", "a"}});
    // The whole object goes to the log: the table list, then per table its column names with
    // RowState and each row's values and state. A null object prints nothing and returns 0.
    EXPECT_EQ(1, PrintDataObject(dataObject));
    EXPECT_TRUE(
        Logged("Tables selected in DataObject: \nDO_PAIRS\n*************\nTable Name: "
               "DO_PAIRS\n A\t B\t NOTE\tRowState\n 1\t 23\t a\t1\n"));
    EXPECT_EQ(0, PrintDataObject(nullptr));
}

// Fetching by a row needs the row's table in the list and a key that names the row: DO_PAIRS is
// not listed, and DO_LOG has no primary key, so both return null with a log line.
TEST_F(DataObjectTest, FetchingByARowNeedsItsTableListedAndKeyed) {
    DataObject *pairs = FromRows("DO_PAIRS", {{"1", "23", "a"}});
    DataObject *logs = FromRows("DO_LOG", {{"x", kNull, kNull}});
    EXPECT_EQ(nullptr, GetDataObjectByRowUnit(fw::test::NameList(pool_, {"DO_LOG"}),
                                              GetFirstRowUnit("DO_PAIRS", pairs)));
    EXPECT_TRUE(
        Logged("RowUnit belongs to table DO_PAIRS, which is not present in the "
               "tableList.\n"));
    EXPECT_EQ(nullptr, GetDataObjectByRowUnit(fw::test::NameList(pool_, {"DO_LOG"}),
                                              GetFirstRowUnit("DO_LOG", logs)));
    EXPECT_TRUE(
        Logged("The RowUnit of DO_LOG cannot name its rows: the table has no primary "
               "key."));
}

// Each build keeps its own place in the result: threads building at once
// get their own values.
TEST_F(DataObjectTest, ThreadsBuildDataObjectsAtOnce) {
    SetLogLevel(2);
    // Four threads of 30 rounds each; every round builds its own query and result with id thread *
    // 1000 + round, thread 2 round 5 giving 2005, and checks the object holds exactly that parent
    // and child. A thread stops at its first failure, writes only its own ok slot and frees its
    // object and query itself.
    auto build = [&](int thread, bool *ok) {
        for (int round = 0; round < 30 && *ok; ++round) {
            std::string id = std::to_string(thread * 1000 + round);
            SelectQuery *query = QueryOf({{"DO_PARENT", ""}, {"DO_CHILD", ""}});
            std::vector<fw::test::ResultColumn> columns = ColumnsOf("DO_PARENT");
            for (const auto &column : ColumnsOf("DO_CHILD")) {
                columns.push_back(column);
            }
            DataObject *dataObject = CreateDataObjectFromResultSet(
                MakeResult(columns, {{id, "p" + id, kNull, kNull, kNull, id, id, "c" + id}}),
                query);
            *ok = dataObject != nullptr &&
                  Rows(dataObject, "DO_PARENT") == Strings{id + "|p" + id + "|NULL|NULL|NULL#1"} &&
                  Rows(dataObject, "DO_CHILD") == Strings{id + "|" + id + "|c" + id + "#1"};
            FreeDataObject(dataObject);
            FreeSelectQuery(query);
        }
    };
    bool ok[4] = {true, true, true, true};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread gets its own flag in ok, read only after every thread is joined.
        threads.emplace_back(build, t, &ok[t]);
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    for (bool each : ok) {
        EXPECT_TRUE(each);
    }
}

}  // namespace
