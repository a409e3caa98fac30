// table_saver.hpp - saving one table's rows, and several tables in the order
// their foreign keys need. Internal to the data layer.
#ifndef FW_DATALAYER_PERSIST_TABLE_SAVER_HPP
#define FW_DATALAYER_PERSIST_TABLE_SAVER_HPP

#include <string>
#include <vector>

namespace fw::persist {

// Which of a table's pending rows a save writes.
enum class RowsToSave { kAll, kDeletions, kAllButDeletions };

// SaveTable for the rows chosen (table_save.h says what it does).
bool SaveRows(const char *tableName, RowsToSave rows);

// names ordered so that every table comes after the tables its foreign keys
// refer to; a set of tables that refer to each other in a circle keeps the
// order it was given in. Names without a definition come last.
std::vector<std::string> ParentsFirst(const std::vector<std::string> &names);

// Saves the tables: their deletions children first, then their other rows
// parents first. Each table is tried; false when any save failed, with the
// tables that failed appended to *failedTables (when given).
bool SaveTablesInOrder(const std::vector<std::string> &names,
                       std::vector<std::string> *failedTables);

// Saves the tables all or none, connection by connection: the tables of
// one connection in one transaction, parents first, which is rolled back
// when any row fails, leaving every row pending. For rows that are made
// afresh when the save is tried again, such as default rows, whose
// identifiers are drawn anew. false when any failed; the tables of the
// connections that failed are appended to *failedTables (when given).
bool SaveTablesWhole(const std::vector<std::string> &names, std::vector<std::string> *failedTables);

}  // namespace fw::persist

#endif
