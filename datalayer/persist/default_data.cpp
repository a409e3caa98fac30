// Rows of XML data files stored into the database: all of a file's tables,
// or only chosen ones (the default rows of tables just created), with the
// tables still owed their default rows remembered across starts.
#include "datalayer/persist/default_data.hpp"

#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "agent/log.h"
#include "datalayer/memstore/table_data.h"
#include "datalayer/memstore/xml_table_data.h"
#include "datalayer/persist/data_files.hpp"
#include "datalayer/persist/table_saver.hpp"
#include "platform/paths.h"
#include "util/folded_name.hpp"

namespace fw::persist {

namespace {

const char kPendingFile[] = "defaultdata.pending";

using NameSet = std::unordered_map<std::string, bool, fw::util::FoldedHash, fw::util::FoldedEqual>;

// The rows an import added: those after each table's last row before it.
class RowsBefore {
  public:
    RowsBefore() {
        for (VectorNode *node = GetTableDataList()->head; node != nullptr; node = node->next) {
            auto *table = static_cast<TableData *>(node->element);
            last_[table] = table->lastRow;
        }
    }

    // The tables holding rows added since, with those rows, in registry
    // order.
    std::vector<std::pair<TableData *, std::vector<RowObject *>>> Added() const {
        std::vector<std::pair<TableData *, std::vector<RowObject *>>> added;
        for (VectorNode *node = GetTableDataList()->head; node != nullptr; node = node->next) {
            auto *table = static_cast<TableData *>(node->element);
            auto known = last_.find(table);
            RowObject *row = known == last_.end() || known->second == nullptr ? table->firstRow
                                                                              : known->second->next;
            std::vector<RowObject *> rows;
            for (; row != nullptr; row = row->next) {
                rows.push_back(row);
            }
            if (!rows.empty()) {
                added.emplace_back(table, std::move(rows));
            }
        }
        return added;
    }

    bool Existed(const TableData *table) const { return last_.count(table) != 0; }

  private:
    std::unordered_map<const TableData *, RowObject *> last_;
};
// The tables "defaultdata.pending" names, one a line.
std::vector<std::string> ReadPending(DataPlace place) {
    std::string path = PathAt(place, kPendingFile);
    fw::db::ConfigFile file = fw::db::OpenConfigFile(path.c_str());
    return file.IsOpen() ? ReadFirstWords(file) : std::vector<std::string>();
}

// Writes the tables still owed their default rows, or removes the file
// when there are none. A file that cannot be written is reported: the rows
// will then not be tried again.
void WritePending(DataPlace place, const std::vector<std::string> &tables) {
    std::string path = PathAt(place, kPendingFile);
    char *native = PlatformNativePath(path.c_str());
    if (native == nullptr) {
        return;
    }
    if (tables.empty()) {
        remove(native);
        free(native);
        return;
    }
    FILE *file = fopen(native, "w");
    bool written = file != nullptr;
    for (const std::string &table : tables) {
        written = written && fprintf(file, "%s\n", table.c_str()) > 0;
    }
    written = file != nullptr && fclose(file) == 0 && written;
    if (!written) {
        LogError("Cannot write %s: the default rows of %zu tables will not be tried again\n",
                 native, tables.size());
    }
    free(native);
}

}  // namespace

bool SaveXmlRows(const char *path, const TableChoice &chosen, StoreOutcome *outcome,
                 bool allOrNothing) {
    LogTrace("@@@@@ Inside SaveDataInXML @@@@@\n");
    RowsBefore before;
    if (path == nullptr || LoadTableDataFromXMLFile(path) != 1) {
        LogError("Cannot create DO from %s.\n", path != nullptr ? path : "(none)");
        return false;
    }
    std::vector<std::string> names;
    for (auto &[table, rows] : before.Added()) {
        if (!chosen || chosen(table->name)) {
            names.emplace_back(table->name);
            continue;
        }
        // Rows of tables that are not to be stored leave memory again.
        DeleteRowObjects(table->name, rows.data(), static_cast<int32_t>(rows.size()));
        if (!before.Existed(table) && table->rowCount == 0) {
            UnregisterTableData(table);
            FreeTableData(table);
            free(table);
        }
    }
    std::vector<std::string> failed;
    bool saved = allOrNothing ? SaveTablesWhole(names, &failed) : SaveTablesInOrder(names, &failed);
    if (outcome != nullptr) {
        NameSet failing;
        for (const std::string &name : failed) {
            failing.emplace(name, true);
            outcome->failed.push_back(name);
        }
        for (const std::string &name : names) {
            if (failing.count(name) == 0) {
                outcome->stored.push_back(name);
            }
        }
    }
    return saved;
}

bool SaveDefaultDataOf(const TableChoice &chosen, StoreOutcome *outcome, bool allOrNothing) {
    LogTrace("\t@@@@@ Inside SaveDefaultData @@@@@\n");
    DataPlace place;
    fw::db::ConfigFile file = OpenAtEitherPlace("defaultdata.txt", &place);
    if (!file.IsOpen()) {
        LogError("No default data to be prepopulated.\n");
        return true;
    }
    bool ok = true;
    for (const std::string &word : ReadAllWords(file)) {
        std::string path = PathAt(place, word);
        if (!SaveXmlRows(path.c_str(), chosen, outcome, allOrNothing)) {
            ok = false;
        }
    }
    return ok;
}
bool StoreDefaultDataOfNewTables(const std::vector<std::string> &created) {
    DataPlace place;
    {
        fw::db::ConfigFile listing = OpenAtEitherPlace("defaultdata.txt", &place);
        if (!listing.IsOpen()) {
            return true;  // no default rows for any table
        }
    }
    NameSet owed;
    std::vector<std::string> order;
    for (const std::vector<std::string> &names : {created, ReadPending(place)}) {
        for (const std::string &name : names) {
            if (owed.emplace(name, true).second) {
                order.push_back(name);
            }
        }
    }
    if (order.empty()) {
        return true;
    }
    // Written first, so that a start that ends half-way tries them again.
    WritePending(place, order);
    StoreOutcome outcome;
    // A file's default rows are stored whole or not at all: a start that
    // tries them again imports them again, with new identifiers.
    bool ok = SaveDefaultDataOf([&](const char *table) { return owed.count(table) != 0; }, &outcome,
                                true);
    NameSet failed;
    for (const std::string &name : outcome.failed) {
        failed.emplace(name, true);
    }
    for (const std::string &name : outcome.stored) {
        if (failed.count(name) == 0) {
            owed.erase(name);
        }
    }
    std::vector<std::string> still;
    for (const std::string &name : order) {
        if (owed.count(name) != 0 && (!ok || failed.count(name) != 0)) {
            still.push_back(name);
        }
    }
    WritePending(place, ok ? std::vector<std::string>() : still);
    return ok;
}

}  // namespace fw::persist
