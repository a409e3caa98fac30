/*
 * Turns a column value's raw bytes into a Cell, picking the form by the facts GetColumnTypeFacts
 * gives for its type code. Integers become decimal text by width and signedness, floating values
 * the shortest text that reads back exactly, date and time records formatted text, booleans a
 * Boolean cell, blobs lowercase hex. Other types are copied byte for byte, as a Number cell when
 * the facts mark them numeric and as Text otherwise.
 */
#include "quillon/cell_value.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "datalayer/dictionary/column_types.h"
#include "util/kel_datetime.h"

namespace fw::quillon {

namespace {

// Copies the bytes out instead of casting the pointer, so the value need not be aligned for T; the
// bytes are taken in host order.
template <typename T>
T ReadValue(const unsigned char *value) {
    T number;
    memcpy(&number, value, sizeof number);
    return number;
}

Cell IntegerCell(const unsigned char *value, const ColumnTypeFacts &facts) {
    int64_t signedValue = 0;
    uint64_t unsignedValue = 0;
    // Both readings are taken and isUnsigned picks one: a width-1 byte 0xFF gives "255" when
    // unsigned and "-1" when signed. Any width other than 1, 2 or 4 is read as 8 bytes.
    switch (facts.width) {
        case 1:
            signedValue = ReadValue<int8_t>(value);
            unsignedValue = ReadValue<uint8_t>(value);
            break;
        case 2:
            signedValue = ReadValue<int16_t>(value);
            unsignedValue = ReadValue<uint16_t>(value);
            break;
        case 4:
            signedValue = ReadValue<int32_t>(value);
            unsignedValue = ReadValue<uint32_t>(value);
            break;
        default:
            signedValue = ReadValue<int64_t>(value);
            unsignedValue = ReadValue<uint64_t>(value);
    }
    return Cell::Number(facts.isUnsigned != 0 ? std::to_string(unsignedValue)
                                              : std::to_string(signedValue));
}

// The shortest text that reads back to the same value: a FLOAT of 0.35 is
// "0.35", not the "0.349999994" of its double.
template <typename T>
Cell FloatingCell(T number) {
    if (std::isnan(number)) {
        return Cell::Text("NaN");
    }
    if (std::isinf(number)) {
        return Cell::Text(number > 0 ? "Infinity" : "-Infinity");
    }
    char text[64];
    auto [end, error] = std::to_chars(text, text + sizeof text, number);
    // Should to_chars fail, end is replaced by text and the number's text is empty.
    return Cell::Number(std::string(text, error == std::errc() ? end : text));
}

Cell DateTimeCell(const unsigned char *value, uint8_t type) {
    const auto *record = reinterpret_cast<const KelDateTime *>(value);
    char text[48];
    int written = 0;
    // The date goes in as zero-padded year, month and day; a TIME value never shows a date, a DATE
    // value never shows a time.
    if (type != KEL_SQL_TIME && record->date != nullptr) {
        written += snprintf(text, sizeof text, "%04d-%02d-%02d", record->date->year,
                            record->date->month, record->date->day);
    }
    if (type != KEL_SQL_DATE && record->time != nullptr) {
        // A time following a date is joined by one space; hour 9, minute 5, second 0 gives
        // "09:05:00".
        snprintf(text + written, sizeof text - static_cast<size_t>(written), "%s%02d:%02d:%02d",
                 written > 0 ? " " : "", record->time->hour, record->time->minute,
                 record->time->second);
    }
    return Cell::Text(text);
}

// Two lowercase digits per byte, high half first: bytes 0x0A and 0xFF give "0aff".
Cell HexCell(const unsigned char *value, int32_t length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(static_cast<size_t>(length) * 2);
    for (int32_t i = 0; i < length; ++i) {
        text += kDigits[value[i] >> 4];
        text += kDigits[value[i] & 0xF];
    }
    return Cell::Text(std::move(text));
}

}  // namespace

Cell CellOfValue(const unsigned char *value, int32_t length, uint8_t type) {
    const ColumnTypeFacts *facts = GetColumnTypeFacts(type);
    // A null value and a type code with no known facts both yield a Null cell.
    if (value == nullptr || facts == nullptr) {
        return Cell::Null();
    }
    if (facts->isInteger != 0) {
        return IntegerCell(value, *facts);
    }
    if (facts->isFloating != 0) {
        return facts->width == 4 ? FloatingCell(ReadValue<float>(value))
                                 : FloatingCell(ReadValue<double>(value));
    }
    if (facts->isDateTime != 0) {
        return DateTimeCell(value, type);
    }
    if (facts->isBoolean != 0) {
        return Cell::Boolean(value[0] != 0);
    }
    if (type == KEL_SQL_BLOB) {
        return HexCell(value, length);
    }
    // Length bytes are taken as they stand, with no terminator sought, so text may hold zero
    // bytes.
    std::string text(reinterpret_cast<const char *>(value), static_cast<size_t>(length));
    return facts->isNumeric != 0 ? Cell::Number(std::move(text)) : Cell::Text(std::move(text));
}

}  // namespace fw::quillon
