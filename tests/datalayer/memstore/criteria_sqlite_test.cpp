// The criteria language against SQLite: random rows in an in-memory table
// and in SQLite, random criteria texts run through SelectRows and, written
// with explicit parentheses, through SQLite's WHERE; both must select the
// same rows. The seed is fixed, so a failure reproduces.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/criteria.h"
#include "datalayer/memstore/notification.h"
#include "datalayer/memstore/result_data.h"
#include "tests/datalayer/memstore/table_fixture.hpp"

namespace {

constexpr int kRows = 400;
constexpr int kCriteria = 5000;

// A criteria text and the same condition in SQL.
struct Condition {
    std::string criteria;
    std::string sql;
    bool logical = false;
};

class Generator {
  public:
    explicit Generator(uint32_t seed) : random_(seed) {}

    int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool OneIn(int n) { return Int(1, n) == 1; }

    // Texts of mixed case with blanks and digits, empty included.
    std::string Text() {
        static const char kAlphabet[] = "aAbBzZ09 ";
        std::string text;
        for (int n = Int(0, 4); n > 0; --n) {
            text += kAlphabet[Int(0, sizeof kAlphabet - 2)];
        }
        return text;
    }

    std::string Int64Text() {
        int64_t magnitude = std::uniform_int_distribution<int64_t>(0, 6000000000LL)(random_);
        return std::to_string(OneIn(2) ? -magnitude : magnitude);
    }

    // Quarters, so that every value has an exact decimal text.
    std::string Quarters(int low, int high) {
        int quarters = Int(low * 4, high * 4);
        std::string text = std::to_string(quarters / 4) + "." +
                           std::to_string((quarters % 4 < 0 ? -quarters : quarters) % 4 * 25);
        return quarters < 0 && quarters / 4 == 0 ? "-" + text : text;
    }

    std::vector<std::optional<std::string>> Row() {
        return {std::to_string(Int(-50, 50)), Int64Text(), Text(), Quarters(-20, 20)};
    }

    Condition Comparison() {
        static const char *const kOperators[] = {"<", ">", "<=", ">=", "=", "!="};
        static const char *const kNames[][2] = {{"a", "A"}, {"b", "B"}, {"s", "S"}, {"d", "D"}};
        int column = Int(0, 3);
        std::string name = kNames[column][Int(0, 1)];
        std::string literal = Literal(column);
        std::string op = kOperators[Int(0, 5)];
        // Either order; SQL reads "5 < a" the same way.
        std::string text =
            OneIn(2) ? name + " " + op + " " + literal : literal + " " + op + " " + name;
        return {text, text, false};
    }

    Condition Expression(int depth) {
        if (depth == 0 || OneIn(3)) {
            Condition leaf = Comparison();
            if (OneIn(8)) {
                leaf.criteria = "(" + leaf.criteria + ")";
            }
            return leaf;
        }
        Condition left = Expression(depth - 1);
        Condition right = Expression(depth - 1);
        const char *op = OneIn(2) ? "and" : "or";
        // "and" and "or" group to the right with one precedence: a logical
        // left operand needs parentheses, a right one only sometimes gets them.
        std::string leftText = left.logical ? "(" + left.criteria + ")" : left.criteria;
        std::string rightText =
            right.logical && OneIn(2) ? "(" + right.criteria + ")" : right.criteria;
        return {leftText + " " + op + " " + rightText,
                "(" + left.sql + ") " + (op[0] == 'a' ? "AND" : "OR") + " (" + right.sql + ")",
                true};
    }

  private:
    std::string Literal(int column) {
        switch (column) {
            case 0: {  // INT: integers, fractions now and then, quoted numbers
                std::string number = OneIn(5) ? Quarters(-55, 55) : std::to_string(Int(-55, 55));
                return OneIn(5) ? "'" + number + "'" : number;
            }
            case 1:
                return OneIn(5) ? "'" + Int64Text() + "'" : Int64Text();
            case 2:  // texts, and numbers that compare as their text
                return OneIn(6) ? std::to_string(Int(-9, 99)) : "'" + Text() + "'";
            default:
                return OneIn(4) ? std::to_string(Int(-21, 21)) : Quarters(-21, 21);
        }
    }

    std::mt19937 random_;
};

struct SqliteCloser {
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};

class CriteriaAgainstSqlite : public ::testing::Test {
  protected:
    void SetUp() override {
        InitTableDefnList();
        InitNotification();
        table_ = fw::test::MakeTable("DIFF", {{"A", KEL_SQL_INT},
                                              {"B", KEL_SQL_LONG_INT},
                                              {"S", KEL_SQL_VARCHAR},
                                              {"D", KEL_SQL_DOUBLE}});
        ASSERT_NE(nullptr, table_);
        sqlite3 *db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(":memory:", &db));
        db_.reset(db);
        Exec("CREATE TABLE diff (a INTEGER, b INTEGER, s TEXT, d REAL)");
    }
    void TearDown() override {
        DeInitNotification();
        fw::test::DropAllTableData();
        FreeTableDefnList();
    }

    void Exec(const char *sql) {
        ASSERT_EQ(SQLITE_OK, sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr)) << sql;
    }

    // Adds a row to both, binding SQLite the very values the table holds.
    void AddRow(const std::vector<std::optional<std::string>> &texts) {
        ASSERT_TRUE(fw::test::AddTextRow(table_, texts));
        const RowObject *row = table_->lastRow;
        sqlite3_stmt *insert = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db_.get(), "INSERT INTO diff VALUES (?, ?, ?, ?)",
                                                -1, &insert, nullptr));
        int32_t a;
        int64_t b;
        double d;
        memcpy(&a, row->values[0], sizeof a);
        memcpy(&b, row->values[1], sizeof b);
        memcpy(&d, row->values[3], sizeof d);
        sqlite3_bind_int(insert, 1, a);
        sqlite3_bind_int64(insert, 2, b);
        sqlite3_bind_text(insert, 3, reinterpret_cast<const char *>(row->values[2]),
                          row->lengths[2], SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 4, d);
        EXPECT_EQ(SQLITE_DONE, sqlite3_step(insert));
        sqlite3_finalize(insert);
        positions_.emplace(row, static_cast<int>(positions_.size()) + 1);
    }

    // Positions (from 1) of the rows each side selects.
    std::vector<int> Ours(const std::string &criteria) {
        std::vector<int> positions;
        ResultData *result = SelectRows("DIFF", criteria.c_str());
        EXPECT_NE(nullptr, result) << criteria;
        while (RowObject *row = GotoNextRowObject(result)) {
            positions.push_back(positions_.at(row));
        }
        FreeResultData(result);
        return positions;
    }

    std::vector<int> Theirs(const std::string &condition) {
        std::vector<int> positions;
        std::string sql = "SELECT rowid FROM diff WHERE " + condition + " ORDER BY rowid";
        sqlite3_stmt *select = nullptr;
        EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &select, nullptr))
            << sql;
        while (sqlite3_step(select) == SQLITE_ROW) {
            positions.push_back(sqlite3_column_int(select, 0));
        }
        sqlite3_finalize(select);
        return positions;
    }

    TableData *table_ = nullptr;
    std::unique_ptr<sqlite3, SqliteCloser> db_;
    std::unordered_map<const RowObject *, int> positions_;
};

TEST_F(CriteriaAgainstSqlite, RandomCriteriaSelectTheSameRows) {
    Generator generate(20240501);
    for (int i = 0; i < kRows; ++i) {
        AddRow(generate.Row());
    }
    int nonEmpty = 0;
    for (int i = 0; i < kCriteria; ++i) {
        Condition condition = generate.Expression(generate.Int(0, 4));
        std::vector<int> ours = Ours(condition.criteria);
        ASSERT_EQ(Theirs(condition.sql), ours)
            << "criteria #" << i << ": " << condition.criteria << "\nSQL: " << condition.sql;
        nonEmpty += ours.empty() || static_cast<int>(ours.size()) == kRows ? 0 : 1;
    }
    // The texts must tell rows apart, or the comparison proves little.
    EXPECT_GT(nonEmpty, kCriteria / 2);
}

}  // namespace
