/*
 * Checks result sets over the in-memory tables: SelectRows and SelectRowByRowIdx gather rows into
 * a ResultData whose cursor starts before the first entry, GotoNextRowObject walks it and wraps
 * through "none" back to the first, and lookups read names, types and values through the current
 * row. The fixture loads PEOPLE with five database rows chosen so sorting has something to prove:
 * ties, a row of NULLs, unsigned values above 2^31, names differing only in case, equal dates and
 * negative numbers. Further tests cover stable sorting by every kind of column, text forms and
 * dumps written to the log, and a custom view PV whose column names differ from the base columns
 * they map to.
 */
#include "datalayer/memstore/result_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/criteria.h"
#include "datalayer/memstore/custom_view.h"
#include "datalayer/memstore/notification.h"
#include "tests/datalayer/memstore/table_fixture.hpp"
#include "tests/support/test_support.hpp"

namespace {

using fw::test::AddTextRow;
using fw::test::MakeTable;

// PEOPLE: five rows with ties, NULLs (row 3), unsigned values above 2^31,
// texts differing in case, equal dates, a negative double and decimal texts.
class ResultDataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        log_ = fw::test::OpenTestLog(dir_, 4);
        InitTableDefnList();
        InitNotification();
        // Seven columns; ID and RANK are the only columns every row fills.
        people_ = MakeTable("PEOPLE", {{"ID", KEL_SQL_INT},
                                       {"NAME", KEL_SQL_VARCHAR},
                                       {"SCORE", KEL_SQL_UNSIGNED_INT},
                                       {"BORN", KEL_SQL_DATE},
                                       {"HEIGHT", KEL_SQL_DOUBLE},
                                       {"PRICE", KEL_SQL_DECIMAL},
                                       {"RANK", KEL_SQL_SMALLINT}});
        ASSERT_NE(nullptr, people_);
        using Row = std::vector<std::optional<std::string>>;
        const Row rows[] = {
            {"1", "bob", "3000000000", "2001-02-03", "1.75", "10.5", "2"},
            {"2", "Alice", "5", "1999-12-31", "-0.5", "9.99", "1"},
            {"3", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "2"},
            {"4", "alice", "2147483648", "2001-02-03", "1.75", "100", "3"},
            {"5", "bob", "7", "2010-01-01", "0", "-1", "1"},
        };
        for (const Row &row : rows) {
            // Every row comes from the database, so deletions flag rows rather than removing them.
            ASSERT_TRUE(AddTextRow(people_, row, ROW_FROM_DB));
        }
    }
    void TearDown() override {
        DeInitNotification();
        fw::test::DropAllTableData();
        FreeTableDefnList();
        fw::test::ResetLog();
    }

    std::string Log() { return fw::test::ReadFile(log_); }

    // The IDs of the result's rows in order (a NULL ID as "-"); the cursor
    // ends where it began, before the first entry.
    static std::string Ids(ResultData *result) {
        std::string ids;
        ResetResultDataCursor(result);
        while (RowObject *row = GotoNextRowObject(result)) {
            int32_t id = 0;
            if (row->values[0] == nullptr) {
                ids += "-";
                continue;
            }
            // Values are raw bytes, so the four bytes of the INT are copied out rather than read
            // through a cast pointer.
            memcpy(&id, row->values[0], sizeof id);
            ids += std::to_string(id);
        }
        return ids;
    }

    fw::test::TempDir dir_;
    std::string log_;
    TableData *people_ = nullptr;
};

TEST_F(ResultDataTest, SelectionsAndTheCursor) {
    // A row flagged deleted by hand still appears in a selection without criteria; "people" also
    // shows table names match regardless of case.
    people_->firstRow->next->flags |= ROW_DELETED;
    ResultData *all = SelectRows("people", nullptr);
    ASSERT_NE(nullptr, all);
    EXPECT_EQ(5, all->rowCount);
    EXPECT_EQ(7, all->columnCount);
    EXPECT_EQ(TABLE_KIND_TABLE, all->kind);
    // none, first ... last, none, and the first again.
    EXPECT_EQ(nullptr, all->cursor);
    // Two laps: after the null that ends a walk, the next call starts again at the first row.
    for (int lap = 0; lap < 2; ++lap) {
        for (RowObject *row = people_->firstRow; row != nullptr; row = row->next) {
            EXPECT_EQ(row, GotoNextRowObject(all));
        }
        EXPECT_EQ(nullptr, GotoNextRowObject(all));
    }
    // A reset anywhere in the walk makes the next call return the first row.
    GotoNextRowObject(all);
    ResetResultDataCursor(all);
    EXPECT_EQ(people_->firstRow, GotoNextRowObject(all));
    FreeResultData(all);

    ResultData *none = SelectRows("PEOPLE", "ID > 10");
    ASSERT_NE(nullptr, none) << "a selection of nothing is an empty result";
    EXPECT_EQ(0, none->rowCount);
    EXPECT_EQ(nullptr, GotoNextRowObject(none));
    FreeResultData(none);
    // A null result yields no row, and freeing it does nothing.
    EXPECT_EQ(nullptr, GotoNextRowObject(nullptr));
    FreeResultData(nullptr);
}

TEST_F(ResultDataTest, AppendingLeavesTheCursorAlone) {
    // An empty result sized to the table's columns, filled by appending.
    ResultData *result = CreateResultData(0, people_->columnCount, people_);
    ASSERT_NE(nullptr, result);
    RowObject *first = people_->firstRow;
    RowObject *second = first->next;
    // AddRowToResultData returns 1 on success and 0 for a null row or a null result.
    ASSERT_EQ(1, AddRowToResultData(first, result));
    EXPECT_EQ(first, GotoNextRowObject(result));
    ASSERT_EQ(1, AddRowToResultData(second, result));
    ASSERT_EQ(1, AddRowToResultData(second->next, result));
    EXPECT_EQ(first, result->cursor->row) << "the cursor stays where it was";
    EXPECT_EQ(second, GotoNextRowObject(result));
    EXPECT_EQ("123", Ids(result));
    EXPECT_EQ(3, result->rowCount);
    EXPECT_EQ(0, AddRowToResultData(nullptr, result));
    EXPECT_EQ(0, AddRowToResultData(first, nullptr));
    // Without a table there is no result.
    EXPECT_EQ(nullptr, CreateResultData(0, 0, nullptr));
    FreeResultData(result);
}

TEST_F(ResultDataTest, SelectionByPosition) {
    struct Case {
        int32_t index;
        const char *ids;  // nullptr: no result
    };
    // Positions count from 1, and any index below 1 gives row 1; 6 is past the five rows and gives
    // no result.
    const Case cases[] = {{-1, "1"}, {0, "1"}, {1, "1"}, {3, "3"}, {5, "5"}, {6, nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        ResultData *result = SelectRowByRowIdx("PEOPLE", c.index);
        if (c.ids == nullptr) {
            EXPECT_EQ(nullptr, result);
            continue;
        }
        ASSERT_NE(nullptr, result);
        EXPECT_EQ(nullptr, result->cursor);
        EXPECT_EQ(c.ids, Ids(result));
        FreeResultData(result);
    }
    EXPECT_EQ(nullptr, SelectRowByRowIdx("NOSUCH", 1));
    ASSERT_NE(nullptr, MakeTable("EMPTY", {{"ID", KEL_SQL_INT}}));
    // An empty table gives an empty result, not a failure.
    ResultData *empty = SelectRowByRowIdx("EMPTY", 0);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0, empty->rowCount);
    FreeResultData(empty);
}

// "ID >= 2" selects rows 2 to 5, so the second entry is row 3, whose NAME is NULL.
TEST_F(ResultDataTest, Lookups) {
    ResultData *result = SelectRows("PEOPLE", "ID >= 2");
    ASSERT_NE(nullptr, result);
    int32_t length = -1;
    // Without a current row the value is null and the length is set to 0.
    EXPECT_EQ(nullptr, GetColumnValueByName("NAME", &length, result)) << "no current row";
    EXPECT_EQ(0, length);
    GotoNextRowObject(result);
    unsigned char *name = GetColumnValueByName("name", &length, result);
    ASSERT_NE(nullptr, name);
    EXPECT_STREQ("Alice", reinterpret_cast<char *>(name));
    // The length leaves out the terminating zero.
    EXPECT_EQ(5, length);
    // The value points into the table row, so the caller must not free it.
    EXPECT_EQ(result->cursor->row->values[1], name) << "the row's own value";
    EXPECT_EQ(nullptr, GetColumnValueByName("NOSUCH", &length, result));
    GotoNextRowObject(result);
    EXPECT_EQ(nullptr, GetColumnValueByName("NAME", &length, result)) << "a NULL value";
    EXPECT_EQ(0, length);

    EXPECT_EQ(KEL_SQL_UNSIGNED_INT, GetColumnTypeByName("score", result));
    // An unknown column has type 0; indexes below 0 or past the last column have no name.
    EXPECT_EQ(0, GetColumnTypeByName("NOSUCH", result));
    EXPECT_STREQ("ID", GetColumnNameByIndex(0, result));
    EXPECT_STREQ("RANK", GetColumnNameByIndex(6, result));
    EXPECT_EQ(nullptr, GetColumnNameByIndex(7, result));
    EXPECT_EQ(nullptr, GetColumnNameByIndex(-1, result));
    EXPECT_STREQ("PEOPLE", GetTableNameFromResultData(result));
    FreeResultData(result);
}

TEST_F(ResultDataTest, ValueOfTheFirstSelectedRow) {
    int32_t length = 0;
    // "ID > 1" first selects row 2, and the value is that row's own pointer.
    unsigned char *value = GetColumnValue("PEOPLE", "NAME", "ID > 1", &length);
    ASSERT_NE(nullptr, value);
    EXPECT_STREQ("Alice", reinterpret_cast<char *>(value));
    EXPECT_EQ(5, length);
    EXPECT_EQ(people_->firstRow->next->values[1], value);

    // Three failures all give null: no matching row, criteria that do not parse, and a NULL value
    // in the matched row (ID 3); only the log tells them apart.
    EXPECT_EQ(nullptr, GetColumnValue("PEOPLE", "NAME", "ID > 99", &length));
    EXPECT_EQ(nullptr, GetColumnValue("PEOPLE", "NAME", "ID >", &length));
    EXPECT_EQ(nullptr, GetColumnValue("PEOPLE", "NAME", "ID = 3", &length));
    std::string log = Log();
    EXPECT_NE(std::string::npos,
              log.find("[TRACE] No such row available in the PEOPLE for ID > 99"));
    EXPECT_NE(std::string::npos, log.find("[ERROR] Error in executing SelectRows(PEOPLE,ID >)\n"));
    EXPECT_NE(std::string::npos, log.find("[ERROR] columnValue is NULL for :NAME\n"));
}

TEST_F(ResultDataTest, SortingByEveryKindOfColumn) {
    struct Case {
        const char *column;
        int order;
        const char *ids;
    };
    // Order 1 sorts ascending and 0 descending; 2 gives the same result as 0. RANK shows
    // stability: the ranks are 2, 1, 2, 3, 1, so ascending gives 2,5 then 1,3 then 4, and
    // descending gives 4 then 1,3 then 2,5, ties in table order both ways. SCORE ascending puts
    // 2147483648 and 3000000000 last, where signed 32 bits would make them negative and put them
    // first. NAME puts Alice before alice, as 'A' is 65 and 'a' is 97. PRICE by value puts 9.99
    // before 10.5 and 100, which text order would reverse.
    const Case cases[] = {
        {"ID", 0, "54321"},
        {"ID", 1, "12345"},
        // Equal keys keep their order, in both directions.
        {"RANK", 1, "25134"},
        {"RANK", 0, "41325"},
        // Unsigned values above 2^31; NULL first when ascending, last when not.
        {"SCORE", 1, "32541"},
        {"SCORE", 0, "14523"},
        // Texts byte by byte.
        {"name", 1, "32415"},
        {"NAME", 0, "15423"},
        {"BORN", 1, "32145"},
        {"BORN", 0, "51423"},
        {"HEIGHT", 1, "32514"},
        {"HEIGHT", 2, "14523"},
        // Decimal texts by value.
        {"PRICE", 1, "35214"},
        {"PRICE", 0, "41253"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + std::to_string(c.order));
        ResultData *result = SelectRows("PEOPLE", nullptr);
        ASSERT_EQ(1, SortResultSet(result, c.column, c.order));
        EXPECT_EQ(c.ids, Ids(result));
        // The end of the list moved with the entries: appending still works.
        ASSERT_EQ(1, AddRowToResultData(people_->firstRow, result));
        EXPECT_EQ(std::string(c.ids) + "1", Ids(result));
        FreeResultData(result);
    }
}

TEST_F(ResultDataTest, SortingRefusalsAndSmallResults) {
    ResultData *result = SelectRows("PEOPLE", "ID != 2");
    // An unknown column, a null column or a null result each return 0 and leave the order
    // untouched.
    EXPECT_EQ(0, SortResultSet(result, "NOSUCH", 1));
    EXPECT_EQ(0, SortResultSet(result, nullptr, 1));
    EXPECT_EQ(0, SortResultSet(nullptr, "ID", 1));
    EXPECT_EQ("1345", Ids(result)) << "a refused sort moves nothing";
    GotoNextRowObject(result);
    // The cursor sat on row 1; after a descending sort it is still on row 1's entry, now last, so
    // the cursor follows its entry, not its position.
    ASSERT_EQ(1, SortResultSet(result, "ID", 0));
    EXPECT_EQ(people_->firstRow, result->cursor->row) << "the cursor stays on its entry";
    FreeResultData(result);

    ResultData *one = SelectRows("PEOPLE", "ID = 4");
    // A one-row result returns 1 and logs its row count; an empty one also returns 1.
    EXPECT_EQ(1, SortResultSet(one, "ID", 1));
    EXPECT_NE(std::string::npos,
              Log().find("[DEBUG] Number of Rows is 1 for the Relvar to be Sorted \n"));
    FreeResultData(one);
    ResultData *empty = SelectRows("PEOPLE", "ID > 9");
    EXPECT_EQ(1, SortResultSet(empty, "ID", 1));
    FreeResultData(empty);
}

TEST_F(ResultDataTest, SortingNeverReadsPastAValue) {
    // Values shorter than their column's type, as a careless caller may
    // store them: read by their own bytes (sign-extended), never past them.
    RowObject *row = people_->firstRow;
    // Row 2's ID becomes the single byte of -1 and row 3's the two bytes of 300; each buffer gets
    // one zeroed byte past the value.
    const int8_t minusOne = -1;
    const int16_t big = 300;
    const std::pair<const void *, int32_t> shortValues[] = {{&minusOne, 1}, {&big, 2}};
    for (const auto &[bytes, length] : shortValues) {
        row = row->next;
        free(row->values[0]);
        row->values[0] = static_cast<unsigned char *>(calloc(1, static_cast<size_t>(length) + 1));
        memcpy(row->values[0], bytes, static_cast<size_t>(length));
        row->lengths[0] = length;
    }
    ResultData *result = SelectRows("PEOPLE", nullptr);
    // Ascending puts row 2 first, so its byte was read as -1, not as 255.
    ASSERT_EQ(1, SortResultSet(result, "ID", 1));
    ResetResultDataCursor(result);
    GotoNextRowObject(result);
    EXPECT_EQ(people_->firstRow->next, result->cursor->row) << "-1 first";
    FreeResultData(result);
}

TEST_F(ResultDataTest, DumpsAndTextForms) {
    // Row 2 is deleted: the table's dump and text show it, the result's not.
    ASSERT_EQ(1, DeleteRowObject("PEOPLE", people_->firstRow->next));
    // Every column, the last included, is followed by a tab.
    const std::string header = "ID\tNAME\tSCORE\tBORN\tHEIGHT\tPRICE\tRANK\t\n";
    // Doubles print with six decimals, decimals as their stored text, and NULL as NULL; the
    // deleted row 2 is included.
    const std::string rows[] = {
        "1\tbob\t3000000000\t2001-02-03\t1.750000\t10.5\t2\t\n",
        "2\tAlice\t5\t1999-12-31\t-0.500000\t9.99\t1\t\n",
        "3\tNULL\tNULL\tNULL\tNULL\tNULL\t2\t\n",
        "4\talice\t2147483648\t2001-02-03\t1.750000\t100\t3\t\n",
        "5\tbob\t7\t2010-01-01\t0.000000\t-1\t1\t\n",
    };
    // The caller frees the returned text; the same text also goes to the log after a heading line.
    char *text = ToStringTableData("people");
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(header + rows[0] + rows[1] + rows[2] + rows[3] + rows[4], text);
    EXPECT_NE(std::string::npos, Log().find("String Value of Relvar Data\n " + header));
    free(text);

    // A dump writes each piece as a record of its own.
    size_t start = Log().size();
    PrintTableData("PEOPLE");
    std::string tableDump = Log().substr(start);
    for (const char *piece : {"NAME\t[", "Alice\t[", "3000000000\t[", "NULL\t[", "2001-02-03\t["}) {
        EXPECT_NE(std::string::npos, tableDump.find(std::string("[DEBUG] ") + piece)) << piece;
    }
    start = Log().size();
    ResultData *result = SelectRows("PEOPLE", nullptr);
    // The result still holds row 2, but its dump leaves the deleted row out.
    PrintResultData(result);
    FreeResultData(result);
    std::string resultDump = Log().substr(start);
    EXPECT_NE(std::string::npos, resultDump.find("[DEBUG] bob\t["));
    EXPECT_EQ(std::string::npos, resultDump.find("Alice")) << "a deleted row is left out";

    // An unknown table or a table with no columns has no text form; PrintTableData on an unknown
    // name just returns.
    EXPECT_EQ(nullptr, ToStringTableData("NOSUCH"));
    ASSERT_NE(nullptr, MakeTable("NOCOLUMNS", {}));
    EXPECT_EQ(nullptr, ToStringTableData("NOCOLUMNS"));
    PrintTableData("NOSUCH");
}

TEST_F(ResultDataTest, TextFormsHaveNoLengthLimit) {
    TableData *notes = MakeTable("NOTES", {{"ID", KEL_SQL_INT}, {"NOTE", KEL_SQL_TEXT}});
    std::string expected = "ID\tNOTE\t\n";
    // 200 rows of over 50 characters each, so the text passes 10 000 characters.
    for (int i = 0; i < 200; ++i) {
        std::string note(50, static_cast<char>('a' + i % 26));
        ASSERT_TRUE(AddTextRow(notes, {std::to_string(i), note}));
        expected += std::to_string(i) + "\t" + note + "\t\n";
    }
    char *text = ToStringTableData("NOTES");
    ASSERT_NE(nullptr, text);
    EXPECT_GT(expected.size(), 10000u);
    EXPECT_EQ(expected, text);
    free(text);
}

// A view PV over PEOPLE: PERSON is NAME, BIRTH is BORN, PTS is SCORE.
class ViewTest : public ResultDataTest {
  protected:
    void SetUp() override {
        ResultDataTest::SetUp();
        view_ = MakeView();
        // On success the view definition belongs to the view data, so the fixture never frees
        // view_.
        ASSERT_EQ(1, CreateCustomViewData("PV", view_));
        pv_ = GetTableDataByName("pv");
        ASSERT_NE(nullptr, pv_);
        // View rows take values in view column order: PERSON, BIRTH, PTS.
        ASSERT_TRUE(AddTextRow(pv_, {"zoe", "2020-06-30", "9"}));
        ASSERT_TRUE(AddTextRow(pv_, {"amy", std::nullopt, "4"}));
    }

    // Each base column is found by exact, case-sensitive name; the view's one table name is a
    // freshly allocated one-entry array.
    static CustomViewDefn *MakeView() {
        Vector *columns = CreateVector();
        TableDefn *base = GetTableDefn("PEOPLE");
        static const char *const kViewNames[][2] = {
            {"PERSON", "NAME"}, {"BIRTH", "BORN"}, {"PTS", "SCORE"}};
        for (const auto &names : kViewNames) {
            ColumnDefn *column = nullptr;
            for (VectorNode *node = base->columnVect->head; node != nullptr; node = node->next) {
                auto *candidate = static_cast<ColumnDefn *>(node->element);
                if (strcmp(candidate->columnName, names[1]) == 0) {
                    column = candidate;
                }
            }
            AddElementValue(columns, CreateViewColumnDefn(names[0], 0, 0, column));
        }
        auto **tableNames = static_cast<char **>(calloc(1, sizeof(char *)));
        tableNames[0] = strdup("PEOPLE");
        return CreateCustomViewDefn(1, tableNames, columns);
    }

    CustomViewDefn *view_ = nullptr;
    TableData *pv_ = nullptr;
};

TEST_F(ViewTest, ViewNamesAndBaseNames) {
    EXPECT_EQ(TABLE_KIND_CUSTOM_VIEW, pv_->kind);
    EXPECT_EQ(3, pv_->columnCount);
    EXPECT_STREQ("PEOPLE", GetTableNameOfView("pv"));
    const char *table = "PEOPLE";
    // A name that is not a view comes back as the same pointer, for a table or an unknown name
    // alike.
    EXPECT_EQ(table, GetTableNameOfView(table)) << "a table's own name";
    const char *unknown = "nosuch";
    EXPECT_EQ(unknown, GetTableNameOfView(unknown));

    ResultData *result = SelectRows("PV", nullptr);
    ASSERT_NE(nullptr, result);
    EXPECT_EQ(TABLE_KIND_CUSTOM_VIEW, result->kind);
    EXPECT_EQ(2, result->rowCount);
    // Types are looked up by base column name, values by view column name, and sorting by view
    // column name; the other name fails in each case.
    EXPECT_EQ(KEL_SQL_DATE, GetColumnTypeByName("BORN", result)) << "by the base column's name";
    EXPECT_EQ(0, GetColumnTypeByName("BIRTH", result));
    EXPECT_STREQ("BIRTH", GetColumnNameByIndex(1, result)) << "the view column's own name";
    EXPECT_STREQ("PEOPLE", GetTableNameFromResultData(result));
    GotoNextRowObject(result);
    EXPECT_STREQ("zoe", reinterpret_cast<char *>(GetColumnValueByName("person", nullptr, result)));
    EXPECT_EQ(nullptr, GetColumnValueByName("NAME", nullptr, result));
    EXPECT_EQ(1, SortResultSet(result, "PTS", 1));
    EXPECT_EQ(0, SortResultSet(result, "SCORE", 1));
    ResetResultDataCursor(result);
    GotoNextRowObject(result);
    EXPECT_EQ(pv_->firstRow->next, result->cursor->row) << "amy, 4 points, comes first";
    FreeResultData(result);

    // Views take no criteria, and neither deletion by criteria nor deleting all rows applies to
    // them.
    EXPECT_EQ(nullptr, SelectRows("PV", "PERSON = 'zoe'")) << "a view takes no criteria";
    EXPECT_EQ(0, DeleteRowObjectByCriteria("PV", "PERSON = 'zoe'"));
    EXPECT_EQ(0, DeleteAllTableRowObjects("PV"));

    char *text = ToStringTableData("PV");
    ASSERT_NE(nullptr, text);
    // The text form uses the view's own column names.
    EXPECT_STREQ("PERSON\tBIRTH\tPTS\t\nzoe\t2020-06-30\t9\t\namy\tNULL\t4\t\n", text);
    free(text);
    EXPECT_EQ(nullptr, ToStringCustomViewData("PEOPLE")) << "not a view";
}

TEST_F(ViewTest, ARefusedViewStaysTheCallers) {
    // An existing view name, a table name in another case, and a null name are all refused with 0.
    for (const char *name : {"PV", "people", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(name != nullptr ? name : "(null)");
        CustomViewDefn *again = MakeView();
        EXPECT_EQ(0, CreateCustomViewData(name, again));
        FreeCustomViewDefn(again);  // still ours: released here, once
        free(again);
    }
    // A null definition is refused as well.
    EXPECT_EQ(0, CreateCustomViewData("OTHER", nullptr));
}

TEST_F(ViewTest, ViewRowsAreUpdatedByViewColumnNames) {
    RowObject *row = pv_->firstRow;
    const unsigned char name[] = "zed";
    // Columns are matched by view name regardless of case; the length given excludes the
    // terminating zero.
    EXPECT_EQ(1, UpdateRowObject("PV", row, "person", name, 3));
    EXPECT_STREQ("zed", reinterpret_cast<char *>(row->values[0]));
    EXPECT_EQ(0, UpdateRowObject("PV", row, "NAME", name, 3)) << "a base name is no view column";
    int32_t length = 10;
    // length goes in as the text's length; the row keeps its own copy of the converted date, so
    // freeing date afterwards leaves the row intact.
    unsigned char *date = ConvertStringToColumnValue("2021-01-02", &length, KEL_SQL_DATE);
    EXPECT_EQ(1, UpdateRowObject("PV", row, "BIRTH", date, length));
    free(date);
    // A DATE column converts back to text with a midnight time added.
    char *text = ConvertColumnValueToString(row->values[1], KEL_SQL_DATE);
    EXPECT_STREQ("2021-01-02 00:00:00", text) << "copied as a date value";
    free(text);
}

// What a listener on the view was handed: the date of each notification's
// row, read through the copy's own pointers.
std::vector<std::string> g_notifiedDates;
// Column 1 is BIRTH; a length of 0 stands for a NULL value and is recorded as "empty".
int DateListener(IMDSNotification *notification, const char *) {
    const unsigned char *value = notification->row->values[1];
    char *text = notification->row->lengths[1] == 0
                     ? strdup("empty")
                     : ConvertColumnValueToString(value, KEL_SQL_DATE);
    g_notifiedDates.push_back(text);
    free(text);
    return 1;
}

TEST_F(ViewTest, NotificationsCopyViewValuesByTheirTypes) {
    static char pv[] = "PV";
    static char *tables[] = {pv, nullptr};
    ASSERT_EQ(1, AddNotificationListener("dates", 0, DateListener, 1, tables));
    g_notifiedDates.clear();
    ASSERT_TRUE(AddTextRow(pv_, {"kim", "1980-07-04", "1"}));
    ASSERT_TRUE(AddTextRow(pv_, {"lee", std::nullopt, "2"}));
    // One notification per added row, in the order the rows were added.
    EXPECT_EQ((std::vector<std::string>{"1980-07-04 00:00:00", "empty"}), g_notifiedDates);
}

}  // namespace
