// table_rows.hpp - rows of the data layer's in-memory tables for the
// persistence suites: made from texts, changed, found and read back as
// texts, by the dictionary's column names.
#ifndef FW_TESTS_DATALAYER_PERSIST_TABLE_ROWS_HPP
#define FW_TESTS_DATALAYER_PERSIST_TABLE_ROWS_HPP

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "datalayer/memstore/row_object.h"

namespace fw::test {

using Texts = std::map<std::string, std::string>;

// The position of column in table (a test failure when it has none).
int32_t ColumnOf(const char *table, const char *column);

// The value of text for column of table, in the column's encoding (malloc).
unsigned char *ValueOf(const char *table, const char *column, const std::string &text,
                       int32_t *length);

// A new row of table with a value for each column texts names.
RowObject *NewRow(const char *table, const Texts &texts);

// Adds such a row to the in-memory table: false (the row freed) when
// AddNewRow refuses it.
bool Add(const char *table, const Texts &texts);

// UpdateRowObject of one column with a text.
bool Set(const char *table, RowObject *row, const char *column, const std::string &text);

std::string TextOf(const char *table, const RowObject *row, const char *column);

// The first in-memory row of table whose column reads as text.
RowObject *Find(const char *table, const char *column, const std::string &text);

// The in-memory rows of table as the texts of columns joined by '|', in
// order of their texts.
std::vector<std::string> Memory(const char *table, const std::vector<const char *> &columns);

// What the database holds now, read through the data layer afresh.
std::vector<std::string> Stored(const char *table, const std::vector<const char *> &columns);

// The flags of the in-memory rows of table, in table order.
std::vector<uint8_t> Flags(const char *table);

}  // namespace fw::test

#endif
