// Debug dumps and text forms of tables, custom views and result data. A dump
// writes one DEBUG record per piece (a column name, a value, a line end); the
// text form is the same pieces joined.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/memstore/columns.hpp"
#include "datalayer/memstore/custom_view.h"
#include "datalayer/memstore/result_data.h"
#include "datalayer/memstore/value_order.hpp"
#include "util/kel_datetime.h"

namespace {

using fw::memstore::ColumnInfo;
using fw::memstore::ColumnSource;

// Formats into a 64-byte buffer first. When snprintf reports a longer result, for example 70
// characters for a long column name, it formats a second time into a string of exactly that size.
std::string Printf(const char *format, auto... args) {
    char buffer[64];
    int size = snprintf(buffer, sizeof buffer, format, args...);
    if (size < static_cast<int>(sizeof buffer)) {
        return buffer;
    }
    std::string text(static_cast<size_t>(size), '\0');
    // size() + 1 lets snprintf write its terminator at text[size], where std::string keeps room
    // for one.
    snprintf(text.data(), text.size() + 1, format, args...);
    return text;
}

std::string DatePart(const KelDate *date) {
    // A missing date prints as "0000-00-00"; TimePart likewise prints "00:00:00".
    return Printf("%04d-%02d-%02d", date != nullptr ? date->year : 0,
                  date != nullptr ? date->month : 0, date != nullptr ? date->day : 0);
}

std::string TimePart(const KelTime *time) {
    return Printf("%02d:%02d:%02d", time != nullptr ? time->hour : 0,
                  time != nullptr ? time->minute : 0, time != nullptr ? time->second : 0);
}

std::string HexBytes(const unsigned char *value, int32_t length) {
    // Two lowercase hex digits per byte: the bytes 0x01 0xab give "0x01ab".
    std::string text = "0x";
    for (int32_t i = 0; i < length; ++i) {
        text += Printf("%02x", value[i]);
    }
    return text;
}

// The text of one value followed by a tab.
std::string ValueText(const unsigned char *value, int32_t length, uint8_t type) {
    if (value == nullptr) {
        // A NULL value prints as the word NULL, so it can be told apart from empty text.
        return "NULL\t";
    }
    // The value is read as a date-time record only in the date, time and date-time cases below.
    const auto *record = reinterpret_cast<const KelDateTime *>(value);
    std::string text;
    // The column type, through ReadingOfType, decides how the stored bytes are decoded and, for
    // integers, how many bytes are read.
    const fw::memstore::ValueReading reading = fw::memstore::ReadingOfType(type);
    switch (reading.order) {
        case fw::memstore::ValueOrder::kSigned:
            text = Printf("%" PRId64, fw::memstore::ReadSigned(value, length, reading.width));
            break;
        case fw::memstore::ValueOrder::kUnsigned:
            text = Printf("%" PRIu64, fw::memstore::ReadUnsigned(value, length, reading.width));
            break;
        case fw::memstore::ValueOrder::kFloat:
            // Single floats are read as 4 bytes and doubles as 8; both print with six decimals.
            text = Printf("%f", fw::memstore::ReadFloating(value, length, 4));
            break;
        case fw::memstore::ValueOrder::kDouble:
            text = Printf("%f", fw::memstore::ReadFloating(value, length, 8));
            break;
        case fw::memstore::ValueOrder::kDate:
            text = DatePart(record->date);
            break;
        case fw::memstore::ValueOrder::kTime:
            text = TimePart(record->time);
            break;
        case fw::memstore::ValueOrder::kDateTime:
            text = DatePart(record->date) + " " + TimePart(record->time);
            break;
        case fw::memstore::ValueOrder::kBoolean:
            // A boolean prints its first byte as a number.
            text = Printf("%d", value[0]);
            break;
        default:
            // Decimals, text, other large objects and unknown types fall here. Blobs print as hex;
            // everything else is read as terminator-ended text.
            text = type == KEL_SQL_BLOB ? HexBytes(value, length)
                                        : std::string(reinterpret_cast<const char *>(value));
            break;
    }
    return text + "\t";
}

// Hands every piece of the dump of rows (from first, following next, or the
// entries of a result) to emit.
template <class Emit>
void EmitHeader(const ColumnSource &columns, int32_t columnCount, Emit &&emit) {
    columns.ForEach(columnCount, [&](int32_t, const ColumnInfo &column) {
        // A column without a name still emits its tab, so the header stays aligned with the value
        // columns.
        emit(Printf("%s\t", column.name != nullptr ? column.name : ""));
        return true;
    });
    emit(std::string("\n"));
}

template <class Emit>
void EmitRow(const ColumnSource &columns, int32_t columnCount, const RowObject *row, Emit &&emit) {
    columns.ForEach(columnCount, [&](int32_t i, const ColumnInfo &column) {
        // Values are taken by column position, so the row must hold columnCount entries in column
        // order.
        emit(ValueText(row->values[i], row->lengths[i], column.type));
        return true;
    });
    emit(std::string("\n"));
}

template <class Emit>
bool EmitTable(const TableData *table, Emit &&emit) {
    ColumnSource columns = ColumnSource::Of(table);
    // Returns false without emitting anything when there is no table, no column or no column list.
    if (table == nullptr || table->columnCount == 0 || columns.List() == nullptr) {
        return false;
    }
    EmitHeader(columns, table->columnCount, emit);
    for (const RowObject *row = table->firstRow; row != nullptr; row = row->next) {
        EmitRow(columns, table->columnCount, row, emit);
    }
    return true;
}

void LogPiece(const std::string &piece) {
    LogDebug("%s", piece.c_str());
}

void PrintTable(const TableData *table) {
    fw::GuardedVoid(fw::kLogFailure, [&] { EmitTable(table, LogPiece); });
}

char *ToStringTable(const TableData *table) {
    // The text is a strdup copy that the caller must free; NULL comes back when there is no such
    // table.
    return fw::Guarded(static_cast<char *>(nullptr), fw::kLogFailure, [&]() -> char * {
        std::string text;
        if (!EmitTable(table, [&](const std::string &piece) { text += piece; })) {
            return nullptr;
        }
        LogTrace("String Value of Relvar Data\n %s\n", text.c_str());
        return strdup(text.c_str());
    });
}

// The table of that name when it is of the kind asked for (a view, or
// either kind).
const TableData *Find(const char *name, bool viewOnly) {
    const TableData *table = GetTableDataByName(name);
    // With viewOnly set, a real table of that name counts as not found.
    return table != nullptr && (!viewOnly || table->kind == TABLE_KIND_CUSTOM_VIEW) ? table
                                                                                    : nullptr;
}

}  // namespace

void PrintTableData(const char *tableName) {
    LogTrace("\t@@@@@ Inside PrintTableData() @@@@@\n");
    const TableData *table = Find(tableName, false);
    // A view is handed on to the view call, which looks the name up again and requires the view
    // kind.
    if (table != nullptr && table->kind == TABLE_KIND_CUSTOM_VIEW) {
        PrintCustomViewData(tableName);
        return;
    }
    PrintTable(table);
}

void PrintCustomViewData(const char *viewName) {
    LogTrace("\t@@@@@ Inside PrintCustomViewData() @@@@@\n");
    PrintTable(Find(viewName, true));
}

char *ToStringTableData(const char *tableName) {
    LogTrace("\t@@@@@ Inside ToStringTableData() @@@@@\n");
    const TableData *table = Find(tableName, false);
    if (table != nullptr && table->kind == TABLE_KIND_CUSTOM_VIEW) {
        return ToStringCustomViewData(tableName);
    }
    return ToStringTable(table);
}

char *ToStringCustomViewData(const char *viewName) {
    LogTrace("\t@@@@@ Inside ToStringCustomViewData() @@@@@\n");
    return ToStringTable(Find(viewName, true));
}

void PrintResultData(const ResultData *result) {
    LogTrace("\t@@@@@ Inside PrintResultData() @@@@@\n");
    // For a NULL result, the column source is built with kind 0 and no definitions; the check
    // below then returns before anything is printed.
    ColumnSource columns{result != nullptr ? result->kind : TableKind{0},
                         result != nullptr ? result->tableDefinition : nullptr,
                         result != nullptr ? result->viewDefinition : nullptr};
    if (result == nullptr || result->columnCount == 0 || columns.List() == nullptr) {
        return;
    }
    fw::GuardedVoid(fw::kLogFailure, [&] {
        EmitHeader(columns, result->columnCount, LogPiece);
        for (const ResultDataEntry *entry = result->rows; entry != nullptr; entry = entry->next) {
            // Rows flagged ROW_DELETED are left out here, while the table dumps above print every
            // linked row, flagged or not.
            if ((entry->row->flags & ROW_DELETED) == 0) {
                EmitRow(columns, result->columnCount, entry->row, LogPiece);
            }
        }
    });
}
