// quillon check: everything the data layer reads from a data directory,
// and every table of the dictionary against its database.
#include <strings.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "datalayer/db/conn_params.h"
#include "datalayer/db/connection_pool.h"
#include "datalayer/db/data_source_map.h"
#include "datalayer/db/db_provider.h"
#include "datalayer/dictionary/table_registry.h"
#include "quillon/commands.hpp"
#include "quillon/session.hpp"
#include "quillon/table_compare.hpp"

namespace fw::quillon {

namespace {

// The fields of a connparams.txt line up to the connection name.
constexpr size_t kConnectionNameField = 6;

// "1 table", "2 tables".
std::string Counted(size_t count, const std::string &noun) {
    // Appends "s" for every count but 1: 0 gives "0 tables", 1 gives "1 table" and 2 gives "2
    // tables".
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Walks the dictionary's table list from its head and keeps its order, so problems and the table
// count follow the dictionary; the pointers point into the data layer's list and nothing is
// copied.
std::vector<const TableDefn *> DefinedTables() {
    std::vector<const TableDefn *> tables;
    for (VectorNode *node = GetTableDefnList()->head; node != nullptr; node = node->next) {
        tables.push_back(static_cast<const TableDefn *>(node->element));
    }
    return tables;
}

// The connection entries the data layer loaded, in list order, or empty when there is no list. A
// duplicated connection name appears once per entry, so callers that count or index entries see
// every line.
std::vector<const ConnParamsEntry *> Connections() {
    std::vector<const ConnParamsEntry *> entries;
    Vector *list = GetConnParamsList();
    for (VectorNode *node = list != nullptr ? list->head : nullptr; node != nullptr;
         node = node->next) {
        entries.push_back(static_cast<const ConnParamsEntry *>(node->element));
    }
    return entries;
}

// Names are compared exactly with strcmp, so case matters; a definition whose column list is null
// has no column at all.
bool HasColumn(const TableDefn &definition, const char *name) {
    for (VectorNode *node = definition.columnVect != nullptr ? definition.columnVect->head
                                                             : nullptr;
         node != nullptr; node = node->next) {
        if (strcmp(static_cast<const ColumnDefn *>(node->element)->columnName, name) == 0) {
            return true;
        }
    }
    return false;
}

// Keys and foreign keys that name columns or tables the dictionary lacks:
// the data layer would write statements the database refuses.
void CheckDefinition(const TableDefn &definition, const Session &session, Problems &problems) {
    std::string where = std::string("table ") + definition.tableName;
    std::string file = session.FileOfTable(definition.tableName);
    std::string in = file.empty() ? "" : " (" + file + ")";
    // With no columns, every key and foreign key would be reported as well, so the empty table is
    // reported once and the rest is skipped. in is empty when the session knows no file for the
    // table.
    if (definition.columnVect == nullptr || definition.columnVect->count == 0) {
        problems.Add(where, "has no columns" + in);
        return;
    }
    const ConstraintDefn *constraints = definition.constraintDefn;
    if (constraints == nullptr) {
        return;
    }
    for (int32_t i = 0; i < constraints->pkColumnCount; ++i) {
        if (!HasColumn(definition, constraints->pkColumns[i])) {
            problems.Add(where, std::string("the primary key names column ") +
                                    constraints->pkColumns[i] + ", which the table lacks" + in);
        }
    }
    // Each foreign key is checked at both ends: its local column in this table, then its
    // referenced table in the dictionary, and the referenced column only when that table exists.
    Vector *keys = constraints->foreignKeyVect;
    for (VectorNode *node = keys != nullptr ? keys->head : nullptr; node != nullptr;
         node = node->next) {
        const auto &key = *static_cast<const ForeignKeyDefn *>(node->element);
        std::string keyWhere = where + ", column " + key.localColumn;
        if (!HasColumn(definition, key.localColumn)) {
            problems.Add(keyWhere,
                         "a foreign key starts at this column, which the table lacks" + in);
        }
        const TableDefn *reference = GetTableDefn(key.referenceTable);
        if (reference == nullptr) {
            problems.Add(keyWhere, std::string("its foreign key refers to table ") +
                                       key.referenceTable + ", which the dictionary lacks" + in);
        } else if (!HasColumn(*reference, key.referenceColumn)) {
            problems.Add(keyWhere, std::string("its foreign key refers to column ") +
                                       key.referenceColumn + " of table " + key.referenceTable +
                                       ", which that table lacks" + in);
        }
    }
}

// The line of connparams.txt of each connection entry, in order: the next
// line that names the entry's connection in its connection-name field
// (entries keep the file's order; the lines the data layer skipped are
// passed over). 0 where none is found.
std::vector<int> ConnectionLines(const std::string &path,
                                 const std::vector<const ConnParamsEntry *> &entries) {
    // Each search starts after the line matched for the previous entry, so two entries of the same
    // name get two different lines. The name field is the seventh word (index 6), so a line needs
    // at least seven words to match. An entry with no matching line gets 0 and leaves the search
    // point where it was.
    std::vector<TextLine> lines = ReadTextLines(path);
    std::vector<int> numbers;
    size_t next = 0;
    for (const ConnParamsEntry *entry : entries) {
        int number = 0;
        for (size_t i = next; i < lines.size() && number == 0; ++i) {
            std::vector<std::string_view> words = SplitBlanks(lines[i].text);
            if (words.size() > kConnectionNameField &&
                words[kConnectionNameField] == entry->connectionName) {
                number = lines[i].number;
                next = i + 1;
            }
        }
        numbers.push_back(number);
    }
    return numbers;
}

void CheckConnections(const Session &session, const std::vector<int> &lines, Problems &problems) {
    std::string path = session.directory().File(kConnParamsFile);
    std::vector<const ConnParamsEntry *> entries = Connections();
    if (entries.empty()) {
        problems.Add(path, "holds no connection");
    }
    std::map<std::string, int> seen;
    for (size_t i = 0; i < entries.size(); ++i) {
        const ConnParamsEntry &entry = *entries[i];
        // lines comes from ConnectionLines and holds one number per entry; a 0 makes Where print
        // the path alone.
        int line = i < lines.size() ? lines[i] : 0;
        std::string where = Where(path, line);
        auto [first, added] = seen.emplace(entry.connectionName, line);
        if (!added) {
            problems.Add(where, std::string("connection ") + entry.connectionName +
                                    " is defined again (first on line " +
                                    std::to_string(first->second) +
                                    "); the data layer uses the first");
        }
        // A missing type is reported with an empty name rather than skipped; a DialectIndexOf
        // result below 0 means the type is none of the four listed names.
        if (entry.databaseType == nullptr || DialectIndexOf(entry.databaseType) < 0) {
            problems.Add(where, std::string("database type ") +
                                    (entry.databaseType != nullptr ? entry.databaseType : "") +
                                    " is none of MYSQL, PGSQL, FIREBIRD, SQLITE");
        }
    }
}

// The pairs of dsn_table_map.txt with their lines, as the data layer reads
// them (a line of unpaired words is skipped, and reported by its reader).
struct MapPair {
    int line;
    std::string table;
    std::string connection;
};

std::vector<MapPair> ReadMapPairs(const std::string &path) {
    std::vector<MapPair> pairs;
    for (const TextLine &line : ReadTextLines(path)) {
        std::vector<std::string_view> words = SplitBlanks(line.text);
        // A line with an odd number of words or an embedded NUL byte yields no pair, and an empty
        // line has zero words and yields none. A line such as "ORDERS main CUSTOMERS main" gives
        // two pairs with the same line number.
        if (words.size() % 2 != 0 || line.text.find('\0') != std::string::npos) {
            continue;
        }
        for (size_t i = 0; i < words.size(); i += 2) {
            pairs.push_back(MapPair{line.number, std::string(words[i]), std::string(words[i + 1])});
        }
    }
    return pairs;
}

void CheckDataSourceMap(const Session &session, const std::vector<const TableDefn *> &tables,
                        Problems &problems) {
    std::string path = session.directory().File(kDataSourceMapFile);
    std::set<std::string> mapped;
    for (const MapPair &pair : ReadMapPairs(path)) {
        std::string where = Where(path, pair.line);
        if (GetTableDefn(pair.table.c_str()) == nullptr) {
            problems.Add(where, "table " + pair.table + " is not in the data dictionary");
        }
        if (GetConnParamsEntry(pair.connection.c_str()) == nullptr) {
            problems.Add(where, "connection " + pair.connection + " is not in connparams.txt");
        }
        // Duplicates are found on the upper-cased name, so "orders" after "ORDERS" counts as
        // mapped again.
        std::string key = pair.table;
        for (char &c : key) {
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        }
        if (!mapped.insert(key).second) {
            problems.Add(where, "table " + pair.table +
                                    " is mapped again; the data layer uses the first entry");
        }
    }
    // Unmapped tables are reported only when the data layer holds the map valid; otherwise the
    // per-line problems above are all that is reported.
    if (IsDSNMapValid() != 1) {
        return;
    }
    for (const TableDefn *table : tables) {
        if (GetDataSourceMapEntry(table->tableName) == nullptr) {
            problems.Add(std::string("table ") + table->tableName,
                         "has no connection in " + std::string(kDataSourceMapFile));
        }
    }
}

void CheckLoadList(const Session &session, Problems &problems) {
    const DataDirectory &directory = session.directory();
    if (!directory.HasFile(kLoadTableList)) {
        return;
    }
    std::string path = directory.File(kLoadTableList);
    // Only the first word of a line names a table; blank lines are passed over, and a missing file
    // yields no problem.
    for (const TextLine &line : ReadTextLines(path)) {
        std::vector<std::string_view> words = SplitBlanks(line.text);
        if (words.empty()) {
            continue;
        }
        std::string table(words[0]);
        if (GetTableDefn(table.c_str()) == nullptr) {
            problems.Add(Where(path, line.number),
                         "table " + table + " is not in the data dictionary");
        }
    }
}

void CheckDefaultDataList(const Session &session, Problems &problems) {
    const DataDirectory &directory = session.directory();
    if (!directory.HasFile(kDefaultDataList)) {
        return;
    }
    std::string path = directory.File(kDefaultDataList);
    // Each word is a file name relative to the data directory; HasFile also rejects a name that
    // exists but is not a regular file.
    for (const ListedWord &word : ReadListedWords(path)) {
        if (!directory.HasFile(word.text)) {
            problems.Add(Where(path, word.line), "names " + word.text + ", which cannot be read");
        }
    }
}

// The tables the data layer keeps on the named connection.
std::vector<const TableDefn *> TablesOn(const char *connectionName,
                                        const std::vector<const TableDefn *> &tables,
                                        bool onlyConnection) {
    std::vector<const TableDefn *> on;
    for (const TableDefn *table : tables) {
        const DataSourceMapEntry *entry = GetDataSourceMapEntry(table->tableName);
        // With a valid map, a table belongs to the connection its entry names, compared
        // case-sensitively. Without a valid map, every table goes to the connection when
        // onlyConnection is set, and to none otherwise.
        bool here = IsDSNMapValid() == 1
                        ? entry != nullptr && strcmp(entry->connectionName, connectionName) == 0
                        : onlyConnection;
        if (here) {
            on.push_back(table);
        }
    }
    return on;
}

// Opens every connection on its own and compares its tables; the number
// of tables compared.
size_t CompareWithDatabases(Session &session, const std::vector<int> &lines,
                            const std::vector<const TableDefn *> &tables, Problems &problems) {
    std::string path = session.directory().File(kConnParamsFile);
    std::vector<const ConnParamsEntry *> entries = Connections();
    std::set<std::string> opened;
    size_t compared = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const ConnParamsEntry &entry = *entries[i];
        // A connection name is opened only for its first entry, since CheckConnections already
        // reported the later duplicates; i still indexes lines, so the location is the entry's own
        // line.
        if (!opened.insert(entry.connectionName).second) {
            continue;
        }
        std::string where = Where(path, i < lines.size() ? lines[i] : 0);
        if (FindLoadedDBProvider(entry.providerName) < 0) {
            problems.Add(where, std::string("connection ") + entry.connectionName +
                                    " names provider " + entry.providerName +
                                    ", which the data layer does not have");
            continue;
        }
        // Clearing the captured errors first leaves only the errors of this open for the reason
        // below.
        session.log().TakeErrors();
        ConnectionHandle *handle = OpenDBConnection(&entry);
        if (handle == nullptr) {
            std::string reason = JoinMessages(session.log().TakeErrors());
            problems.Add(where, std::string("connection ") + entry.connectionName +
                                    " cannot be opened" + (reason.empty() ? "" : ": " + reason));
            continue;
        }
        // The third argument is true when connparams.txt gave exactly one entry, so without a
        // valid map every table is compared on that connection.
        for (const TableDefn *table : TablesOn(entry.connectionName, tables, entries.size() == 1)) {
            CompareTableWithDatabase(*table, handle, entry.connectionName, session.log(), problems);
            ++compared;
        }
        // The handle is closed after this connection's tables and before the next connection is
        // opened, so at most one is open at a time.
        CloseDBConnection(handle);
    }
    return compared;
}

}  // namespace

int RunCheck(const Invocation &invocation, const Console &console) {
    Session session(DataDirectory(invocation.positionals[0]));
    if (!session.Start(console)) {
        return kExitFailure;
    }
    Problems problems;
    // Definitions are checked whether or not the connection files load; only the connection checks
    // and the comparison depend on those files.
    session.LoadDictionary(problems);
    std::vector<const TableDefn *> tables = DefinedTables();
    for (const TableDefn *table : tables) {
        CheckDefinition(*table, session, problems);
    }
    size_t compared = 0;
    size_t connections = 0;
    if (session.LoadConnectionFiles(problems)) {
        // The lines are found before the connection checks so that every connection problem can
        // point at its line.
        std::vector<int> lines =
            ConnectionLines(session.directory().File(kConnParamsFile), Connections());
        session.ChooseDialect();
        CheckConnections(session, lines, problems);
        CheckDataSourceMap(session, tables, problems);
        // Providers are started only after the file checks, and CompareWithDatabases looks up each
        // entry's provider among the loaded ones.
        if (!session.StartProviders(console)) {
            return kExitFailure;
        }
        // Counts entries, duplicates included.
        connections = Connections().size();
        compared = CompareWithDatabases(session, lines, tables, problems);
    }
    CheckLoadList(session, problems);
    CheckDefaultDataList(session, problems);
    problems.Print(console.out);
    const std::string &directory = session.directory().path();
    // Any problem makes the status 1 and replaces the summary by the count, for example "data: 2
    // problems".
    if (!problems.empty()) {
        fprintf(console.out, "%s: %s\n", directory.c_str(),
                Counted(problems.size(), "problem").c_str());
        return kExitFailure;
    }
    // With 3 tables, 1 connection and all 3 tables compared, this prints "data: 3 tables, 1
    // connection, 3 tables compared: no problems".
    fprintf(console.out, "%s: %s, %s, %s compared: no problems\n", directory.c_str(),
            Counted(tables.size(), "table").c_str(), Counted(connections, "connection").c_str(),
            Counted(compared, "table").c_str());
    return kExitSuccess;
}

}  // namespace fw::quillon
