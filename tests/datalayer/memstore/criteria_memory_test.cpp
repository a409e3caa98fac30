// The criteria calls when memory runs out. This suite replaces the global
// operator new (tests/support/failing_allocator.cpp), so it stands apart
// from the suites that also run under ThreadSanitizer, whose runtime has an
// operator new of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/criteria.h"
#include "datalayer/memstore/custom_view.h"
#include "datalayer/memstore/notification.h"
#include "datalayer/memstore/result_data.h"
#include "tests/datalayer/memstore/table_fixture.hpp"
#include "tests/support/failing_allocator.hpp"
#include "tests/support/test_support.hpp"

namespace {

std::string Render(const CriteriaNode *node) {
    static const char *const kOperators[] = {"?", "<", ">", "<=", ">=", "=", "!=", "and", "or"};
    if (node->op == CRITERIA_AND || node->op == CRITERIA_OR) {
        return "(" + Render(node->left) + " " + kOperators[node->op] + " " + Render(node->right) +
               ")";
    }
    return std::string(node->name) + kOperators[node->op] + node->value;
}

TEST(CriteriaMemory, RunningOutOfMemoryFailsCleanly) {
    // Every allocation in turn fails: the parse gives no tree or the whole
    // tree, and nothing built on the way is left behind (checked by the
    // leak sanitizer).
    const char *text = "(a = 1 or b = 'x') and c > 2.5 or (d = 4 and ((e != 5)))";
    CriteriaNode *reference = ParseCriteria(text);
    ASSERT_NE(nullptr, reference);
    const std::string whole = Render(reference);
    FreeCriteriaTree(reference);
    long allowed = 0;
    for (;; ++allowed) {
        CriteriaNode *tree = nullptr;
        long failures = 0;
        {
            fw::test::FailingNew failing(allowed);
            tree = ParseCriteria(text);
            failures = failing.Failures();
        }
        if (tree != nullptr) {
            EXPECT_EQ(whole, Render(tree));
            FreeCriteriaTree(tree);
        }
        if (failures == 0) {
            break;
        }
        EXPECT_EQ(nullptr, tree) << "a parse that met a failure gives no tree";
    }
    EXPECT_GT(allowed, 3);

    // Binding without memory: no literal is prepared, so nothing matches.
    Vector *columns = CreateVector();
    AddElementValue(columns, CreateColumnDefn("A", KEL_SQL_INT, nullptr, 0, 0, nullptr, nullptr, 0,
                                              1, nullptr));
    RowObject *row = fw::test::MakeRow({KEL_SQL_INT}, {"1"});
    CriteriaNode *tree = ParseCriteria("a = 1 or a != 1");
    {
        fw::test::FailingNew failing;
        EXPECT_EQ(0, ResolveCriteriaColumns(columns, tree));
    }
    EXPECT_EQ(0, EvaluateCriteria(row, tree));
    EXPECT_EQ(1, ResolveCriteriaColumns(columns, tree)) << "bound again once memory is back";
    EXPECT_EQ(1, EvaluateCriteria(row, tree));
    FreeCriteriaTree(tree);
    FreeRowObject(row, 1);
    FreeColumnDefns(columns);
    free(columns);
}

TEST(ResultDataMemory, SortsAndTextsFailWholeAndSayWhy) {
    fw::test::TempDir dir;
    std::string log = fw::test::OpenTestLog(dir, 2);
    InitTableDefnList();
    InitNotification();
    // A text longer than a string keeps without allocating.
    TableData *table = fw::test::MakeTable("T", {{"IDENTIFIER", KEL_SQL_INT}});
    ASSERT_NE(nullptr, table);
    for (const char *id : {"3", "1", "2"}) {
        ASSERT_TRUE(fw::test::AddTextRow(table, {id}));
    }
    ResultData *result = SelectRows("T", nullptr);
    char *text = nullptr;
    {
        fw::test::FailingNew failing;
        EXPECT_EQ(0, SortResultSet(result, "IDENTIFIER", 1));
        text = ToStringTableData("T");
        PrintTableData("T");
    }
    EXPECT_EQ(nullptr, text);
    free(text);
    RowObject *row = table->firstRow;
    for (ResultDataEntry *entry = result->rows; entry != nullptr; entry = entry->next) {
        EXPECT_EQ(row, entry->row) << "a sort that failed moves nothing";
        row = row->next;
    }
    EXPECT_NE(std::string::npos,
              fw::test::ReadFile(log).find("[ERROR] Unable to allocate memory\n"));
    EXPECT_EQ(1, SortResultSet(result, "IDENTIFIER", 1)) << "and works once memory is back";
    FreeResultData(result);
    DeInitNotification();
    fw::test::DropAllTableData();
    FreeTableDefnList();
    fw::test::ResetLog();
}

}  // namespace
