// Fuzzes the criteria language: each input is a criteria text. A text that
// parses is bound to a table with a column of every kind and evaluated on a
// row of values and a row of NULLs. Checked on the way: the evaluation, which
// skips the second operand when the first decides, agrees with one that
// evaluates everything; and the tree written back with full parentheses
// parses to the same tree.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/dictionary/table_defn.h"
#include "datalayer/memstore/criteria.h"
#include "datalayer/memstore/row_object.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        abort();
    }
}

struct Column {
    const char *name;
    uint8_t type;
    const char *value;
};

constexpr Column kColumns[] = {
    {"a", KEL_SQL_INT, "18"},
    {"b", KEL_SQL_LONG_INT, "-5000000000"},
    {"c", KEL_SQL_VARCHAR, "it is (x)"},
    {"d", KEL_SQL_DOUBLE, "12.75"},
    {"e", KEL_SQL_DATE, "2024-05-01"},
    {"f", KEL_SQL_BOOLEAN, "TRUE"},
    {"g", KEL_SQL_DECIMAL, "123.450"},
    {"h", KEL_SQL_FLOAT, "0.1"},
    {"i", KEL_SQL_UNSIGNED_INT, "3000000000"},
    {"j", KEL_SQL_TIME, "12:30:00"},
    {"k", KEL_SQL_DATETIME, "2024-05-01 12:30:00"},
    {"l", KEL_SQL_TINYINT, "-5"},
    {"m", KEL_SQL_BLOB, "bytes"},
    {"n", KEL_SQL_NOT_SUPPORTED_TYPE, "odd"},
};
constexpr int kColumnCount = sizeof kColumns / sizeof kColumns[0];

struct Table {
    Vector *columns = CreateVector();
    RowObject *values = nullptr;
    RowObject *nulls = nullptr;

    Table() {
        auto **filled = static_cast<unsigned char **>(calloc(kColumnCount, sizeof(char *)));
        auto *filledLengths = static_cast<int32_t *>(calloc(kColumnCount, sizeof(int32_t)));
        for (int i = 0; i < kColumnCount; ++i) {
            AddElementValue(columns, CreateColumnDefn(kColumns[i].name, kColumns[i].type, nullptr,
                                                      0, 0, nullptr, nullptr, 0, 1, nullptr));
            filledLengths[i] = -1;
            filled[i] =
                ConvertStringToColumnValue(kColumns[i].value, &filledLengths[i], kColumns[i].type);
        }
        values = CreateNewRowObject(filled, filledLengths);
        nulls =
            CreateNewRowObject(static_cast<unsigned char **>(calloc(kColumnCount, sizeof(char *))),
                               static_cast<int32_t *>(calloc(kColumnCount, sizeof(int32_t))));
    }
};

const Table &TheTable() {
    static const Table *table = new Table();  // kept for the whole run
    return *table;
}

bool IsLogical(const CriteriaNode *node) {
    return node->op == CRITERIA_AND || node->op == CRITERIA_OR;
}

// Both operands always; inputs are short, so the recursion is shallow.
bool EvaluateEverything(const RowObject *row, const CriteriaNode *node) {
    if (!IsLogical(node)) {
        return EvaluateCriteria(row, node) == 1;  // the walk ends at the node it starts from
    }
    bool left = EvaluateEverything(row, node->left);
    bool right = EvaluateEverything(row, node->right);
    return node->op == CRITERIA_AND ? left && right : left || right;
}

std::string Render(const CriteriaNode *node) {
    static const char *const kOperators[] = {"", "<", ">", "<=", ">=", "=", "!=", "and", "or"};
    Check(node->op >= CRITERIA_LT && node->op <= CRITERIA_OR);
    if (IsLogical(node)) {
        Check(node->left != nullptr && node->right != nullptr);
        Check(node->left->parent == node && node->right->parent == node);
        return "(" + Render(node->left) + ") " + kOperators[node->op] + " (" + Render(node->right) +
               ")";
    }
    Check(node->name != nullptr && node->value != nullptr);
    return std::string(node->name) + " " + kOperators[node->op] + " " + node->value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Table &table = TheTable();
    std::string text(reinterpret_cast<const char *>(data), size);
    CriteriaNode *tree = ParseCriteria(text.c_str());
    if (tree == nullptr) {
        return 0;
    }
    Check(tree->parent == nullptr);
    std::string rendered = Render(tree);
    CriteriaNode *again = ParseCriteria(rendered.c_str());
    Check(again != nullptr && Render(again) == rendered);
    FreeCriteriaTree(again);

    Check(ResolveCriteriaColumns(table.columns, tree) == 1);
    for (const RowObject *row : {table.values, table.nulls}) {
        int result = EvaluateCriteria(row, tree);
        Check(result == 0 || result == 1);
        Check((result == 1) == EvaluateEverything(row, tree));
    }
    FreeCriteriaTree(tree);
    return 0;
}
