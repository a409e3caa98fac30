// cell_value.hpp - a column value of the data layer as a cell of quillon's
// output.
#ifndef FW_QUILLON_CELL_VALUE_HPP
#define FW_QUILLON_CELL_VALUE_HPP

#include <cstdint>

#include "quillon/output_format.hpp"

namespace fw::quillon {

// The cell of a value of the column type code type whose recorded length is
// length (NULL: a NULL cell). Integers in decimal, floating values in the
// fewest digits that read back to the same value, truth values, dates and
// times in the data layer's text forms, long binary values in hexadecimal.
Cell CellOfValue(const unsigned char *value, int32_t length, uint8_t type);

}  // namespace fw::quillon

#endif
