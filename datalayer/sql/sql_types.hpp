// sql_types.hpp - the kind of value a column type code holds, as the
// generators sort values when they write and read them.
#ifndef FW_DATALAYER_SQL_SQL_TYPES_HPP
#define FW_DATALAYER_SQL_SQL_TYPES_HPP

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "datalayer/dictionary/column_types.h"

namespace fw::sql {

enum class ValueKind : uint8_t {
    kNone,      // no values: KEL_SQL_NOT_SUPPORTED_TYPE, or not a type
    kSigned,    // integers of width bytes
    kUnsigned,  // unsigned integers of width bytes
    kFloating,  // a float (width 4) or a double (width 8)
    kDecimal,   // a decimal number kept as its text
    kText,      // character data
    kBlob,      // bytes
    kDate,
    kTime,
    kDateTime,
    kBoolean,
};

struct TypeFacts {
    ValueKind kind;
    int32_t width;  // of the fixed-width kinds
};

// The kind of value a column type holds, read from the column-type facts.
inline TypeFacts FactsOf(uint8_t type) {
    const ColumnTypeFacts *facts = GetColumnTypeFacts(type);
    if (facts == nullptr) {
        return {ValueKind::kNone, 0};
    }
    ValueKind kind = ValueKind::kNone;
    if (facts->isInteger) {
        kind = facts->isUnsigned ? ValueKind::kUnsigned : ValueKind::kSigned;
    } else if (facts->isFloating) {
        kind = ValueKind::kFloating;
    } else if (facts->isNumeric) {
        kind = ValueKind::kDecimal;
    } else if (facts->isDateTime) {
        kind = type == KEL_SQL_DATE   ? ValueKind::kDate
               : type == KEL_SQL_TIME ? ValueKind::kTime
                                      : ValueKind::kDateTime;
    } else if (facts->isBoolean) {
        kind = ValueKind::kBoolean;
    } else if (type == KEL_SQL_BLOB) {
        kind = ValueKind::kBlob;
    } else if (facts->valueIsText) {
        kind = ValueKind::kText;  // the character types and CLOB
    }
    return {kind, facts->width};
}

// A fixed-width value of the column value encoding, read in its own width.
template <class T>
T ReadValue(const unsigned char *value) {
    T number;
    memcpy(&number, value, sizeof number);
    return number;
}

// An integer value of width bytes, widened to 64 bits.
inline int64_t ReadSignedValue(const unsigned char *value, int32_t width) {
    return width == 1   ? ReadValue<int8_t>(value)
           : width == 2 ? ReadValue<int16_t>(value)
           : width == 4 ? ReadValue<int32_t>(value)
                        : ReadValue<int64_t>(value);
}

inline uint64_t ReadUnsignedValue(const unsigned char *value, int32_t width) {
    return width == 1   ? ReadValue<uint8_t>(value)
           : width == 2 ? ReadValue<uint16_t>(value)
           : width == 4 ? ReadValue<uint32_t>(value)
                        : ReadValue<uint64_t>(value);
}

// A whole decimal number of the text (an optional sign, digits, nothing
// else), in the range of T.
template <class T>
bool ParseInteger(std::string_view text, T &number) {
    const char *begin = text.data();
    const char *end = begin + text.size();
    if (begin != end && *begin == '+') {
        ++begin;
    }
    auto [stop, error] = std::from_chars(begin, end, number);
    return error == std::errc() && stop == end && begin != end;
}

}  // namespace fw::sql

#endif
