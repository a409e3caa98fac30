// The select-query model and the query buffer: what the constructors take
// and refuse, the links of a criteria tree, removal from the select list,
// and buffer growth. Everything a query holds goes with FreeSelectQuery
// (AddressSanitizer reports anything left).
#include "datalayer/sql/select_query.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/memstore/mem_pool.h"
#include "datalayer/sql/query_buffer.h"
#include "tests/support/test_support.hpp"
#include "util/kel_datetime.h"

namespace {

using fw::test::OpenTestLog;
using fw::test::ReadFile;
using fw::test::ResetLog;
using fw::test::TempDir;

// SetUp initialises the memory pool before creating the query, and every helper allocates from the
// query's own pool. TearDown therefore frees the query, and with it everything the tests built,
// before it terminates the pool.
class SelectQueryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        log_ = OpenTestLog(dir_, 3);
        ASSERT_EQ(1, InitializeMemPool());
        query_ = CreateSelectQuery();
        ASSERT_NE(nullptr, query_);
        pool_ = query_->pool;
    }

    void TearDown() override {
        FreeSelectQuery(query_);
        TerminateMemPool();
        ResetLog();
    }

    std::string Log() { return ReadFile(log_); }

    // A plain column for the tests: no table alias, no column alias, number 0, no function, and
    // INT unless a type is given.
    SelectColumn *Column(const char *name, const char *table = nullptr,
                         uint8_t type = KEL_SQL_INT) {
        return CreateSelectColumn(table, nullptr, name, nullptr, 0, type, 0, pool_);
    }

    // Lists a vector of select columns head to tail as "table.column", or as the bare column where
    // there is no table. The names are comma-separated, for example "T.b,U.a,U.b,b".
    std::string Names(const Vector *list) {
        std::string names;
        for (const VectorNode *node = list->head; node != nullptr; node = node->next) {
            const auto *column = static_cast<const SelectColumn *>(node->element);
            names += std::string(names.empty() ? "" : ",") +
                     (column->tableName != nullptr ? std::string(column->tableName) + "." : "") +
                     column->columnName;
        }
        return names;
    }

    TempDir dir_;
    std::string log_;
    SelectQuery *query_ = nullptr;
    MemPool *pool_ = nullptr;
};

TEST_F(SelectQueryTest, ANewQueryIsEmpty) {
    EXPECT_EQ(0, query_->columns->count);
    EXPECT_EQ(0, query_->joins->count);
    EXPECT_EQ(0, query_->tables->count);
    EXPECT_EQ(nullptr, query_->criteria);
    EXPECT_EQ(nullptr, query_->groupBy);
    EXPECT_EQ(nullptr, query_->sort);
    EXPECT_EQ(0, query_->limit);
    EXPECT_EQ(0, query_->offset);
}

TEST_F(SelectQueryTest, ColumnsTakeEveryTypeAndNeedANameOrAFunction) {
    struct Case {
        const char *name;
        uint8_t type;
        uint8_t function;
        bool listColumn;
        const char *refusal;  // nullptr: accepted
    };
    // A missing name is accepted only for a select column with a function. A list column is
    // refused without a name even under COUNT. KEL_SQL_TEXT is the last type accepted, and one
    // past it is refused as an invalid type.
    const Case cases[] = {
        {"A", KEL_SQL_INT, 0, false, nullptr},
        {nullptr, KEL_SQL_INT, SQL_FUNCTION_COUNT, false, nullptr},  // COUNT(*)
        {nullptr, KEL_SQL_INT, 0, false, "\nColumn Name is NULL\n"},
        {nullptr, KEL_SQL_INT, SQL_FUNCTION_COUNT, true, "\nColumn Name is NULL\n"},
        {"A", KEL_SQL_CLOB, 0, false, nullptr},
        {"A", KEL_SQL_TEXT, 0, false, nullptr},  // every CHAR of 256 or more
        {"A", KEL_SQL_TEXT, 0, true, nullptr},
        {"A", KEL_SQL_TEXT + 1, 0, false, "\nInvalid Data Type\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name != nullptr ? c.name : "(no name)") + " type " +
                     std::to_string(c.type) + (c.listColumn ? " in a list" : ""));
        // The log is reset and opened again, in the same order TearDown and SetUp use, before each
        // case's constructor runs.
        ResetLog();
        log_ = OpenTestLog(dir_, 3);
        // Both constructors receive table "T", table alias "t", column alias "x" and number 9, and
        // an accepted column must keep each of them.
        SelectColumn *column =
            c.listColumn ? CreateListColumn("T", "t", c.name, "x", 9, c.type, c.function, pool_)
                         : CreateSelectColumn("T", "t", c.name, "x", 9, c.type, c.function, pool_);
        if (c.refusal != nullptr) {
            EXPECT_EQ(nullptr, column);
            EXPECT_NE(std::string::npos, Log().find(c.refusal)) << Log();
            continue;
        }
        ASSERT_NE(nullptr, column);
        EXPECT_STREQ("T", column->tableName);
        EXPECT_STREQ("t", column->tableAlias);
        EXPECT_STREQ("x", column->columnAlias);
        EXPECT_EQ(9, column->number);
        EXPECT_EQ(c.type, column->dataType);
        EXPECT_EQ(c.function, column->function);
    }
}

// Builds (A OR B) AND C. An AND or OR node holds no column or value of its own. Each operand's
// parent points to the node that joins it, and the root has no parent.
TEST_F(SelectQueryTest, AndOrNodesJoinTwoOperandsOrNone) {
    int32_t one = 1;
    CriteriaCondition *a = CreateCriteriaCondition(Column("A"), &one, 4, SQL_OPERATOR_EQUAL, pool_);
    CriteriaCondition *b = CreateCriteriaCondition(Column("B"), &one, 4, SQL_OPERATOR_EQUAL, pool_);
    CriteriaCondition *c = CreateCriteriaCondition(Column("C"), &one, 4, SQL_OPERATOR_EQUAL, pool_);
    CriteriaCondition *either = CreateOrCriteria(a, b, pool_);
    CriteriaCondition *both = CreateAndCriteria(either, c, pool_);
    ASSERT_NE(nullptr, both);
    EXPECT_EQ(SQL_OPERATOR_OR, either->operatorIndex);
    EXPECT_EQ(SQL_OPERATOR_AND, both->operatorIndex);
    EXPECT_EQ(nullptr, both->column);
    EXPECT_EQ(nullptr, both->value);
    EXPECT_EQ(either, a->parent);
    EXPECT_EQ(either, b->parent);
    EXPECT_EQ(both, either->parent);
    EXPECT_EQ(both, c->parent);
    EXPECT_EQ(nullptr, both->parent);

    // A missing operand on either side is refused, and both refusals log the same message.
    EXPECT_EQ(nullptr, CreateAndCriteria(a, nullptr, pool_));
    EXPECT_EQ(nullptr, CreateOrCriteria(nullptr, b, pool_));
    EXPECT_NE(std::string::npos, Log().find("Criteria operand is NULL\n"));
    EXPECT_EQ(nullptr, CreateCriteriaCondition(nullptr, &one, 4, SQL_OPERATOR_EQUAL, pool_));
    EXPECT_NE(std::string::npos, Log().find("\nEmpty Column Assigned\n"));
    // A negative value length is refused with its own message, even when the column is valid.
    EXPECT_EQ(nullptr, CreateCriteriaCondition(Column("A"), &one, -4, SQL_OPERATOR_EQUAL, pool_));
    EXPECT_NE(std::string::npos, Log().find("Invalid criteria value length\n"));
}

// The value is the query's own copy; a date value is copied whole, so it
// stays readable when the caller's value is gone.
TEST_F(SelectQueryTest, ConditionsKeepCopiesOfTheirValues) {
    // The datetime text is converted to the library's date record, and the length is set by the
    // conversion.
    int32_t length = 0;
    unsigned char *date =
        ConvertStringToColumnValue("2024-03-15 10:20:30", &length, KEL_SQL_DATETIME);
    CriteriaCondition *node = CreateCriteriaCondition(Column("D", nullptr, KEL_SQL_DATETIME), date,
                                                      length, SQL_OPERATOR_EQUAL, pool_);
    // The caller's record is freed before the condition's value is read. The condition must
    // therefore hold a copy of its own, which is turned back into the same text.
    free(date);
    ASSERT_NE(nullptr, node);
    char *text = KelDateTimeToString(reinterpret_cast<KelDateTime *>(node->value));
    EXPECT_STREQ("2024-03-15 10:20:30", text);
    free(text);
    EXPECT_EQ(length, node->valueLength);

    // The value holds a zero byte at index 2. The condition must copy all five bytes by the given
    // length and then add a zero after them.
    const char text5[] = "ab\0cd";
    node = CreateCriteriaCondition(Column("T", nullptr, KEL_SQL_BLOB), text5, 5, SQL_OPERATOR_EQUAL,
                                   pool_);
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(0, memcmp(text5, node->value, 5));
    EXPECT_EQ(0, node->value[5]) << "a zero byte follows the value";
}

TEST_F(SelectQueryTest, RemovingColumnsMatchesNameAndTable) {
    for (const char *table : {"T", "U", static_cast<const char *>(nullptr)}) {
        // The list starts as T.a, T.b, U.a, U.b, a, b, where the last two have no table.
        AddColumnToSelectQuery(query_, Column("a", table));
        AddColumnToSelectQuery(query_, Column("b", table));
    }
    // Names and tables match without regard to case, and a column of no table matches any table.
    // So one call removes both T.a and the bare a, yet reports 1 rather than the count removed.
    EXPECT_EQ(1, RemoveColumnFromSelectQuery(query_, "A", "t"));  // T.a and the a of no table
    EXPECT_EQ("T.b,U.a,U.b,b", Names(query_->columns));
    EXPECT_EQ(4, query_->columns->count);
    // The bare b is still last, so the tail pointer must be kept right across the removals.
    EXPECT_STREQ("b", static_cast<SelectColumn *>(query_->columns->tail->element)->columnName);
    // No a is left under T or without a table, so the call reports 0 and logs the column name as
    // invalid.
    EXPECT_EQ(0, RemoveColumnFromSelectQuery(query_, "a", "T"));
    EXPECT_NE(std::string::npos, Log().find("Invalid Column Name"));
    EXPECT_EQ(1, RemoveColumnFromSelectQuery(query_, "b", "V"));  // the b of no table
    // c must land after U.b, so removing the bare b has to move the tail back.
    EXPECT_EQ(1, AddColumnToSelectQuery(query_, Column("c")));
    EXPECT_EQ("T.b,U.a,U.b,c", Names(query_->columns));
}

TEST_F(SelectQueryTest, ColumnListsFromNames) {
    // The variadic count says how many names follow. The vector's elements are the plain name
    // strings, not select columns.
    Vector *names = MakeColumnVector(pool_, 3, "x", "y", "z");
    ASSERT_NE(nullptr, names);
    ASSERT_EQ(3, names->count);
    EXPECT_STREQ("z", static_cast<const char *>(names->tail->element));
    // The join helper wraps each name as an INT select column of table T. A NULL among the counted
    // names refuses the whole list.
    Vector *joined = MakeColumnVectorForJoin(pool_, "T", 2, "K1", "K2");
    ASSERT_NE(nullptr, joined);
    EXPECT_EQ("T.K1,T.K2", Names(joined));
    EXPECT_EQ(KEL_SQL_INT, static_cast<SelectColumn *>(joined->head->element)->dataType);
    EXPECT_EQ(nullptr, MakeColumnVectorForJoin(pool_, "T", 2, "K1", static_cast<char *>(nullptr)));

    // A LEFT join of A (alias a) to B (no alias) on one column K. With a single list of names, the
    // left and right sides share one vector.
    ASSERT_EQ(1, AddSelectJoinOnColumns(query_, "A", "a", "B", nullptr, SQL_JOIN_LEFT, 1, "K"));
    auto *join = static_cast<SelectJoin *>(query_->joins->head->element);
    EXPECT_STREQ("A", join->leftTable);
    EXPECT_EQ(nullptr, join->rightAlias);
    EXPECT_EQ(join->leftColumns, join->rightColumns);
    EXPECT_EQ("K", Names(join->leftColumns));
}

TEST(QueryBufferTest, GrowsByWholeStepsInOneAllocation) {
    QueryBuffer buffer;
    // The initial capacity and the growth step are both 512. The 500 characters of start fit
    // without growing.
    ASSERT_EQ(1, InitQueryBuffer(&buffer, 512, 512));
    EXPECT_EQ(0, buffer.used);
    EXPECT_STREQ("", buffer.text);
    std::string start(500, 's');
    std::string more(1100, 'm');
    ASSERT_EQ(1, AppendToQueryBuffer(&buffer, start.c_str()));
    EXPECT_EQ(512, buffer.capacity);
    // Adding 1100 characters makes 1600 in use. The capacity then grows by whole steps of 512 past
    // 1024 and 1536 to 2048, the first multiple of 512 that holds 1600 characters and a
    // terminator.
    ASSERT_EQ(1, AppendToQueryBuffer(&buffer, more.c_str()));
    EXPECT_EQ(2048, buffer.capacity);
    EXPECT_EQ(1600, buffer.used);
    EXPECT_EQ(start + more, buffer.text);
    FreeQueryBuffer(&buffer);

    // The large buffer is a preset: capacity 10000, step 1000.
    ASSERT_EQ(1, InitLargeQueryBuffer(&buffer));
    EXPECT_EQ(10000, buffer.capacity);
    EXPECT_EQ(1000, buffer.step);
    FreeQueryBuffer(&buffer);
}

TEST(QueryBufferTest, BadArgumentsAreRefusedNotLoopedOn) {
    TempDir dir;
    std::string log = OpenTestLog(dir, 3);
    QueryBuffer buffer;
    // A negative initial size is refused outright. A step of 0 is accepted at init and refused
    // only when growth is needed.
    EXPECT_EQ(0, InitQueryBuffer(&buffer, -1, 10));
    ASSERT_EQ(1, InitQueryBuffer(&buffer, 4, 0));
    EXPECT_EQ(1, AppendToQueryBuffer(&buffer, "abcd")) << "fits without growing";
    EXPECT_EQ(0, AppendToQueryBuffer(&buffer, "e")) << "a step of 0 never makes room";
    EXPECT_STREQ("abcd", buffer.text) << "unchanged";
    // A NULL text or a NULL buffer is refused with 0 and leaves the buffer as it was.
    EXPECT_EQ(0, AppendToQueryBuffer(&buffer, nullptr));
    EXPECT_EQ(0, AppendToQueryBuffer(nullptr, "x"));
    FreeQueryBuffer(&buffer);
    // The step-of-0 refusal must have been logged, and the log is checked after the buffer is
    // freed.
    EXPECT_NE(std::string::npos, ReadFile(log).find("Query buffer cannot grow by a step of 0\n"));
    ResetLog();
}

}  // namespace
