/*
 * Builds, walks and frees ResultSets. Each row is a linked list of cells holding byte values, and
 * a set holds the row list, an array of named, typed columns and a cursor. Cells are appended one
 * at a time, either copying their data or adopting it; alternatively a packed row is made as one
 * block holding the row, its cells and their storage, which the caller fills in. Every list grows
 * through Append, which keeps the tail in the first element's last field. Readers call
 * GotoNextResultSetRow before reading the current row's cells by column name, and FreeResultSet
 * releases columns, rows and cells, freeing a packed row as one block.
 */
#include "datalayer/memstore/result_set.h"

#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "agent/log.h"
#include "datalayer/memstore/value_order.hpp"
#include "util/kel_datetime.h"

namespace {

// Column type codes whose cells print as numbers or as date-time texts.
constexpr uint8_t kFirstNumericType = 1;
constexpr uint8_t kLastNumericType = 10;
constexpr uint8_t kFirstDateType = 16;
constexpr uint8_t kLastDateType = 18;

// Appends entry to the list that starts at first; the first entry keeps the
// last one so that building a large result is linear.
template <class Entry>
Entry *Append(Entry *first, Entry *entry) {
    // An empty list becomes this entry alone, recording itself as its own tail; the caller
    // receives the entry as the new head.
    if (first == nullptr) {
        entry->last = entry;
        return entry;
    }
    // The recorded tail is only a starting point: the walk goes on from it over any entries linked
    // past it. After appending a, b and c, a->last is c, so appending d links c->next without
    // visiting b.
    Entry *last = first->last != nullptr ? first->last : first;
    while (last->next != nullptr) {
        last = last->next;
    }
    last->next = entry;
    first->last = entry;
    return first;
}

// Returns the index of the first column whose name matches ignoring case, or -1; columns without a
// name are skipped.
int FindColumn(const char *name, const ResultSet *set) {
    if (name == nullptr || set == nullptr || set->columns == nullptr) {
        return -1;
    }
    for (int32_t i = 0; i < set->columnCount; ++i) {
        if (set->columns[i].name != nullptr && strcasecmp(set->columns[i].name, name) == 0) {
            return i;
        }
    }
    return -1;
}

// The value of a numeric cell as a signed 32-bit integer: integers of 1, 2
// and 4 bytes by value (widened by their signedness), the 8-byte and
// floating types by their first four bytes.
int32_t NumericValue(const ResultSetCell *cell, uint8_t type) {
    const fw::memstore::ValueReading reading = fw::memstore::ReadingOfType(type);
    const auto length = static_cast<int32_t>(cell->length);
    if (reading.width > 4 || (reading.order != fw::memstore::ValueOrder::kSigned &&
                              reading.order != fw::memstore::ValueOrder::kUnsigned)) {
        return static_cast<int32_t>(fw::memstore::ReadUnsigned(cell->data, length, 4));
    }
    return reading.order == fw::memstore::ValueOrder::kSigned
               ? static_cast<int32_t>(fw::memstore::ReadSigned(cell->data, length, reading.width))
               : static_cast<int32_t>(
                     fw::memstore::ReadUnsigned(cell->data, length, reading.width));
}

// Cells with NULL data print as NULL. Types 1 to 10 print as integers and 16 to 18 as date texts.
// Any other type, including 0, prints as a C string, which relies on a terminating zero such as
// AppendResultSetCell writes.
void PrintCell(const ResultSetCell *cell, uint8_t type) {
    if (cell->data == nullptr) {
        LogDebug("NULL\t");
    } else if (type >= kFirstNumericType && type <= kLastNumericType) {
        LogDebug("%-d\t", NumericValue(cell, type));
    } else if (type >= kFirstDateType && type <= kLastDateType) {
        // A date cell always holds a whole record, whatever its recorded length.
        char *text = KelDateTimeToString(reinterpret_cast<const KelDateTime *>(cell->data));
        // The text returned by KelDateTimeToString is freed right after printing; a NULL text
        // prints as NULL and free ignores it.
        LogDebug("%-s\t", text != nullptr ? text : "NULL");
        free(text);
    } else {
        LogDebug("%-s\t", reinterpret_cast<const char *>(cell->data));
    }
}

}  // namespace

// Copies length bytes into a new buffer with one extra zero byte, so a text value can be read as a
// C string while length excludes the terminator. NULL data gives a NULL cell of length 0. On
// allocation failure returns NULL and leaves cells unchanged.
ResultSetCell *AppendResultSetCell(ResultSetCell *cells, uint32_t length, const void *data) {
    auto *cell = static_cast<ResultSetCell *>(calloc(1, sizeof(ResultSetCell)));
    if (cell == nullptr) {
        return nullptr;
    }
    if (data != nullptr) {
        cell->data = static_cast<unsigned char *>(malloc(size_t{length} + 1));
        if (cell->data == nullptr) {
            free(cell);
            return nullptr;
        }
        memcpy(cell->data, data, length);
        cell->data[length] = 0;
        cell->length = length;
    }
    return Append(cells, cell);
}

// Adopts data without copying; FreeResultSetCells will later free() it. If the cell cannot be
// allocated, NULL is returned and data stays with the caller.
ResultSetCell *AppendResultSetCellTakingData(ResultSetCell *cells, uint32_t length,
                                             unsigned char *data) {
    auto *cell = static_cast<ResultSetCell *>(calloc(1, sizeof(ResultSetCell)));
    if (cell == nullptr) {
        return nullptr;
    }
    cell->data = data;
    cell->length = data != nullptr ? length : 0;
    return Append(cells, cell);
}

// One allocation holds the row, its cell array and each cell's storage. Each part is rounded up to
// 8 bytes: sizes 3 and 8 take 8 bytes each, so the block is the rounded header plus 16.
ResultSetRow *NewPackedResultSetRow(int32_t cellCount, const size_t *storageSizes) {
    if (cellCount < 0 || (cellCount > 0 && storageSizes == nullptr)) {
        return nullptr;
    }
    // Data start on 8-byte boundaries: a value may hold a double or a record.
    auto align = [](size_t n) { return (n + 7) & ~size_t{7}; };
    size_t header =
        align(sizeof(ResultSetRow) + sizeof(ResultSetCell) * static_cast<size_t>(cellCount));
    size_t total = header;
    for (int32_t i = 0; i < cellCount; ++i) {
        total += align(storageSizes[i]);
    }
    // Not zeroed: every field is set below and every value is written whole
    // by the caller, so clearing the block would only cost time.
    auto *block = static_cast<unsigned char *>(malloc(total));
    if (block == nullptr) {
        return nullptr;
    }
    auto *row = reinterpret_cast<ResultSetRow *>(block);
    auto *cells = reinterpret_cast<ResultSetCell *>(block + sizeof(ResultSetRow));
    unsigned char *data = block + header;
    for (int32_t i = 0; i < cellCount; ++i) {
        cells[i].length = 0;
        // A storage size of 0 takes no space and leaves the cell NULL, so it reads and prints as a
        // NULL value. Lengths start at 0 for the caller to set.
        cells[i].data = storageSizes[i] > 0 ? data : nullptr;
        cells[i].next = i + 1 < cellCount ? &cells[i + 1] : nullptr;
        cells[i].last = nullptr;
        data += align(storageSizes[i]);
    }
    if (cellCount > 0) {
        // Pointing the first cell's last at the final cell lets Append jump straight to the tail
        // of this list.
        cells[0].last = &cells[cellCount - 1];
    }
    row->cells = cellCount > 0 ? cells : nullptr;
    row->next = nullptr;
    row->last = nullptr;
    // The packed flag tells FreeResultSetRows that the cells and values live inside this block.
    row->packed = 1;
    return row;
}

ResultSetRow *AppendPackedResultSetRow(ResultSetRow *rows, ResultSetRow *row) {
    // A NULL row leaves the list as it was, so a failed NewPackedResultSetRow can be passed
    // straight in.
    return row != nullptr ? Append(rows, row) : rows;
}

ResultSetRow *AppendResultSetRow(ResultSetRow *rows, ResultSetCell *cells) {
    // calloc leaves packed at 0, so the cells are freed one by one. On failure NULL is returned
    // and the caller keeps cells.
    auto *row = static_cast<ResultSetRow *>(calloc(1, sizeof(ResultSetRow)));
    if (row == nullptr) {
        return nullptr;
    }
    row->cells = cells;
    return Append(rows, row);
}

// The set takes over rows and columns without copying them. rowCount is stored as given and is not
// checked against the list. The cursor is zeroed, so it starts before the first row. A negative
// count gives NULL and takes nothing over.
ResultSet *CreateResultSetOfCount(ResultSetRow *rows, int32_t rowCount, ResultSetColumn *columns,
                                  int32_t columnCount) {
    if (columnCount < 0 || rowCount < 0) {
        return nullptr;
    }
    auto *set = static_cast<ResultSet *>(calloc(1, sizeof(ResultSet)));
    if (set == nullptr) {
        return nullptr;
    }
    set->columnCount = columnCount;
    set->columns = columns;
    set->rows = rows;
    set->rowCount = rowCount;
    return set;
}

ResultSet *CreateResultSet(ResultSetRow *rows, ResultSetColumn *columns, int32_t columnCount) {
    int32_t rowCount = 0;
    // Counts by walking the list, so a list of three rows gives rowCount 3.
    for (ResultSetRow *row = rows; row != nullptr; row = row->next) {
        ++rowCount;
    }
    return CreateResultSetOfCount(rows, rowCount, columns, columnCount);
}

ResultSetRow *GotoNextResultSetRow(ResultSet *set) {
    if (set == nullptr) {
        return nullptr;
    }
    // The first call gives the first row. Past the last row the cursor becomes NULL, so with rows
    // A and B successive calls give A, B, NULL, then A again.
    set->cursor = set->cursor == nullptr ? set->rows : set->cursor->next;
    return set->cursor;
}

void ResetResultSetCursor(ResultSet *set) {
    if (set != nullptr) {
        set->cursor = nullptr;
    }
}

unsigned char *GetResultSetValueByName(const char *name, uint32_t *length, const ResultSet *set) {
    // The length is cleared first, so every failure reports 0.
    if (length != nullptr) {
        *length = 0;
    }
    int column = FindColumn(name, set);
    // FindColumn returns -1 for a NULL set, so set is not NULL past this test.
    if (column < 0 || set->cursor == nullptr) {
        return nullptr;
    }
    ResultSetCell *cell = set->cursor->cells;
    // The column index is the cell's position in the row. A row with fewer cells than the index
    // needs gives NULL.
    for (int i = 0; i < column && cell != nullptr; ++i) {
        cell = cell->next;
    }
    if (cell == nullptr) {
        return nullptr;
    }
    if (length != nullptr) {
        *length = cell->length;
    }
    return cell->data;
}

uint8_t GetResultSetColumnType(const char *name, const ResultSet *set) {
    int column = FindColumn(name, set);
    // Unknown names and NULL sets give 0.
    return column < 0 ? 0 : set->columns[column].type;
}

const char *GetResultSetColumnName(int index, const ResultSet *set) {
    if (set == nullptr || set->columns == nullptr || index < 0 || index >= set->columnCount) {
        return nullptr;
    }
    return set->columns[index].name;
}

void PrintResultSet(const ResultSet *set) {
    if (set == nullptr) {
        return;
    }
    for (int32_t i = 0; i < set->columnCount && set->columns != nullptr; ++i) {
        LogDebug("%-s\t", set->columns[i].name != nullptr ? set->columns[i].name : "");
    }
    LogDebug("\n");
    for (const ResultSetRow *row = set->rows; row != nullptr; row = row->next) {
        int32_t i = 0;
        for (const ResultSetCell *cell = row->cells; cell != nullptr; cell = cell->next, ++i) {
            // Cells beyond columnCount get type 0 and print as text.
            uint8_t type =
                i < set->columnCount && set->columns != nullptr ? set->columns[i].type : 0;
            PrintCell(cell, type);
        }
        LogDebug("\n");
    }
}

void FreeResultSetCells(ResultSetCell *cells) {
    while (cells != nullptr) {
        // The next pointer is read before the cell is freed. Each cell's data is freed too, so
        // this suits only cells that own malloc buffers.
        ResultSetCell *next = cells->next;
        free(cells->data);
        free(cells);
        cells = next;
    }
}

void FreeResultSetRows(ResultSetRow *rows) {
    while (rows != nullptr) {
        ResultSetRow *next = rows->next;
        // A packed row's cells and values lie inside the row's own block, which the free below
        // releases.
        if (!rows->packed) {
            FreeResultSetCells(rows->cells);
        }
        free(rows);
        rows = next;
    }
}

void FreeResultSetColumns(ResultSetColumn *columns, int32_t columnCount) {
    if (columns == nullptr) {
        return;
    }
    for (int32_t i = 0; i < columnCount; ++i) {
        free(columns[i].name);
    }
    free(columns);
}

void FreeResultSet(ResultSet *set) {
    if (set == nullptr) {
        return;
    }
    // Frees everything CreateResultSetOfCount took over, column names included.
    FreeResultSetColumns(set->columns, set->columnCount);
    FreeResultSetRows(set->rows);
    free(set);
}
