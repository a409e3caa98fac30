// Binding a criteria tree to a table's columns and evaluating it on rows.
// Each literal is converted for its column once, when the tree is bound, so
// evaluating a row only reads the row's values.
#include <strings.h>

#include <charconv>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/dictionary/table_defn.h"
#include "datalayer/memstore/criteria.h"
#include "datalayer/memstore/criteria_tree.hpp"
#include "datalayer/memstore/value_order.hpp"

using fw::memstore::CompareBytes;
using fw::memstore::DecimalNumber;
using fw::memstore::ThreeWay;
using fw::memstore::ValueOrder;
using fw::memstore::ValueReading;

// A literal as its column compares it. Numbers keep their exact value: an
// integer of any width as a 128-bit integer (saturated far beyond every
// column's range), a fraction as the nearest double.
struct CriteriaLiteral {
    ValueReading reading;
    bool usable = false;  // false: the column cannot take the literal
    bool isInteger = false;
    __int128 integer = 0;
    double real = 0;
    float single = 0;
    uint64_t key = 0;  // calendar key, or 0/1 for a boolean
    std::string text;  // the literal's own text, without quotes
    DecimalNumber decimal;
};

namespace fw::memstore {

void FreeCriteriaLiteral(CriteriaLiteral *literal) {
    delete literal;
}

}  // namespace fw::memstore

namespace {

using fw::memstore::IsLogical;

constexpr __int128 kSaturated = static_cast<__int128>(1) << 100;

// The literal's text: a quoted literal without its quotes, a number as
// written.
std::string_view LiteralText(const char *value) {
    std::string_view text(value);
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
        return text.substr(1, text.size() - 2);
    }
    return text;
}

// Reads the literal as a number; false when it is none.
bool ReadNumber(CriteriaLiteral &literal) {
    if (!fw::memstore::ParseDecimalNumber(literal.text, literal.decimal)) {
        return false;
    }
    const DecimalNumber &number = literal.decimal;
    if (number.fraction.empty()) {
        literal.isInteger = true;
        __int128 magnitude = 0;
        for (char digit : number.whole) {
            magnitude = magnitude * 10 + (digit - '0');
            if (magnitude > kSaturated) {
                magnitude = kSaturated;
                break;
            }
        }
        literal.integer = number.negative ? -magnitude : magnitude;
        literal.real = static_cast<double>(literal.integer);
    } else {
        std::string_view digits = literal.text;
        if (!digits.empty() && digits.front() == '+') {
            digits.remove_prefix(1);
        }
        double parsed = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
        if (error != std::errc() || end != digits.data() + digits.size()) {
            return false;
        }
        literal.real = parsed;
    }
    literal.single = static_cast<float>(literal.real);
    return true;
}

// 'true' and 'false' in any letter case, or the numbers 1 and 0.
bool ReadBoolean(CriteriaLiteral &literal) {
    for (uint64_t truth : {uint64_t{0}, uint64_t{1}}) {
        if (strcasecmp(literal.text.c_str(), truth == 1 ? "true" : "false") == 0) {
            literal.key = truth;
            return true;
        }
    }
    if (ReadNumber(literal) && literal.isInteger &&
        (literal.integer == 0 || literal.integer == 1)) {
        literal.key = static_cast<uint64_t>(literal.integer);
        return true;
    }
    return false;
}

// Converts the literal of a comparison for its column type.
void Prepare(CriteriaLiteral &literal, const char *value, uint8_t type) {
    literal.reading = fw::memstore::ReadingOfType(type);
    literal.text = LiteralText(value);
    switch (literal.reading.order) {
        case ValueOrder::kSigned:
        case ValueOrder::kUnsigned:
        case ValueOrder::kFloat:
        case ValueOrder::kDouble:
        case ValueOrder::kDecimal:
            literal.usable = ReadNumber(literal);
            break;
        case ValueOrder::kBytes:
            literal.usable = true;
            break;
        case ValueOrder::kDate:
        case ValueOrder::kTime:
        case ValueOrder::kDateTime:
            literal.usable =
                fw::memstore::CalendarKeyOfText(literal.text, literal.reading.order, literal.key);
            break;
        case ValueOrder::kBoolean:
            literal.usable = ReadBoolean(literal);
            break;
        case ValueOrder::kNone:
            literal.usable = false;
            break;
    }
}

// An integer value of a row against the literal.
int CompareInteger(__int128 value, const CriteriaLiteral &literal) {
    if (literal.isInteger) {
        return ThreeWay(value, literal.integer);
    }
    // Long double holds every 64-bit integer and every double exactly.
    return ThreeWay(static_cast<long double>(value), static_cast<long double>(literal.real));
}

int CompareFloating(double value, const CriteriaLiteral &literal) {
    if (value != value) {
        return fw::memstore::kUnordered;
    }
    if (literal.isInteger) {
        return ThreeWay(static_cast<long double>(value), static_cast<long double>(literal.integer));
    }
    return ThreeWay(value, literal.real);
}

// The row value (never NULL) against the literal: -1, 0, 1 or kUnordered.
int CompareWithLiteral(const unsigned char *value, int32_t length, const CriteriaLiteral &literal) {
    const int width = literal.reading.width;
    switch (literal.reading.order) {
        case ValueOrder::kSigned:
            return CompareInteger(fw::memstore::ReadSigned(value, length, width), literal);
        case ValueOrder::kUnsigned:
            return CompareInteger(fw::memstore::ReadUnsigned(value, length, width), literal);
        case ValueOrder::kFloat: {
            // Single-precision columns compare in single precision, so that
            // f = 0.1 finds the 0.1 that was stored.
            float single = static_cast<float>(fw::memstore::ReadFloating(value, length, 4));
            if (single != single) {
                return fw::memstore::kUnordered;
            }
            return ThreeWay(single, literal.single);
        }
        case ValueOrder::kDouble:
            return CompareFloating(fw::memstore::ReadFloating(value, length, 8), literal);
        case ValueOrder::kDecimal: {
            DecimalNumber number;
            std::string_view text(reinterpret_cast<const char *>(value),
                                  length > 0 ? static_cast<size_t>(length) : 0);
            if (!fw::memstore::ParseDecimalNumber(text, number)) {
                return fw::memstore::kUnordered;
            }
            return fw::memstore::CompareDecimalNumbers(number, literal.decimal);
        }
        case ValueOrder::kBytes:
            return CompareBytes(value, length > 0 ? static_cast<size_t>(length) : 0,
                                reinterpret_cast<const unsigned char *>(literal.text.data()),
                                literal.text.size());
        case ValueOrder::kDate:
        case ValueOrder::kTime:
        case ValueOrder::kDateTime:
            return ThreeWay(fw::memstore::CalendarKey(value, literal.reading.order), literal.key);
        case ValueOrder::kBoolean:
            return ThreeWay(uint64_t{value[0] != 0}, literal.key);
        case ValueOrder::kNone:
            break;
    }
    return fw::memstore::kUnordered;
}

bool EvaluateComparison(const RowObject *row, const CriteriaNode *node) {
    const CriteriaLiteral *literal = node->literal;
    if (literal == nullptr || !literal->usable || node->columnType == 0) {
        return false;
    }
    const unsigned char *value = row->values[node->columnIndex];
    // A NULL value comes before every value of its column.
    int order = value == nullptr
                    ? -1
                    : CompareWithLiteral(value, row->lengths[node->columnIndex], *literal);
    return fw::memstore::Satisfies(node->op, order);
}

// The first column of columns named name (ignoring case), or -1.
int32_t FindColumn(Vector *columns, const char *name, uint8_t &type) {
    int32_t index = 0;
    for (VectorNode *entry = columns != nullptr ? columns->head : nullptr; entry != nullptr;
         entry = entry->next, ++index) {
        const auto *column = static_cast<const ColumnDefn *>(entry->element);
        if (column != nullptr && column->columnName != nullptr &&
            strcasecmp(column->columnName, name) == 0) {
            type = column->dataType;
            return index;
        }
    }
    return -1;
}

void Resolve(Vector *columns, CriteriaNode *node) {
    uint8_t type = 0;
    int32_t index = FindColumn(columns, node->name, type);
    node->columnIndex = index >= 0 ? index : 0;
    node->columnType = index >= 0 ? type : 0;
    fw::memstore::FreeCriteriaLiteral(node->literal);
    node->literal = nullptr;
    if (index >= 0) {
        auto literal = std::make_unique<CriteriaLiteral>();
        Prepare(*literal, node->value, type);
        node->literal = literal.release();
    }
}

}  // namespace

int ResolveCriteriaColumns(Vector *columns, CriteriaNode *root) {
    // Out of memory part-way, the comparisons not yet prepared have no
    // literal and are false.
    return fw::Guarded(0, fw::kLogFailure, [&] {
        fw::memstore::ForEachComparison(root, [&](CriteriaNode *node) { Resolve(columns, node); });
        return 1;
    });
}

int EvaluateCriteria(const RowObject *row, const CriteriaNode *root) {
    if (root == nullptr) {
        return 1;
    }
    const CriteriaNode *node = root;
    for (;;) {
        while (IsLogical(node)) {
            node = node->left;
        }
        bool result = EvaluateComparison(row, node);
        // Climb while the result decides each ancestor reached; an ancestor
        // reached from its left side whose result is still open evaluates
        // its right side next.
        for (;;) {
            if (node == root) {
                return result ? 1 : 0;
            }
            const CriteriaNode *parent = node->parent;
            bool decides = parent->op == CRITERIA_AND ? !result : result;
            if (node == parent->left && !decides) {
                node = parent->right;
                break;
            }
            node = parent;
        }
    }
}
