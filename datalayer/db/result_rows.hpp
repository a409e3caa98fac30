// result_rows.hpp - how a provider turns the rows it reads into a ResultSet,
// or into rows of values handed to a row sink: each value is measured in its
// column's encoding, then the row is made with room for all of them.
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
    size_t storage = 0;  // what the value takes in memory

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
    // ConvertODBCDateTime, a text is itself up to its first zero byte,
    // anything else is read by the column-value converter. False, with an
    // ERROR record, when the text is no value of the type.
    bool MeasureText(const char *value, size_t valueLength);

    // Writes the measured value into out, which has its storage, and
    // releases what was made apart.
    void WriteTo(unsigned char *out);

  private:
    void ReleaseConverted();
};

// The columns of a provider's own column records, as the shared part.
template <class Column>
std::vector<ResultColumn *> Shared(std::vector<Column> &columns) {
    std::vector<ResultColumn *> shared;
    shared.reserve(columns.size());
    for (Column &column : columns) {
        shared.push_back(&column);
    }
    return shared;
}

// Forgets the current values of columns.
void ClearValues(const std::vector<ResultColumn *> &columns);

// The columns' names and codes as a set's columns (malloc; the caller frees
// them with FreeResultSetColumns); throws std::bad_alloc when memory runs
// out.
ResultSetColumn *DescribeColumns(const std::vector<ResultColumn *> &columns);

// DescribeColumns, freed when they go: the columns a row sink is lent.
class DescribedColumns {
  public:
    explicit DescribedColumns(const std::vector<ResultColumn *> &columns)
        : columns_(DescribeColumns(columns)), count_(static_cast<int32_t>(columns.size())) {}
    ~DescribedColumns() { FreeResultSetColumns(columns_, count_); }
    DescribedColumns(const DescribedColumns &) = delete;
    DescribedColumns &operator=(const DescribedColumns &) = delete;
    const ResultSetColumn *get() const { return columns_; }
    int32_t count() const { return count_; }

  private:
    ResultSetColumn *columns_;
    int32_t count_;
};

// The current row's measured values as a row sink takes them: two arrays
// from malloc, each value from malloc (NULL for a database NULL); throws
// std::bad_alloc when memory runs out, having released everything.
void TakeRowValues(const std::vector<ResultColumn *> &columns, unsigned char **&values,
                   int32_t *&lengths);

// The rows read so far; what is not handed over in a set goes with it.
class ResultRows {
  public:
    ResultRows() = default;
    ~ResultRows();
    ResultRows(const ResultRows &) = delete;
    ResultRows &operator=(const ResultRows &) = delete;

    // Appends a row of the columns' measured values in one block; throws
    // std::bad_alloc when memory runs out.
    void Append(const std::vector<ResultColumn *> &columns);

    // A new set of the rows and the columns; the rows are the set's from
    // then on. Throws std::bad_alloc when memory runs out.
    ResultSet *Finish(const std::vector<ResultColumn *> &columns);

  private:
    ResultSetRow *rows_ = nullptr;
    int32_t count_ = 0;
    std::vector<size_t> storage_;
};

}  // namespace fw::db

#endif
