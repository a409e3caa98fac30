/*
 * Builds, changes, finds and reads back rows of the data layer's in-memory tables for the
 * persistence tests, naming columns as the dictionary does. Every text goes into a row through
 * ValueOf, which converts it for the column's type, and every stored value comes back out as text
 * through TextOf. Find, Memory and Flags walk a table's row list from firstRow. Stored unloads the
 * table and loads it again before reading, so what it returns comes from the database and not from
 * rows already in memory.
 */
#include "tests/datalayer/persist/table_rows.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "datalayer/dictionary/column_value.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/table_data.h"
#include "datalayer/persist/index_table.h"
#include "datalayer/persist/table_load.h"

namespace fw::test {

// EXPECT rather than ASSERT: a missing column is recorded as a failure, the test goes on, and -1
// is returned as it is.
int32_t ColumnOf(const char *table, const char *column) {
    int32_t position = GetColIndex(column, table, nullptr);
    EXPECT_NE(-1, position) << "no column " << column << " in " << table;
    return position;
}

unsigned char *ValueOf(const char *table, const char *column, const std::string &text,
                       int32_t *length) {
    *length = static_cast<int32_t>(text.size());
    // The length starts as the text's byte count and is passed by pointer, so the converter
    // receives it and may set it for the column's encoding.
    return ConvertStringToColumnValue(text.c_str(), length, GetColumnType(table, column));
}

// A new row of table with a value for each column texts names.
RowObject *NewRow(const char *table, const Texts &texts) {
    // Both arrays cover every column of the table and are zeroed by calloc, so a column the texts
    // do not name stays null with length 0.
    int32_t count = GetTableDefn(table)->columnVect->count;
    auto **values =
        static_cast<unsigned char **>(calloc(static_cast<size_t>(count), sizeof(void *)));
    auto *lengths = static_cast<int32_t *>(calloc(static_cast<size_t>(count), sizeof(int32_t)));
    for (const auto &[column, text] : texts) {
        int32_t i = ColumnOf(table, column.c_str());
        values[i] = ValueOf(table, column.c_str(), text, &lengths[i]);
        // A null value means the text did not convert for the column's type; the row is still
        // built.
        EXPECT_NE(nullptr, values[i]) << column << " = " << text;
    }
    return CreateNewRowObject(values, lengths);
}

bool Add(const char *table, const Texts &texts) {
    RowObject *row = NewRow(table, texts);
    if (AddNewRow(table, row) == 1) {
        return true;
    }
    // FreeRowObject needs the column count, so it is read again from the table's definition.
    FreeRowObject(row, GetTableDefn(table)->columnVect->count);
    return false;
}

bool Set(const char *table, RowObject *row, const char *column, const std::string &text) {
    int32_t length = 0;
    unsigned char *value = ValueOf(table, column, text, &length);
    int done = UpdateRowObject(table, row, column, value, length);
    // The converted value is freed right after the update, whatever the update returned.
    free(value);
    return done == 1;
}

std::string TextOf(const char *table, const RowObject *row, const char *column) {
    int32_t i = ColumnOf(table, column);
    char *text = ConvertColumnValueToString(row->values[i], GetColumnType(table, column));
    // A value that does not convert reads as "?", so Find compares it against that text.
    std::string copy = text != nullptr ? text : "?";
    free(text);
    return copy;
}

// The first in-memory row of table whose column reads as text.
RowObject *Find(const char *table, const char *column, const std::string &text) {
    TableData *data = GetTableDataByName(table);
    for (RowObject *row = data != nullptr ? data->firstRow : nullptr; row != nullptr;
         row = row->next) {
        if (TextOf(table, row, column) == text) {
            return row;
        }
    }
    return nullptr;
}

// The in-memory rows of table as the texts of columns joined by '|', in
// order of their texts.
std::vector<std::string> Memory(const char *table, const std::vector<const char *> &columns) {
    // A multiset sorts its entries and keeps duplicates, so the result does not depend on row
    // order: rows "2|b" and "1|a" come back as {"1|a", "2|b"}.
    std::multiset<std::string> rows;
    TableData *data = GetTableDataByName(table);
    for (RowObject *row = data != nullptr ? data->firstRow : nullptr; row != nullptr;
         row = row->next) {
        std::string text;
        for (const char *column : columns) {
            // The first column's text has no separator before it; each later one is preceded by
            // '|'.
            text += (text.empty() ? "" : "|") + TextOf(table, row, column);
        }
        rows.insert(text);
    }
    return std::vector<std::string>(rows.begin(), rows.end());
}

// What the database holds now, read through the data layer afresh.
std::vector<std::string> Stored(const char *table, const std::vector<const char *> &columns) {
    // Unloading first makes LoadTable read every row from the database again.
    UnLoadTable(table);
    EXPECT_EQ(1, LoadTable(table)) << table;
    return Memory(table, columns);
}

// Unlike Memory, the flags are not sorted: they follow the row list.
std::vector<uint8_t> Flags(const char *table) {
    std::vector<uint8_t> flags;
    TableData *data = GetTableDataByName(table);
    for (RowObject *row = data != nullptr ? data->firstRow : nullptr; row != nullptr;
         row = row->next) {
        flags.push_back(row->flags);
    }
    return flags;
}

}  // namespace fw::test
