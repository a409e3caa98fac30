// data_files.hpp - the listing files of table loading and saving in the data
// directory: "loadtablelist.txt", "savetableslist.txt", "defaultdata.txt".
// Internal to the data layer.
//
// A data file is looked for first as "..\data\NAME" relative to the working
// directory and then, where the file allows it, as "<root>/data/NAME" under
// the library root. Lines are read whole at any length; blank lines and
// carriage returns carry no meaning.
#ifndef FW_DATALAYER_PERSIST_DATA_FILES_HPP
#define FW_DATALAYER_PERSIST_DATA_FILES_HPP

#include <string>
#include <vector>

#include "datalayer/db/config_file.hpp"

namespace fw::persist {

// Where a data file was found: the files it names are looked for there too.
enum class DataPlace { kWorkingDirectory, kRoot };

// Opens "..\data\NAME", else "<root>/data/NAME" (logged with "Opening %s\n"
// at DEBUG level); *place says which. Not open when neither opens.
fw::db::ConfigFile OpenAtEitherPlace(const char *name, DataPlace *place);

// Opens "<root>/data/NAME" only (logged with "Opening %s\n" at DEBUG level).
fw::db::ConfigFile OpenAtRoot(const char *name);

// The path of a file a listing found at place names: "..\data\" + word, or
// "<root>/data/word".
std::string PathAt(DataPlace place, const std::string &word);

// One line of loadtablelist.txt: a table, and the select statement to load
// it with (empty: all its rows).
struct LoadEntry {
    std::string table;
    std::string statement;
};

// The lines of loadtablelist.txt. A line is a table name, optionally
// followed by a blank and a select statement, which counts as one when it
// contains "select" or "SELECT" (otherwise the rest is ignored).
std::vector<LoadEntry> ReadLoadEntries(fw::db::ConfigFile &file);

// The first word of every line that has one (savetableslist.txt).
std::vector<std::string> ReadFirstWords(fw::db::ConfigFile &file);

// Every white-space separated word of the file (defaultdata.txt).
std::vector<std::string> ReadAllWords(fw::db::ConfigFile &file);

}  // namespace fw::persist

#endif
