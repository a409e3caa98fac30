// table_saver.hpp - saving one table's rows, and several tables in the order
// their foreign keys need. Internal to the data layer.
#ifndef FW_DATALAYER_PERSIST_TABLE_SAVER_HPP
#define FW_DATALAYER_PERSIST_TABLE_SAVER_HPP

#include <string>
#include <vector>

namespace fw::persist {

// Which of a table's pending rows a save writes.
enum class RowsToSave { kAll, kDeletions, kAllButDeletions };

// How a table's rows are saved.
struct SaveMode {
    RowsToSave rows = RowsToSave::kAll;
    // The rows are saved all or none: when one fails the transaction is
    // rolled back and every row stays pending. For rows that are imported
    // afresh when the save is tried again (default rows).
    bool allOrNothing = false;
};

// SaveTable for the rows chosen (table_save.h says what it does).
bool SaveRows(const char *tableName, SaveMode mode);

// names ordered so that every table comes after the tables its foreign keys
// refer to; a set of tables that refer to each other in a circle keeps the
// order it was given in. Names without a definition come last.
std::vector<std::string> ParentsFirst(const std::vector<std::string> &names);

// Saves the tables: their deletions children first, then their other rows
// parents first. Each table is tried; false when any save failed, with the
// tables that failed appended to *failedTables (when given).
bool SaveTablesInOrder(const std::vector<std::string> &names,
                       std::vector<std::string> *failedTables, bool allOrNothing = false);

}  // namespace fw::persist

#endif
