// The statement texts of the four dialects, byte for byte: the texts every
// engine accepts as they were, the mended ones, and the requests refused.
// Each case gives its text per dialect: MYSQL, PGSQL, FIREBIRD, SQLITE.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/mem_pool.h"
#include "datalayer/sql/select_query.h"
#include "datalayer/sql/sql_generators.h"
#include "tests/datalayer/sql/sql_test_support.hpp"

namespace {

using fw::test::Dialect;
using fw::test::GeneratorOf;
using fw::test::kDialectCount;
using fw::test::kDialectNames;
using fw::test::MakeRow;
using fw::test::OpenTestLog;
using fw::test::ReadFile;
using fw::test::ResetLog;
using fw::test::Taken;
using fw::test::TempDir;

using Texts = std::array<const char *, kDialectCount>;

// The tables the row statements and CREATE TABLE cases use. Each table sets up one case: T is
// plain, FLAGS holds a boolean, KEYLESS has no key, ALLKEY is all key, PAIR has a two-column key,
// CHILD has two foreign keys to one parent, SIZES has a char without size, LONGKEY a text key,
// TYPELESS an unknown type, and DEFAULTS has defaults that need escaping.
constexpr char kTables[] = R"(
<table name="T">
  <columns>
    <column name="ID"><data-type>INTEGER</data-type><nullable>false</nullable></column>
    <column name="NAME"><data-type>KEL_SQL_CHAR</data-type><max-size>20</max-size></column>
  </columns>
  <primary-key><primary-key-column>ID</primary-key-column></primary-key>
</table>
<table name="FLAGS">
  <columns>
    <column name="K"><data-type>INTEGER</data-type></column>
    <column name="B"><data-type>BOOLEAN</data-type></column>
    <column name="S"><data-type>CHAR</data-type><max-size>40</max-size></column>
  </columns>
  <primary-key><primary-key-column>K</primary-key-column></primary-key>
</table>
<table name="KEYLESS">
  <columns>
    <column name="A"><data-type>INTEGER</data-type></column>
    <column name="B"><data-type>BOOLEAN</data-type><default-value>TRUE</default-value></column>
  </columns>
</table>
<table name="ALLKEY">
  <columns>
    <column name="A"><data-type>INTEGER</data-type></column>
    <column name="B"><data-type>INTEGER</data-type></column>
  </columns>
  <primary-key><primary-key-column>A</primary-key-column><primary-key-column>B</primary-key-column></primary-key>
</table>
<table name="PAIR">
  <columns>
    <column name="K1"><data-type>INTEGER</data-type></column>
    <column name="K2"><data-type>CHAR</data-type><max-size>10</max-size></column>
    <column name="V"><data-type>KEL_SQL_DOUBLE</data-type></column>
  </columns>
  <primary-key><primary-key-column>K1</primary-key-column><primary-key-column>K2</primary-key-column></primary-key>
</table>
<table name="CHILD">
  <columns>
    <column name="C"><data-type>INTEGER</data-type></column>
    <column name="P1"><data-type>INTEGER</data-type></column>
    <column name="P2"><data-type>INTEGER</data-type></column>
    <column name="Q"><data-type>INTEGER</data-type></column>
  </columns>
  <primary-key><primary-key-column>C</primary-key-column></primary-key>
  <foreign-keys>
    <foreign-key reference-table-name="PARENT">
      <fk-columns>
        <fk-column><fk-local-column>P1</fk-local-column><fk-reference-column>X</fk-reference-column></fk-column>
        <fk-column><fk-local-column>P2</fk-local-column><fk-reference-column>Y</fk-reference-column></fk-column>
      </fk-columns>
      <fk-constraints>ON-DELETE-CASCADE</fk-constraints>
    </foreign-key>
    <foreign-key reference-table-name="PARENT">
      <fk-columns>
        <fk-column><fk-local-column>Q</fk-local-column><fk-reference-column>X</fk-reference-column></fk-column>
      </fk-columns>
    </foreign-key>
  </foreign-keys>
</table>
<table name="SIZES">
  <columns>
    <column name="C"><data-type>KEL_SQL_CHAR</data-type></column>
  </columns>
</table>
<table name="LONGKEY">
  <columns>
    <column name="K"><data-type>TEXT</data-type></column>
  </columns>
  <primary-key><primary-key-column>K</primary-key-column></primary-key>
</table>
<table name="WIDEKEY">
  <columns>
    <column name="K"><data-type>CHAR</data-type><max-size>300</max-size></column>
  </columns>
  <primary-key><primary-key-column>K</primary-key-column></primary-key>
</table>
<table name="TYPELESS">
  <columns>
    <column name="C"><data-type>SOMETHING</data-type></column>
  </columns>
</table>
<table name="DEFAULTS">
  <columns>
    <column name="D"><data-type>DATE</data-type><default-value>2024-03-15</default-value></column>
    <column name="S"><data-type>CHAR</data-type><max-size>30</max-size><default-value>it's C:\</default-value></column>
    <column name="N"><data-type>TEXT</data-type><default-value>none</default-value></column>
  </columns>
</table>
)";

// Gives every test a memory pool, the loaded tables, the registered generators and an empty
// SelectQuery; TearDown releases them in reverse order.
class SqlTextTest : public ::testing::Test {
  protected:
    // Each step is asserted, so a failed step stops the test before any generator runs.
    void SetUp() override {
        // The log file lives in dir_, so each test reads only the messages of its own run.
        log_ = OpenTestLog(dir_, 3);
        ASSERT_EQ(1, InitializeMemPool());
        InitTableDefnList();
        // LoadTables wraps kTables in the data-dictionary root element before the registry reads
        // it.
        ASSERT_TRUE(fw::test::LoadTables(dir_, kTables));
        ASSERT_EQ(1, RegisterQueryGenerators());
        query_ = CreateSelectQuery();
        ASSERT_NE(nullptr, query_);
    }

    // Reverse of SetUp: the query goes before the generators, the tables and the pool, and the log
    // is reset last.
    void TearDown() override {
        FreeSelectQuery(query_);
        FreeQueryGenerators();
        FreeTableDefnList();
        TerminateMemPool();
        ResetLog();
    }

    // The text each dialect makes with make, against the expected texts;
    // nullptr expects a refusal, with refusal in the log.
    void Expect(const Texts &expected, const std::function<char *(const QueryGenerator &)> &make,
                const char *refusal = nullptr) {
        // Dialects run in enum order, so expected[d] must follow MYSQL, PGSQL, FIREBIRD, SQLITE;
        // SCOPED_TRACE names the dialect of any failure.
        for (int d = 0; d < kDialectCount; ++d) {
            SCOPED_TRACE(kDialectNames[d]);
            // Taken frees the text and turns a null result into "(none)". This is why a nullptr
            // expectation becomes "(none)" on the next line.
            std::string text = Taken(make(GeneratorOf(static_cast<Dialect>(d))));
            EXPECT_EQ(expected[d] != nullptr ? expected[d] : "(none)", text);
        }
        // The log gathers the messages of all four dialects, so this passes if any one of them
        // logged the refusal, not only when each did.
        if (refusal != nullptr) {
            EXPECT_NE(std::string::npos, Log().find(refusal)) << Log();
        }
    }

    // Generates from query_ as it stands at each call, so a test may change query_ between calls.
    void ExpectSelect(const Texts &expected, const char *refusal = nullptr) {
        Expect(
            expected, [&](const QueryGenerator &g) { return g.GenSelectQuery(query_); }, refusal);
    }

    // The column is allocated in the query's pool and so lives as long as query_.
    SelectColumn *Column(const char *table, const char *alias, const char *name, uint8_t type,
                         uint8_t function = 0, const char *columnAlias = nullptr) {
        return CreateSelectColumn(table, alias, name, columnAlias, 0, type, function, query_->pool);
    }

    CriteriaCondition *Condition(const char *name, uint8_t type, const std::string &text,
                                 uint8_t op = SQL_OPERATOR_EQUAL) {
        // Passed by address, so the length given to the condition is whatever the conversion
        // leaves. For KEL_SQL_INT "3" the text length is 1 on the way in.
        int32_t length = static_cast<int32_t>(text.size());
        unsigned char *value = ConvertStringToColumnValue(text.c_str(), &length, type);
        EXPECT_NE(nullptr, value) << text;
        CriteriaCondition *node = CreateCriteriaCondition(Column(nullptr, nullptr, name, type),
                                                          value, length, op, query_->pool);
        // The converted buffer is released here, after the condition is built.
        free(value);
        return node;
    }

    // "select C \nfrom X\n", the same in every dialect.
    void SelectCFromX() {
        // With no table or alias the column is written bare, as "C".
        ASSERT_EQ(1, AddSelectColumn(query_, nullptr, nullptr, "C", nullptr, 0, KEL_SQL_INT, 0));
        FromTable("X");
    }

    void FromTable(const char *table, const char *alias = nullptr) {
        // With alias nullptr the table is written by name alone.
        ASSERT_EQ(1, AddTableToSelectQuery(query_, CreateSelectTable(table, alias, query_->pool)));
    }

    // Rereads the whole file on each call, so it sees everything logged so far.
    std::string Log() { return ReadFile(log_); }

    TempDir dir_;
    std::string log_;
    // Replaced for a moment by the join refusal test, which swaps its own query in and back out.
    SelectQuery *query_ = nullptr;
};

// The where value is a raw int32 of 4 bytes. MySQL writes the offset before the count ("limit 5 ,
// 10"), while Firebird puts "first 10 skip 5" after select and writes table aliases without "as".
TEST_F(SqlTextTest, SelectsKeepTheirTextsForPlainValues) {
    ASSERT_EQ(1,
              AddColumnToSelectQuery(query_, Column("Emp", "e", "NAME", KEL_SQL_VARCHAR, 0, "n")));
    // A count with no column name is written COUNT(*).
    ASSERT_EQ(1, AddColumnToSelectQuery(
                     query_, Column(nullptr, nullptr, nullptr, KEL_SQL_INT, SQL_FUNCTION_COUNT)));
    FromTable("Emp", "e");
    int32_t thirty = 30;
    SetSelectQueryCriteria(
        query_, CreateCriteriaCondition(Column("Emp", "e", "AGE", KEL_SQL_INT), &thirty, 4,
                                        SQL_OPERATOR_GREATER, query_->pool));
    query_->limit = 10;
    query_->offset = 5;
    ExpectSelect({
        "select e.NAME as n , COUNT(*) \nfrom Emp as e \nwhere  e.AGE >  30 limit 5 , 10",
        "select e.NAME as n , COUNT(*) \nfrom Emp as e \nwhere  e.AGE >  30 limit 10 offset 5",
        "select first 10 skip 5 e.NAME as n , COUNT(*) \nfrom Emp e \nwhere  e.AGE >  30 ",
        "select e.NAME as n , COUNT(*) \nfrom Emp as e \nwhere  e.AGE >  30 limit 10 offset 5",
    });
}

// With no columns every dialect selects "*"; Firebird keeps an extra space where first and skip
// would stand.
TEST_F(SqlTextTest, SelectWithoutColumnsSelectsEverything) {
    FromTable("Emp");
    ExpectSelect({"select * from Emp\n", "select * from Emp\n", "select  * from Emp\n",
                  "select * from Emp\n"});
}

// Every value is a literal of its column's type: quoted and escaped texts,
// dates by their type, numbers in full, one boolean spelling per dialect.
TEST_F(SqlTextTest, CriteriaValuesAreLiteralsOfTheirType) {
    // A value text converted to type through Condition, with the literal each dialect must write
    // for it.
    struct Case {
        uint8_t type;
        const char *value;
        Texts literal;
    };
    // Apostrophes are doubled in every dialect, but a backslash is doubled only in MySQL. Blobs
    // differ by dialect, and a tiny double such as 0.0000001 comes out as 1e-07. A datetime given
    // only a date gets 00:00:00, and each dialect has one boolean spelling.
    const Case cases[] = {
        {KEL_SQL_VARCHAR, "abc", {"'abc'", "'abc'", "'abc'", "'abc'"}},
        {KEL_SQL_VARCHAR,
         "Pat O'Brien",
         {"'Pat O''Brien'", "'Pat O''Brien'", "'Pat O''Brien'", "'Pat O''Brien'"}},
        {KEL_SQL_VARCHAR,
         "C:\\new\\table\\",
         {"'C:\\\\new\\\\table\\\\'", "'C:\\new\\table\\'", "'C:\\new\\table\\'",
          "'C:\\new\\table\\'"}},
        {KEL_SQL_VARCHAR,
         "x' OR '1'='1",
         {"'x'' OR ''1''=''1'", "'x'' OR ''1''=''1'", "'x'' OR ''1''=''1'", "'x'' OR ''1''=''1'"}},
        {KEL_SQL_TEXT, "t", {"'t'", "'t'", "'t'", "'t'"}},
        {KEL_SQL_CLOB, "c", {"'c'", "'c'", "'c'", "'c'"}},
        {KEL_SQL_BLOB, "b\\", {"'b\\\\'", "'\\x625c'", "'b\\'", "'b\\'"}},
        {KEL_SQL_INT, "-5", {"-5", "-5", "-5", "-5"}},
        {KEL_SQL_LONG_INT, "5000000000", {"5000000000", "5000000000", "5000000000", "5000000000"}},
        {KEL_SQL_UNSIGNED_TINYINT, "200", {"200", "200", "200", "200"}},
        {KEL_SQL_DOUBLE, "0.0000001", {"1e-07", "1e-07", "1e-07", "1e-07"}},
        {KEL_SQL_DOUBLE, "2.5", {"2.5", "2.5", "2.5", "2.5"}},
        {KEL_SQL_FLOAT, "0.1", {"0.1", "0.1", "0.1", "0.1"}},
        {KEL_SQL_DECIMAL, "-12.50", {"-12.50", "-12.50", "-12.50", "-12.50"}},
        {KEL_SQL_DATE,
         "2024-03-15",
         {"'2024-03-15'", "'2024-03-15'", "'2024-03-15'", "'2024-03-15'"}},
        {KEL_SQL_TIME, "10:20:30", {"'10:20:30'", "'10:20:30'", "'10:20:30'", "'10:20:30'"}},
        {KEL_SQL_DATETIME,
         "2024-03-15 10:20:30",
         {"'2024-03-15 10:20:30'", "'2024-03-15 10:20:30'", "'2024-03-15 10:20:30'",
          "'2024-03-15 10:20:30'"}},
        {KEL_SQL_DATETIME,
         "2024-03-15",
         {"'2024-03-15 00:00:00'", "'2024-03-15 00:00:00'", "'2024-03-15 00:00:00'",
          "'2024-03-15 00:00:00'"}},
        {KEL_SQL_BOOLEAN, "TRUE", {"1", "'t'", "1", "1"}},
        {KEL_SQL_BOOLEAN, "FALSE", {"0", "'f'", "0", "0"}},
    };
    // One select list and table serve every case; only the criteria are replaced each time.
    SelectCFromX();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.value) + " of type " + std::to_string(c.type));
        SetSelectQueryCriteria(query_, Condition("C", c.type, c.value));
        Texts expected;
        // Holds the strings while expected points into them with c_str, so they must outlive the
        // ExpectSelect call.
        std::array<std::string, kDialectCount> texts;
        for (int d = 0; d < kDialectCount; ++d) {
            // Every criteria text begins with "where  C =  " and ends with a space after the
            // literal.
            texts[d] = std::string("select C \nfrom X\nwhere  C =  ") + c.literal[d] + " ";
            expected[d] = texts[d].c_str();
        }
        ExpectSelect(expected);
    }
}

TEST_F(SqlTextTest, MissingValuesCompareWithIsNull) {
    SelectCFromX();
    // One column is shared by the three conditions below.
    SelectColumn *column = Column(nullptr, nullptr, "C", KEL_SQL_VARCHAR);
    // A null value with EQUAL is written IS NULL, and with NOT_EQUAL it is written IS NOT NULL.
    SetSelectQueryCriteria(
        query_, CreateCriteriaCondition(column, nullptr, 0, SQL_OPERATOR_EQUAL, query_->pool));
    ExpectSelect({"select C \nfrom X\nwhere  C IS NULL ", "select C \nfrom X\nwhere  C IS NULL ",
                  "select C \nfrom X\nwhere  C IS NULL ", "select C \nfrom X\nwhere  C IS NULL "});
    SetSelectQueryCriteria(
        query_, CreateCriteriaCondition(column, nullptr, 0, SQL_OPERATOR_NOT_EQUAL, query_->pool));
    ExpectSelect(
        {"select C \nfrom X\nwhere  C IS NOT NULL ", "select C \nfrom X\nwhere  C IS NOT NULL ",
         "select C \nfrom X\nwhere  C IS NOT NULL ", "select C \nfrom X\nwhere  C IS NOT NULL "});
    // No other operator has a null form, so LESS with a null value is refused in every dialect.
    SetSelectQueryCriteria(
        query_, CreateCriteriaCondition(column, nullptr, 0, SQL_OPERATOR_LESS, query_->pool));
    ExpectSelect({nullptr, nullptr, nullptr, nullptr}, "Criteria value of column C is missing\n");
}

// AND(OR(x, y), z) keeps its grouping: every AND and OR node is bracketed.
TEST_F(SqlTextTest, AndOrTreesKeepTheirGrouping) {
    SelectCFromX();
    // The OR node is nested inside the AND, so the expected text shows two bracket levels.
    CriteriaCondition *either = CreateOrCriteria(Condition("A", KEL_SQL_INT, "1"),
                                                 Condition("B", KEL_SQL_INT, "2"), query_->pool);
    SetSelectQueryCriteria(
        query_, CreateAndCriteria(either, Condition("C", KEL_SQL_INT, "3"), query_->pool));
    const char *text = "select C \nfrom X\nwhere (( A =  1  OR  B =  2 ) AND  C =  3 )";
    ExpectSelect({text, text, text, text});
}

TEST_F(SqlTextTest, BetweenBoundsAreLiteralsToo) {
    SelectCFromX();
    struct Case {
        uint8_t type;
        const char *range;
        const char *written;  // the same in every dialect
    };
    // The range text is split at AND in any case, and each bound is then written as a literal of
    // the column type. This is how "a and 'm''n'" becomes "'a' AND 'm''n'": the quoted bound is
    // read back as m'n and doubled again.
    const Case cases[] = {
        {KEL_SQL_INT, "10 AND 20", "10 AND 20"},
        {KEL_SQL_VARCHAR, "a and 'm''n'", "'a' AND 'm''n'"},
        {KEL_SQL_DATE, "2024-01-01 AND 2024-12-31", "'2024-01-01' AND '2024-12-31'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.range);
        SelectColumn *column = Column(nullptr, nullptr, "C", c.type);
        SetSelectQueryCriteria(
            query_, CreateCriteriaCondition(column, c.range, static_cast<int32_t>(strlen(c.range)),
                                            SQL_OPERATOR_BETWEEN, query_->pool));
        std::string text = std::string("select C \nfrom X\nwhere  C BETWEEN  ") + c.written + " ";
        ExpectSelect({text.c_str(), text.c_str(), text.c_str(), text.c_str()});
    }
    // A bound that is no number cannot slip SQL into the statement.
    const char *hostile = "1 AND 2; drop table X";
    // An INT column demands numeric bounds, so text after the second bound makes the whole request
    // fail rather than pass into the statement.
    SetSelectQueryCriteria(
        query_, CreateCriteriaCondition(Column(nullptr, nullptr, "C", KEL_SQL_INT), hostile,
                                        static_cast<int32_t>(strlen(hostile)), SQL_OPERATOR_BETWEEN,
                                        query_->pool));
    ExpectSelect({nullptr, nullptr, nullptr, nullptr}, "the text is no number");
}

TEST_F(SqlTextTest, JoinsNameTheirTablesAndColumnPairs) {
    ASSERT_EQ(1, AddSelectColumn(query_, "Emp", "e", "NAME", nullptr, 0, KEL_SQL_VARCHAR, 0));
    ASSERT_EQ(1, AddSelectColumn(query_, "Dept", "d", "TITLE", "t", 0, KEL_SQL_VARCHAR, 0));
    // The two column names are paired on the same name in both tables, giving e.DID = d.DID and
    // e.SITE = d.SITE.
    ASSERT_EQ(1, AddSelectJoinOnColumns(query_, "Emp", "e", "Dept", "d", SQL_JOIN_LEFT, 2, "DID",
                                        "SITE"));
    // The left side names Dept outright; the right side has no table, so its column is qualified
    // with the joined table Boss.
    Vector *left = MakeColumnVectorForJoin(query_->pool, "Dept", 1, "BOSS");
    Vector *right = MakeColumnVectorForJoin(query_->pool, nullptr, 1, "ID");
    ASSERT_EQ(
        1, AddSelectJoin(query_, nullptr, nullptr, "Boss", nullptr, SQL_JOIN_INNER, left, right));
    // A table added without a join follows the joins after a comma.
    FromTable("Site", "s");
    ExpectSelect({
        "select e.NAME,d.TITLE as t  \nfrom  Emp as e  left join  Dept as d  on e.DID = d.DID and "
        "e.SITE = d.SITE  inner join  Boss  on Dept.BOSS = Boss.ID ,Site as s \n",
        "select e.NAME,d.TITLE as t  \nfrom  Emp as e  left join  Dept as d  on e.DID = d.DID and "
        "e.SITE = d.SITE  inner join  Boss  on Dept.BOSS = Boss.ID ,Site as s \n",
        "select e.NAME,d.TITLE as t  \nfrom  Emp e  left join  Dept d  on e.DID = d.DID and "
        "e.SITE = d.SITE  inner join  Boss  on Dept.BOSS = Boss.ID ,Site s \n",
        "select e.NAME,d.TITLE as t  \nfrom  Emp as e  left join  Dept as d  on e.DID = d.DID and "
        "e.SITE = d.SITE  inner join  Boss  on Dept.BOSS = Boss.ID ,Site as s \n",
    });
}

TEST_F(SqlTextTest, JoinsThatCannotBeWrittenAreRefused) {
    struct Case {
        const char *what;
        uint8_t type;
        bool columns;
        const char *message;
    };
    const Case cases[] = {
        {"a join of type 2", 2, true, "Invalid Join Type\n"},
        {"a join without columns (a cross product)", SQL_JOIN_INNER, false,
         "The join of B has no join columns in pairs\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SelectQuery *query = CreateSelectQuery();
        // The same vector serves as both sides; without columns the inner join would be a cross
        // product and is refused.
        Vector *columns =
            c.columns ? MakeColumnVectorForJoin(query->pool, nullptr, 1, "K") : nullptr;
        ASSERT_EQ(1, AddSelectJoin(query, "A", nullptr, "B", nullptr, c.type, columns, columns));
        // ExpectSelect reads only query_, so this query is swapped in. Swapping back lets TearDown
        // free the fixture's query while this one is freed below.
        std::swap(query, query_);
        ExpectSelect({nullptr, nullptr, nullptr, nullptr}, c.message);
        std::swap(query, query_);
        FreeSelectQuery(query);
    }
}

TEST_F(SqlTextTest, GroupByUsesAliasesAndHavingItsFunction) {
    ASSERT_EQ(1, AddSelectColumn(query_, "Emp", "e", "DEPT", nullptr, 0, KEL_SQL_INT, 0));
    ASSERT_EQ(1,
              AddSelectColumn(query_, "Emp", "e", "ID", "cnt", 0, KEL_SQL_INT, SQL_FUNCTION_COUNT));
    FromTable("Emp", "e");
    Vector *groups = CreateColumnList(query_->pool);
    // Group and order lists are built in the query's pool like the other parts of the query.
    AddColumnToList(query_->pool,
                    CreateListColumn("Emp", "e", "DEPT", nullptr, 0, 5, 0, query_->pool), groups);
    int32_t two = 2;
    // The having condition repeats the function rather than the alias cnt, so the text reads
    // COUNT(e.ID) > 2.
    CriteriaCondition *having =
        CreateCriteriaCondition(Column("Emp", "e", "ID", KEL_SQL_INT, SQL_FUNCTION_COUNT), &two, 4,
                                SQL_OPERATOR_GREATER, query_->pool);
    SetSelectQueryGroupBy(query_, CreateSelectGroupBy(groups, having, query_->pool));
    Vector *order = CreateColumnList(query_->pool);
    AddColumnToList(query_->pool,
                    CreateListColumn("Emp", "e", "DEPT", nullptr, 0, 5, 0, query_->pool), order);
    SetSelectQuerySort(query_, CreateSelectSort(order, 0, query_->pool));
    // The group by and order by come after the from line and are the same in every dialect; only
    // the from line changes for Firebird.
    const char *tail = "group by e.DEPT\nhaving  COUNT(e.ID)  >  2 order by e.DEPT  desc ";
    std::string mysql = std::string("select e.DEPT, COUNT(e.ID) as cnt  \nfrom Emp as e \n") + tail;
    std::string firebird = std::string("select e.DEPT, COUNT(e.ID) as cnt  \nfrom Emp e \n") + tail;
    ExpectSelect({mysql.c_str(), mysql.c_str(), firebird.c_str(), mysql.c_str()});
}

TEST_F(SqlTextTest, DistinctOnlyLeadsTheSelectList) {
    FromTable("Emp");
    // The first column may be DISTINCT.
    ASSERT_EQ(1, AddSelectColumn(query_, nullptr, nullptr, "DEPT", nullptr, 0, KEL_SQL_INT,
                                 SQL_FUNCTION_DISTINCT));
    ExpectSelect({"select  DISTINCT(DEPT) \nfrom Emp\n", "select  DISTINCT(DEPT) \nfrom Emp\n",
                  "select  DISTINCT(DEPT) \nfrom Emp\n", "select  DISTINCT(DEPT) \nfrom Emp\n"});
    // query_ still holds DEPT, so NAME becomes a second DISTINCT column, and every dialect refuses
    // that.
    ASSERT_EQ(1, AddSelectColumn(query_, nullptr, nullptr, "NAME", nullptr, 0, KEL_SQL_INT,
                                 SQL_FUNCTION_DISTINCT));
    ExpectSelect({nullptr, nullptr, nullptr, nullptr},
                 "DISTINCT can only qualify the first select column\n");
}

TEST_F(SqlTextTest, RowLimitsInEveryDialect) {
    struct Case {
        int32_t limit, offset;
        Texts tail;  // after "select " / "from X\n"
    };
    // A limit or offset of 0 means none. MySQL and SQLite still need a row count before an offset,
    // so their texts carry one when only the offset is set.
    const Case cases[] = {
        {10, 0, {"limit 10", "limit 10", "first 10 ", "limit 10"}},
        {0, 5, {"limit 5 , 18446744073709551615", "offset 5", "skip 5 ", "limit -1 offset 5"}},
        {10, 5, {"limit 5 , 10", "limit 10 offset 5", "first 10 skip 5 ", "limit 10 offset 5"}},
        {0, 0, {"", "", "", ""}},
    };
    FromTable("X");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.limit) + " rows from " + std::to_string(c.offset));
        query_->limit = c.limit;
        query_->offset = c.offset;
        std::array<std::string, kDialectCount> texts;
        Texts expected;
        for (int d = 0; d < kDialectCount; ++d) {
            // Firebird's row limits go right after "select "; the other dialects append them after
            // the from line.
            texts[d] = d == fw::test::kDialectFirebird
                           ? std::string("select ") + c.tail[d] + " * from X\n"
                           : std::string("select * from X\n") + c.tail[d];
            expected[d] = texts[d].c_str();
        }
        ExpectSelect(expected);
    }
    // The offset is still 0 from the last case, so only the negative limit is refused.
    query_->limit = -1;
    ExpectSelect({nullptr, nullptr, nullptr, nullptr}, "Invalid row limit -1 or offset 0\n");
}

TEST_F(SqlTextTest, RowStatementsKeepTheirTextsForPlainValues) {
    // The two texts fill ID and NAME in their column order.
    auto row = MakeRow("T", {"7", "x"});
    // Only MySQL quotes the integer key in an update's where clause, and only its insert has no
    // closing semicolon.
    Expect({"update T set NAME='x' where ID='7'", "update T set NAME='x' where ID=7",
            "update T set NAME='x' where ID=7", "update T set NAME='x' where ID=7"},
           [&](const QueryGenerator &g) { return g.GenUpdateQuery("T", row.get()); });
    Expect({"insert into  T values(7,'x')", "insert into  T values(7,'x');",
            "insert into  T values(7,'x');", "insert into  T values(7,'x');"},
           [&](const QueryGenerator &g) { return g.GenInsertQuery("T", row.get()); });
    Expect({"delete from T  where ID=7", "delete from T  where ID=7", "delete from T  where ID=7",
            "delete from T  where ID=7"},
           [&](const QueryGenerator &g) { return g.GenDeleteQuery("T", row.get()); });
}

// One spelling of a boolean per dialect, in updates and inserts alike; the
// text "NULL" is a text, an absent value is SQL NULL.
TEST_F(SqlTextTest, RowValuesAreSpeltOneWayEverywhere) {
    // The third text is the four letters NULL, so S is written as the string 'NULL'.
    auto row = MakeRow("FLAGS", {"1", "TRUE", "NULL"});
    Expect(
        {"update FLAGS set B=1,S='NULL' where K='1'", "update FLAGS set B='t',S='NULL' where K=1",
         "update FLAGS set B=1,S='NULL' where K=1", "update FLAGS set B=1,S='NULL' where K=1"},
        [&](const QueryGenerator &g) { return g.GenUpdateQuery("FLAGS", row.get()); });
    // nullopt leaves S without a value, so it is written as SQL NULL in both the insert and the
    // update.
    auto absent = MakeRow("FLAGS", {"2", "FALSE", std::nullopt});
    Expect({"insert into  FLAGS values(2,0,NULL)", "insert into  FLAGS values(2,'f',NULL);",
            "insert into  FLAGS values(2,0,NULL);", "insert into  FLAGS values(2,0,NULL);"},
           [&](const QueryGenerator &g) { return g.GenInsertQuery("FLAGS", absent.get()); });
    Expect({"update FLAGS set B=0,S=NULL where K='2'", "update FLAGS set B='f',S=NULL where K=2",
            "update FLAGS set B=0,S=NULL where K=2", "update FLAGS set B=0,S=NULL where K=2"},
           [&](const QueryGenerator &g) { return g.GenUpdateQuery("FLAGS", absent.get()); });
}

// An update or delete names its row by the whole key, or is not made.
TEST_F(SqlTextTest, StatementsThatWouldTouchOtherRowsAreRefused) {
    const Texts none = {nullptr, nullptr, nullptr, nullptr};
    // The update and delete are refused because KEYLESS has no key to name the row by.
    auto keyless = MakeRow("KEYLESS", {"1", "TRUE"});
    Expect(
        none, [&](const QueryGenerator &g) { return g.GenUpdateQuery("KEYLESS", keyless.get()); },
        "Cannot generate update query for table KEYLESS: it has no primary key");
    Expect(
        none, [&](const QueryGenerator &g) { return g.GenDeleteQuery("KEYLESS", keyless.get()); },
        "Cannot generate delete query for table KEYLESS: it has no primary key");
    // K2 is part of the key but has no value, so the where clause could not name one row.
    auto halfKey = MakeRow("PAIR", {"1", std::nullopt, "2.5"});
    Expect(
        none, [&](const QueryGenerator &g) { return g.GenUpdateQuery("PAIR", halfKey.get()); },
        "Key column K2 of table PAIR has no value");
    Expect(
        none, [&](const QueryGenerator &g) { return g.GenDeleteQuery("PAIR", halfKey.get()); },
        "Key column K2 of table PAIR has no value");
    // With every column a key, an update has nothing to set.
    auto allKey = MakeRow("ALLKEY", {"1", "2"});
    Expect(
        none, [&](const QueryGenerator &g) { return g.GenUpdateQuery("ALLKEY", allKey.get()); },
        "Cannot generate update query for table ALLKEY: every column is a key column");
    // A table absent from the registry is refused whatever row is given.
    Expect(
        none, [&](const QueryGenerator &g) { return g.GenInsertQuery("NOSUCH", allKey.get()); },
        "no column definitions for table NOSUCH");
}

TEST_F(SqlTextTest, CreateTableTexts) {
    // MySQL adds the InnoDB engine clause and PGSQL sizes the varchar one larger (21 for max-size
    // 20). The other dialects use the declared 20.
    Expect(
        {"CREATE TABLE T(\n\tID int   NOT NULL,\n\tNAME varchar(20)  ,\n\tPRIMARY KEY(ID)\n) "
         "ENGINE = "
         "InnoDB;\n\n",
         "CREATE TABLE T(\n\tID int   NOT NULL,\n\tNAME varchar(21)  ,\n\tPRIMARY KEY(ID)\n);\n\n",
         "CREATE TABLE T(\n\tID int   NOT NULL,\n\tNAME varchar(20)  ,\n\tPRIMARY KEY(ID)\n);\n\n",
         "CREATE TABLE T(\n\tID int   NOT NULL,\n\tNAME varchar(20)  ,\n\tPRIMARY KEY(ID)\n);\n\n"},
        [](const QueryGenerator &g) { return g.GenCreateQuery("T"); });
    // Without a key or foreign keys the last column ends with a line end;
    // a boolean default is spelt as the dialect spells booleans.
    Expect({"CREATE TABLE KEYLESS(\n\tA int  ,\n\tB tinyint DEFAULT 1 \n\n) ENGINE = InnoDB;\n\n",
            "CREATE TABLE KEYLESS(\n\tA int  ,\n\tB boolean DEFAULT 't' \n\n);\n\n",
            "CREATE TABLE KEYLESS(\n\tA int  ,\n\tB SMALLINT DEFAULT 1 \n\n);\n\n",
            "CREATE TABLE KEYLESS(\n\tA int  ,\n\tB boolean DEFAULT 1 \n\n);\n\n"},
           [](const QueryGenerator &g) { return g.GenCreateQuery("KEYLESS"); });
}

// Pairs to the same table on other referenced columns share one foreign
// key; ON DELETE CASCADE only where the dictionary asks for it.
TEST_F(SqlTextTest, ForeignKeysGroupTheirPairsAndCascadeOnlyWhenAsked) {
    // The primary key comes before the foreign keys. P1 and P2 both refer to PARENT and form one
    // foreign key, while Q forms another.
    const char *columns =
        "CREATE TABLE CHILD(\n\tC int   NOT NULL,\n\tP1 int  ,\n\tP2 int  ,\n\tQ int  ,\n";
    const char *keys =
        "\tPRIMARY KEY(C),\n\tFOREIGN KEY(P1,P2) REFERENCES PARENT (X,Y) ON DELETE CASCADE";
    // Only MySQL adds an index after each foreign key, numbered CHILD_IDX0, CHILD_IDX1 in order.
    // Only the first key asked for ON-DELETE-CASCADE.
    std::string mysql = std::string(columns) + keys +
                        ",\n\tINDEX CHILD_IDX0 (P1,P2),\n\tFOREIGN KEY(Q) REFERENCES PARENT (X),\n"
                        "\tINDEX CHILD_IDX1 (Q)\n) ENGINE = InnoDB;\n\n";
    std::string others =
        std::string(columns) + keys + ",\n\tFOREIGN KEY(Q) REFERENCES PARENT (X)\n);\n\n";
    Expect({mysql.c_str(), others.c_str(), others.c_str(), others.c_str()},
           [](const QueryGenerator &g) { return g.GenCreateQuery("CHILD"); });
}

TEST_F(SqlTextTest, DefaultsAreLiteralsOfTheirColumnType) {
    // MySQL doubles the backslash in the default and PGSQL sizes the varchar one larger. Firebird
    // writes text as BLOB SUB_TYPE TEXT, and SQLite's date column is a varchar(30). In every
    // dialect the apostrophe is doubled.
    Expect(
        {"CREATE TABLE DEFAULTS(\n\tD date DEFAULT '2024-03-15',\n\tS varchar(30) DEFAULT "
         "'it''s C:\\\\',\n\tN text DEFAULT 'none'\n\n) ENGINE = InnoDB;\n\n",
         "CREATE TABLE DEFAULTS(\n\tD date DEFAULT '2024-03-15',\n\tS varchar(31) DEFAULT "
         "'it''s C:\\',\n\tN text DEFAULT 'none'\n\n);\n\n",
         "CREATE TABLE DEFAULTS(\n\tD date DEFAULT '2024-03-15',\n\tS varchar(30) DEFAULT "
         "'it''s C:\\',\n\tN BLOB SUB_TYPE TEXT DEFAULT 'none'\n\n);\n\n",
         "CREATE TABLE DEFAULTS(\n\tD varchar(30) DEFAULT '2024-03-15',\n\tS varchar(30) DEFAULT "
         "'it''s C:\\',\n\tN text DEFAULT 'none'\n\n);\n\n"},
        [](const QueryGenerator &g) { return g.GenCreateQuery("DEFAULTS"); });
}

TEST_F(SqlTextTest, TablesThatCannotBeCreatedAreRefused) {
    const Texts none = {nullptr, nullptr, nullptr, nullptr};
    // SIZES gives its char no max-size, so its size is 0 and no dialect can write it.
    Expect(
        none, [](const QueryGenerator &g) { return g.GenCreateQuery("SIZES"); },
        "Cannot create table SIZES: column C has no usable size (0)\n");
    // The unknown data type SOMETHING is reported as type 0.
    Expect(
        none, [](const QueryGenerator &g) { return g.GenCreateQuery("TYPELESS"); },
        "Cannot create table TYPELESS: column C has type 0");
    // A key of long text is a varchar where long text cannot be a key, and
    // a varchar needs a size.
    Expect(
        {nullptr, "CREATE TABLE LONGKEY(\n\tK text  NOT NULL,\n\tPRIMARY KEY(K)\n);\n\n", nullptr,
         "CREATE TABLE LONGKEY(\n\tK text  NOT NULL,\n\tPRIMARY KEY(K)\n);\n\n"},
        [](const QueryGenerator &g) { return g.GenCreateQuery("LONGKEY"); },
        "Cannot create table LONGKEY: column K has no usable size (0)\n");
}

}  // namespace
