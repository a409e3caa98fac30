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
    memcpy(number, bytes, static_cast<size_t>(width));
    number[width] = 0;
    valueLength = width;
    storage = static_cast<size_t>(width) + 1;
    isNumber = true;
}

bool ResultColumn::MeasureText(const char *value, size_t valueBytes) {
    text = value;
    length = valueBytes;
    if (code == KEL_SQL_BOOLEAN) {
        const char *truth = valueBytes == 1 && value[0] == '1' ? "TRUE" : "FALSE";
        storage = ConvertStringToColumnValueIn(truth, &valueLength, KEL_SQL_BOOLEAN, number,
                                               sizeof number);
        isNumber = true;
    } else if (IsDateColumnType(code)) {
        converted = ConvertODBCDateTime(value, &valueLength, code);
        storage = converted != nullptr ? GetColumnValueStorageSize(valueLength, code) : 0;
    } else if (GetFixedValueLength(code) > 0) {
        // Numbers are parsed once, here, and copied into the row's block.
        storage = ConvertStringToColumnValueIn(value, &valueLength, code, number, sizeof number);
        isNumber = true;
    } else {
        valueLength = static_cast<int32_t>(valueBytes);
        storage = ConvertStringToColumnValueIn(value, &valueLength, code, nullptr, 0);
    }
    if (storage == 0) {
        LogError("Cannot convert the value %s of column %s to its type %d\n", value, name.c_str(),
                 code);
        return false;
    }
    return true;
}

ResultRows::~ResultRows() {
    FreeResultSetRows(rows_);
}

void ResultRows::AppendValues() {
    storage_.resize(values_.size());
    for (size_t i = 0; i < values_.size(); ++i) {
        storage_[i] = values_[i]->isNull ? 0 : values_[i]->storage;
    }
    ResultSetRow *row =
        NewPackedResultSetRow(static_cast<int32_t>(values_.size()), storage_.data());
    if (row == nullptr) {
        for (ResultColumn *value : values_) {
            value->Clear();
        }
        throw std::bad_alloc();
    }
    ResultSetCell *cell = row->cells;
    for (size_t i = 0; i < values_.size(); ++i, cell = cell->next) {
        ResultColumn &value = *values_[i];
        if (value.isNull) {
            continue;
        }
        if (value.converted != nullptr) {
            CopyColumnValueTo(value.converted, value.valueLength, value.code, cell->data);
        } else if (value.isNumber) {
            memcpy(cell->data, value.number, value.storage);
        } else {
            // A measured text's value is its first valueLength bytes and a
            // zero byte.
            memcpy(cell->data, value.text, static_cast<size_t>(value.valueLength));
            cell->data[value.valueLength] = 0;
        }
        cell->length = static_cast<uint32_t>(value.valueLength);
        value.Clear();
    }
    rows_ = AppendPackedResultSetRow(rows_, row);
    ++count_;
}

ResultSet *ResultRows::FinishValues() {
    auto count = static_cast<int32_t>(values_.size());
    auto *described = static_cast<ResultSetColumn *>(
        calloc(values_.empty() ? 1 : values_.size(), sizeof(ResultSetColumn)));
    bool ok = described != nullptr;
    for (size_t i = 0; ok && i < values_.size(); ++i) {
        described[i].name = strdup(values_[i]->name.c_str());
        described[i].type = values_[i]->code;
        ok = described[i].name != nullptr;
    }
    ResultSet *set = ok ? CreateResultSetOfCount(rows_, count_, described, count) : nullptr;
    if (set == nullptr) {
        FreeResultSetColumns(described, count);
        throw std::bad_alloc();
    }
    rows_ = nullptr;
    count_ = 0;
    return set;
}

}  // namespace fw::db
