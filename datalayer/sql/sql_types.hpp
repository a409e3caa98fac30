// sql_types.hpp - what the generators need to know of a column type code.
#ifndef FW_DATALAYER_SQL_SQL_TYPES_HPP
#define FW_DATALAYER_SQL_SQL_TYPES_HPP

#include <cstdint>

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
    uint8_t width;  // of the fixed-width kinds
};

inline TypeFacts FactsOf(uint8_t type) {
    static constexpr TypeFacts kFacts[KEL_SQL_TEXT + 1] = {
        {ValueKind::kNone, 0},     {ValueKind::kSigned, 1},   {ValueKind::kUnsigned, 1},
        {ValueKind::kSigned, 2},   {ValueKind::kUnsigned, 2}, {ValueKind::kSigned, 4},
        {ValueKind::kUnsigned, 4}, {ValueKind::kSigned, 8},   {ValueKind::kUnsigned, 8},
        {ValueKind::kFloating, 4}, {ValueKind::kFloating, 8}, {ValueKind::kFloating, 4},
        {ValueKind::kDecimal, 0},  {ValueKind::kDecimal, 0},  {ValueKind::kText, 0},
        {ValueKind::kText, 0},     {ValueKind::kDate, 0},     {ValueKind::kTime, 0},
        {ValueKind::kDateTime, 0}, {ValueKind::kBoolean, 1},  {ValueKind::kBlob, 0},
        {ValueKind::kText, 0},     {ValueKind::kText, 0},
    };
    return type <= KEL_SQL_TEXT ? kFacts[type] : TypeFacts{ValueKind::kNone, 0};
}

}  // namespace fw::sql

#endif
