// The row of a query result in the types of its table's definition. A
// driver types a cell by what the engine reports (psqlODBC reports booleans
// as the texts "1"/"0", SQLite's driver reports the varchar dates of the
// SQLITE dialect as texts, an int column comes back as INT whatever integer
// the dictionary asked for): every cell is read as a value of its own type
// and made again in its column's type, or the row fails.
#include <strings.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "agent/log.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/sql/sql_generate.hpp"
#include "datalayer/sql/sql_types.hpp"
#include "datalayer/sql/sql_values.hpp"
#include "util/kel_datetime.h"

namespace fw::sql {

namespace {

// A new value of length bytes (and the zero byte after them) of a type
// that is no date.
unsigned char *NewValue(const void *bytes, size_t length, int32_t &valueLength) {
    // Every caller's bytes are copied with the type KEL_SQL_BLOB, whatever the column's own type,
    // so the copy goes by the byte count alone. The count is narrowed to int32_t, and that same
    // number is handed back through valueLength.
    valueLength = static_cast<int32_t>(length);
    return CopyColumnValue(static_cast<const unsigned char *>(bytes), valueLength, KEL_SQL_BLOB);
}

// A cell read as a value of its own type: one of these is filled.
struct CellReading {
    // Booleans are read as kInteger holding 0 or 1, so the later steps need no form of their own
    // for them. A reading's fields other than the one its form names keep their zero defaults.
    enum class Form { kInteger, kUnsigned, kFloating, kText, kDate } form;
    int64_t integer = 0;
    uint64_t unsignedInteger = 0;
    double floating = 0;
    std::string_view text;
    const KelDateTime *date = nullptr;
    // TextOf points text into scratch, so a reading must stay where it is while its text is used.
    // A copy of the reading would still view the first object's scratch.
    std::string scratch;  // a text made for the reading
};

// The reading follows the cell's driver type, looked up through FactsOf, not the column's type.
// Each branch returns true.
bool ReadCell(uint8_t cellType, const ResultSetCell &cell, CellReading &reading) {
    TypeFacts facts = FactsOf(cellType);
    const unsigned char *data = cell.data;
    switch (facts.kind) {
        case ValueKind::kSigned:
            reading.form = CellReading::Form::kInteger;
            reading.integer = ReadSignedValue(data, facts.width);
            return true;
        case ValueKind::kUnsigned:
            reading.form = CellReading::Form::kUnsigned;
            reading.unsignedInteger = ReadUnsignedValue(data, facts.width);
            return true;
        case ValueKind::kFloating:
            reading.form = CellReading::Form::kFloating;
            // A 4-byte floating cell is read as float and widened to double, which is exact. Any
            // other width is read as double.
            reading.floating = facts.width == 4 ? ReadValue<float>(data) : ReadValue<double>(data);
            return true;
        case ValueKind::kBoolean:
            reading.form = CellReading::Form::kInteger;
            // Any nonzero first byte counts as true, so a boolean reading is always 0 or 1.
            reading.integer = data[0] != 0 ? 1 : 0;
            return true;
        case ValueKind::kDate:
        case ValueKind::kTime:
        case ValueKind::kDateTime:
            reading.form = CellReading::Form::kDate;
            // The reading points at the cell's own record rather than copying it, so it is good
            // only while the cell lives.
            reading.date = reinterpret_cast<const KelDateTime *>(data);
            return true;
        default:  // texts, bytes, decimals, and whatever a driver could not type
            reading.form = CellReading::Form::kText;
            // The view spans cell.length bytes, so the text needs no terminating zero.
            reading.text = std::string_view(reinterpret_cast<const char *>(data), cell.length);
            return true;
    }
}

bool ParseFloating(std::string_view text, double &number) {
    // IsNumberText screens the text before any parsing. std::from_chars does not accept a leading
    // '+', so that sign is stepped over.
    if (!IsNumberText(text)) {
        return false;
    }
    const char *begin = text.data();
    const char *end = begin + text.size();
    if (*begin == '+') {
        ++begin;
    }
    // The whole remaining text must be consumed. For "1.5x" the stop pointer lands before end and
    // the parse fails.
    auto [stop, error] = std::from_chars(begin, end, number);
    return error == std::errc() && stop == end;
}

// The integer of a reading, as signed (or, when it does not fit, as
// unsigned); false for a reading that is no whole number.
bool IntegerOf(const CellReading &reading, int64_t &integer, uint64_t &unsignedInteger,
               bool &isUnsigned) {
    // The flag is reset first so that an earlier call's value never leaks into this one.
    isUnsigned = false;
    switch (reading.form) {
        case CellReading::Form::kInteger:
            integer = reading.integer;
            return true;
        case CellReading::Form::kUnsigned:
            unsignedInteger = reading.unsignedInteger;
            // Only values above INT64_MAX are flagged unsigned. For 2^63 the flag is set and
            // integer holds the wrapped bit pattern; IntegerValue ignores integer whenever the
            // flag is set.
            isUnsigned = unsignedInteger > static_cast<uint64_t>(INT64_MAX);
            integer = static_cast<int64_t>(unsignedInteger);
            return true;
        case CellReading::Form::kFloating:
            // A floating reading must be whole and below 9.2e18 in magnitude, which is just under
            // 2^63 (about 9.22e18), so the cast to int64_t stays in range. For example, 3.0 gives
            // 3, while 3.5 and 1e19 both fail.
            if (std::trunc(reading.floating) != reading.floating ||
                std::fabs(reading.floating) >= 9.2e18) {
                return false;
            }
            integer = static_cast<int64_t>(reading.floating);
            return true;
        case CellReading::Form::kText:
            // The text is tried as signed first. A text that int64_t parsing accepts is never
            // flagged unsigned; only a text rejected there can come back with isUnsigned true.
            if (ParseInteger(reading.text, integer)) {
                return true;
            }
            isUnsigned = ParseInteger(reading.text, unsignedInteger);
            return isUnsigned;
        // A date reading has no integer.
        default:
            return false;
    }
}

// The integer is range-checked against T before narrowing, and nullptr is returned instead of a
// wrapped value. An unsigned-flagged value is above INT64_MAX, so of the types used here only
// uint64_t can hold it; a signed T refuses it outright.
template <class T>
unsigned char *IntegerValue(int64_t integer, uint64_t unsignedInteger, bool isUnsigned,
                            int32_t &length) {
    T number;
    if (isUnsigned) {
        if (!std::numeric_limits<T>::is_signed &&
            unsignedInteger <= static_cast<uint64_t>(std::numeric_limits<T>::max())) {
            number = static_cast<T>(unsignedInteger);
            return NewValue(&number, sizeof number, length);
        }
        return nullptr;
    }
    // The upper bound is compared as uint64_t so the check still holds for uint64_t, whose max
    // would turn into -1 as int64_t. For uint8_t, 300 fails as above 255, and -1 fails as below
    // the minimum of 0.
    if (integer < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        (integer > 0 &&
         static_cast<uint64_t>(integer) > static_cast<uint64_t>(std::numeric_limits<T>::max()))) {
        return nullptr;
    }
    number = static_cast<T>(integer);
    return NewValue(&number, sizeof number, length);
}

unsigned char *ToInteger(const TypeFacts &facts, uint8_t cellType, const ResultSetCell &cell,
                         const CellReading &reading, int32_t &length) {
    // The ODBC reader keeps every 64-bit integer in the same eight bytes,
    // whatever its sign: unsigned values above 2^63 arrive wrapped.
    TypeFacts cellFacts = FactsOf(cellType);
    // When both the column and the cell are eight-byte integers, the bytes are copied untouched
    // and no range check is made. An eight-byte signed cell holding -1 therefore becomes
    // 18446744073709551615 in an eight-byte unsigned column.
    if (facts.width == 8 && cellFacts.width == 8 &&
        (cellFacts.kind == ValueKind::kSigned || cellFacts.kind == ValueKind::kUnsigned)) {
        return NewValue(cell.data, 8, length);
    }
    int64_t integer = 0;
    uint64_t unsignedInteger = 0;
    bool isUnsigned = false;
    if (!IntegerOf(reading, integer, unsignedInteger, isUnsigned)) {
        return nullptr;
    }
    // A column of kind kUnsigned gets the unsigned instantiation at each width.
    bool isSigned = facts.kind == ValueKind::kSigned;
    switch (facts.width) {
        case 1:
            return isSigned ? IntegerValue<int8_t>(integer, unsignedInteger, isUnsigned, length)
                            : IntegerValue<uint8_t>(integer, unsignedInteger, isUnsigned, length);
        case 2:
            return isSigned ? IntegerValue<int16_t>(integer, unsignedInteger, isUnsigned, length)
                            : IntegerValue<uint16_t>(integer, unsignedInteger, isUnsigned, length);
        case 4:
            return isSigned ? IntegerValue<int32_t>(integer, unsignedInteger, isUnsigned, length)
                            : IntegerValue<uint32_t>(integer, unsignedInteger, isUnsigned, length);
        // Any width other than 1, 2 or 4 is treated as eight bytes.
        default:
            return isSigned ? IntegerValue<int64_t>(integer, unsignedInteger, isUnsigned, length)
                            : IntegerValue<uint64_t>(integer, unsignedInteger, isUnsigned, length);
    }
}

// Floating, integer and text readings are accepted; a date reading gives nullptr. An integer above
// 2^53 may round when it is widened to double.
unsigned char *ToFloating(const TypeFacts &facts, const CellReading &reading, int32_t &length) {
    double number = 0;
    switch (reading.form) {
        case CellReading::Form::kFloating:
            number = reading.floating;
            break;
        case CellReading::Form::kInteger:
            number = static_cast<double>(reading.integer);
            break;
        case CellReading::Form::kUnsigned:
            number = static_cast<double>(reading.unsignedInteger);
            break;
        case CellReading::Form::kText:
            if (!ParseFloating(reading.text, number)) {
                return nullptr;
            }
            break;
        default:
            return nullptr;
    }
    if (facts.width == 4) {
        // A float's shortest text reads back as the same float, not through
        // a double that rounds twice.
        float single = static_cast<float>(number);
        // A text is parsed again straight into float so that it is rounded only once. If that
        // parse fails, for example on overflow, std::from_chars leaves the float converted from
        // the double in place.
        if (reading.form == CellReading::Form::kText) {
            const char *begin = reading.text.data() + (reading.text.front() == '+' ? 1 : 0);
            std::from_chars(begin, reading.text.data() + reading.text.size(), single);
        }
        return NewValue(&single, sizeof single, length);
    }
    return NewValue(&number, sizeof number, length);
}

// The text of a number reading, for the text and decimal types.
bool TextOf(CellReading &reading) {
    char digits[32];
    std::to_chars_result result{};
    switch (reading.form) {
        case CellReading::Form::kText:
            return true;
        case CellReading::Form::kInteger:
            result = std::to_chars(digits, digits + sizeof digits, reading.integer);
            break;
        case CellReading::Form::kUnsigned:
            result = std::to_chars(digits, digits + sizeof digits, reading.unsignedInteger);
            break;
        case CellReading::Form::kFloating:
            result = std::to_chars(digits, digits + sizeof digits, reading.floating);
            break;
        default:
            return false;
    }
    reading.scratch.assign(digits, result.ptr);
    reading.text = reading.scratch;
    return true;
}

unsigned char *ToBoolean(const CellReading &reading, int32_t &length) {
    // -1 means that no truth value has been found yet. Floating, unsigned and date readings keep
    // it and fail.
    int64_t integer = -1;
    if (reading.form == CellReading::Form::kInteger) {
        integer = reading.integer;
    } else if (reading.form == CellReading::Form::kText) {
        std::string_view text = reading.text;
        auto is = [&](const char *word) {
            // The lengths are compared first, so "tr" or "trueish" fail instead of matching on a
            // prefix.
            return text.size() == strlen(word) && strncasecmp(text.data(), word, text.size()) == 0;
        };
        // The words match in any case, so "TRUE" and "F" are accepted. An integer reading must be
        // exactly 0 or 1; 2 fails.
        integer = is("1") || is("t") || is("true") ? 1 : is("0") || is("f") || is("false") ? 0 : -1;
    }
    if (integer != 0 && integer != 1) {
        return nullptr;
    }
    unsigned char truth = static_cast<unsigned char>(integer);
    return NewValue(&truth, 1, length);
}

// Reads "count" decimal digits' worth of a field up to its separator.
bool ReadField(std::string_view &text, char separator, int low, int high, int &field) {
    // With '\0' as the separator, the field runs to the end of text. A missing separator or an
    // empty field (end 0) fails.
    size_t end = separator != '\0' ? text.find(separator) : text.size();
    if (end == std::string_view::npos || end == 0) {
        return false;
    }
    // std::from_chars must consume the whole field, and the number must fall within [low, high]. A
    // month of 13 fails as above 12, and a '+' sign is not accepted.
    auto [stop, error] = std::from_chars(text.data(), text.data() + end, field);
    if (error != std::errc() || stop != text.data() + end || field < low || field > high) {
        return false;
    }
    // The separator is consumed as well, so the next call starts at the next field.
    text.remove_prefix(separator != '\0' ? end + 1 : end);
    return true;
}

bool ReadDateText(std::string_view &text, KelDate &date) {
    int year = 0, month = 0, day = 0;
    // The date part ends at the first blank or 'T'. The day is checked only against 1 to 31 here;
    // any check against the month rests with CreateKelDate.
    size_t end = text.find_first_of(" T");
    std::string_view part = text.substr(0, end);
    if (!ReadField(part, '-', 0, 9999, year) || !ReadField(part, '-', 1, 12, month) ||
        !ReadField(part, '\0', 1, 31, day)) {
        return false;
    }
    date = {static_cast<uint16_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day)};
    // The text is left starting at the blank or 'T', or empty, so the caller can tell a bare date
    // from a date followed by a time.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    return true;
}

// "H:M:S" with an optional fraction of a second, which is dropped.
bool ReadTimeText(std::string_view text, KelTime &time) {
    int hour = 0, minute = 0, second = 0;
    // The fraction must be one or more digits. "12:30:05.250" reads as 12:30:05, while "12:30:05."
    // fails.
    size_t fraction = text.find('.');
    if (fraction != std::string_view::npos) {
        std::string_view digits = text.substr(fraction + 1);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
            return false;
        }
        text = text.substr(0, fraction);
    }
    if (!ReadField(text, ':', 0, 23, hour) || !ReadField(text, ':', 0, 59, minute) ||
        !ReadField(text, '\0', 0, 60, second)) {
        return false;
    }
    time = {static_cast<uint8_t>(hour), static_cast<uint8_t>(minute), static_cast<uint8_t>(second)};
    return true;
}

// A date value of the column's kind holding only the parts the kind has.
unsigned char *DateValue(ValueKind kind, const KelDate *date, const KelTime *time,
                         int32_t &length) {
    // kMidnight is the time given to a date-time whose text or record carries no time.
    static constexpr KelTime kMidnight = {0, 0, 0};
    // A DATE or a date-time needs a date, and a TIME needs a time. Anything else a kind does not
    // use may be null.
    if ((kind != ValueKind::kTime && date == nullptr) ||
        (kind == ValueKind::kTime && time == nullptr)) {
        return nullptr;
    }
    // calloc zeroes the record, so the part a kind does not use stays null.
    auto *record = static_cast<KelDateTime *>(calloc(1, sizeof(KelDateTime)));
    if (record == nullptr) {
        return nullptr;
    }
    if (kind != ValueKind::kTime) {
        record->date = CreateKelDate(date->year, date->month, date->day);
    }
    if (kind != ValueKind::kDate) {
        const KelTime *part = time != nullptr ? time : &kMidnight;
        record->time = CreateKelTime(part->hour, part->minute, part->second);
    }
    // CreateKelDate or CreateKelTime giving nullptr fails the conversion, and the partial record
    // is freed.
    if ((kind != ValueKind::kTime && record->date == nullptr) ||
        (kind != ValueKind::kDate && record->time == nullptr)) {
        FreeKelDateTime(record);
        return nullptr;
    }
    // Every date value has the same fixed length.
    length = KEL_DATETIME_VALUE_LENGTH;
    return ColumnValueFromKelDateTime(record);
}

// A date, time or date-time from a date value or from its text; a text is
// never taken for a date record.
unsigned char *ToDate(ValueKind kind, const CellReading &reading, int32_t &length) {
    if (reading.form == CellReading::Form::kDate) {
        // A date record converts to any date kind and keeps only the parts that kind has. A
        // date-time cell put into a DATE column keeps its date; a DATE cell put into a date-time
        // column gets midnight, because its time is null.
        return DateValue(kind, reading.date->date, reading.date->time, length);
    }
    if (reading.form != CellReading::Form::kText) {
        return nullptr;
    }
    std::string_view text = reading.text;
    KelDate date;
    KelTime time;
    if (kind == ValueKind::kTime) {
        // A TIME column reads the whole text as a time, so a text with a date in front fails.
        return ReadTimeText(text, time) ? DateValue(kind, nullptr, &time, length) : nullptr;
    }
    if (!ReadDateText(text, date)) {
        return nullptr;
    }
    // A bare date: a date-time column takes it at midnight.
    if (text.empty()) {
        return DateValue(kind, &date, nullptr, length);
    }
    // A DATE takes no time; a date-time's time follows a blank or a 'T'.
    if (kind == ValueKind::kDate || !ReadTimeText(text.substr(1), time)) {
        return nullptr;
    }
    return DateValue(kind, &date, &time, length);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    // OR-ing with 0x20 folds 'A' to 'F' into 'a' to 'f'. No other character lands in that range,
    // so any other character gives -1.
    c = static_cast<char>(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The bytes of a bytea, which its driver hands out in hex.
unsigned char *FromHex(std::string_view text, int32_t &length) {
    // The "\x" prefix is optional. "\x0aff" and "0aff" both give the two bytes 10 and 255, and an
    // empty text gives a value of zero bytes.
    if (text.size() >= 2 && text[0] == '\\' && text[1] == 'x') {
        text.remove_prefix(2);
    }
    // Two hex digits make each byte, so an odd count cannot be decoded.
    if (text.size() % 2 != 0) {
        return nullptr;
    }
    std::string bytes(text.size() / 2, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        int high = HexDigit(text[2 * i]);
        int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return nullptr;
        }
        bytes[i] = static_cast<char>(high * 16 + low);
    }
    return NewValue(bytes.data(), bytes.size(), length);
}

// The value of a cell in the column's type, or NULL when it has none.
unsigned char *ConvertCell(const DialectFacts &dialect, uint8_t cellType, const ResultSetCell &cell,
                           uint8_t columnType, int32_t &length) {
    TypeFacts facts = FactsOf(columnType);
    // The hex decoding comes before the same-type shortcut, so in a dialect with hexBlobs a blob
    // column is decoded whatever type its cell reports.
    if (facts.kind == ValueKind::kBlob && dialect.hexBlobs) {
        return FromHex(std::string_view(reinterpret_cast<const char *>(cell.data), cell.length),
                       length);
    }
    // When the types agree, the value is copied with its own type, so date records pass through
    // unchanged.
    if (cellType == columnType) {
        length = static_cast<int32_t>(cell.length);
        return CopyColumnValue(cell.data, length, columnType);
    }
    CellReading reading;
    if (!ReadCell(cellType, cell, reading)) {
        return nullptr;
    }
    switch (facts.kind) {
        case ValueKind::kSigned:
        case ValueKind::kUnsigned:
            return ToInteger(facts, cellType, cell, reading, length);
        case ValueKind::kFloating:
            return ToFloating(facts, reading, length);
        case ValueKind::kDecimal:
            // Numbers are turned into their text, and the text, whether made here or read, must
            // pass IsNumberText. "12.50" is kept, while "abc" fails.
            return TextOf(reading) && IsNumberText(reading.text)
                       ? NewValue(reading.text.data(), reading.text.size(), length)
                       : nullptr;
        case ValueKind::kText:
        // Outside a hexBlobs dialect, a blob takes the cell's text bytes, or the digits of a
        // number, as they are.
        case ValueKind::kBlob:
            return TextOf(reading) ? NewValue(reading.text.data(), reading.text.size(), length)
                                   : nullptr;
        case ValueKind::kBoolean:
            return ToBoolean(reading, length);
        case ValueKind::kDate:
        case ValueKind::kTime:
        case ValueKind::kDateTime:
            return ToDate(facts.kind, reading, length);
        default:
            return nullptr;
    }
}

// Every slot up to count is freed. Slots left null by calloc, for database NULLs or columns not
// reached, are fine for free.
void FreeValues(unsigned char **values, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        free(values[i]);
    }
    free(values);
}

}  // namespace

unsigned char *ConvertValue(const DialectFacts &dialect, uint8_t cellType,
                            const unsigned char *value, uint32_t length, uint8_t columnType,
                            int32_t &newLength) {
    // The cell is built only to pass one value through ConvertCell. Its two trailing members are
    // left null.
    ResultSetCell cell{length, const_cast<unsigned char *>(value), nullptr, nullptr};
    return ConvertCell(dialect, cellType, cell, columnType, newLength);
}

RowObject *ConvertCurrentRow(const DialectFacts &dialect, const ResultSet *set,
                             const char *tableName) {
    LogTrace("@@@ Inside %sConvResultsetToRowobject @@@\n", dialect.prefix);
    // Without a table name or a registered definition with columns, there is no type to convert
    // to.
    const TableDefn *definition = tableName != nullptr ? GetTableDefn(tableName) : nullptr;
    if (definition == nullptr || definition->columnVect == nullptr) {
        LogError("Cannot convert a row of table %s: it has no definition\n",
                 tableName != nullptr ? tableName : "(none)");
        return nullptr;
    }
    if (set == nullptr || set->cursor == nullptr) {
        LogError("Cannot convert a row of table %s: no current row\n", tableName);
        return nullptr;
    }
    int32_t count = definition->columnVect->count;
    // One slot more than the column count is allocated and zeroed, so the array ends with a null
    // entry after its last column.
    auto *values = static_cast<unsigned char **>(
        calloc(static_cast<size_t>(count) + 1, sizeof(unsigned char *)));
    auto *lengths = static_cast<int32_t *>(calloc(static_cast<size_t>(count) + 1, sizeof(int32_t)));
    if (values == nullptr || lengths == nullptr) {
        free(values);
        free(lengths);
        return nullptr;
    }
    const ResultSetCell *cell = set->cursor->cells;
    const VectorNode *node = definition->columnVect->head;
    // Cells and column definitions are walked in step, so the cell at position i is converted to
    // the type of the definition's ith column. The loop stops at the shortest of the definition,
    // the result's columns and the cells; any columns past that stay NULL.
    for (int32_t i = 0; i < count && i < set->columnCount && cell != nullptr && node != nullptr;
         ++i, cell = cell->next, node = node->next) {
        // A NULL keeps its null value and a length of 0.
        if (cell->data == nullptr) {
            continue;  // a database NULL
        }
        const auto &column = *static_cast<const ColumnDefn *>(node->element);
        // set->columns[i].type is the type the driver reported, which may differ from the column's
        // dictionary type.
        values[i] = ConvertCell(dialect, set->columns[i].type, *cell, column.dataType, lengths[i]);
        if (values[i] == nullptr) {
            LogError("Cannot convert column %s of table %s to its type %d: the row is not read\n",
                     column.columnName, tableName, column.dataType);
            // One column that cannot be converted discards the whole row, including the values
            // converted before it.
            FreeValues(values, count);
            free(lengths);
            return nullptr;
        }
    }
    RowObject *row = CreateNewRowObject(values, lengths);
    if (row == nullptr) {
        // If CreateNewRowObject fails, the arrays are still owned here and are freed here.
        FreeValues(values, count);
        free(lengths);
        return nullptr;
    }
    // The row is marked as read from the database.
    row->flags = ROW_FROM_DB;
    return row;
}

}  // namespace fw::sql
