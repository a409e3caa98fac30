// odbc_ini_text.hpp - what odbc.ini can keep as it is. Shared by CreateDSN
// and the setup library; not part of the public API.
//
// The installer writes each attribute as one "key=value" line under a
// "[name]" line and trims blanks from both ends when it reads a value back.
// A line end inside a value would therefore start a line of its own (an
// attribute such as Driver=, or a section), a bracket in a name a different
// section, and blanks at either end would be lost. Such texts are refused
// rather than written in part.
#ifndef FW_DATALAYER_DB_ODBC_INI_TEXT_HPP
#define FW_DATALAYER_DB_ODBC_INI_TEXT_HPP

#include <string_view>

namespace fw::db {

inline bool IsIniBlank(char c) {
    return c == ' ' || c == '\t';
}

// Whether odbc.ini keeps value as it is.
inline bool IniKeepsValue(std::string_view value) {
    if (value.find_first_of("\r\n") != std::string_view::npos) {
        return false;
    }
    return value.empty() || (!IsIniBlank(value.front()) && !IsIniBlank(value.back()));
}

// Whether name can head a section of odbc.ini as it is.
inline bool IniKeepsSectionName(std::string_view name) {
    return !name.empty() && IniKeepsValue(name) &&
           name.find_first_of("[]") == std::string_view::npos;
}

}  // namespace fw::db

#endif
