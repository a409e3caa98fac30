// Generated statements on the four real engines: SQLite, PostgreSQL and
// MariaDB through ODBC, SQLite also through the native SQLITE provider,
// Firebird embedded through its client library (as a database provider of
// its own). Every test creates the tables of
// examples/data/ (and a table of every column type) with CreateAllTables,
// writes through the generators, reads back through generated selects and
// the dialect's row conversion, and compares byte for byte. The tables
// have the dictionary's fixed names, so the tests of this suite take turns
// (ctest RESOURCE_LOCK); SQLite uses a file of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "datalayer/db/conn_params.h"
#include "datalayer/db/connection_pool.h"
#include "datalayer/db/data_source_map.h"
#include "datalayer/db/db_create.h"
#include "datalayer/db/db_provider.h"
#include "datalayer/db/db_statements.h"
#include "datalayer/db/query_dispatch.h"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/dictionary/dictionary_loader.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/mem_pool.h"
#include "datalayer/sql/select_query.h"
#include "datalayer/sql/sql_generators.h"
#include "tests/datalayer/db/db_test_support.hpp"
#include "tests/datalayer/sql/firebird_test_db.hpp"
#include "tests/datalayer/sql/sql_test_support.hpp"

namespace {

using fw::test::GetEnv;
using fw::test::MakeRow;
using fw::test::OpenTestLog;
using fw::test::ReadFile;
using fw::test::ResetLog;
using fw::test::RowPtr;
using fw::test::RowTexts;
using fw::test::TempDir;
using fw::test::ValueText;

// The parameter of every test: name labels the test and its output, and binding selects one of the
// three ways Connect opens the connection.
struct EngineCase {
    const char *name;
    const fw::test::Engine *binding;  // nullptr: Firebird through its client library
};

// SQLite bindings have no user variable and connect to a file in the test's directory; the
// PostgreSQL and MariaDB bindings name environment variables that hold their DSN and credentials.
const EngineCase kSqliteEngine = {"SQLite", &fw::test::kSqlite};
const EngineCase kSqliteNativeEngine = {"SQLiteNative", &fw::test::kSqliteNative};
const EngineCase kPostgresEngine = {"PostgreSQL", &fw::test::kPostgres};
const EngineCase kMariaDbEngine = {"MariaDB", &fw::test::kMariaDb};
const EngineCase kFirebirdEngine = {"Firebird", nullptr};

// Google Test calls this to print the parameter in failure messages and test listings, so a case
// shows as its engine name rather than as raw bytes.
void PrintTo(const EngineCase &engine, std::ostream *out) {
    *out << engine.name;
}

// The one connection name: SetUp maps every table to it, and each helper takes the pooled handle
// for it and releases it again after a single statement.
constexpr char kConnection[] = "test";

// A text of n characters holding quotes, backslashes and a semicolon.
std::string LongText(size_t n) {
    // The piece is 24 characters long, so LongText(1000) appends it 42 times (1008 characters) and
    // then cuts the text back to 1000, which can stop partway through the piece; n of 0 gives an
    // empty text.
    std::string text;
    const std::string piece = "It's a \\ test; \"quoted\" ";
    while (text.size() < n) {
        text += piece;
    }
    text.resize(n);
    return text;
}

// Each test gets a fresh memory pool, provider, dictionary, connection and set of empty tables,
// and TearDown releases them again, so no state passes from one test to the next.
class SqlEngineTest : public testing::TestWithParam<EngineCase> {
  protected:
    // The order matters: the log comes first so that every later failure can print it, and the
    // pool, providers, table list and generators must exist before Connect and the dictionary load
    // use them.
    void SetUp() override {
        // The log file goes in the test's own temporary directory, and Log() reads it back whole.
        log_ = OpenTestLog(dir_, 3);
        ASSERT_EQ(1, InitializeMemPool());
        ASSERT_EQ(1, InitDBProvider());
        InitTableDefnList();
        ASSERT_EQ(1, RegisterQueryGenerators());
        ASSERT_NO_FATAL_FAILURE(Connect());
        ASSERT_EQ(1, LoadDataDictFiles(FW_EXAMPLES_DATA)) << Log();
        // A table of every column type, each column with its most demanding
        // values.
        ASSERT_EQ(1, LoadDataDictFromXMLFile(FW_ALL_TYPES_TABLE));
        ASSERT_NE(nullptr, GetTableDefn("ALLTYPES")) << Log();
        // Every loaded table, ALLTYPES included, is routed to the one connection, so the
        // generators and CreateAllTables find a database for each table.
        for (VectorNode *node = GetTableDefnList()->head; node != nullptr; node = node->next) {
            const char *table = static_cast<const TableDefn *>(node->element)->tableName;
            ASSERT_EQ(1, AddDataSourceMapEntry(CreateDataSourceMapEntry(table, kConnection)));
        }
        SetDSNMapValid(1, 0);
        // The dialect name of the connection, which Rows passes to the row conversion and some
        // tests compare with engine names.
        dialect_ = GetDatabaseTypeForConnection(kConnection);
        // Tables left behind by an earlier run on a shared server would make CreateAllTables fail,
        // so they are dropped first and any error from a missing table is ignored.
        DropTables();
        ASSERT_EQ(1, CreateAllTables()) << Log();
    }

    // Runs in roughly the reverse order of SetUp; DropTables still needs both the connection and
    // the table list, so it runs before either is freed.
    void TearDown() override {
        DropTables();
        CloseAllDBConnections();
        FreeAllConnParamsEntries();
        FreeAllDataSourceMapEntries();
        FreeQueryGenerators();
        FreeTableDefnList();
        DeInitDBProvider();
        TerminateMemPool();
        ResetLog();
    }

    // The one pooled connection "test" to the engine.
    void Connect() {
        // One connection entry is built on each of three paths, and any failed assertion leaves
        // Connect early, which SetUp's ASSERT_NO_FATAL_FAILURE turns into an aborted setup.
        const EngineCase &engine = GetParam();
        ConnParamsEntry *entry = nullptr;
        if (engine.binding == nullptr) {
            ASSERT_EQ(1, RegisterDBProvider(&fw::test::kFirebirdTestProvider));
            // Of the two slots, the test's provider takes the SQLITE one.
            ASSERT_EQ(1, UnloadDBProvider("SQLITE"));
            ASSERT_EQ(1, LoadDBProvider("FIREBIRD_TEST"));
            // The Firebird case names an "embedded" database and routes it through the test
            // provider under the FIREBIRD database type.
            entry = CreateConnParamsEntry("localhost", 0, "embedded", nullptr, nullptr, 0,
                                          kConnection, 0, nullptr, "FIREBIRD_TEST", "FIREBIRD");
        } else if (engine.binding->userVariable == nullptr) {
            // The SQLite connection text points at own.db in the test's temporary directory and is
            // passed as the entry's connection string.
            std::string text = fw::test::SqliteConnectionText(*engine.binding, dir_.File("own.db"));
            entry = CreateConnParamsEntry("localhost", 0, "own", nullptr, nullptr, 0, kConnection,
                                          1, text.c_str(), engine.binding->providerName,
                                          engine.binding->databaseType);
        } else {
            // The server engines read their DSN, user and password from environment variables; if
            // any one is unset, the test fails before it connects.
            std::string dsn, user, password;
            ASSERT_TRUE(GetEnv(engine.binding->dsnVariable, dsn));
            ASSERT_TRUE(GetEnv(engine.binding->userVariable, user));
            ASSERT_TRUE(GetEnv(engine.binding->passwordVariable, password));
            entry = CreateConnParamsEntry("127.0.0.1", 0, dsn.c_str(), user.c_str(),
                                          password.c_str(), 0, kConnection, 0, nullptr, "ODBC",
                                          engine.binding->databaseType);
        }
        // The pool opens connections only for the entries registered before EstablishDBConnections
        // is called.
        ASSERT_EQ(1, AddConnParamsEntry(entry));
        ASSERT_EQ(1, EstablishDBConnections()) << Log();
    }

    // Leftovers of an earlier run, children before their parents.
    void DropTables() {
        // Inserting each name at the front reverses the definition order, so tables defined after
        // the ones they reference are dropped first.
        Vector *tables = GetTableDefnList();
        std::vector<std::string> names;
        for (VectorNode *node = tables->head; node != nullptr; node = node->next) {
            names.insert(names.begin(), static_cast<const TableDefn *>(node->element)->tableName);
        }
        for (const std::string &name : names) {
            ConnectionHandle *handle = GetDBConnection(kConnection);
            // The result is ignored because a table that does not exist yet is not an error here.
            ExecuteUpdate(handle, ("DROP TABLE " + name).c_str());
            ReleaseDBConnection(kConnection);
        }
    }

    // Takes ownership of the generated statement and frees it after running it; the result is
    // ExecuteUpdate's, which the tests expect to be 1 on success and 0 when the engine refuses.
    int Run(char *statement) {
        ConnectionHandle *handle = GetDBConnection(kConnection);
        int done = ExecuteUpdate(handle, statement);
        ReleaseDBConnection(kConnection);
        free(statement);
        return done;
    }

    // Returns null when either generation or execution fails, after recording a non-fatal failure
    // with the SQL text and the log; the caller frees the set.
    ResultSet *Select(SelectQuery *query) {
        char *text = GenerateSelectQuery(query);
        EXPECT_NE(nullptr, text) << Log();
        ConnectionHandle *handle = GetDBConnection(kConnection);
        ResultSet *set = text != nullptr ? ExecuteQuery(handle, text) : nullptr;
        ReleaseDBConnection(kConnection);
        EXPECT_NE(nullptr, set) << text << "\n" << Log();
        free(text);
        return set;
    }

    // Inserts a row through the generator; returns the row inserted.
    RowPtr Insert(const char *table, const RowTexts &texts) {
        RowPtr row = MakeRow(table, texts);
        EXPECT_EQ(1, Run(GenerateInsertQuery(table, row.get()))) << table << "\n" << Log();
        return row;
    }

    // The rows of table that satisfy criteria (all rows for none), ordered by
    // its first column, converted by the dialect.
    std::vector<RowPtr> Rows(const char *table, SelectQuery *query) {
        // The table is added here, so callers pass queries that name no table, at most criteria, a
        // limit or an offset.
        AddTableToSelectQuery(query, CreateSelectTable(table, nullptr, query->pool));
        const auto *first =
            static_cast<const ColumnDefn *>(GetTableDefn(table)->columnVect->head->element);
        Vector *order = CreateColumnList(query->pool);
        // The ordering column is the table's first column; it is used only when the caller has set
        // no sort, and the sort direction 1 is ascending. For CUSTOMERS the order is 7, 8,
        // 5000000000.
        AddColumnToList(query->pool,
                        CreateListColumn(nullptr, nullptr, first->columnName, nullptr, 0,
                                         first->dataType, 0, query->pool),
                        order);
        if (query->sort == nullptr) {
            SetSelectQuerySort(query, CreateSelectSort(order, 1, query->pool));
        }
        std::vector<RowPtr> rows;
        ResultSet *set = Select(query);
        int32_t columns = GetTableDefn(table)->columnVect->count;
        // Rows are converted one at a time through the dialect; the first row that cannot be
        // converted fails the test and stops the loop, so the vector may come back short.
        while (set != nullptr && GotoNextResultSetRow(set) != nullptr) {
            RowObject *row = ConvertResultSetToRowObject(set, dialect_, table);
            EXPECT_NE(nullptr, row) << Log();
            if (row == nullptr) {
                break;
            }
            // Each converted row must be flagged as read from the database, and RowDeleter needs
            // the table's column count to free the row's values.
            EXPECT_EQ(ROW_FROM_DB, row->flags);
            rows.emplace_back(row, fw::test::RowDeleter{columns});
        }
        FreeResultSet(set);
        return rows;
    }

    // A fresh query with no criteria, freed once its rows have been read.
    std::vector<RowPtr> AllRows(const char *table) {
        SelectQuery *query = CreateSelectQuery();
        std::vector<RowPtr> rows = Rows(table, query);
        FreeSelectQuery(query);
        return rows;
    }

    // The values of a row as texts, for comparing rows of a table.
    static std::vector<std::string> Texts(const char *table, const RowObject *row) {
        std::vector<std::string> texts;
        int32_t i = 0;
        for (VectorNode *node = GetTableDefn(table)->columnVect->head; node != nullptr;
             node = node->next, ++i) {
            uint8_t type = static_cast<const ColumnDefn *>(node->element)->dataType;
            texts.push_back(Comparable(row->values[i], row->lengths[i], type));
        }
        return texts;
    }

    // A value as text that is equal exactly when the values are: integers
    // in decimal, floating values in their shortest exact text, decimals
    // (kept by each engine at its own scale) as numbers, dates by their
    // column type, the bytes of everything else.
    static std::string Comparable(const unsigned char *value, int32_t length, uint8_t type) {
        // Each engine returns some types in its own form, so values are normalised by type:
        // integers and booleans through the library's own text conversion, floating values as the
        // shortest text that reads back exactly.
        const ColumnTypeFacts *facts = GetColumnTypeFacts(type);
        // A null value becomes the text NULL.
        if (value == nullptr) {
            return "NULL";
        }
        char text[64] = {};
        if (facts->isInteger || facts->isBoolean) {
            char *number = ConvertColumnValueToString(value, type);
            std::string copy = number;
            free(number);
            return copy;
        }
        if (facts->isFloating) {
            // A 4-byte float is printed as a float, so 0.1 stored in single precision reads "0.1"
            // rather than the double expansion of the same bits.
            if (facts->width == 4) {
                float single;
                memcpy(&single, value, sizeof single);
                std::to_chars(text, text + sizeof text, single);
            } else {
                double number;
                memcpy(&number, value, sizeof number);
                std::to_chars(text, text + sizeof text, number);
            }
            return text;
        }
        if (facts->isNumeric) {
            // A decimal is read as text and reprinted with six decimal places, so "2.5" and
            // "2.5000" both become "2.500000".
            return std::to_string(strtod(reinterpret_cast<const char *>(value), nullptr));
        }
        return ValueText(value, length, type);
    }

    void ExpectRows(const char *table, const std::vector<const RowObject *> &expected,
                    const std::vector<RowPtr> &actual) {
        // The row counts are asserted first, so the loop below never indexes past either vector.
        ASSERT_EQ(expected.size(), actual.size()) << table << "\n" << Log();
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(std::string(table) + " row " + std::to_string(i));
            EXPECT_EQ(Texts(table, expected[i]), Texts(table, actual[i].get()));
        }
    }

    // A query whose criteria compare one column of table with value (NULL:
    // with no value), built in the query's own pool.
    SelectQuery *Where(const char *table, const char *column,
                       const std::optional<std::string> &value) {
        SelectQuery *query = CreateSelectQuery();
        SetSelectQueryCriteria(query, Condition(query, table, column, value));
        return query;
    }

    static CriteriaCondition *Condition(SelectQuery *query, const char *table, const char *column,
                                        const std::optional<std::string> &value,
                                        uint8_t op = SQL_OPERATOR_EQUAL) {
        uint8_t type = GetColumnType(table, column);
        SelectColumn *selected =
            CreateSelectColumn(nullptr, nullptr, column, nullptr, 0, type, 0, query->pool);
        // With no value, the condition gets a null value and length 0; the CUSTOMERS.CREDIT_LIMIT
        // case shows it matching the row whose column is NULL.
        if (!value) {
            return CreateCriteriaCondition(selected, nullptr, 0, op, query->pool);
        }
        // The text is converted to the column's binary form by the column's type, and length goes
        // in as the text's length and is updated by the call; the converted bytes are freed here
        // once the condition has been built.
        int32_t length = static_cast<int32_t>(value->size());
        unsigned char *bytes = ConvertStringToColumnValue(value->c_str(), &length, type);
        CriteriaCondition *node = CreateCriteriaCondition(selected, bytes, length, op, query->pool);
        free(bytes);
        return node;
    }

    // The first column of each row of the selected rows of table.
    std::vector<std::string> Keys(const char *table, SelectQuery *query) {
        // Frees the query after reading, so each call needs a query of its own, as the limit tests
        // show by creating a new one each time.
        std::vector<std::string> keys;
        for (const RowPtr &row : Rows(table, query)) {
            keys.push_back(Texts(table, row.get()).front());
        }
        FreeSelectQuery(query);
        return keys;
    }

    // Every cell of a result as text, row by row.
    static std::vector<std::vector<std::string>> Cells(ResultSet *set) {
        // Walks the set's row list directly rather than through GotoNextResultSetRow, taking each
        // cell's type from the column at the same position.
        std::vector<std::vector<std::string>> rows;
        for (ResultSetRow *row = set != nullptr ? set->rows : nullptr; row != nullptr;
             row = row->next) {
            std::vector<std::string> cells;
            int column = 0;
            for (ResultSetCell *cell = row->cells; cell != nullptr; cell = cell->next, ++column) {
                uint8_t type = set->columns[column].type;
                // Only integer cells are turned into decimal text; every other non-null cell is
                // taken as its raw bytes and length, and a null cell becomes NULL.
                char *text = cell->data != nullptr && GetColumnTypeFacts(type)->isInteger
                                 ? ConvertColumnValueToString(cell->data, type)
                                 : nullptr;
                cells.push_back(
                    text != nullptr ? text
                    : cell->data != nullptr
                        ? std::string(reinterpret_cast<char *>(cell->data), cell->length)
                        : "NULL");
                free(text);
            }
            rows.push_back(cells);
        }
        // The set is freed here, so the caller hands its ownership to Cells.
        FreeResultSet(set);
        return rows;
    }

    // Read anew on each call, so it shows everything logged up to the point of failure.
    std::string Log() { return ReadFile(log_); }

    // Created before SetUp runs, it holds the log file and the SQLite database file.
    TempDir dir_;
    std::string log_;
    const char *dialect_ = nullptr;
};

// Rows are inserted referenced tables first (customers and products, then orders, lines, addresses
// and shipment items) so each foreign key finds its row, and each vector keeps the inserted rows
// in insertion order.
class ExampleData : public SqlEngineTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SqlEngineTest::SetUp());
        // The values cover a key above 32 bits, quotes, backslashes, the text NULL next to real
        // nulls, a leap day, 1000 characters of long text and multi-byte UTF-8 text.
        customers_.push_back(
            Insert("CUSTOMERS", {"5000000000", "Pat O'Brien", "C:\\new\\table\\", "ACTIVE",
                                 std::nullopt, "2024-03-15 10:20:30", LongText(1000)}));
        customers_.push_back(Insert("CUSTOMERS", {"7", "Ann \"Q\" Lee", "ann@example.org", "CLOSED",
                                                  "0", "2024-02-29 00:00:00", "NULL"}));
        customers_.push_back(Insert(
            "CUSTOMERS", {"8", "No Orders", std::nullopt, "ACTIVE", "1", std::nullopt, "x"}));
        products_.push_back(Insert("PRODUCTS", {"P'1", "it's \\ fine", "0.0000001"}));
        products_.push_back(Insert("PRODUCTS", {"P2", std::nullopt, "2.5"}));
        orders_.push_back(
            Insert("ORDERS", {"1", "5000000000", "2024-03-15", "TRUE", std::nullopt}));
        orders_.push_back(Insert("ORDERS", {"2", "5000000000", "2024-03-16", "FALSE", "NULL"}));
        orders_.push_back(Insert("ORDERS", {"3", "7", "2024-03-15", "FALSE", "x\\"}));
        lines_.push_back(Insert("ORDER_LINES", {"1", "1", "P'1", "3"}));
        lines_.push_back(Insert("ORDER_LINES", {"1", "2", "P2", "1"}));
        lines_.push_back(Insert("ORDER_LINES", {"2", "1", "P'1", std::nullopt}));
        addresses_.push_back(Insert("ADDRESSES", {"7", "1", "x", "y"}));
        addresses_.push_back(
            Insert("ADDRESSES", {"5000000000", "1", "Main St. 1\\", "K\xc3\xb6ln"}));
        items_.push_back(Insert("SHIPMENT_ITEMS", {"1", "1", "1", "2024-03-15 12:00:00"}));
    }

    // Picks rows by index in the order given, so a test lists the inserted rows in the order the
    // select returns them; every index must be in range.
    static std::vector<const RowObject *> Of(const std::vector<RowPtr> &rows,
                                             std::initializer_list<size_t> picked) {
        std::vector<const RowObject *> chosen;
        for (size_t i : picked) {
            chosen.push_back(rows[i].get());
        }
        return chosen;
    }

    std::vector<RowPtr> customers_, products_, orders_, lines_, addresses_, items_;
};

TEST_P(ExampleData, RowsReadBackByteForByte) {
    // Sorted by CUSTOMER_ID, 7 comes before 8 and both before 5000000000, hence indexes 1, 2, 0.
    ExpectRows("CUSTOMERS", Of(customers_, {1, 2, 0}), AllRows("CUSTOMERS"));
    ExpectRows("PRODUCTS", Of(products_, {0, 1}), AllRows("PRODUCTS"));
    ExpectRows("ORDERS", Of(orders_, {0, 1, 2}), AllRows("ORDERS"));
    ExpectRows("ADDRESSES", Of(addresses_, {0, 1}), AllRows("ADDRESSES"));
    ExpectRows("SHIPMENT_ITEMS", Of(items_, {0}), AllRows("SHIPMENT_ITEMS"));
    // Ordered by the first column alone, the lines of order 1 may come in any order.
    std::vector<RowPtr> lines = AllRows("ORDER_LINES");
    ASSERT_EQ(3u, lines.size());
    // Only the line of order 2 has a fixed place, the last, because its ORDER_ID is the only one
    // above 1.
    EXPECT_EQ(Texts("ORDER_LINES", lines_[2].get()), Texts("ORDER_LINES", lines[2].get()));
}

// Each value found by its own literal: the row found is exactly the one
// holding it, whatever quotes, backslashes, dates or booleans it carries.
TEST_P(ExampleData, CriteriaFindExactlyTheirRows) {
    // keys holds the expected first-column values of the matching rows, in ascending order because
    // Keys sorts by that column.
    struct Case {
        const char *table;
        const char *column;
        std::optional<std::string> value;
        std::vector<std::string> keys;
    };
    // The injection-shaped name must match nothing, which holds only if the quote inside it stays
    // part of the literal.
    const Case cases[] = {
        {"CUSTOMERS", "CUSTOMER_ID", "5000000000", {"5000000000"}},
        {"CUSTOMERS", "NAME", "Pat O'Brien", {"5000000000"}},
        {"CUSTOMERS", "NAME", "Ann \"Q\" Lee", {"7"}},
        {"CUSTOMERS", "EMAIL", "C:\\new\\table\\", {"5000000000"}},
        {"CUSTOMERS", "CREATED", "2024-03-15 10:20:30", {"5000000000"}},
        {"CUSTOMERS", "CREDIT_LIMIT", std::nullopt, {"5000000000"}},
        {"CUSTOMERS", "NOTES", "NULL", {"7"}},
        {"CUSTOMERS", "NAME", "x' OR '1'='1", {}},
        {"ORDERS", "ORDER_DATE", "2024-03-15", {"1", "3"}},
        {"ORDERS", "PAID", "TRUE", {"1"}},
        {"ORDERS", "PAID", "FALSE", {"2", "3"}},
        {"ORDERS", "REMARKS", std::nullopt, {"1"}},
        {"ORDERS", "REMARKS", "x\\", {"3"}},
        {"PRODUCTS", "PRICE", "0.0000001", {"P'1"}},
        {"PRODUCTS", "PRODUCT_CODE", "P'1", {"P'1"}},
        {"ADDRESSES", "CITY", "K\xc3\xb6ln", {"5000000000"}},
    };
    // The trace shows which table, column and value failed; a null value is shown as NULL.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.column + " = " + c.value.value_or("NULL"));
        EXPECT_EQ(c.keys, Keys(c.table, Where(c.table, c.column, c.value))) << Log();
    }
}

TEST_P(ExampleData, UpdatesAndDeletesTouchOnlyTheirRow) {
    // The key 5000000000 is unchanged, so the update must replace that customer's row in place; it
    // also turns NOTES into a null and puts a quote and a backslash into NAME.
    RowPtr changed =
        MakeRow("CUSTOMERS", {"5000000000", "O'Neil \\", "C:\\new\\table\\", "SUSPENDED", "100",
                              "2024-03-15 10:20:30", std::nullopt});
    ASSERT_EQ(1, Run(GenerateUpdateQuery("CUSTOMERS", changed.get()))) << Log();
    RowPtr paid = MakeRow("ORDERS", {"2", "5000000000", "2024-03-16", "TRUE", "NULL"});
    ASSERT_EQ(1, Run(GenerateUpdateQuery("ORDERS", paid.get()))) << Log();
    // CUSTOMER_ID order is unchanged: 7, then 8, then the updated customer.
    ExpectRows("CUSTOMERS", {customers_[1].get(), customers_[2].get(), changed.get()},
               AllRows("CUSTOMERS"));
    ExpectRows("ORDERS", {orders_[0].get(), paid.get(), orders_[2].get()}, AllRows("ORDERS"));

    // Line (2, 1) goes, line (1, 1) of the same number stays.
    ASSERT_EQ(1, Run(GenerateDeleteQuery("ORDER_LINES", lines_[2].get()))) << Log();
    // Three lines less the one deleted leaves two.
    EXPECT_EQ(2u, AllRows("ORDER_LINES").size());

    // Customer 7 still has an order, whose key does not cascade: refused by
    // every engine, nothing deleted.
    EXPECT_EQ(0, Run(GenerateDeleteQuery("CUSTOMERS", customers_[1].get())));
    EXPECT_EQ(3u, AllRows("CUSTOMERS").size());
    // Without the order it goes, and its address with it (that key cascades).
    ASSERT_EQ(1, Run(GenerateDeleteQuery("ORDERS", orders_[2].get()))) << Log();
    ASSERT_EQ(1, Run(GenerateDeleteQuery("CUSTOMERS", customers_[1].get()))) << Log();
    ExpectRows("CUSTOMERS", {customers_[2].get(), changed.get()}, AllRows("CUSTOMERS"));
    // Only the address of customer 5000000000 is left.
    ExpectRows("ADDRESSES", {addresses_[1].get()}, AllRows("ADDRESSES"));
}

TEST_P(ExampleData, JoinsGroupsLimitsAndNestedCriteria) {
    // Orders with their customer's name, for one customer.
    SelectQuery *query = CreateSelectQuery();
    // Each column carries its table, its alias and its type; the alias lets the join and the sort
    // name the tables briefly.
    AddSelectColumn(query, "ORDERS", "o", "ORDER_ID", nullptr, 0, KEL_SQL_INT, 0);
    AddSelectColumn(query, "CUSTOMERS", "c", "NAME", "cname", 0, KEL_SQL_VARCHAR, 0);
    AddSelectJoinOnColumns(query, "ORDERS", "o", "CUSTOMERS", "c", SQL_JOIN_INNER, 1,
                           "CUSTOMER_ID");
    // The value is passed by address with 8 bytes to match KEL_SQL_LONG_INT, and it exceeds 32
    // bits, so a shortened literal would miss the customer.
    int64_t customer = 5000000000;
    SetSelectQueryCriteria(
        query, CreateCriteriaCondition(CreateSelectColumn("CUSTOMERS", "c", "CUSTOMER_ID", nullptr,
                                                          0, KEL_SQL_LONG_INT, 0, query->pool),
                                       &customer, 8, SQL_OPERATOR_EQUAL, query->pool));
    SetSelectQuerySort(
        query,
        CreateSelectSort(MakeColumnVectorForJoin(query->pool, "o", 1, "ORDER_ID"), 1, query->pool));
    using Table = std::vector<std::vector<std::string>>;
    // Order ids come back as decimal through Cells' integer path, and the names as raw bytes.
    EXPECT_EQ((Table{{"1", "Pat O'Brien"}, {"2", "Pat O'Brien"}}), Cells(Select(query)));
    FreeSelectQuery(query);

    // Customers without orders, through a left join.
    query = CreateSelectQuery();
    AddSelectColumn(query, "CUSTOMERS", "c", "CUSTOMER_ID", nullptr, 0, KEL_SQL_LONG_INT, 0);
    AddSelectJoinOnColumns(query, "CUSTOMERS", "c", "ORDERS", "o", SQL_JOIN_LEFT, 1, "CUSTOMER_ID");
    // A null comparison on the right table's key keeps only customers the left join found no order
    // for: of customers 5000000000, 7 and 8, only 8.
    SetSelectQueryCriteria(
        query, CreateCriteriaCondition(CreateSelectColumn("ORDERS", "o", "ORDER_ID", nullptr, 0,
                                                          KEL_SQL_INT, 0, query->pool),
                                       nullptr, 0, SQL_OPERATOR_EQUAL, query->pool));
    EXPECT_EQ((Table{{"8"}}), Cells(Select(query)));
    FreeSelectQuery(query);

    // Orders with more than one line: group-by with having, by alias.
    query = CreateSelectQuery();
    AddSelectColumn(query, "ORDER_LINES", "l", "ORDER_ID", nullptr, 0, KEL_SQL_INT, 0);
    AddSelectColumn(query, "ORDER_LINES", "l", "LINE_NO", "n", 0, KEL_SQL_SMALLINT,
                    SQL_FUNCTION_COUNT);
    AddTableToSelectQuery(query, CreateSelectTable("ORDER_LINES", "l", query->pool));
    int32_t one = 1;
    // Per order, the count of LINE_NO must exceed 1: order 1 has two lines and order 2 has one, so
    // only order 1 is left, with count 2.
    SetSelectQueryGroupBy(
        query,
        CreateSelectGroupBy(MakeColumnVectorForJoin(query->pool, "l", 1, "ORDER_ID"),
                            CreateCriteriaCondition(
                                CreateSelectColumn("ORDER_LINES", "l", "LINE_NO", nullptr, 0,
                                                   KEL_SQL_INT, SQL_FUNCTION_COUNT, query->pool),
                                &one, 4, SQL_OPERATOR_GREATER, query->pool),
                            query->pool));
    EXPECT_EQ((Table{{"1", "2"}}), Cells(Select(query)));
    FreeSelectQuery(query);

    // Distinct customers of the orders, highest first.
    query = CreateSelectQuery();
    AddSelectColumn(query, nullptr, nullptr, "CUSTOMER_ID", nullptr, 0, KEL_SQL_LONG_INT,
                    SQL_FUNCTION_DISTINCT);
    AddTableToSelectQuery(query, CreateSelectTable("ORDERS", nullptr, query->pool));
    // Sort direction 0 here is descending, so 5000000000 comes before 7, and the duplicate
    // 5000000000 of orders 1 and 2 shows once.
    SetSelectQuerySort(
        query, CreateSelectSort(MakeColumnVectorForJoin(query->pool, nullptr, 1, "CUSTOMER_ID"), 0,
                                query->pool));
    EXPECT_EQ((Table{{"5000000000"}, {"7"}}), Cells(Select(query)));
    FreeSelectQuery(query);

    // Row limits: the second order alone, then every order after the first.
    query = CreateSelectQuery();
    // With orders sorted 1, 2, 3, skipping one and taking one leaves order 2.
    query->limit = 1;
    query->offset = 1;
    EXPECT_EQ((std::vector<std::string>{"2"}), Keys("ORDERS", query));
    // Keys freed the previous query, so a new one is needed; an offset with no limit returns every
    // row after the first.
    query = CreateSelectQuery();
    query->offset = 1;
    EXPECT_EQ((std::vector<std::string>{"2", "3"}), Keys("ORDERS", query));

    // (PAID OR ORDER_ID = 3) AND CUSTOMER_ID = 7: without the brackets the
    // database would read PAID OR (ORDER_ID = 3 AND CUSTOMER_ID = 7).
    query = CreateSelectQuery();
    // Order 1 is paid but belongs to customer 5000000000, so only the bracketed reading excludes
    // it, and order 3 passes through its ORDER_ID.
    SetSelectQueryCriteria(
        query, CreateAndCriteria(
                   CreateOrCriteria(Condition(query, "ORDERS", "PAID", "TRUE"),
                                    Condition(query, "ORDERS", "ORDER_ID", "3"), query->pool),
                   Condition(query, "ORDERS", "CUSTOMER_ID", "7"), query->pool));
    EXPECT_EQ((std::vector<std::string>{"3"}), Keys("ORDERS", query));
}

TEST_P(SqlEngineTest, EveryColumnTypeKeepsItsValues) {
    std::vector<RowPtr> rows;
    // Row 1 holds the low end of each signed integer width, the high end of each unsigned one,
    // fractions and text with quotes, backslashes and a multi-byte character; row 2 holds the
    // opposite ends, zeros and empty texts.
    rows.push_back(Insert("ALLTYPES", {"1",
                                       "-128",
                                       "255",
                                       "-32768",
                                       "65535",
                                       "-2147483648",
                                       "4294967295",
                                       "-9223372036854775808",
                                       "9223372036854775807",
                                       "0.1",
                                       "0.0000001",
                                       "-2.5",
                                       "-12.5",
                                       "42",
                                       "ab'c\\",
                                       "C:\\x\\ \xe2\x82\xac",
                                       "2024-02-29",
                                       "23:59:59",
                                       "1999-12-31 23:59:59",
                                       "TRUE",
                                       "bytes\\'",
                                       "clob 'text' \\",
                                       LongText(3000)}));
    rows.push_back(Insert("ALLTYPES", {"2",
                                       "127",
                                       "0",
                                       "32767",
                                       "0",
                                       "2147483647",
                                       "0",
                                       "9223372036854775807",
                                       "0",
                                       "-3.5",
                                       "12345.678",
                                       "0",
                                       "0",
                                       "-0.001",
                                       "",
                                       "",
                                       "1000-01-01",
                                       "00:00:00",
                                       "2024-03-15 00:00:00",
                                       "FALSE",
                                       "",
                                       "",
                                       ""}));
    // Only the key of the third row is set, so every other column is inserted without a value.
    RowTexts nulls(23);
    nulls[0] = "3";
    rows.push_back(Insert("ALLTYPES", nulls));
    ExpectRows("ALLTYPES", {rows[0].get(), rows[1].get(), rows[2].get()}, AllRows("ALLTYPES"));
}

// An unsigned 64-bit value above 2^63 - 1: MariaDB's column holds it, the
// other dialects' bigint cannot, so their generators refuse it rather than
// let the engine store another number.
TEST_P(SqlEngineTest, UnsignedValuesBeyondTheColumnAreRefused) {
    // Entry 8 is the ULI column named in the expected log message, set to 2^64 - 1; every other
    // column except the key is left unset.
    RowTexts texts(23);
    texts[0] = "1";
    texts[8] = "18446744073709551615";
    RowPtr row = MakeRow("ALLTYPES", texts);
    char *insert = GenerateInsertQuery("ALLTYPES", row.get());
    // Only the MYSQL dialect writes the statement; with any other dialect the generator must
    // return null, which free accepts, and log the refusal.
    if (std::string(dialect_) == "MYSQL") {
        ASSERT_EQ(1, Run(insert)) << Log();
        ExpectRows("ALLTYPES", {row.get()}, AllRows("ALLTYPES"));
    } else {
        EXPECT_EQ(nullptr, insert);
        free(insert);
        EXPECT_NE(std::string::npos, Log().find("The value of column ULI of table ALLTYPES cannot "
                                                "be written in a statement"));
    }
}

TEST_P(SqlEngineTest, TablesAreCreatedOnceAndOneByOne) {
    // Every table exists now: creating them all again fails at the first.
    EXPECT_EQ(0, CreateAllTables());
    EXPECT_EQ(0, CreateTableInDB("ALLTYPES", kConnection));
    ConnectionHandle *handle = GetDBConnection(kConnection);
    ASSERT_EQ(1, ExecuteUpdate(handle, "DROP TABLE ALLTYPES")) << Log();
    ReleaseDBConnection(kConnection);
    // After ALLTYPES alone is dropped, creating it again on its own succeeds.
    EXPECT_EQ(1, CreateTableInDB("ALLTYPES", kConnection)) << Log();
}

// Only the servers make databases over a connection, under any name length.
TEST_P(SqlEngineTest, CreateDBOnServersOnly) {
    // The process id keeps concurrent runs against one server from clashing, and the suffix makes
    // the name long.
    std::string name = "fwtest_created_" + std::to_string(getpid()) + "_with_a_long_name";
    std::string type = dialect_;
    if (type == "SQLITE" || type == "FIREBIRD") {
        EXPECT_EQ(0, CreateDB(name.c_str()));
        EXPECT_NE(std::string::npos, Log().find("Cannot create database " + name + ": a " + type +
                                                " connection cannot create databases.\n"));
        return;
    }
    // A name containing a semicolon and spaces must be refused before any statement runs.
    EXPECT_EQ(0, CreateDB("x; drop table ORDERS"));
    EXPECT_NE(std::string::npos, Log().find("the name is not a plain identifier"));
    ASSERT_EQ(1, CreateDB(name.c_str())) << Log();
    EXPECT_EQ(0, CreateDB(name.c_str())) << "it exists already";
    EXPECT_NE(std::string::npos, Log().find("Cannot create database " + name + ".\n"));
    ConnectionHandle *handle = GetDBConnection(kConnection);
    // The database is created on the server, not in the test's tables, so it is dropped here
    // explicitly.
    EXPECT_EQ(1, ExecuteUpdate(handle, ("drop database " + name).c_str())) << Log();
    ReleaseDBConnection(kConnection);
}

// Each test of both suites runs once per engine, with the engine's name as the test-name suffix,
// which Google Test requires to be unique and alphanumeric.
const auto kEngines = testing::Values(kSqliteEngine, kPostgresEngine, kMariaDbEngine,
                                      kFirebirdEngine, kSqliteNativeEngine);
const auto kEngineName = [](const testing::TestParamInfo<EngineCase> &info) {
    return std::string(info.param.name);
};
INSTANTIATE_TEST_SUITE_P(Engines, SqlEngineTest, kEngines, kEngineName);
// ExampleData inherits the parameter type, so it gets the same engines and names.
INSTANTIATE_TEST_SUITE_P(Engines, ExampleData, kEngines, kEngineName);

}  // namespace
