// result_rows.hpp - how a provider turns the rows it reads into a ResultSet:
// each value is measured in its column's encoding, then the row is made in
// one block with room for all of them.
#ifndef FW_DATALAYER_DB_RESULT_ROWS_HPP
#define FW_DATALAYER_DB_RESULT_ROWS_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "datalayer/memstore/result_set.h"

namespace fw::db {

// A column of a result being read: its name and type code, and the current
// row's value once measured. A provider's own column record derives from
// it.
struct ResultColumn {
    std::string name;
    uint8_t code = 0;
    // The current row's value: NULL, a text to convert, a number already in
    // the type's width, or a date made apart.
    bool isNull = false;
    const char *text = nullptr;
    size_t length = 0;
    unsigned char *converted = nullptr;
    unsigned char number[16];
    bool isNumber = false;
    int32_t valueLength = 0;
    size_t storage = 0;  // what the value takes in the row's block

    // Forgets the current value (releasing a date made apart).
    void Clear() {
        if (converted != nullptr) {
            ReleaseConverted();
        }
        isNull = false;
        isNumber = false;
        storage = 0;
    }

    // Takes width bytes of a fixed-width value of the column's type.
    void TakeNumber(const void *bytes, int32_t width);

    // Measures text (length bytes, a zero byte after them) as the column's
    // value: a boolean is true only for the text "1", a date is read by
    // ConvertODBCDateTime, anything else by the column-value converter.
    // False, with an ERROR record, when the text is no value of the type.
    bool MeasureText(const char *value, size_t valueLength);

  private:
    void ReleaseConverted();
};

// The rows read so far; what is not handed over in a set goes with it.
class ResultRows {
  public:
    ResultRows() = default;
    ~ResultRows();
    ResultRows(const ResultRows &) = delete;
    ResultRows &operator=(const ResultRows &) = delete;

    // Appends a row of the columns' measured values, releasing their dates;
    // throws std::bad_alloc when memory runs out.
    template <class Column>
    void Append(std::vector<Column> &columns) {
        values_.clear();
        for (Column &column : columns) {
            values_.push_back(&column);
        }
        AppendValues();
    }

    // A new set of the rows and the columns' names and codes; the rows are
    // the set's from then on. Throws std::bad_alloc when memory runs out.
    template <class Column>
    ResultSet *Finish(std::vector<Column> &columns) {
        values_.clear();
        for (Column &column : columns) {
            values_.push_back(&column);
        }
        return FinishValues();
    }

  private:
    void AppendValues();
    ResultSet *FinishValues();

    ResultSetRow *rows_ = nullptr;
    int32_t count_ = 0;
    std::vector<ResultColumn *> values_;
    std::vector<size_t> storage_;
};

// Forgets the current values of columns.
template <class Column>
void ClearValues(std::vector<Column> &columns) {
    for (Column &column : columns) {
        column.Clear();
    }
}

}  // namespace fw::db

#endif
