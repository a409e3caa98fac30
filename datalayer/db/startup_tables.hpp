// startup_tables.hpp - the tables the start-up makes sure the database has.
// Internal to the data layer.
#ifndef FW_DATALAYER_DB_STARTUP_TABLES_HPP
#define FW_DATALAYER_DB_STARTUP_TABLES_HPP

#include <string>
#include <vector>

namespace fw::db {

// Creates every table of the definition registry that its connection's
// database lacks, in registry order, and appends the names of those it
// created to *created. A table is looked for with a select that reads no
// row. false, after an ERROR record naming the table, when a CREATE fails
// and the table is still missing; a table that another connection created
// meanwhile is there and is not counted as created.
bool CreateMissingTables(std::vector<std::string> *created);

// Creates the sequences' table SeqGenState on every pooled connection whose
// database lacks it, unless the dictionary defines the table (then it is
// one of the dictionary's). false when a CREATE fails.
bool CreateMissingSequenceTables();

}  // namespace fw::db

#endif
