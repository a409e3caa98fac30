// Statements on the definition tables of stored queries.
#include "datalayer/sql/stored_query_reader.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "agent/log.h"
#include "datalayer/db/connection_pool.h"
#include "datalayer/db/data_source_map.h"
#include "datalayer/db/db_statements.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/sql/sql_types.hpp"

namespace fw::sql {

namespace {

// One cell of the current row as raw bytes with its length and the driver's type code; a default
// Cell is what every absent case returns.
struct Cell {
    const unsigned char *data = nullptr;  // NULL: absent
    uint32_t length = 0;
    uint8_t type = 0;
};

// With no current row the cell stays absent. A column name is looked up through the result set's
// by-name calls. A NULL name takes the first cell and the first column's type, which needs at
// least one column and a cells list.
Cell CurrentCell(const ResultSet &set, const char *column) {
    Cell cell;
    if (set.cursor == nullptr) {
        return cell;
    }
    if (column != nullptr) {
        cell.data = GetResultSetValueByName(column, &cell.length, &set);
        cell.type = GetResultSetColumnType(column, &set);
    } else if (set.columnCount > 0 && set.cursor->cells != nullptr) {
        cell.data = set.cursor->cells->data;
        cell.length = set.cursor->cells->length;
        cell.type = set.columns[0].type;
    }
    return cell;
}

// Narrows the 64-bit number the readers build to the 32-bit identifier range, both ends included.
bool InIdentifierRange(int64_t number) {
    return number >= std::numeric_limits<int32_t>::min() &&
           number <= std::numeric_limits<int32_t>::max();
}

}  // namespace

// Integer cells are formatted from their width with std::to_string, so a 4-byte signed cell
// holding -7 gives "-7". Floating, date, time and boolean cells go through the column-value
// converter. Every other kind is copied by its length, so the bytes need no terminating NUL.
Field TextField(const ResultSet &set, const char *column) {
    Cell cell = CurrentCell(set, column);
    Field field;
    if (cell.data == nullptr) {
        return field;
    }
    TypeFacts facts = FactsOf(cell.type);
    const char *bytes = reinterpret_cast<const char *>(cell.data);
    switch (facts.kind) {
        case ValueKind::kSigned:
            field.text = std::to_string(ReadSignedValue(cell.data, facts.width));
            break;
        case ValueKind::kUnsigned:
            field.text = std::to_string(ReadUnsignedValue(cell.data, facts.width));
            break;
        case ValueKind::kFloating:
        case ValueKind::kDate:
        case ValueKind::kTime:
        case ValueKind::kDateTime:
        case ValueKind::kBoolean: {
            // The converter's text is heap memory, freed once copied; a NULL from it leaves the
            // field absent rather than empty.
            char *text = ConvertColumnValueToString(cell.data, cell.type);
            if (text == nullptr) {
                return field;
            }
            field.text = text;
            free(text);
            break;
        }
        default:  // texts, decimals, bytes, and what a driver could not type
            field.text.assign(bytes, cell.length);
            break;
    }
    // Only reached after a value was produced, so present never marks a failed conversion.
    field.present = true;
    return field;
}

// id is written only when kNumber is returned; on kAbsent or kNotANumber the caller's value is
// left as it was.
IdentifierRead IdentifierField(const ResultSet &set, const char *column, int32_t &id) {
    Cell cell = CurrentCell(set, column);
    if (cell.data == nullptr) {
        return IdentifierRead::kAbsent;
    }
    TypeFacts facts = FactsOf(cell.type);
    int64_t number = 0;
    bool whole = false;
    switch (facts.kind) {
        case ValueKind::kSigned:
            number = ReadSignedValue(cell.data, facts.width);
            whole = true;
            break;
        case ValueKind::kUnsigned: {
            uint64_t value = ReadUnsignedValue(cell.data, facts.width);
            // Unsigned values are compared before the cast, so a large 64-bit value cannot wrap to
            // a negative number. For example, 3000000000 gives kNotANumber.
            whole = value <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
            number = whole ? static_cast<int64_t>(value) : 0;
            break;
        }
        case ValueKind::kFloating: {
            double value =
                facts.width == 4 ? ReadValue<float>(cell.data) : ReadValue<double>(cell.data);
            // The 4e9 bound keeps the cast to int64 defined; the range check below then narrows
            // further. 12.0 gives 12, 12.5 is not whole, and 3e9 passes here but fails the range
            // check.
            whole = std::trunc(value) == value && std::fabs(value) < 4e9;
            number = whole ? static_cast<int64_t>(value) : 0;
            break;
        }
        case ValueKind::kText:
        case ValueKind::kDecimal:
        case ValueKind::kNone:
            // Texts and decimals are parsed as integers from their bytes and length, and whole is
            // the parser's result.
            whole = ParseInteger(
                std::string_view(reinterpret_cast<const char *>(cell.data), cell.length), number);
            break;
        // Any other kind, such as a date, leaves whole false and is reported as not a number.
        default:
            break;
    }
    if (!whole || !InIdentifierRange(number)) {
        return IdentifierRead::kNotANumber;
    }
    id = static_cast<int32_t>(number);
    return IdentifierRead::kNumber;
}

// Gives back every connection this object took. Lent entries are skipped because their owner gives
// them back. An empty name is passed as NULL, which stands for the pool's only connection.
DefinitionConnections::~DefinitionConnections() {
    for (const Taken &taken : taken_) {
        if (!taken.lent) {
            ReleaseDBConnection(taken.name.empty() ? nullptr : taken.name.c_str());
        }
    }
}

// A connection name already in taken_ returns its handle, so nested reads share one handle and the
// pool is asked at most once per name.
ConnectionHandle *DefinitionConnections::For(const char *table) {
    const DataSourceMapEntry *entry = GetDataSourceMapEntry(table);
    std::string name = entry != nullptr && entry->connectionName != nullptr
                           ? std::string(entry->connectionName)
                           : std::string();
    for (const Taken &taken : taken_) {
        if (taken.name == name) {
            return taken.handle;
        }
    }
    ConnectionHandle *handle = GetDBConnection(name.empty() ? nullptr : name.c_str());
    if (handle == nullptr) {
        LogError("No database connection for table %s\n", table);
        return nullptr;
    }
    // The pool's only connection may be the one a caller lent.
    bool lent = false;
    // If the pool hands back the very handle a caller lent, the new entry is marked lent too, so
    // the destructor never releases it.
    for (const Taken &taken : taken_) {
        lent = lent || (taken.lent && taken.handle == handle);
    }
    taken_.push_back({name, handle, lent});
    return handle;
}

// A lent handle is filed under its own connection name, so a later For on that name returns it
// instead of taking another. A handle without a name is not recorded.
void DefinitionConnections::Lend(ConnectionHandle *handle) {
    if (handle != nullptr && handle->connectionName != nullptr) {
        taken_.push_back({handle->connectionName, handle, true});
    }
}

ResultSetPtr QueryDefinition(DefinitionConnections &connections, const char *table,
                             const char *format, int32_t id) {
    // Statements longer than the buffer are cut short by snprintf.
    char statement[256];
    snprintf(statement, sizeof statement, format, id);
    ConnectionHandle *handle = connections.For(table);
    if (handle == nullptr) {
        return nullptr;
    }
    // The ResultSetPtr frees the result set through FreeResultSet when it goes out of scope.
    ResultSetPtr result(ExecuteQuery(handle, statement));
    if (result == nullptr) {
        LogError("Query failed: %s\n", statement);
    }
    return result;
}

bool LinkIdentifiers(DefinitionConnections &connections, const char *table, const char *format,
                     int32_t id, std::vector<int32_t> &ids) {
    ResultSetPtr result = QueryDefinition(connections, table, format, id);
    if (result == nullptr) {
        return false;
    }
    // Identifiers are appended to ids. After a failing row, ids still holds those of the rows read
    // before it.
    while (GotoNextResultSetRow(result.get()) != nullptr) {
        int32_t linked = 0;
        if (IdentifierField(*result, nullptr, linked) != IdentifierRead::kNumber) {
            LogError("%s holds a row for %d without an identifier\n", table, id);
            return false;
        }
        ids.push_back(linked);
    }
    return true;
}

}  // namespace fw::sql
