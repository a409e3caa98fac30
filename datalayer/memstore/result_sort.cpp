// Sorting result data by one column: the entries are taken out into an
// array with their sort keys, stably sorted there, and linked again in the
// new order; the rows and their values never move.
#include <algorithm>
#include <bit>
#include <string_view>
#include <vector>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/memstore/columns.hpp"
#include "datalayer/memstore/result_data.h"
#include "datalayer/memstore/value_order.hpp"

namespace {

using fw::memstore::ValueOrder;
using fw::memstore::ValueReading;

// A key whose unsigned order is the order of a floating value: negative
// numbers have their bits inverted, positive ones their sign bit set.
uint64_t FloatingKey(double value) {
    // Negative zero has its sign bit set and would key as 0x7FFF..., below positive zero's
    // 0x8000...; assigning 0 gives both the same key, so the stable sort keeps their order. For
    // 1.0 (bits 0x3FF0...) the key is 0xBFF0..., and for -1.0 (bits 0xBFF0...) it is 0x400F..., so
    // -1 sorts first.
    if (value == 0) {
        value = 0;  // -0 sorts with 0
    }
    uint64_t bits = std::bit_cast<uint64_t>(value);
    return (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
}

// The sort key of a value of the orders that have one.
uint64_t KeyOf(const unsigned char *value, int32_t length, ValueReading reading) {
    switch (reading.order) {
        case ValueOrder::kSigned:
            // Flipping the top bit maps the signed range onto the unsigned one in order: -1
            // becomes 0x7FFF... and 0 becomes 0x8000....
            return static_cast<uint64_t>(fw::memstore::ReadSigned(value, length, reading.width)) ^
                   (uint64_t{1} << 63);
        case ValueOrder::kUnsigned:
            return fw::memstore::ReadUnsigned(value, length, reading.width);
        case ValueOrder::kFloat:
        case ValueOrder::kDouble:
            return FloatingKey(fw::memstore::ReadFloating(value, length, reading.width));
        case ValueOrder::kDate:
        case ValueOrder::kTime:
        case ValueOrder::kDateTime:
            return fw::memstore::CalendarKey(value, reading.order);
        case ValueOrder::kBoolean:
            // Any nonzero first byte counts as true, so false sorts before true.
            return value[0] != 0 ? 1 : 0;
        default:
            // Every value gets the same key here, so the stable sort leaves such entries in their
            // order.
            return 0;
    }
}

// Bytes, decimals and the none order have no key and are compared through CompareTexts instead.
bool HasKey(ValueOrder order) {
    return order != ValueOrder::kBytes && order != ValueOrder::kDecimal &&
           order != ValueOrder::kNone;
}

std::string_view TextOf(const RowObject *row, int32_t column) {
    int32_t length = row->lengths[column];
    // A negative length is read as an empty text.
    return {reinterpret_cast<const char *>(row->values[column]),
            length > 0 ? static_cast<size_t>(length) : 0};
}

// Texts and byte strings byte by byte; decimal texts by value, a text that
// is no number after every number.
int CompareTexts(std::string_view a, std::string_view b, ValueOrder order) {
    // Decimal texts compare by number when both parse, so "10" comes after "9" although byte by
    // byte it comes before. When only one parses, that one comes first. When neither parses, they
    // compare as bytes.
    if (order == ValueOrder::kDecimal) {
        fw::memstore::DecimalNumber x;
        fw::memstore::DecimalNumber y;
        bool xNumber = fw::memstore::ParseDecimalNumber(a, x);
        bool yNumber = fw::memstore::ParseDecimalNumber(b, y);
        if (xNumber && yNumber) {
            return fw::memstore::CompareDecimalNumbers(x, y);
        }
        if (xNumber != yNumber) {
            return xNumber ? -1 : 1;
        }
    }
    return fw::memstore::CompareBytes(reinterpret_cast<const unsigned char *>(a.data()), a.size(),
                                      reinterpret_cast<const unsigned char *>(b.data()), b.size());
}

// Pairing each entry with its key decodes every value once instead of once per comparison.
struct Keyed {
    uint64_t key;
    ResultDataEntry *entry;
};

void SortEntries(std::vector<ResultDataEntry *> &entries, int32_t column, ValueReading reading,
                 bool ascending) {
    // NULL values first when ascending, last when descending; each group
    // keeps its order.
    auto isNull = [column](const ResultDataEntry *e) { return e->row->values[column] == nullptr; };
    // Ascending moves the NULL entries to the front and sorts from the first value onward;
    // descending moves them behind the values and sorts up to end. For N,5,N,3 that gives N,N,5,3
    // or 5,3,N,N before sorting.
    auto values =
        ascending ? std::stable_partition(entries.begin(), entries.end(), isNull) : entries.begin();
    auto end = ascending
                   ? entries.end()
                   : std::stable_partition(entries.begin(), entries.end(),
                                           [&](const ResultDataEntry *e) { return !isNull(e); });
    if (HasKey(reading.order)) {
        std::vector<Keyed> keyed;
        keyed.reserve(static_cast<size_t>(end - values));
        for (auto it = values; it != end; ++it) {
            const RowObject *row = (*it)->row;
            keyed.push_back({KeyOf(row->values[column], row->lengths[column], reading), *it});
        }
        // Separate comparators, rather than reversing an ascending sort, keep equal keys in their
        // original order in both directions.
        if (ascending) {
            std::stable_sort(keyed.begin(), keyed.end(),
                             [](const Keyed &a, const Keyed &b) { return a.key < b.key; });
        } else {
            std::stable_sort(keyed.begin(), keyed.end(),
                             [](const Keyed &a, const Keyed &b) { return a.key > b.key; });
        }
        // The sorted entries are written back over the non-NULL part of the array.
        for (const Keyed &k : keyed) {
            *values++ = k.entry;
        }
        return;
    }
    // The keyless path compares values anew on each comparison, parsing decimal texts every time.
    std::stable_sort(values, end, [&](const ResultDataEntry *a, const ResultDataEntry *b) {
        int order = CompareTexts(TextOf(a->row, column), TextOf(b->row, column), reading.order);
        return ascending ? order < 0 : order > 0;
    });
}

}  // namespace

int SortResultSet(ResultData *result, const char *columnName, int order) {
    LogTrace("@@@ Inside SortResultSet @@@\n");
    if (result == nullptr || columnName == nullptr) {
        return 0;
    }
    fw::memstore::ColumnSource columns{result->kind, result->tableDefinition,
                                       result->viewDefinition};
    const Vector *list = columns.List();
    if (list == nullptr || list->count == 0) {
        return 0;
    }
    fw::memstore::ColumnInfo column{};
    // The index found is used as the position in each row's values array.
    int32_t index = columns.Find(columnName, result->columnCount, &column);
    if (index < 0) {
        return 0;
    }
    // A one-entry list needs no reordering; it counts as sorted only when rowCount agrees, and
    // otherwise gives 0.
    if (result->rows != nullptr && result->rows->next == nullptr) {
        if (result->rowCount != 1) {
            return 0;
        }
        LogDebug("Number of Rows is 1 for the Relvar to be Sorted \n");
        return 1;
    }
    // All allocation happens before any link is rewritten, so a failure reported through Guarded
    // leaves the list untouched.
    return fw::Guarded(0, fw::kLogFailure, [&] {
        std::vector<ResultDataEntry *> entries;
        // rowCount only sizes the reservation (negative counts as 0); the walk below decides how
        // many entries there are.
        entries.reserve(static_cast<size_t>(result->rowCount > 0 ? result->rowCount : 0));
        for (ResultDataEntry *entry = result->rows; entry != nullptr; entry = entry->next) {
            entries.push_back(entry);
        }
        SortEntries(entries, index, fw::memstore::ReadingOfType(column.type), order == 1);
        ResultDataEntry *previous = nullptr;
        for (ResultDataEntry *entry : entries) {
            (previous != nullptr ? previous->next : result->rows) = entry;
            previous = entry;
        }
        if (previous != nullptr) {
            // The new tail must end the list, since its old next may point to another entry.
            previous->next = nullptr;
        }
        // Updating last makes AddRowToResultData append after the new tail.
        result->last = previous;
        return 1;
    });
}
