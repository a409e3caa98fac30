/*
 * Answers registry lookups from a text file in the registry editor's export format, named by an
 * environment variable or a default. Every open reads and decodes the whole file, parses it line
 * by line into a map from normalised key path to that key's values, then moves the requested key's
 * values into a heap ValueMap that serves as the handle. Queries read only that snapshot and
 * closing deletes it, so the calls go open, query, close, and later edits to the file show up only
 * in later opens. Problems found while reading are gathered per open into a thread-local text that
 * PlatformRegLastProblem returns.
 */
#include "platform/registry.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "platform/internal.hpp"
#include "platform/unicode.h"
#include "platform/win32_codes.h"

namespace {

struct RegValue {
    // Text values hold UTF-8 bytes with a terminating zero; dword values hold four bytes, low byte
    // first; hex values hold their bytes as listed, with text types converted to UTF-8.
    uint32_t type = FW_REG_NONE;
    std::vector<unsigned char> data;
};

// Registry names compare ignoring ASCII case, so keys and value names are
// stored folded to lower case.
using ValueMap = std::map<std::string, RegValue>;
using KeyMap = std::map<std::string, ValueMap>;

// Reset by each open on this thread and left empty when nothing went wrong, so it always describes
// this thread's last open.
thread_local std::string t_lastProblem;

std::string FoldCase(std::string text) {
    for (char &c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The four handle values in the switch name the roots; any other value, such as a handle returned
// by an open, gives nullptr. Root names are lower case, matching keys as NormaliseKeyPath stores
// them.
const char *RootName(PlatformHKey root) {
    switch (reinterpret_cast<uintptr_t>(root)) {
        case 0x80000000u:
            return "hkey_classes_root";
        case 0x80000001u:
            return "hkey_current_user";
        case 0x80000002u:
            return "hkey_local_machine";
        case 0x80000003u:
            return "hkey_users";
        default:
            return nullptr;
    }
}

bool IsPredefinedRoot(PlatformHKey key) {
    return RootName(key) != nullptr;
}

// "HKLM\A\\B\" and "hklm\a\b" name the same key: fold case, drop empty parts.
std::string NormaliseKeyPath(const std::string &path) {
    // Splitting on '\' and keeping only non-empty parts drops leading, doubled and trailing
    // separators. Example: "HKLM\Software\\X\" becomes "hkey_local_machine\software\x".
    std::string out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (end > start) {
            if (!out.empty()) {
                out += '\\';
            }
            out += path.substr(start, end - start);
        }
        start = end + 1;
    }
    out = FoldCase(out);
    // Only the HKLM abbreviation is expanded, and only as a whole first part: "hklmx" stays as it
    // is.
    if (out.rfind("hklm", 0) == 0 && (out.size() == 4 || out[4] == '\\')) {
        out = "hkey_local_machine" + out.substr(4);
    }
    return out;
}

// Real exports are UTF-16LE with a byte-order mark; convert those to UTF-8 so
// that one parser serves both.
bool DecodeText(const std::string &raw, std::string &text) {
    if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF &&
        static_cast<unsigned char>(raw[1]) == 0xFE) {
        std::vector<uint16_t> units;
        // Units are read two bytes at a time after the byte-order mark; an odd final byte is left
        // out.
        for (size_t i = 2; i + 1 < raw.size(); i += 2) {
            units.push_back(static_cast<uint16_t>(static_cast<unsigned char>(raw[i]) |
                                                  (static_cast<unsigned char>(raw[i + 1]) << 8)));
        }
        text.resize(FW_UTF8_BYTES_FOR_UTF16(units.size()));
        text.resize(PlatformUtf16ToUtf8(units.data(), units.size(), text.data()));
        // A decoded NUL is refused, since the parser works on NUL-free std::string lines; the open
        // then fails as a bad database.
        return text.find('\0') == std::string::npos;
    }
    if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFE &&
        static_cast<unsigned char>(raw[1]) == 0xFF) {
        return false;  // big-endian UTF-16 is never written by the editor
    }
    // A UTF-8 byte-order mark is skipped; anything else is taken as UTF-8 text as it stands.
    size_t skip = raw.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    text = raw.substr(skip);
    return text.find('\0') == std::string::npos;
}

// What a parse found wrong, one "<file>:<line>: <reason>" each. Only the
// first few are kept word for word: a file of nothing but garbage must not
// turn into a record as large as itself.
class Problems {
  public:
    static constexpr size_t kKept = 20;

    void Add(std::string problem) {
        if (kept_.size() < kKept) {
            kept_.push_back(std::move(problem));
        } else {
            ++dropped_;
        }
    }

    std::string Text(const std::string &file) const {
        std::string text;
        for (const std::string &problem : kept_) {
            text += text.empty() ? "" : "\n";
            text += problem;
        }
        if (dropped_ > 0) {
            text += "\n" + file + ": " + std::to_string(dropped_) + " more lines skipped";
        }
        return text;
    }

  private:
    std::vector<std::string> kept_;
    size_t dropped_ = 0;
};

// Keys by their normalised path. A key's ancestors exist without entries of
// their own (a path exists when it is stored, or when a stored path continues
// it after a '\'): storing every ancestor would copy a deep path once per
// level.
bool KeyExists(const KeyMap &keys, const std::string &path) {
    // A stored path exists outright. Otherwise it exists when some stored path starts with it plus
    // '\'. Every such path sorts at or after that prefix and before any path that does not start
    // with it, so the first entry from lower_bound decides. Example: with only "a\b\c" stored,
    // "a\b" and "a" exist; with only "a\bc" stored, "a\b" does not.
    if (keys.count(path) != 0) {
        return true;
    }
    std::string prefix = path + "\\";
    auto below = keys.lower_bound(prefix);
    return below != keys.end() && below->first.compare(0, prefix.size(), prefix) == 0;
}

std::string ParentKey(const std::string &path) {
    size_t slash = path.rfind('\\');
    // A top-level path has no '\' and gets an empty parent.
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string Trim(const std::string &s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) {
        ++b;
    }
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) {
        --e;
    }
    return s.substr(b, e - b);
}

// The text before a ';' comment, trimmed. Only for texts in which a ';' can
// be nothing else (numbers, byte lists, the header).
std::string WithoutComment(const std::string &s) {
    // A ';' inside quoted text would be cut wrongly, which is why quoted data never passes through
    // here.
    return Trim(s.substr(0, s.find(';')));
}

bool IsCommentOrEmpty(const std::string &rest) {
    std::string trimmed = Trim(rest);
    return trimmed.empty() || trimmed[0] == ';';
}

// Text values in hex form (hex(1), hex(2), hex(7)) hold UTF-16LE, as the
// editor writes them; they are kept as UTF-8 like every other text value. An
// odd last byte is no character and is dropped.
void DecodeUtf16Value(RegValue &value) {
    if (value.type != FW_REG_SZ && value.type != FW_REG_EXPAND_SZ &&
        value.type != FW_REG_MULTI_SZ) {
        return;
    }
    // The unit count is the byte count halved, so 5 bytes give 2 units and the fifth byte is lost.
    std::vector<uint16_t> units(value.data.size() / 2);
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<uint16_t>(value.data[2 * i] | (value.data[2 * i + 1] << 8));
    }
    std::vector<unsigned char> text(FW_UTF8_BYTES_FOR_UTF16(units.size()));
    text.resize(
        PlatformUtf16ToUtf8(units.data(), units.size(), reinterpret_cast<char *>(text.data())));
    value.data = std::move(text);
}

// Reads the file as the registry editor imports it: a malformed line is
// skipped (and recorded) and the rest is read; values below a deleted key, or
// below a section that could not be read, are ignored.
class Parser {
  public:
    // Holds references to the caller's key map and problem list, so a Parser must not outlive
    // them; OpenKey uses it as a temporary.
    Parser(const std::string &file, KeyMap &keys, Problems &problems)
        : file_(file), keys_(keys), problems_(problems) {}

    void Parse(const std::string &text) {
        std::vector<std::string> lines = SplitLines(text);
        for (size_t i = 0; i < lines.size(); ++i) {
            // Set before joining, so a problem in a hex value that spans several lines is reported
            // at the line where the value starts.
            lineNo_ = static_cast<int>(i) + 1;
            std::string line = Trim(lines[i]);
            size_t hexData = HexDataStart(line);
            if (hexData != std::string::npos) {
                // JoinHexList moves i past the lines it consumed, so continuation lines are not
                // parsed again as lines of their own.
                line = line.substr(0, hexData) + JoinHexList(line.substr(hexData), lines, i);
            }
            ParseLine(line);
        }
    }

  private:
    static std::vector<std::string> SplitLines(const std::string &text) {
        std::vector<std::string> lines;
        std::string current;
        // A '\r' is dropped wherever it appears, so files with CRLF and with LF line ends read
        // alike; a final newline leaves one empty last line, which ParseLine skips.
        for (char c : text) {
            if (c == '\n') {
                lines.push_back(current);
                current.clear();
            } else if (c != '\r') {
                current += c;
            }
        }
        lines.push_back(current);
        return lines;
    }

    // Where the data of a hex: or hex(N): value begin, the only kind that may
    // continue on the next line; npos for any other line.
    size_t HexDataStart(const std::string &line) {
        // The name and '=' are scanned as in ParseValue. A line where that scan fails gets npos
        // and is parsed unjoined, so its problem is reported by ParseValue. The "hex" test ignores
        // case; example: for "v"=Hex:01, it returns the index of 'H'.
        size_t pos = 0;
        std::string name;
        if (line.empty()) {
            return std::string::npos;
        }
        if (line[0] == '@') {
            pos = 1;
        } else if (line[0] != '"' || !ParseQuoted(line, pos, name)) {
            return std::string::npos;
        }
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) {
            ++pos;
        }
        if (pos >= line.size() || line[pos] != '=') {
            return std::string::npos;
        }
        ++pos;
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) {
            ++pos;
        }
        return FoldCase(line.substr(pos, 3)) == "hex" ? pos : std::string::npos;
    }

    // The byte list of a hex value, joined while a line ends in '\'. Comment
    // lines between the parts and comments after them are dropped. Each part
    // is looked at once, so a long list costs its length.
    static std::string JoinHexList(const std::string &first, const std::vector<std::string> &lines,
                                   size_t &i) {
        // A continuation is seen only when the text left after dropping a comment ends in '\'. On
        // the file's last line the '\' stays in the list, and ParseHex then reports the list as
        // malformed.
        std::string list = WithoutComment(first);
        while (!list.empty() && list.back() == '\\' && i + 1 < lines.size()) {
            list.pop_back();
            std::string next = Trim(lines[++i]);
            while (!next.empty() && next[0] == ';' && i + 1 < lines.size()) {
                next = Trim(lines[++i]);
            }
            list += WithoutComment(next);
        }
        return list;
    }

    // Always returns false, so callers can write "return Fail(...)".
    bool Fail(const std::string &reason) {
        problems_.Add(file_ + ":" + std::to_string(lineNo_) + ": " + reason);
        return false;
    }

    void ParseLine(const std::string &line) {
        if (line.empty() || line[0] == ';') {
            return;
        }
        // A header is accepted only as the first line that is not blank or a comment. It is
        // optional, and any later header line is reported as an unexpected line.
        if (!sawHeader_ && IsHeader(line)) {
            sawHeader_ = true;
            return;
        }
        sawHeader_ = true;
        if (line[0] == '[') {
            ParseSection(line);
        } else if (line[0] == '"' || line[0] == '@') {
            ParseValue(line);
        } else {
            Fail("expected a [key] section, a \"name\"=value line or a ';' comment");
        }
    }

    static bool IsHeader(const std::string &line) {
        std::string header = WithoutComment(line);
        return header == "Windows Registry Editor Version 5.00" || header == "REGEDIT4";
    }

    // "[path]", optionally followed by a ';' comment. A line that ends in ']'
    // is all path, since key names may hold ';' and ']' themselves.
    static bool SectionPath(const std::string &line, std::string &path) {
        // Examples: "[HKLM\a]" gives "HKLM\a"; "[HKLM\a] ; note" gives "HKLM\a" through the scan
        // for the first ']' followed only by a comment or blanks; "[a]b]" gives "a]b".
        size_t close = std::string::npos;
        if (line.size() >= 3 && line.back() == ']') {
            close = line.size() - 1;
        } else {
            for (size_t at = line.find(']'); at != std::string::npos; at = line.find(']', at + 1)) {
                if (IsCommentOrEmpty(line.substr(at + 1))) {
                    close = at;
                    break;
                }
            }
        }
        // Requiring close of at least 2 refuses "[]", so a path read here is never empty and
        // ParseSection may look at path[0].
        if (close == std::string::npos || close < 2) {
            return false;
        }
        path = line.substr(1, close - 1);
        return true;
    }

    void ParseSection(const std::string &line) {
        // Until this section is read, the values that follow have no key.
        sawSection_ = true;
        // Reset before the header is checked, so after an unreadable header the values below it
        // have no key and are skipped without a record of their own each.
        section_ = Section::kNone;
        current_ = nullptr;
        std::string path;
        if (!SectionPath(line, path)) {
            Fail("a section header must end with ']'; the values below it are skipped");
            return;
        }
        bool erase = path[0] == '-';
        if (erase) {
            path.erase(0, 1);
        }
        std::string key = NormaliseKeyPath(path);
        if (key.rfind("hkey_", 0) != 0) {
            Fail(
                "a key path must start with a root such as HKEY_LOCAL_MACHINE; the values below "
                "it are skipped");
            return;
        }
        if (erase) {
            EraseKey(key);
            section_ = Section::kDeleted;
            return;
        }
        // operator[] creates an empty value map when the key is new, so a section with no values
        // still makes its key exist; a repeated section adds to the same map, and a later value of
        // the same name replaces the earlier one.
        current_ = &keys_[key];
        section_ = Section::kKey;
    }

    // "[-KEY]" removes the key and everything below it; its parent stays.
    void EraseKey(const std::string &key) {
        if (!KeyExists(keys_, key)) {
            return;
        }
        // The stored entry and every stored path below it, one contiguous range in the sorted map,
        // are removed.
        keys_.erase(key);
        std::string prefix = key + "\\";
        auto first = keys_.lower_bound(prefix);
        auto last = first;
        while (last != keys_.end() && last->first.compare(0, prefix.size(), prefix) == 0) {
            ++last;
        }
        keys_.erase(first, last);
        std::string parent = ParentKey(key);
        // A parent that existed only through the erased paths is stored empty so that it keeps
        // existing. Example: with only "hkey_local_machine\a\b" stored, erasing it stores
        // "hkey_local_machine\a".
        if (!parent.empty() && !KeyExists(keys_, parent)) {
            keys_[parent];
        }
    }

    bool ParseQuoted(const std::string &line, size_t &pos, std::string &out) {
        // pos is at the opening quote.
        out.clear();
        for (++pos; pos < line.size(); ++pos) {
            char c = line[pos];
            if (c == '\\') {
                if (pos + 1 >= line.size()) {
                    return false;
                }
                out += line[++pos];
            } else if (c == '"') {
                ++pos;
                return true;
            } else {
                out += c;
            }
        }
        return false;
    }

    void ParseValue(const std::string &line) {
        // Values are stored only while a readable, non-deleted section is current, which is when
        // current_ points into keys_.
        if (section_ != Section::kKey) {
            // Below a deleted key the editor ignores values, and below a
            // section that could not be read, that section's record says why.
            if (!sawSection_) {
                Fail("a value line must follow a [key] section");
            }
            return;
        }
        size_t pos = 0;
        std::string name;
        // "@" names the key's default value, which is stored under the empty name.
        if (line[0] == '@') {
            pos = 1;
        } else if (!ParseQuoted(line, pos, name)) {
            Fail("the value name has no closing quote");
            return;
        }
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) {
            ++pos;
        }
        if (pos >= line.size() || line[pos] != '=') {
            Fail("expected '=' after the value name");
            return;
        }
        std::string data = Trim(line.substr(pos + 1));
        std::string folded = FoldCase(name);
        // Comments are cut only from unquoted data; ParseData checks what follows a quoted string
        // itself.
        if (!data.empty() && data[0] != '"') {
            data = WithoutComment(data);
        }
        // "=-" removes the value from the current key; a value that does not exist is no error.
        if (data == "-") {
            current_->erase(folded);
            return;
        }
        RegValue value;
        // Data that cannot be read leaves any earlier value of the same name as it was.
        if (ParseData(data, value)) {
            (*current_)[folded] = std::move(value);
        }
    }

    bool ParseData(const std::string &data, RegValue &value) {
        if (!data.empty() && data[0] == '"') {
            size_t pos = 0;
            std::string text;
            if (!ParseQuoted(data, pos, text) || !IsCommentOrEmpty(data.substr(pos))) {
                return Fail("a text value must be one quoted string");
            }
            value.type = FW_REG_SZ;
            value.data.assign(text.begin(), text.end());
            value.data.push_back(0);
            return true;
        }
        // Matching on the folded text makes "DWORD:" and "Hex:" work, and lower-cases the digits
        // so the lower-case digit sets below accept "FF".
        std::string lower = FoldCase(data);
        if (lower.rfind("dword:", 0) == 0) {
            return ParseDword(lower.substr(6), value);
        }
        if (lower.rfind("hex", 0) == 0) {
            if (!ParseHex(lower.substr(3), value)) {
                return false;
            }
            DecodeUtf16Value(value);
            return true;
        }
        return Fail("unknown value kind (expected \"text\", dword: or hex:)");
    }

    bool ParseDword(const std::string &digits, RegValue &value) {
        if (digits.empty() || digits.size() > 8 ||
            digits.find_first_not_of("0123456789abcdef") != std::string::npos) {
            return Fail("a dword needs 1 to 8 hexadecimal digits");
        }
        // At most 8 hex digits always fit in 32 bits. The bytes are stored low first:
        // "dword:00000102" becomes 02 01 00 00.
        uint32_t number = static_cast<uint32_t>(strtoul(digits.c_str(), nullptr, 16));
        value.type = FW_REG_DWORD;
        for (int i = 0; i < 4; ++i) {
            value.data.push_back(static_cast<unsigned char>(number >> (8 * i)));
        }
        return true;
    }

    bool ParseHex(const std::string &rest, RegValue &value) {
        size_t pos = 0;
        value.type = FW_REG_BINARY;
        // "(N)" sets the value's type; plain "hex:" keeps the binary type. Example: "hex(2):41,00"
        // gives type 2 with bytes 41 00.
        if (!rest.empty() && rest[0] == '(') {
            size_t close = rest.find(')');
            std::string digits = close == std::string::npos ? "" : rest.substr(1, close - 1);
            if (digits.empty() || digits.size() > 8 ||
                digits.find_first_not_of("0123456789abcdef") != std::string::npos) {
                return Fail("hex(N) needs a hexadecimal type number");
            }
            value.type = static_cast<uint32_t>(strtoul(digits.c_str(), nullptr, 16));
            pos = close + 1;
        }
        if (pos >= rest.size() || rest[pos] != ':') {
            return Fail("expected ':' after hex");
        }
        std::string list = rest.substr(pos + 1);
        size_t start = 0;
        // An empty list after ':' leaves the value with no bytes. Each byte has one or two digits;
        // an empty item, as in "01,,02", or a trailing comma is refused.
        while (start < list.size()) {
            size_t comma = list.find(',', start);
            std::string byte = Trim(
                list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (byte.empty() || byte.size() > 2 ||
                byte.find_first_not_of("0123456789abcdef") != std::string::npos) {
                return Fail("a hex list holds two-digit bytes separated by commas");
            }
            value.data.push_back(static_cast<unsigned char>(strtoul(byte.c_str(), nullptr, 16)));
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
            if (start == list.size()) {
                return Fail("a hex list must not end with a comma");
            }
        }
        return true;
    }

    // kNone before any section and after an unreadable one, kKey while current_ is valid, kDeleted
    // below a "[-key]" section.
    enum class Section { kNone, kKey, kDeleted };

    std::string file_;
    KeyMap &keys_;
    Problems &problems_;
    ValueMap *current_ = nullptr;
    Section section_ = Section::kNone;
    // Separates values before any section, which are reported, from values under a deleted or
    // unreadable section, which are skipped silently.
    bool sawSection_ = false;
    int lineNo_ = 0;
    bool sawHeader_ = false;
};

int ReadWholeFile(const char *path, std::string &out) {
    FILE *fp = fopen(path, "rb");
    if (fp == nullptr) {
        return PlatformErrnoToWin32(errno);
    }
    char buf[8192];
    size_t n;
    // The file is read in 8 KiB pieces until fread returns nothing; a read error is told apart
    // from end of file by ferror.
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0) {
        out.append(buf, n);
    }
    int code = ferror(fp) ? PlatformErrnoToWin32(errno) : 0;
    fclose(fp);
    return code;
}

const char *RegistryFilePath() {
    const char *path = getenv(FW_REGISTRY_FILE_VARIABLE);
    // A variable set to the empty string counts as unset.
    return (path != nullptr && *path != '\0') ? path : FW_REGISTRY_FILE_DEFAULT;
}

int OpenKey(PlatformHKey root, const char *subKey, PlatformHKey *out) {
    t_lastProblem.clear();
    const char *rootName = RootName(root);
    // Only the four roots can be opened from; a handle returned by an earlier open is refused.
    if (rootName == nullptr) {
        return FW_ERROR_INVALID_HANDLE;
    }
    const char *file = RegistryFilePath();
    std::string raw;
    int code = ReadWholeFile(file, raw);
    if (code != 0) {
        t_lastProblem = std::string(file) + ": " + strerror(errno);
        return code;
    }
    std::string text;
    KeyMap keys;
    if (!DecodeText(raw, text)) {
        t_lastProblem = std::string(file) + ": not a text file in UTF-8 or UTF-16LE";
        return FW_ERROR_BADDB;
    }
    Problems problems;
    Parser(file, keys, problems).Parse(text);
    // Recorded even when the open then succeeds, so skipped lines can be reported to the caller.
    t_lastProblem = problems.Text(file);
    std::string path = rootName;
    if (subKey != nullptr && *subKey != '\0') {
        path += "\\";
        path += subKey;
    }
    // The subkey goes through the same normalisation as the section paths, so its case and any
    // extra separators do not matter.
    path = NormaliseKeyPath(path);
    auto found = keys.find(path);
    // The parsed map is discarded after this call, so the key's values are moved rather than
    // copied into the new handle.
    if (found != keys.end()) {
        *out = reinterpret_cast<PlatformHKey>(new ValueMap(std::move(found->second)));
        return 0;
    }
    // A key that exists only as the ancestor of stored keys opens with no values.
    if (KeyExists(keys, path)) {
        *out = reinterpret_cast<PlatformHKey>(new ValueMap());
        return 0;
    }
    return FW_ERROR_FILE_NOT_FOUND;
}

}  // namespace

int PlatformRegOpenKey(PlatformHKey root, const char *subKey, PlatformHKey *out) {
    if (out == nullptr) {
        return FW_ERROR_INVALID_PARAMETER;
    }
    *out = nullptr;
    // *out is cleared first so every failure leaves it null; ReturnWin32 turns running out of
    // memory into FW_ERROR_NOT_ENOUGH_MEMORY.
    return fw::platform::ReturnWin32([&]() -> int { return OpenKey(root, subKey, out); });
}

int PlatformRegQueryValue(PlatformHKey key, const char *name, uint32_t *type, void *data,
                          uint32_t *size) {
    // Roots have no value map behind them, so they cannot be queried directly.
    if (key == nullptr || IsPredefinedRoot(key)) {
        return FW_ERROR_INVALID_HANDLE;
    }
    if (data != nullptr && size == nullptr) {
        return FW_ERROR_INVALID_PARAMETER;
    }
    return fw::platform::ReturnWin32([&]() -> int {
        const ValueMap &values = *reinterpret_cast<const ValueMap *>(key);
        // A null name asks for the default value, stored under "".
        auto found = values.find(FoldCase(name != nullptr ? name : ""));
        if (found == values.end()) {
            return FW_ERROR_FILE_NOT_FOUND;
        }
        const RegValue &value = found->second;
        if (type != nullptr) {
            *type = value.type;
        }
        uint32_t needed = static_cast<uint32_t>(value.data.size());
        if (data != nullptr) {
            // Example: a 4-byte value with *size 2 gives FW_ERROR_MORE_DATA and sets *size to 4;
            // *type is still written. With data null, only the size and type are reported.
            if (*size < needed) {
                *size = needed;
                return FW_ERROR_MORE_DATA;
            }
            if (needed > 0) {
                memcpy(data, value.data.data(), needed);
            }
        }
        if (size != nullptr) {
            *size = needed;
        }
        return 0;
    });
}

int PlatformRegCloseKey(PlatformHKey key) {
    // Roots and null are accepted and ignored, so closing always returns 0.
    if (key != nullptr && !IsPredefinedRoot(key)) {
        delete reinterpret_cast<ValueMap *>(key);
    }
    return 0;
}

const char *PlatformRegLastProblem(void) {
    // The pointer stays valid until this thread's next open.
    return t_lastProblem.c_str();
}
