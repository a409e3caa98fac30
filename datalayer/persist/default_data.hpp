// default_data.hpp - storing the rows of XML data files, for all tables or
// only some (the start-up stores default rows only into tables it has just
// created). Internal to the data layer.
#ifndef FW_DATALAYER_PERSIST_DEFAULT_DATA_HPP
#define FW_DATALAYER_PERSIST_DEFAULT_DATA_HPP

#include <functional>
#include <string>
#include <vector>

namespace fw::persist {

// Whether the rows of a table are to be stored; empty: every table's.
using TableChoice = std::function<bool(const char *tableName)>;

// SaveDataInXML for the tables chosen: the rows the file gives other
// tables are taken out of memory again. The tables whose save failed are
// appended to *failedTables (when given). false when the import or a save
// failed.
bool SaveXmlRows(const char *path, const TableChoice &chosen,
                 std::vector<std::string> *failedTables);

// SaveDefaultData for the tables chosen; *listed (when given) says whether
// "defaultdata.txt" was found.
bool SaveDefaultDataOf(const TableChoice &chosen, std::vector<std::string> *failedTables,
                       bool *listed);

}  // namespace fw::persist

#endif
