/*
 * Turns rows of cells into one of three printed forms behind the RowWriter interface:
 * MakeRowWriter picks a writer for the format, and the caller then calls Begin once with the
 * column names, Row once per row, and End. Table and JSON text is walked as UTF-8 by
 * ForEachCharacter, which turns each byte that starts no well-formed sequence into U+FFFD.
 * TableWriter holds every row until End so it can measure column widths in characters, and escapes
 * control characters. CsvWriter writes each row's bytes as they are, the moment the row arrives.
 * JsonWriter streams an array and writes a number bare only when its text parses as a JSON number.
 */
#include "quillon/output_format.hpp"

#include <algorithm>
#include <cstdint>

namespace fw::quillon {

namespace {

// The length of the UTF-8 sequence that starts text[at], or 0 when the
// bytes there are no well-formed sequence (overlong forms, surrogates and
// code points past U+10FFFF included).
size_t Utf8SequenceLength(std::string_view text, size_t at) {
    // The cast to unsigned char keeps bytes of 0x80 and above positive, so the range checks below
    // work even where char is signed.
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    size_t length;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Leads C0 and C1 could only encode values below 0x80, which would be overlong. Continuation
    // bytes 80..BF and leads F5 and above (past U+10FFFF) fall to the else branch and give 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The allowed second byte depends on the lead. After E0 it must be A0..BF, which rejects
        // overlong forms. After ED it must be 80..9F, which keeps out surrogates. After F0 it must
        // be 90..BF, and after F4 it must be 80..8F, which stops at U+10FFFF. For example, ED A0
        // 80 has a second byte A0, above 9F, so it gives 0.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length is checked against the text before any later byte is read, so a sequence cut off
    // at the end gives 0 rather than reading past the view.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Calls visit with each well-formed sequence of text (bytes that are none
// come as U+FFFD).
template <typename Visit>
void ForEachCharacter(std::string_view text, Visit visit) {
    for (size_t at = 0; at < text.size();) {
        size_t length = Utf8SequenceLength(text, at);
        // A bad byte is passed over one at a time. A trailing E2 82 gives two replacements: E2
        // fails because its three bytes do not fit, and 82 then fails as a lone continuation byte.
        if (length == 0) {
            visit(kReplacement);
            ++at;
        } else {
            visit(text.substr(at, length));
            at += length;
        }
    }
}

// Writes the low digits×4 bits of value in lowercase hex, most significant digit first; any higher
// bits are dropped. For example, ("\\x", 0x1B, 2) gives "\x1b".
std::string HexEscape(const char *prefix, unsigned value, int digits) {
    static const char kDigits[] = "0123456789abcdef";
    std::string escape = prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        escape += kDigits[(value >> shift) & 0xF];
    }
    return escape;
}

// A C1 control character (U+0080 to U+009F), which some terminals obey.
bool IsC1Control(std::string_view character) {
    // U+0080..U+009F are encoded as C2 80..C2 9F, which is why the second byte must be below A0.
    return character.size() == 2 && static_cast<unsigned char>(character[0]) == 0xC2 &&
           static_cast<unsigned char>(character[1]) < 0xA0;
}

// A text as a terminal may show it: control characters written as escapes,
// so that no value can move the cursor or change the terminal's state.
std::string TerminalText(std::string_view text) {
    std::string shown;
    ForEachCharacter(text, [&](std::string_view character) {
        unsigned char c = static_cast<unsigned char>(character[0]);
        // C0 controls and DEL: newline, CR and tab get letter escapes, and every other one becomes
        // \xNN.
        if (character.size() == 1 && (c < 0x20 || c == 0x7F)) {
            switch (c) {
                case '\n':
                    shown += "\\n";
                    break;
                case '\r':
                    shown += "\\r";
                    break;
                case '\t':
                    shown += "\\t";
                    break;
                default:
                    shown += HexEscape("\\x", c, 2);
            }
        } else if (IsC1Control(character)) {
            shown += HexEscape("\\u", static_cast<unsigned char>(character[1]), 4);
        } else {
            shown += character;
        }
    });
    return shown;
}

// Counts characters, with each replacement counting as one. Widths are measured on the escaped
// text, so an escape counts by its written length.
size_t CharacterCount(std::string_view text) {
    size_t count = 0;
    ForEachCharacter(text, [&](std::string_view) { ++count; });
    return count;
}

// The lines of a table: every column as wide as its widest entry, numbers
// to the right, two blanks between columns, the header underlined, and
// the number of rows last.
class TableWriter : public RowWriter {
  public:
    explicit TableWriter(FILE *out) : out_(out) {}

    // Only the header is reset here; rows_ is emptied by End.
    void Begin(const std::vector<std::string> &columns) override {
        header_.clear();
        for (const std::string &name : columns) {
            header_.push_back(Entry{TerminalText(name), false});
        }
    }

    void Row(const std::vector<Cell> &cells) override {
        std::vector<Entry> row;
        row.reserve(cells.size());
        for (const Cell &cell : cells) {
            // A NULL cell shows as the bare word NULL and is aligned left, even in a number
            // column.
            row.push_back(Entry{cell.isNull ? "NULL" : TerminalText(cell.text),
                                !cell.isNull && cell.kind == CellKind::kNumber});
        }
        rows_.push_back(std::move(row));
    }

    void End() override {
        // The widths follow the header's column count, so entries past the last header column are
        // neither measured nor written.
        std::vector<size_t> widths(header_.size(), 0);
        auto widen = [&](const std::vector<Entry> &line) {
            for (size_t i = 0; i < line.size() && i < widths.size(); ++i) {
                widths[i] = std::max(widths[i], CharacterCount(line[i].text));
            }
        };
        widen(header_);
        for (const auto &row : rows_) {
            widen(row);
        }
        WriteLine(header_, widths);
        std::vector<Entry> rule;
        for (size_t width : widths) {
            rule.push_back(Entry{std::string(width, '-'), false});
        }
        WriteLine(rule, widths);
        for (const auto &row : rows_) {
            WriteLine(row, widths);
        }
        // For example, this prints "(1 row)" for one row and "(0 rows)" for none.
        fprintf(out_, "(%zu row%s)\n", rows_.size(), rows_.size() == 1 ? "" : "s");
        // Emptying rows_ lets the same writer run another Begin…End.
        rows_.clear();
    }

  private:
    struct Entry {
        std::string text;
        bool alignRight;
    };

    void WriteLine(const std::vector<Entry> &line, const std::vector<size_t> &widths) {
        std::string text;
        for (size_t i = 0; i < line.size() && i < widths.size(); ++i) {
            // Each width is the maximum over all lines, so the subtraction cannot go negative. For
            // example, width 5 and "ab" give three blanks, which produce "   ab" when the column
            // is aligned right.
            std::string padding(widths[i] - CharacterCount(line[i].text), ' ');
            if (i > 0) {
                text += "  ";
            }
            text += line[i].alignRight ? padding + line[i].text : line[i].text + padding;
        }
        // This trims the padding of a left-aligned last column. On a line made only of blanks,
        // npos + 1 wraps to 0 and the whole line is erased, leaving an empty line.
        text.erase(text.find_last_not_of(' ') + 1);
        fprintf(out_, "%s\n", text.c_str());
    }

    FILE *out_;
    std::vector<Entry> header_;
    std::vector<std::vector<Entry>> rows_;
};

// RFC 4180 fields, with "\n" line ends. A NULL is an empty field and an
// empty text a pair of quotes, so the two stay apart.
class CsvWriter : public RowWriter {
  public:
    explicit CsvWriter(FILE *out) : out_(out) {}

    // The column names pass through Row as text cells, so they are quoted by the same rules as
    // values.
    void Begin(const std::vector<std::string> &columns) override {
        std::vector<Cell> header;
        for (const std::string &name : columns) {
            header.push_back(Cell::Text(name));
        }
        Row(header);
    }

    void Row(const std::vector<Cell> &cells) override {
        std::string line;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) {
                line += ',';
            }
            // A NULL leaves the field empty, while an empty text becomes "" in Field.
            if (!cells[i].isNull) {
                line += Field(cells[i].text);
            }
        }
        line += '\n';
        // The bytes are written as stored, without ForEachCharacter, so invalid UTF-8 and control
        // characters other than CR and LF reach the output unchanged.
        fwrite(line.data(), 1, line.size(), out_);
    }

    void End() override {}

  private:
    static std::string Field(const std::string &text) {
        // A text is quoted when it is empty or holds a comma, quote, CR or LF, and its quotes are
        // doubled, so a"b becomes "a""b".
        if (!text.empty() && text.find_first_of(",\"\r\n") == std::string::npos) {
            return text;
        }
        std::string quoted = "\"";
        for (char c : text) {
            quoted += c;
            if (c == '"') {
                quoted += '"';
            }
        }
        return quoted + '"';
    }

    FILE *out_;
};

// Whether text is a number as JSON writes them; DECIMAL values come from
// the database as they are and may not be ("1.", ".5", "1,5").
bool IsJsonNumber(std::string_view text) {
    size_t at = 0;
    auto digits = [&] {
        size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            ++at;
        }
        return at - start;
    };
    if (at < text.size() && text[at] == '-') {
        ++at;
    }
    size_t integerStart = at;
    size_t integerDigits = digits();
    // A leading zero is allowed only as the whole integer part: "0.5" passes, while "007" and ".5"
    // fail.
    if (integerDigits == 0 || (integerDigits > 1 && text[integerStart] == '0')) {
        return false;
    }
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (digits() == 0) {
            return false;
        }
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            ++at;
        }
        if (digits() == 0) {
            return false;
        }
    }
    // Anything left over fails the check. "1,5" stops at the comma, and "1." fails just above for
    // lack of fraction digits; "-0.5e+3" passes.
    return at == text.size();
}

std::string JsonString(std::string_view text) {
    std::string quoted = "\"";
    ForEachCharacter(text, [&](std::string_view character) {
        unsigned char c = static_cast<unsigned char>(character[0]);
        // Multi-byte sequences, U+FFFD included, are copied as they are; only single bytes may
        // need escaping.
        if (character.size() > 1) {
            quoted += character;
            return;
        }
        switch (c) {
            case '"':
                quoted += "\\\"";
                break;
            case '\\':
                quoted += "\\\\";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\r':
                quoted += "\\r";
                break;
            case '\t':
                quoted += "\\t";
                break;
            default:
                if (c < 0x20) {
                    quoted += HexEscape("\\u", c, 4);
                } else {
                    quoted += static_cast<char>(c);
                }
        }
    });
    return quoted + '"';
}

// An array of one object per row, the members in column order.
class JsonWriter : public RowWriter {
  public:
    explicit JsonWriter(FILE *out) : out_(out) {}

    void Begin(const std::vector<std::string> &columns) override {
        keys_.clear();
        for (const std::string &name : columns) {
            keys_.push_back(JsonString(name));
        }
        rows_ = 0;
        fputs("[", out_);
    }

    void Row(const std::vector<Cell> &cells) override {
        // The first object gets no leading comma. Two rows come out as "[", then "  {…},", "
        // {…}", then "]", each on its own line, while no rows give "[]".
        std::string line = rows_ == 0 ? "\n  {" : ",\n  {";
        // Cells past the last column name are dropped.
        for (size_t i = 0; i < cells.size() && i < keys_.size(); ++i) {
            if (i > 0) {
                line += ", ";
            }
            line += keys_[i] + ": " + Value(cells[i]);
        }
        line += '}';
        fwrite(line.data(), 1, line.size(), out_);
        ++rows_;
    }

    void End() override { fputs(rows_ == 0 ? "]\n" : "\n]\n", out_); }

  private:
    static std::string Value(const Cell &cell) {
        if (cell.isNull) {
            return "null";
        }
        // A number whose text fails IsJsonNumber is written as a string, so "1." becomes "\"1.\"".
        if (cell.kind == CellKind::kBoolean ||
            (cell.kind == CellKind::kNumber && IsJsonNumber(cell.text))) {
            return cell.text;
        }
        return JsonString(cell.text);
    }

    FILE *out_;
    std::vector<std::string> keys_;
    uint64_t rows_ = 0;
};

}  // namespace

// The match is exact and case-sensitive, so "CSV" gives nullopt.
std::optional<OutputFormat> ParseOutputFormat(std::string_view word) {
    if (word == "table") {
        return OutputFormat::kTable;
    }
    if (word == "csv") {
        return OutputFormat::kCsv;
    }
    if (word == "json") {
        return OutputFormat::kJson;
    }
    return std::nullopt;
}

// Both kTable and any value outside the enum fall through to the table writer.
std::unique_ptr<RowWriter> MakeRowWriter(OutputFormat format, FILE *out) {
    switch (format) {
        case OutputFormat::kCsv:
            return std::make_unique<CsvWriter>(out);
        case OutputFormat::kJson:
            return std::make_unique<JsonWriter>(out);
        case OutputFormat::kTable:
            break;
    }
    return std::make_unique<TableWriter>(out);
}

}  // namespace fw::quillon
