// table_compare.hpp - a table of the data dictionary against the table its
// database holds.
#ifndef FW_QUILLON_TABLE_COMPARE_HPP
#define FW_QUILLON_TABLE_COMPARE_HPP

#include <cstdint>
#include <string>

#include "datalayer/db/db_provider.h"
#include "datalayer/dictionary/table_defn.h"
#include "quillon/log_capture.hpp"
#include "quillon/problems.hpp"

namespace fw::quillon {

// Whether a column the dictionary types dictionaryType may be held in a
// database column the driver reports as databaseType: the data layer reads
// every cell into its column's type, so what matters is that the cells'
// values can be read that way. Drivers report some types as others (dates
// in SQLite tables and truth values from PostgreSQL as texts, long texts
// as BLOB), so a text column may hold dates, truth values and decimals,
// and a BLOB texts; numbers, texts, dates and binary data are otherwise
// kept apart.
bool AreColumnTypesCompatible(uint8_t dictionaryType, uint8_t databaseType);

// What kind of values a type holds, for messages: "a whole number", "a
// text", ...
const char *ColumnTypeKind(uint8_t type);

// Asks the database of handle for the table's columns and adds a problem
// for a table the database lacks, a different number of columns, a column
// missing on either side or at another position, and a column of another
// kind of type. connectionName names the connection in the messages.
void CompareTableWithDatabase(const TableDefn &definition, ConnectionHandle *handle,
                              const std::string &connectionName, LogCapture &log,
                              Problems &problems);

}  // namespace fw::quillon

#endif
