// value_order.hpp - the order of column values, shared by the criteria
// evaluator and the sorting of result data; internal to the memory store.
//
// Every column type belongs to one way of ordering its values. Values are
// read at their type's width and never past their recorded length: a value
// shorter than its type reads as if its missing high bytes were zero (or the
// sign). NULL values are the callers' concern (they come first everywhere).
#ifndef FW_DATALAYER_MEMSTORE_VALUE_ORDER_HPP
#define FW_DATALAYER_MEMSTORE_VALUE_ORDER_HPP

#include <cstdint>
#include <cstring>
#include <string_view>

namespace fw::memstore {

enum class ValueOrder : uint8_t {
    kNone,      // no order: comparisons are false
    kSigned,    // signed integers of the type's width
    kUnsigned,  // unsigned integers of the type's width
    kFloat,     // IEEE single precision
    kDouble,    // IEEE double precision
    kDecimal,   // a decimal number written as text
    kBytes,     // texts and byte strings, byte by byte
    kDate,      // the date part of a date value
    kTime,      // the time part
    kDateTime,  // both parts, a missing one as zeros
    kBoolean,   // false before true
};

struct ValueReading {
    ValueOrder order = ValueOrder::kNone;
    int width = 0;  // bytes of an integer or floating value
};

// How values of the column type code are read and ordered.
ValueReading ReadingOfType(uint8_t type);

// Three-way results; kUnordered when a side is not a number (NaN, a decimal
// text that is no number), for which only != holds.
constexpr int kUnordered = 2;

inline int ThreeWay(auto a, auto b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Whether a three-way result satisfies a criteria operator (CRITERIA_LT to
// CRITERIA_NE).
bool Satisfies(uint8_t op, int order);

inline int64_t ReadSigned(const unsigned char *value, int32_t length, int width) {
    size_t count = length < width ? (length > 0 ? static_cast<size_t>(length) : 0) : width;
    switch (count == static_cast<size_t>(width) ? width : 0) {
        case 1:
            return static_cast<int8_t>(value[0]);
        case 2: {
            int16_t n;
            memcpy(&n, value, sizeof n);
            return n;
        }
        case 4: {
            int32_t n;
            memcpy(&n, value, sizeof n);
            return n;
        }
        case 8: {
            int64_t n;
            memcpy(&n, value, sizeof n);
            return n;
        }
        default: {
            // A short value: its bytes, sign-extended from the last one present.
            uint64_t bits = 0;
            memcpy(&bits, value, count);
            if (count > 0 && (value[count - 1] & 0x80) != 0) {
                bits |= ~uint64_t{0} << (8 * count);
            }
            return static_cast<int64_t>(bits);
        }
    }
}

inline uint64_t ReadUnsigned(const unsigned char *value, int32_t length, int width) {
    size_t count = length < width ? (length > 0 ? static_cast<size_t>(length) : 0) : width;
    uint64_t bits = 0;
    memcpy(&bits, value, count);  // little-endian, as values are stored
    return bits;
}

inline double ReadFloating(const unsigned char *value, int32_t length, int width) {
    if (width == 4) {
        float f = 0;
        memcpy(&f, value, length >= 4 ? 4 : 0);
        return f;
    }
    double d = 0;
    memcpy(&d, value, length >= 8 ? 8 : 0);
    return d;
}

// The calendar fields of a date value packed so that their order is the
// calendar's: year, month, day, hour, minute, second (the fields the order
// does not look at, and a missing part, count as zeros).
uint64_t CalendarKey(const unsigned char *value, ValueOrder order);

// The calendar key of a text in the forms of date and time values
// ("%04d-%02d-%02d", "%02d:%02d:%02d", "%04d-%02d-%02d %02d:%02d:%02d"; the
// fields may have fewer digits). False when the text is none of them or has
// not the part the order needs.
bool CalendarKeyOfText(std::string_view text, ValueOrder order, uint64_t &key);

// A decimal number written as text: an optional sign, digits, optionally a
// point and digits (at least one digit in all). Kept as its digits, so that
// numbers of any length compare exactly.
struct DecimalNumber {
    bool negative = false;
    std::string_view whole;     // without leading zeros
    std::string_view fraction;  // without trailing zeros
};

bool ParseDecimalNumber(std::string_view text, DecimalNumber &number);
int CompareDecimalNumbers(const DecimalNumber &a, const DecimalNumber &b);

// Byte order, a shorter text first when it is the start of the longer one.
inline int CompareBytes(const unsigned char *a, size_t aLength, const unsigned char *b,
                        size_t bLength) {
    int order = memcmp(a, b, aLength < bLength ? aLength : bLength);
    if (order != 0) {
        return order < 0 ? -1 : 1;
    }
    return ThreeWay(aLength, bLength);
}

}  // namespace fw::memstore

#endif
