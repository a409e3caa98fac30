/*
 * Runs criteria texts through every stage: ParseCriteria builds a tree, ResolveCriteriaColumns
 * binds its names to column positions and types, and EvaluateCriteria or SelectRows applies it to
 * rows. The grammar tests compare a text rendering of each tree with an expected form, so grouping
 * and operator mirroring show up directly. The evaluation fixture builds one table with a column
 * of every type, holding a row of values and a row of NULLs, and each case reports which of the
 * two rows were selected. The table fixture builds two 100-row tables split between database rows
 * and new rows, to test deletion by criteria, a listener that selects while it is notified, and
 * the reentrant criteria lock across threads. Each fixture initialises the table list and
 * notifications in SetUp and releases them in reverse order in TearDown.
 */
#include "datalayer/memstore/criteria.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/notification.h"
#include "datalayer/memstore/result_data.h"
#include "tests/datalayer/memstore/table_fixture.hpp"
#include "tests/support/test_support.hpp"

namespace {

using fw::test::AddTextRow;
using fw::test::MakeTable;

// A tree as text: comparisons as name, operator and literal; logical nodes
// in parentheses. Checks the parent links on the way.
std::string Render(const CriteriaNode *node) {
    // Indexed directly by node->op, so this order must follow the operator codes, with "and" and
    // "or" last; index 0 renders as "?".
    static const char *const kOperators[] = {"?", "<", ">", "<=", ">=", "=", "!=", "and", "or"};
    // Logical nodes recurse into both children, after checking that each child points back to this
    // node, so a broken parent link fails the test even when the text comes out right.
    if (node->op == CRITERIA_AND || node->op == CRITERIA_OR) {
        EXPECT_EQ(node, node->left->parent);
        EXPECT_EQ(node, node->right->parent);
        return "(" + Render(node->left) + " " + kOperators[node->op] + " " + Render(node->right) +
               ")";
    }
    // Comparisons are joined without spaces and the literal keeps its quotes, so "Name = 'x'"
    // renders as Name='x'.
    return std::string(node->name) + kOperators[node->op] + node->value;
}

// What a text parses to; "" when it does not parse.
std::string Parsed(const char *text) {
    // A null tree stands for a failed parse; any tree renders to at least a name and an operator,
    // so "" cannot be confused with a real result.
    CriteriaNode *tree = ParseCriteria(text);
    if (tree == nullptr) {
        return "";
    }
    // Only the root has no parent; Render checks the parent links of every node below it.
    EXPECT_EQ(nullptr, tree->parent);
    std::string rendered = Render(tree);
    // The rendered string is built before the tree is freed, so it refers to nothing inside the
    // tree.
    FreeCriteriaTree(tree);
    return rendered;
}

// Each case pairs an input with its rendering. In the second case "and" does not bind tighter than
// "or": the text groups as a=1 and (b=2 or c=3).
TEST(CriteriaGrammar, TextsThatParse) {
    struct Case {
        const char *text;
        const char *tree;
    };
    const Case cases[] = {
        {"a = 1", "a=1"},
        // "and" and "or" have one precedence and group to the right.
        {"a = 1 and b = 2 or c = 3", "(a=1 and (b=2 or c=3))"},
        {"a = 1 or b = 2 and c = 3", "(a=1 or (b=2 and c=3))"},
        {"(a = 1 and b = 2) or c = 3", "((a=1 and b=2) or c=3)"},
        {"a = 1 and (b = 2 or c = 3) and d = 4", "(a=1 and ((b=2 or c=3) and d=4))"},
        {"((a = 1))", "a=1"},
        {"(a=1)or(b=2)", "(a=1 or b=2)"},
        // A literal first mirrors the operator.
        {"5 < Age", "Age>5"},
        {"5 > Age", "Age<5"},
        {"5 <= Age", "Age>=5"},
        {"5 >= Age", "Age<=5"},
        {"5 = Age", "Age=5"},
        {"5 != Age", "Age!=5"},
        {"'x' = Name", "Name='x'"},
        // Literals.
        {"Name = 'it is (x)'", "Name='it is (x)'"},
        {"Name = ''", "Name=''"},
        {"Name = 'a_b c1_d 2 !\"#$%&()*+,-./:<=>?@[\\]^{|}~`'",
         "Name='a_b c1_d 2 !\"#$%&()*+,-./:<=>?@[\\]^{|}~`'"},
        {"a = -5", "a=-5"},
        {"a = 12.25", "a=12.25"},
        {"-3.5 < a", "a>-3.5"},
        {"a<=1", "a<=1"},
        {"a>=1", "a>=1"},
        {"a!=1", "a!=1"},
        {"\ta =\t1 ", "a=1"},
        // Keywords are whole lower-case words only.
        {"andy = 1 and and_x = 2 or orange = 3", "(andy=1 and (and_x=2 or orange=3))"},
        {"AND = 1 or Or = 2", "(AND=1 or Or=2)"},
        {"Col_9 = 1", "Col_9=1"},
    };
    // SCOPED_TRACE attaches the input text to any failure inside this iteration.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.tree, Parsed(c.text));
    }
}

// Each text must give a null tree, which Parsed turns into "".
TEST(CriteriaGrammar, TextsThatDoNotParse) {
    const char *const texts[] = {
        "",
        "   ",
        "a = b",
        "1 = 2",
        "a = 1 and",
        "and a = 1",
        "a = 1 or",
        "( a = 1",
        "a = 1 )",
        "()",
        "a = 1 b = 2",
        "a = 1 AND b = 2",  // AND in capitals is a column name
        "a = 'it''s'",      // two literals side by side
        "a == 1",
        "a <> 1",
        "a ! 1",
        "a = 1.",
        "a = .5",
        "a = 1.2.3",
        // A minus sign that does not stand right before a number.
        "a = - 5",
        "a - 5 = 1",
        // Characters that belong to no token.
        "a = 1;",
        "a = 1 # note",
        "a = 1 & b = 2",
        "a = 'unclosed",
        "a = '_x'",
        "a = 'x 1_'",
        "a = 'tab\there'",
        "a = 'semi;colon'",
        "a = 'caf\xc3\xa9'",
        "a = \"x\"",
        "\xc3\xa9 = 1",
        // One line only: the conditions of other lines are not dropped.
        "a = 1\nb = 2",
        "a = 1\n",
        "a = 1\r",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ("", Parsed(text));
    }
    // A null text gives a null tree rather than being read.
    EXPECT_EQ(nullptr, ParseCriteria(nullptr));
}

// Failed and successful parses alternate, so a partial tree or pending parenthesis left over from
// a failure would show up in the next rendering.
TEST(CriteriaGrammar, AFailedParseLeavesNoTrace) {
    EXPECT_EQ("", Parsed("a b = 1"));
    EXPECT_EQ("c=2", Parsed("c = 2"));
    EXPECT_EQ("", Parsed("(x = 1 and (y = 2"));
    EXPECT_EQ("(d=1 or e=2)", Parsed("d = 1 or e = 2"));
}

// Parsed and Render are not used here, because Render recurses and would exhaust the stack itself.
// The chain holds 200 001 comparisons, each "and" nesting one level further to the right.
TEST(CriteriaGrammar, LongAndDeepTextsNeedNoStack) {
    // 200 000 comparisons in a row and 100 000 nested parentheses: parsed,
    // bound, evaluated and freed without recursion.
    std::string chain = "a = 1";
    for (int i = 0; i < 200000; ++i) {
        chain += " and a = 1";
    }
    std::string nested = std::string(100000, '(') + "a = 1" + std::string(100000, ')');
    // One INT column named "A"; the criteria write "a", so binding matches names without regard to
    // case.
    Vector *columns = CreateVector();
    ColumnDefn *column =
        CreateColumnDefn("A", KEL_SQL_INT, nullptr, 0, 0, nullptr, nullptr, 0, 1, nullptr);
    AddElementValue(columns, column);
    // The row's value 1 makes every "a = 1" true, so both trees must evaluate to 1.
    RowObject *row = fw::test::MakeRow({KEL_SQL_INT}, {"1"});
    for (const std::string *text : {&chain, &nested}) {
        CriteriaNode *tree = ParseCriteria(text->c_str());
        ASSERT_NE(nullptr, tree);
        // ResolveCriteriaColumns returns 1 when every name in the tree is bound.
        EXPECT_EQ(1, ResolveCriteriaColumns(columns, tree));
        EXPECT_EQ(1, EvaluateCriteria(row, tree));
        FreeCriteriaTree(tree);
    }
    // The 1 is the row's column count; FreeColumnDefns releases the definitions and free releases
    // the vector itself.
    FreeRowObject(row, 1);
    FreeColumnDefns(columns);
    free(columns);
}

// One table with a column of every type; row 1 holds values, row 2 only
// NULLs.
class CriteriaEvaluation : public ::testing::Test {
  protected:
    // Builds the 23-column table; ODD has a type with no supported comparison.
    void SetUp() override {
        InitTableDefnList();
        InitNotification();
        table_ = MakeTable("ALLTYPES", {{"TI", KEL_SQL_TINYINT},
                                        {"UTI", KEL_SQL_UNSIGNED_TINYINT},
                                        {"SI", KEL_SQL_SMALLINT},
                                        {"USI", KEL_SQL_UNSIGNED_SMALLINT},
                                        {"I", KEL_SQL_INT},
                                        {"UI", KEL_SQL_UNSIGNED_INT},
                                        {"BI", KEL_SQL_LONG_INT},
                                        {"UBI", KEL_SQL_UNSIGNED_LONG_INT},
                                        {"F", KEL_SQL_FLOAT},
                                        {"D", KEL_SQL_DOUBLE},
                                        {"R", KEL_SQL_REAL},
                                        {"DEC", KEL_SQL_DECIMAL},
                                        {"NUM", KEL_SQL_NUMERIC},
                                        {"C", KEL_SQL_CHAR},
                                        {"V", KEL_SQL_VARCHAR},
                                        {"T", KEL_SQL_TEXT},
                                        {"CODE", KEL_SQL_VARCHAR},
                                        {"DT", KEL_SQL_DATE},
                                        {"TM", KEL_SQL_TIME},
                                        {"DTM", KEL_SQL_DATETIME},
                                        {"B", KEL_SQL_BOOLEAN},
                                        {"CL", KEL_SQL_CLOB},
                                        {"ODD", KEL_SQL_NOT_SUPPORTED_TYPE}});
        ASSERT_NE(nullptr, table_);
        // Values go in column order. UI's 3000000000 does not fit a signed 32-bit value and UBI's
        // 18000000000000000000 does not fit a signed 64-bit one. T holds an empty text, not a
        // NULL: "T = ''" selects row 1 only.
        ASSERT_TRUE(AddTextRow(table_, {"-5",   "44",         "-300",       "60000",
                                        "18",   "3000000000", "5000000000", "18000000000000000000",
                                        "0.1",  "12.75",      "2.5",        "123.450",
                                        "-7",   "Alice",      "it is (x)",  "",
                                        "123",  "2024-05-01", "12:30:00",   "2024-05-01 12:30:00",
                                        "TRUE", "clob text",  "odd"}));
        // An empty list leaves every column of row 2 NULL.
        ASSERT_TRUE(AddTextRow(table_, {}));
    }
    // Releases in the reverse order of SetUp.
    void TearDown() override {
        DeInitNotification();
        fw::test::DropAllTableData();
        FreeTableDefnList();
    }

    // The positions (from 1) of the rows the criteria selects, or "none"
    // when the selection fails.
    std::string Selected(const char *criteria) {
        // SelectRows gives null when the criteria do not parse or the table is unknown.
        ResultData *result = SelectRows("ALLTYPES", criteria);
        if (result == nullptr) {
            return "none";
        }
        std::string positions;
        while (RowObject *row = GotoNextRowObject(result)) {
            // The table has only two rows, so any row other than the first is row 2; positions are
            // appended in result order.
            positions += row == table_->firstRow ? "1" : "2";
        }
        FreeResultData(result);
        return positions;
    }

    TableData *table_ = nullptr;
};

// NULL counts as lower than every value, so "TI < 0" selects both rows and "I != 18" selects row
// 2. Literals are not cut to the column's width: 251 taken as a signed byte is 251 - 256 = -5, yet
// "TI = 251" selects nothing; likewise 300 modulo 256 is 44, yet "UTI = 300" selects nothing. A
// literal that does not convert to the column's type makes every comparison false, "!=" and the
// NULL row included. "UI < 0" selects only row 2: 3000000000 read as signed 32 bits would be
// -1294967296. "CODE > 12" compares the texts "123" and "12" byte by byte. "TM < '9:00:00'"
// selecting only row 2 shows times are not compared as text, where "12:30:00" would come first. An
// unknown column makes its comparison false without failing the selection.
TEST_F(CriteriaEvaluation, EveryTypeComparesByItsValue) {
    struct Case {
        const char *criteria;
        const char *rows;  // positions selected; NULL values come before every value
    };
    const Case cases[] = {
        // Signed integers, never cut to the column's width.
        {"TI = -5", "1"},
        {"TI = 251", ""},
        {"TI < 0", "12"},
        {"UTI = 44", "1"},
        {"UTI = 300", ""},
        {"SI = -300", "1"},
        {"USI > 50000", "1"},
        {"I = 18", "1"},
        {"I = 18.0", "1"},
        {"I > 17.5", "1"},
        {"I < 18.5", "12"},
        {"I != 18", "2"},
        {"i = 18", "1"},
        // Mirrored operators.
        {"17 < I", "1"},
        {"19 < I", ""},
        {"18 >= I", "12"},
        // A quoted number is the number.
        {"I = '18'", "1"},
        {"I = '-18'", ""},
        {"I = 'abc'", ""},
        {"I != 'abc'", ""},
        // Unsigned and 64-bit values by value.
        {"UI > 2147483648", "1"},
        {"UI = 3000000000", "1"},
        {"UI < 0", "2"},
        {"BI = 5000000000", "1"},
        {"BI > 4294967296", "1"},
        {"UBI > 9223372036854775807", "1"},
        {"UBI = 18000000000000000000", "1"},
        {"UBI < 99999999999999999999999999999999999", "12"},
        // Floating types: FLOAT and REAL in single precision.
        {"F = 0.1", "1"},
        {"F < 0.2", "12"},
        {"R = 2.5", "1"},
        {"D = 12.75", "1"},
        {"D > 10", "1"},
        {"D >= 12.76", ""},
        {"D < 12.76", "12"},
        {"D = -12.75", ""},
        // Decimal texts as exact numbers.
        {"DEC = 123.45", "1"},
        {"DEC > 123.4499", "1"},
        {"DEC = '0123.4500'", "1"},
        {"NUM < 0", "12"},
        {"NUM = '-7.0'", "1"},
        {"NUM = 'x'", ""},
        // Texts byte by byte, case-sensitive; an unquoted literal is its text.
        {"C = 'Alice'", "1"},
        {"C = 'alice'", ""},
        {"C > 'A'", "1"},
        {"C < 'B'", "12"},
        {"V = 'it is (x)'", "1"},
        {"T = ''", "1"},
        {"T > ''", ""},
        {"CODE = 123", "1"},
        {"CODE = 2", ""},
        {"CODE > 12", "1"},
        {"CL = 'clob text'", "1"},
        // Dates and times in calendar order.
        {"DT = '2024-05-01'", "1"},
        {"DT < '2024-05-02'", "12"},
        {"DT > '2023-12-31'", "1"},
        {"DT > '2024-5-1'", ""},
        {"DT = 2024", ""},
        {"DT = 'yesterday'", ""},
        {"TM = '12:30:00'", "1"},
        {"TM > '12:00:00'", "1"},
        {"TM < '9:00:00'", "2"},
        {"DTM = '2024-05-01 12:30:00'", "1"},
        {"DTM > '2024-05-01'", "1"},
        {"DTM < '2024-05-01 12:30:01'", "12"},
        // Booleans by truth value.
        {"B = 'true'", "1"},
        {"B = 'TRUE'", "1"},
        {"B = 1", "1"},
        {"B = 'false'", ""},
        {"B != 0", "12"},
        {"B > 0", "1"},
        {"B = 2", ""},
        // No order for an unsupported type or an unknown column.
        {"ODD = 'odd'", ""},
        {"ODD != 'odd'", ""},
        {"Nosuch = 1 or I = 18", "1"},
        {"Nosuch != 1", ""},
        // Combinations.
        {"I = 18 and C = 'Alice'", "1"},
        {"I = 18 and C = 'Bob' or D = 12.75", "1"},
        {"(I = 18 and C = 'Bob') or D > 100", ""},
        {"I != 18 or C = 'Alice'", "12"},
    };
    // Each case runs a full SelectRows and compares the positions of the selected rows.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.criteria);
        EXPECT_EQ(c.rows, Selected(c.criteria));
    }
}

// A text that does not parse, including a second line, fails the whole selection with no result;
// null criteria select every row; a selection that matches nothing still returns a result.
TEST_F(CriteriaEvaluation, SelectionRefusals) {
    EXPECT_EQ("none", Selected("I = "));
    EXPECT_EQ("none", Selected("I = 1\nI = 18"));
    EXPECT_EQ("12", Selected(nullptr)) << "no criteria: every row";
    EXPECT_EQ("", Selected("I = 99")) << "nothing selected: an empty result";
    EXPECT_EQ(nullptr, SelectRows("NOSUCH", "I = 18"));
    EXPECT_EQ(nullptr, SelectRows(nullptr, nullptr));
}

// 300 columns, so positions beyond 255 must be kept in full when a name is bound; "c257" also
// checks case-insensitive binding on a wide table.
TEST(CriteriaColumns, ATableMayHaveMoreThan256Columns) {
    InitTableDefnList();
    std::vector<fw::test::ColumnSpec> columns;
    std::vector<std::optional<std::string>> values;
    for (int i = 0; i < 300; ++i) {
        columns.push_back({"C" + std::to_string(i), KEL_SQL_INT});
        values.push_back(std::to_string(i));
    }
    TableData *table = MakeTable("WIDE", columns);
    ASSERT_NE(nullptr, table);
    ASSERT_TRUE(AddTextRow(table, values));
    for (const char *criteria : {"C299 = 299", "C256 = 256 and C0 = 0", "c257 > 256"}) {
        SCOPED_TRACE(criteria);
        ResultData *result = SelectRows("WIDE", criteria);
        ASSERT_NE(nullptr, result);
        EXPECT_EQ(1, result->rowCount);
        FreeResultData(result);
    }
    CriteriaNode *tree = ParseCriteria("C299 = 1");
    // Binding writes the zero-based position and the column's type into the comparison node: C299
    // is the 300th column, at 299.
    ResolveCriteriaColumns(GetTableDefn("WIDE")->columnVect, tree);
    EXPECT_EQ(299, tree->columnIndex);
    EXPECT_EQ(KEL_SQL_INT, tree->columnType);
    FreeCriteriaTree(tree);
    fw::test::DropAllTableData();
    FreeTableDefnList();
}

// An unbound tree evaluates to 0 even where "a = 1" would hold; a null tree evaluates to 1, so
// every row passes, and freeing a null tree does nothing.
TEST(CriteriaColumns, EvaluationWithoutBindingSelectsNothing) {
    CriteriaNode *tree = ParseCriteria("a = 1 or b != 2");
    RowObject *row = fw::test::MakeRow({KEL_SQL_INT, KEL_SQL_INT}, {"1", "1"});
    EXPECT_EQ(0, EvaluateCriteria(row, tree));
    EXPECT_EQ(1, EvaluateCriteria(row, nullptr));
    FreeCriteriaTree(tree);
    FreeCriteriaTree(nullptr);
    FreeRowObject(row, 2);
}

// Runs body on a thread of its own; fails (and ends the process, which a
// deadlocked thread would keep alive) when it does not finish in time.
void FinishesInTime(const std::function<void()> &body) {
    // The packaged task signals completion through the future, so the wait can time out without
    // joining the thread. std::abort is needed because returning would destroy a still-joinable
    // thread, and joining a deadlocked one would hang.
    std::packaged_task<void()> task(body);
    std::future<void> done = task.get_future();
    std::thread thread(std::move(task));
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "did not finish: a deadlock";
        std::abort();
    }
    // Joined only once the future is ready, so this cannot block.
    thread.join();
}

class CriteriaTables : public ::testing::Test {
  protected:
    // log_ is the path of the log opened in dir_, read back with ReadFile; names cycle n0 to n9,
    // so each name appears ten times per table.
    void SetUp() override {
        log_ = fw::test::OpenTestLog(dir_, 4);
        InitTableDefnList();
        InitNotification();
        for (const char *name : {"T1", "T2"}) {
            TableData *table = MakeTable(name, {{"ID", KEL_SQL_INT}, {"NAME", KEL_SQL_VARCHAR}});
            ASSERT_NE(nullptr, table);
            for (int i = 1; i <= 100; ++i) {
                // Rows 1-50 came from the database, 51-100 are new.
                ASSERT_TRUE(AddTextRow(table, {std::to_string(i), "n" + std::to_string(i % 10)},
                                       i <= 50 ? ROW_FROM_DB : ROW_NEW));
            }
        }
    }
    // Log reset comes last, after the tables it may have recorded are gone.
    void TearDown() override {
        DeInitNotification();
        fw::test::DropAllTableData();
        FreeTableDefnList();
        fw::test::ResetLog();
    }

    // -1 marks a failed selection; FreeResultData accepts the null result.
    static int Count(const char *table, const char *criteria) {
        ResultData *result = SelectRows(table, criteria);
        int count = result != nullptr ? result->rowCount : -1;
        FreeResultData(result);
        return count;
    }

    fw::test::TempDir dir_;
    std::string log_;
};

// Rows 41 to 60 are half database rows (41-50) and half new rows (51-60): the ten new ones are
// removed, 100 - 10 = 90, and the ten database rows stay selectable, flagged deleted.
TEST_F(CriteriaTables, DeletionByCriteria) {
    TableData *table = GetTableDataByName("T1");
    // Rows 41-60: the database rows are marked, the new ones removed.
    EXPECT_EQ(1, DeleteRowObjectByCriteria("T1", "ID > 40 and ID <= 60"));
    // Only removals change rowCount; flagged rows still count.
    EXPECT_EQ(90, table->rowCount);
    EXPECT_EQ(10, Count("T1", "ID > 40 and ID <= 60"));
    ResultData *marked = SelectRows("T1", "ID > 40 and ID <= 60");
    while (RowObject *row = GotoNextRowObject(marked)) {
        EXPECT_EQ(ROW_FROM_DB | ROW_DELETED, row->flags);
    }
    FreeResultData(marked);

    // Refused: nothing is deleted.
    struct Refusal {
        const char *table;
        const char *criteria;
    };
    // Each refusal must return 0 and leave the table at 90 rows.
    const Refusal refusals[] = {
        {"T1", nullptr},
        {nullptr, "ID > 0"},
        {"NOSUCH", "ID > 0"},
        {"T1", "ID > "},
        {"T1", "ID > 100\nID > 0"},  // a second line no longer widens the deletion
        {"T1", "ID > 100 ; ID > 0"},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.criteria != nullptr ? r.criteria : "(null)");
        EXPECT_EQ(0, DeleteRowObjectByCriteria(r.table, r.criteria));
    }
    EXPECT_EQ(90, table->rowCount);
    // A valid criteria that matches nothing still returns 1 and changes nothing.
    EXPECT_EQ(1, DeleteRowObjectByCriteria("T1", "ID > 1000"));
    EXPECT_EQ(90, table->rowCount);
    // The deletion writes a trace line to the log.
    EXPECT_NE(std::string::npos,
              fw::test::ReadFile(log_).find("@@@ Inside DeleteRowObjectByCriteria @@@"));
}

// A listener that selects rows of the table while it is told of a deletion
// by criteria, on the thread that holds the criteria lock.
int g_selectedInListener = 0;
// Runs on the deleting thread while it holds the criteria lock; its own SelectRows takes the same
// lock again, which works only because the lock is reentrant. NAME 'n1' matches IDs 1, 11, ...,
// 91: ten rows, nine once row 91 is gone.
int SelectingListener(IMDSNotification *, const char *) {
    ResultData *result = SelectRows("T1", "NAME = 'n1'");
    g_selectedInListener = result != nullptr ? result->rowCount : -1;
    FreeResultData(result);
    return 1;
}

TEST_F(CriteriaTables, AListenerMaySelectWhileNotifiedOfADeletion) {
    static char t1[] = "T1";
    // tables is a null-terminated list of the table names the listener is registered for.
    static char *tables[] = {t1, nullptr};
    ASSERT_EQ(1, AddNotificationListener("selector", 0, SelectingListener, 1, tables));
    // Row 91 is a new row, so it is removed outright before the listener counts.
    FinishesInTime([] { EXPECT_EQ(1, DeleteRowObjectByCriteria("T1", "ID = 91")); });
    EXPECT_EQ(9, g_selectedInListener) << "the listener sees the table without row 91";
    // The lock is free again for other threads.
    FinishesInTime([] { EXPECT_EQ(9, Count("T1", "NAME = 'n1'")); });
}

TEST_F(CriteriaTables, TwoThreadsSelectFromTwoTables) {
    // Each thread repeats both counts 300 times on its own table. "ID <= 10 or NAME = 'n5'" gives
    // 10 rows with IDs 1-10 plus 10 rows named n5 (5, 15, ..., 95), with 5 counted once: 19.
    auto select = [](const char *table, std::atomic<int> *wrong) {
        for (int i = 0; i < 300; ++i) {
            if (Count(table, "ID <= 10 or NAME = 'n5'") != 19 || Count(table, nullptr) != 100) {
                ++*wrong;
            }
        }
    };
    // Atomic because both threads increment it.
    std::atomic<int> wrong{0};
    FinishesInTime([&] {
        std::thread first(select, "T1", &wrong);
        std::thread second(select, "T2", &wrong);
        first.join();
        second.join();
    });
    EXPECT_EQ(0, wrong.load());
}

// The lock counts how often its holder took it, and UnlockCriteria returns 0 for a thread that
// does not hold it.
TEST_F(CriteriaTables, TheCriteriaLockExcludesOtherThreadsAndIsReentrant) {
    EXPECT_EQ(0, UnlockCriteria()) << "not held by this thread";
    ASSERT_EQ(1, LockCriteria());
    ASSERT_EQ(1, LockCriteria());  // again, as a listener inside a save would
    EXPECT_EQ(19, Count("T1", "ID <= 10 or NAME = 'n5'")) << "the holder may select";
    std::atomic<bool> selected{false};
    // This thread blocks inside Count until both locks taken above are released.
    std::thread other([&] {
        Count("T2", "ID = 1");
        selected = true;
    });
    // The sleeps only give the other thread time to run; they prove it waited, not how long it
    // would wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(selected) << "another thread waits while the lock is held";
    EXPECT_EQ(1, UnlockCriteria());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(selected) << "still held once";
    EXPECT_EQ(1, UnlockCriteria());
    // After the second unlock the lock is free, so the join cannot hang.
    other.join();
    EXPECT_TRUE(selected);
}

}  // namespace
