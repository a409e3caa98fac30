/*
 * Turns a column value, held in the column value encoding of its type, or a text bound, into one
 * SQL literal appended to a SqlText. It dispatches on the ValueKind that FactsOf gives the type
 * code and on the DialectFacts flags. A writer either appends its literal and returns true, or
 * goes through Refuse, which logs an ERROR naming the column and table, marks the SqlText refused
 * so Take yields NULL, and returns false. IsNumberText is the check a text must pass before it is
 * written unquoted.
 */
#include "datalayer/sql/sql_values.hpp"

#include <strings.h>

#include <charconv>
#include <cmath>
#include <cstring>

#include "agent/log.h"
#include "datalayer/sql/sql_generate.hpp"
#include "datalayer/sql/sql_types.hpp"
#include "util/kel_datetime.h"

namespace fw::sql {

namespace {

// Logs why the value cannot be written and refuses the whole statement; returning false lets every
// writer end with return Refuse(...).
bool Refuse(SqlText &out, const ValueSite &site, const char *why) {
    LogError("The value of column %s of table %s cannot be written in a statement: %s\n",
             OrNone(site.column), OrNone(site.table), why);
    out.Refuse();
    return false;
}

// Integers are read in their own width and signedness.
bool WriteInteger(SqlText &out, const DialectFacts &dialect, const TypeFacts &facts,
                  const unsigned char *value, const ValueSite &site) {
    if (facts.kind == ValueKind::kSigned) {
        out.Number(ReadSignedValue(value, facts.width));
        return true;
    }
    uint64_t number = ReadUnsignedValue(value, facts.width);
    // An unsigned value above INT64_MAX, such as 18446744073709551615 from a width-8 column, is
    // refused unless the dialect's BIGINT holds unsigned values. Signed values of any width always
    // fit int64_t and are never refused.
    if (number > INT64_MAX && !dialect.unsignedBigint) {
        return Refuse(out, site, "the number is beyond the column's 64-bit range");
    }
    out.Number(number);
    return true;
}

// The shortest text that reads back as the same number.
bool WriteFloating(SqlText &out, const TypeFacts &facts, const unsigned char *value,
                   const ValueSite &site) {
    // The value is widened to double only to test finiteness, since NaN and the infinities have no
    // SQL literal.
    double number = facts.width == 4 ? ReadValue<float>(value) : ReadValue<double>(value);
    if (!std::isfinite(number)) {
        return Refuse(out, site, "the number is not finite");
    }
    // A float is written in its own width because the widened double has a longer shortest text:
    // 0.1f gives "0.1" as a float but "0.10000000149011612" as a double.
    facts.width == 4 ? out.Number(ReadValue<float>(value)) : out.Number(number);
    return true;
}

// A decimal is kept as its text, which must be a number: it is written
// unquoted.
bool WriteDecimal(SqlText &out, std::string_view text, const ValueSite &site) {
    // Only text that IsNumberText accepts is written, because it goes in unquoted; a text such as
    // 1 OR 1=1 would otherwise change the statement.
    if (!IsNumberText(text)) {
        return Refuse(out, site, "the text is no number");
    }
    out << text;
    return true;
}

// A quoted text: every quote doubled, and where a backslash escapes, every
// backslash too. A zero byte would end the statement's text.
bool WriteQuoted(SqlText &out, const DialectFacts &dialect, std::string_view text,
                 const ValueSite &site) {
    // Checked before anything is appended, so a refused text leaves no opening quote behind.
    if (memchr(text.data(), '\0', text.size()) != nullptr) {
        return Refuse(out, site, "the text holds a zero byte");
    }
    out << '\'';
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Each quote, and each backslash where the dialect escapes with backslashes, ends a run:
        // the run through that character is appended and then the character again. So it's becomes
        // 'it''s', and with backslash escapes a\b becomes 'a\\b'.
        if (c == '\'' || (c == '\\' && dialect.backslashEscapes)) {
            out << text.substr(start, i + 1 - start) << c;
            start = i + 1;
        }
    }
    out << text.substr(start) << '\'';
    return true;
}

// A byte string as the hex literal of a bytea.
void WriteHexBytes(SqlText &out, std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // Bytes 0x0a 0xff become '\x0aff' and an empty byte string gives '\x'; zero bytes are allowed
    // here, unlike in WriteQuoted.
    out << "'\\x";
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        char pair[2] = {kDigits[byte >> 4], kDigits[byte & 15]};
        out << std::string_view(pair, 2);
    }
    out << '\'';
}

// Appends number as count digits, zero-padded.
void PutDigits(char *&cursor, unsigned number, int count) {
    for (int i = count - 1; i >= 0; --i) {
        cursor[i] = static_cast<char>('0' + number % 10);
        number /= 10;
    }
    cursor += count;
}

// The date and time texts of the column's type: a DATE is written without a
// time and a TIME without a date, whatever the value holds besides.
bool WriteDate(SqlText &out, ValueKind kind, const unsigned char *value, const ValueSite &site) {
    // value holds a KelDateTime whose date and time are separate pointers; only the part the
    // column's kind writes must be present.
    const auto *record = reinterpret_cast<const KelDateTime *>(value);
    if (kind != ValueKind::kTime && record->date == nullptr) {
        return Refuse(out, site, "the value has no date");
    }
    if (kind == ValueKind::kTime && record->time == nullptr) {
        return Refuse(out, site, "the value has no time");
    }
    // 32 characters hold the longest form, a quoted date and time: 1 + 10 + 1 + 8 + 1 = 21.
    char text[32];
    char *cursor = text;
    *cursor++ = '\'';
    if (kind != ValueKind::kTime) {
        PutDigits(cursor, record->date->year, 4);
        *cursor++ = '-';
        PutDigits(cursor, record->date->month, 2);
        *cursor++ = '-';
        PutDigits(cursor, record->date->day, 2);
    }
    if (kind != ValueKind::kDate) {
        static constexpr KelTime kMidnight = {0, 0, 0};
        // A DATETIME whose value has no time part is written with 00:00:00 as its time.
        const KelTime *time = record->time != nullptr ? record->time : &kMidnight;
        if (kind == ValueKind::kDateTime) {
            *cursor++ = ' ';
        }
        PutDigits(cursor, time->hour, 2);
        *cursor++ = ':';
        PutDigits(cursor, time->minute, 2);
        *cursor++ = ':';
        PutDigits(cursor, time->second, 2);
    }
    *cursor++ = '\'';
    out << std::string_view(text, static_cast<size_t>(cursor - text));
    return true;
}

// Whether a text is one of the spellings of a boolean; sets truth.
bool ReadBooleanText(std::string_view text, bool &truth) {
    // Matched case-insensitively and whole, so TRUE and 'T' count but tru does not.
    static constexpr std::string_view kTrue[] = {"1", "t", "true", "'t'"};
    static constexpr std::string_view kFalse[] = {"0", "f", "false", "'f'"};
    auto equals = [&](std::string_view word) {
        return word.size() == text.size() &&
               strncasecmp(word.data(), text.data(), word.size()) == 0;
    };
    for (std::string_view word : kTrue) {
        if (equals(word)) {
            truth = true;
            return true;
        }
    }
    for (std::string_view word : kFalse) {
        if (equals(word)) {
            truth = false;
            return true;
        }
    }
    return false;
}

}  // namespace

// Walks an optional sign, whole digits, an optional point with fraction digits and an optional
// exponent, and accepts only if the walk ends at the text's end. At least one digit must stand
// before or after the point: 5., .5 and -1.5E+3 pass; ., +, 1e and an empty text fail. No spaces
// are allowed anywhere.
bool IsNumberText(std::string_view text) {
    size_t i = 0;
    auto digits = [&] {
        size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
        }
        return i - start;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    size_t whole = digits();
    size_t fraction = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        fraction = digits();
    }
    if (whole + fraction == 0) {
        return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        if (digits() == 0) {
            return false;
        }
    }
    return i == text.size();
}

// A NULL pointer is an SQL NULL whatever the type. length is read only for decimals, texts and
// blobs, and a negative length counts as zero.
bool WriteLiteral(SqlText &out, const DialectFacts &dialect, uint8_t type,
                  const unsigned char *value, int32_t length, const ValueSite &site,
                  LiteralUse use) {
    if (value == nullptr) {
        out << "NULL";
        return true;
    }
    TypeFacts facts = FactsOf(type);
    // MYSQL writes the key conditions of an update as texts, numbers too.
    bool quoteNumber = use == LiteralUse::kUpdateKey && dialect.quotedNumericUpdateKeys;
    std::string_view bytes(reinterpret_cast<const char *>(value),
                           static_cast<size_t>(length > 0 ? length : 0));
    switch (facts.kind) {
        case ValueKind::kSigned:
        case ValueKind::kUnsigned:
        case ValueKind::kFloating:
        case ValueKind::kDecimal: {
            // The quotes wrap whichever number writer runs, so 42 becomes '42'. On refusal the
            // statement is already refused, so the lone opening quote never reaches a caller.
            if (quoteNumber) {
                out << '\'';
            }
            bool written = facts.kind == ValueKind::kFloating
                               ? WriteFloating(out, facts, value, site)
                           : facts.kind == ValueKind::kDecimal
                               ? WriteDecimal(out, bytes, site)
                               : WriteInteger(out, dialect, facts, value, site);
            if (quoteNumber) {
                out << '\'';
            }
            return written;
        }
        case ValueKind::kBoolean:
            // Only a first byte of 1 is true; any other byte is false.
            out << (value[0] == 1 ? dialect.trueLiteral : dialect.falseLiteral);
            return true;
        case ValueKind::kText:
            return WriteQuoted(out, dialect, bytes, site);
        case ValueKind::kBlob:
            // With hexBlobs any byte can be written; otherwise blobs are quoted like text, and a
            // zero byte refuses them.
            if (dialect.hexBlobs) {
                WriteHexBytes(out, bytes);
                return true;
            }
            return WriteQuoted(out, dialect, bytes, site);
        case ValueKind::kDate:
        case ValueKind::kTime:
        case ValueKind::kDateTime:
            return WriteDate(out, facts.kind, value, site);
        // A type without column-type facts, or one FactsOf cannot sort, logs two records: the
        // generic one and the one naming the site.
        case ValueKind::kNone:
        default:
            LogError("Unsupported Datatype Used in Query generation.\n");
            return Refuse(out, site, "its type has no values");
    }
}

bool WriteLiteralFromText(SqlText &out, const DialectFacts &dialect, uint8_t type,
                          std::string_view text, const ValueSite &site) {
    // Every number type, integers and floats included, is checked by IsNumberText and written as
    // given. Dates, times, blobs and types without values fall to default and are written as
    // quoted text.
    switch (FactsOf(type).kind) {
        case ValueKind::kSigned:
        case ValueKind::kUnsigned:
        case ValueKind::kFloating:
        case ValueKind::kDecimal:
            return WriteDecimal(out, text, site);
        case ValueKind::kBoolean: {
            bool truth = false;
            if (!ReadBooleanText(text, truth)) {
                return Refuse(out, site, "the text is no boolean");
            }
            out << (truth ? dialect.trueLiteral : dialect.falseLiteral);
            return true;
        }
        default:
            return WriteQuoted(out, dialect, text, site);
    }
}

}  // namespace fw::sql
