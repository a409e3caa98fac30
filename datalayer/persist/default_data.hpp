// default_data.hpp - storing the rows of XML data files, for all tables or
// only some, and the default rows of tables a start-up has just created.
// Internal to the data layer.
#ifndef FW_DATALAYER_PERSIST_DEFAULT_DATA_HPP
#define FW_DATALAYER_PERSIST_DEFAULT_DATA_HPP

#include <functional>
#include <string>
#include <vector>

namespace fw::persist {

// Whether the rows of a table are to be stored; empty: every table's.
using TableChoice = std::function<bool(const char *tableName)>;

// What storing the rows of data files did, table by table.
struct StoreOutcome {
    std::vector<std::string> stored;  // tables whose rows were all saved
    std::vector<std::string> failed;  // tables a save failed for
};

// SaveDataInXML for the tables chosen: the rows the file gives other
// tables are taken out of memory again. With allOrNothing the rows are
// saved all or none (SaveTablesWhole). false when the import or a save
// failed.
bool SaveXmlRows(const char *path, const TableChoice &chosen, StoreOutcome *outcome,
                 bool allOrNothing = false);

// SaveDefaultData for the tables chosen.
bool SaveDefaultDataOf(const TableChoice &chosen, StoreOutcome *outcome, bool allOrNothing = false);

// Stores the default rows of the tables just created and of those a
// previous start could not store them for ("defaultdata.pending" beside
// "defaultdata.txt"), and remembers there the tables whose rows could not
// be stored now. false when any could not.
bool StoreDefaultDataOfNewTables(const std::vector<std::string> &created);

}  // namespace fw::persist

#endif
