/*
 * Classifies column types by how their stored values are read and ordered, and supplies the
 * ordering helpers criteria use. ReadingOfType maps a type's facts to a ValueOrder and a width.
 * Satisfies turns a three-way comparison into a pass or fail for a criteria operator. Date and
 * time values, whether stored records or text, are packed into one 64-bit key so that they compare
 * as plain integers. Decimal text is split into sign, whole digits and fraction digits with
 * leading and trailing zeros removed; after that, comparing lengths and then text gives numeric
 * order.
 */
#include "datalayer/memstore/value_order.hpp"

#include "datalayer/dictionary/column_types.h"
#include "datalayer/memstore/criteria.h"
#include "util/kel_datetime.h"

namespace fw::memstore {

ValueReading ReadingOfType(uint8_t type) {
    // The facts are tested in a fixed order: integer, floating, numeric, character or large
    // object, date-time, boolean. The first match wins, and an unknown type gets the default
    // reading.
    const ColumnTypeFacts *facts = GetColumnTypeFacts(type);
    if (facts == nullptr) {
        return {};
    }
    if (facts->isInteger) {
        return {facts->isUnsigned ? ValueOrder::kUnsigned : ValueOrder::kSigned, facts->width};
    }
    if (facts->isFloating) {
        // Width 4 reads as a float; any other floating width reads as a double.
        return {facts->width == 4 ? ValueOrder::kFloat : ValueOrder::kDouble, facts->width};
    }
    if (facts->isNumeric) {
        return {ValueOrder::kDecimal, 0};
    }
    if (facts->isCharacter || facts->isLargeObject) {
        return {ValueOrder::kBytes, 0};
    }
    if (facts->isDateTime) {
        // Each date type orders by the parts its values are read with.
        ValueOrder order = type == KEL_SQL_DATE   ? ValueOrder::kDate
                           : type == KEL_SQL_TIME ? ValueOrder::kTime
                                                  : ValueOrder::kDateTime;
        return {order, 0};
    }
    if (facts->isBoolean) {
        return {ValueOrder::kBoolean, facts->width};
    }
    return {};
}

bool Satisfies(uint8_t op, int order) {
    // Values that cannot be ordered pass only a not-equal test; every other operator fails.
    if (order == kUnordered) {
        return op == CRITERIA_NE;
    }
    switch (op) {
        case CRITERIA_LT:
            return order < 0;
        case CRITERIA_GT:
            return order > 0;
        case CRITERIA_LE:
            return order <= 0;
        case CRITERIA_GE:
            return order >= 0;
        case CRITERIA_EQ:
            return order == 0;
        case CRITERIA_NE:
            return order != 0;
        default:
            return false;
    }
}

namespace {

uint64_t PackCalendar(uint64_t year, uint64_t month, uint64_t day, uint64_t hour, uint64_t minute,
                      uint64_t second) {
    // Each part gets 8 bits, and the year takes bit 40 upward, so integer order matches calendar
    // order while the parts fit. Year 1, month 2, day 3, 4:05:06 packs to 1<<40 | 2<<32 | 3<<24 |
    // 4<<16 | 5<<8 | 6.
    return year << 40 | month << 32 | day << 24 | hour << 16 | minute << 8 | second;
}

uint64_t KeyOfParts(const KelDate *date, const KelTime *time, ValueOrder order) {
    // A time order ignores the date and a date order ignores the time; a missing part counts as
    // zeros.
    bool useDate = order != ValueOrder::kTime && date != nullptr;
    bool useTime = order != ValueOrder::kDate && time != nullptr;
    return PackCalendar(useDate ? date->year : 0, useDate ? date->month : 0,
                        useDate ? date->day : 0, useTime ? time->hour : 0,
                        useTime ? time->minute : 0, useTime ? time->second : 0);
}

// Reads count fields of digits separated by separator; true when the text
// is exactly that and every field fits its limit.
bool ReadFields(std::string_view text, char separator, int count, const unsigned *limits,
                unsigned *fields) {
    size_t position = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            if (position >= text.size() || text[position] != separator) {
                return false;
            }
            ++position;
        }
        size_t start = position;
        unsigned value = 0;
        // At most five digits are read per field, so value cannot overflow. A sixth digit then
        // stands where a separator or the end is expected, so "123456" fails.
        while (position < text.size() && text[position] >= '0' && text[position] <= '9' &&
               position - start < 5) {
            value = value * 10 + static_cast<unsigned>(text[position] - '0');
            ++position;
        }
        if (position == start || value > limits[i]) {
            return false;
        }
        fields[i] = value;
    }
    return position == text.size();
}

}  // namespace

uint64_t CalendarKey(const unsigned char *value, ValueOrder order) {
    const auto *record = reinterpret_cast<const KelDateTime *>(value);
    return KeyOfParts(record->date, record->time, order);
}

bool CalendarKeyOfText(std::string_view text, ValueOrder order, uint64_t &key) {
    // The limits match the record fields: a 16-bit year and 8-bit other parts, so the casts below
    // never truncate.
    static constexpr unsigned kDateLimits[] = {65535, 255, 255};
    static constexpr unsigned kTimeLimits[] = {255, 255, 255};
    unsigned date[3] = {0, 0, 0};
    unsigned time[3] = {0, 0, 0};
    // A blank splits date from time, and both halves must parse. Otherwise a hyphen means a date
    // alone and anything else a time alone: "10:20:30" gives only a time.
    size_t blank = text.find(' ');
    bool hasDate = false;
    bool hasTime = false;
    if (blank != std::string_view::npos) {
        hasDate = hasTime = ReadFields(text.substr(0, blank), '-', 3, kDateLimits, date) &&
                            ReadFields(text.substr(blank + 1), ':', 3, kTimeLimits, time);
    } else if (text.find('-') != std::string_view::npos) {
        hasDate = ReadFields(text, '-', 3, kDateLimits, date);
    } else {
        hasTime = ReadFields(text, ':', 3, kTimeLimits, time);
    }
    // A date or time order needs its own part; any other order takes whichever part was read.
    bool usable = order == ValueOrder::kDate   ? hasDate
                  : order == ValueOrder::kTime ? hasTime
                                               : hasDate || hasTime;
    if (!usable) {
        return false;
    }
    KelDate d{static_cast<uint16_t>(date[0]), static_cast<uint8_t>(date[1]),
              static_cast<uint8_t>(date[2])};
    KelTime t{static_cast<uint8_t>(time[0]), static_cast<uint8_t>(time[1]),
              static_cast<uint8_t>(time[2])};
    key = KeyOfParts(hasDate ? &d : nullptr, hasTime ? &t : nullptr, order);
    return true;
}

// whole and fraction are views into text, so text must outlive number. "-007.500" gives negative,
// whole "7" and fraction "5"; "+.5" and "7." are accepted, while "", "." and "1e3" are not.
bool ParseDecimalNumber(std::string_view text, DecimalNumber &number) {
    size_t position = 0;
    number.negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        number.negative = text[0] == '-';
        position = 1;
    }
    size_t wholeStart = position;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
        ++position;
    }
    size_t wholeEnd = position;
    size_t fractionStart = position;
    if (position < text.size() && text[position] == '.') {
        fractionStart = ++position;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
            ++position;
        }
    }
    size_t fractionEnd = position;
    // Rejects trailing characters and text with no digits at all.
    if (position != text.size() || (wholeEnd == wholeStart && fractionEnd == fractionStart)) {
        return false;
    }
    while (wholeStart < wholeEnd && text[wholeStart] == '0') {
        ++wholeStart;
    }
    while (fractionEnd > fractionStart && text[fractionEnd - 1] == '0') {
        --fractionEnd;
    }
    number.whole = text.substr(wholeStart, wholeEnd - wholeStart);
    number.fraction = text.substr(fractionStart, fractionEnd - fractionStart);
    return true;
}

namespace {

int CompareMagnitudes(const DecimalNumber &a, const DecimalNumber &b) {
    // With leading zeros gone, a longer whole part is larger: "12" beats "9".
    if (a.whole.size() != b.whole.size()) {
        return a.whole.size() < b.whole.size() ? -1 : 1;
    }
    if (int order = a.whole.compare(b.whole); order != 0) {
        return order < 0 ? -1 : 1;
    }
    // Fractions without trailing zeros compare as texts: "5" < "51" < "6".
    int order = a.fraction.compare(b.fraction);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace

int CompareDecimalNumbers(const DecimalNumber &a, const DecimalNumber &b) {
    // Zero has empty whole and fraction, so "-0" is not treated as negative and compares equal to
    // "0".
    bool aZero = a.whole.empty() && a.fraction.empty();
    bool bZero = b.whole.empty() && b.fraction.empty();
    bool aNegative = a.negative && !aZero;
    bool bNegative = b.negative && !bZero;
    if (aNegative != bNegative) {
        return aNegative ? -1 : 1;
    }
    int magnitude = CompareMagnitudes(a, b);
    // Two negatives order opposite to their magnitudes: -2 against -10 gives magnitude -1,
    // returned as 1.
    return aNegative ? -magnitude : magnitude;
}

}  // namespace fw::memstore
