/*
 * Turns values a database provider reads into packed result-set rows, or into malloc'd value
 * arrays for a row sink. For each row every ResultColumn is filled first, by TakeNumber or
 * MeasureText, which record the value's length and the bytes it needs; Append or TakeRowValues
 * then allocates that room and WriteTo copies each value in. ResultRows keeps the rows until
 * Finish joins them with DescribeColumns' list into a ResultSet, after which they are no longer
 * its own. Failed allocations throw std::bad_alloc after releasing what was made; Append and
 * TakeRowValues also clear the columns' values first.
 */
#include "datalayer/db/result_rows.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

#include "agent/log.h"
#include "datalayer/db/odbc_provider.h"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/column_value.h"

namespace fw::db {

void ResultColumn::ReleaseConverted() {
    free(converted);
    converted = nullptr;
}

void ResultColumn::TakeNumber(const void *bytes, int32_t width) {
    // number has 16 bytes, so width may be at most 15 to leave room for the zero byte; a width of
    // 8 gives storage 9, all copied by WriteTo.
    memcpy(number, bytes, static_cast<size_t>(width));
    number[width] = 0;
    valueLength = width;
    storage = static_cast<size_t>(width) + 1;
    isNumber = true;
}

bool ResultColumn::MeasureText(const char *value, size_t valueBytes) {
    text = value;
    length = valueBytes;
    const ColumnTypeFacts *facts = GetColumnTypeFacts(code);
    if (code == KEL_SQL_BOOLEAN) {
        // Only the single byte "1" is true; "0", "t" or an empty text all become FALSE, then
        // converted like any boolean text into number.
        const char *truth = valueBytes == 1 && value[0] == '1' ? "TRUE" : "FALSE";
        storage = ConvertStringToColumnValueIn(truth, &valueLength, KEL_SQL_BOOLEAN, number,
                                               sizeof number);
        isNumber = true;
    } else if (IsDateColumnType(code)) {
        converted = ConvertODBCDateTime(value, &valueLength, code);
        // An unconvertible date leaves storage 0, which the check below reports.
        storage = converted != nullptr ? GetColumnValueStorageSize(valueLength, code) : 0;
    } else if (GetFixedValueLength(code) > 0) {
        // Numbers are parsed once, here, and copied into the row.
        storage = ConvertStringToColumnValueIn(value, &valueLength, code, number, sizeof number);
        isNumber = true;
    } else if (facts != nullptr && facts->isCharacter) {
        // A text is its own value, up to its first zero byte.
        valueLength = static_cast<int32_t>(strnlen(value, valueBytes));
        storage = static_cast<size_t>(valueLength) + 1;
    } else {
        valueLength = static_cast<int32_t>(valueBytes);
        // Without a buffer the converter can only measure: valueLength enters as the byte count
        // and the returned storage is the room WriteTo will fill from text.
        storage = ConvertStringToColumnValueIn(value, &valueLength, code, nullptr, 0);
    }
    // Each branch signals a value it cannot take as zero storage.
    if (storage == 0) {
        LogError("Cannot convert the value %s of column %s to its type %d\n", value, name.c_str(),
                 code);
        return false;
    }
    return true;
}

void ResultColumn::WriteTo(unsigned char *out) {
    // The branches follow MeasureText's outcomes; a date's buffer is freed once it is copied.
    if (converted != nullptr) {
        CopyColumnValueTo(converted, valueLength, code, out);
        ReleaseConverted();
    } else if (isNumber) {
        memcpy(out, number, storage);
    } else {
        // A measured text's value is its first valueLength bytes and a zero
        // byte.
        memcpy(out, text, static_cast<size_t>(valueLength));
        out[valueLength] = 0;
    }
}

void ClearValues(const std::vector<ResultColumn *> &columns) {
    for (ResultColumn *column : columns) {
        column->Clear();
    }
}

ResultSetColumn *DescribeColumns(const std::vector<ResultColumn *> &columns) {
    auto *described = static_cast<ResultSetColumn *>(
        calloc(columns.empty() ? 1 : columns.size(), sizeof(ResultSetColumn)));
    bool ok = described != nullptr;
    for (size_t i = 0; ok && i < columns.size(); ++i) {
        described[i].name = strdup(columns[i]->name.c_str());
        described[i].type = columns[i]->code;
        ok = described[i].name != nullptr;
    }
    if (!ok) {
        FreeResultSetColumns(described, static_cast<int32_t>(columns.size()));
        throw std::bad_alloc();
    }
    return described;
}

void TakeRowValues(const std::vector<ResultColumn *> &columns, unsigned char **&values,
                   int32_t *&lengths) {
    size_t count = columns.size();
    // The extra slot of each array ends it with a NULL value and a zero length.
    values = static_cast<unsigned char **>(malloc((count + 1) * sizeof(unsigned char *)));
    lengths = static_cast<int32_t *>(malloc((count + 1) * sizeof(int32_t)));
    size_t made = 0;
    if (values != nullptr && lengths != nullptr) {
        for (; made < count; ++made) {
            ResultColumn &column = *columns[made];
            values[made] = nullptr;
            lengths[made] = 0;
            // A database NULL keeps its NULL value and length 0 and takes no memory.
            if (column.isNull) {
                continue;
            }
            values[made] = static_cast<unsigned char *>(malloc(column.storage));
            if (values[made] == nullptr) {
                // made then counts just the values allocated, which are the ones freed below.
                break;
            }
            column.WriteTo(values[made]);
            lengths[made] = column.valueLength;
        }
    }
    if (values != nullptr && lengths != nullptr && made == count) {
        values[count] = nullptr;
        lengths[count] = 0;
        return;
    }
    // Releases dates made apart that WriteTo had not reached.
    ClearValues(columns);
    for (size_t i = 0; values != nullptr && i < made; ++i) {
        free(values[i]);
    }
    free(values);
    free(lengths);
    throw std::bad_alloc();
}

ResultRows::~ResultRows() {
    FreeResultSetRows(rows_);
}

void ResultRows::Append(const std::vector<ResultColumn *> &columns) {
    // storage_ stays between calls, so its room is reused row after row; a NULL column asks for no
    // bytes.
    storage_.resize(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        storage_[i] = columns[i]->isNull ? 0 : columns[i]->storage;
    }
    ResultSetRow *row =
        NewPackedResultSetRow(static_cast<int32_t>(columns.size()), storage_.data());
    if (row == nullptr) {
        ClearValues(columns);
        throw std::bad_alloc();
    }
    ResultSetCell *cell = row->cells;
    // Cells are taken through next in the order storage_ listed the columns; a NULL column's cell
    // is left as made.
    for (size_t i = 0; i < columns.size(); ++i, cell = cell->next) {
        ResultColumn &column = *columns[i];
        if (!column.isNull) {
            column.WriteTo(cell->data);
            cell->length = static_cast<uint32_t>(column.valueLength);
        }
    }
    rows_ = AppendPackedResultSetRow(rows_, row);
    ++count_;
}

ResultSet *ResultRows::Finish(const std::vector<ResultColumn *> &columns) {
    auto count = static_cast<int32_t>(columns.size());
    ResultSetColumn *described = DescribeColumns(columns);
    // If DescribeColumns throws, rows_ is still this object's and the destructor frees it.
    ResultSet *set = CreateResultSetOfCount(rows_, count_, described, count);
    if (set == nullptr) {
        FreeResultSetColumns(described, count);
        throw std::bad_alloc();
    }
    // The set owns the rows now; dropping them here keeps the destructor from freeing them, and
    // the next Append starts a new list.
    rows_ = nullptr;
    count_ = 0;
    return set;
}

}  // namespace fw::db
