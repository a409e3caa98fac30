// output_format.hpp - the three forms quillon prints rows in: an aligned
// table for a terminal, CSV and JSON for scripts.
#ifndef FW_QUILLON_OUTPUT_FORMAT_HPP
#define FW_QUILLON_OUTPUT_FORMAT_HPP

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw::quillon {

// What a value is, as far as the forms care: JSON writes numbers and truth
// values bare, a table puts numbers to the right.
enum class CellKind { kText, kNumber, kBoolean };

struct Cell {
    bool isNull = true;
    CellKind kind = CellKind::kText;
    // The value's text: decimal for numbers, "true" or "false" for truth
    // values, the bytes as stored for texts.
    std::string text;

    static Cell Null() { return Cell{}; }
    static Cell Text(std::string text) { return Cell{false, CellKind::kText, std::move(text)}; }
    static Cell Number(std::string text) { return Cell{false, CellKind::kNumber, std::move(text)}; }
    static Cell Boolean(bool value) {
        return Cell{false, CellKind::kBoolean, value ? "true" : "false"};
    }
};

// Receives the column names once, then the rows in order, then the end. CSV
// and JSON are written as the rows arrive; the table waits for the last row
// to know its column widths.
class RowWriter {
  public:
    virtual ~RowWriter() = default;
    virtual void Begin(const std::vector<std::string> &columns) = 0;
    virtual void Row(const std::vector<Cell> &cells) = 0;
    virtual void End() = 0;
};

enum class OutputFormat { kTable, kCsv, kJson };

// "table", "csv" or "json"; nothing for any other word.
std::optional<OutputFormat> ParseOutputFormat(std::string_view word);

// A writer of format onto out, which stays the caller's.
std::unique_ptr<RowWriter> MakeRowWriter(OutputFormat format, FILE *out);

}  // namespace fw::quillon

#endif
