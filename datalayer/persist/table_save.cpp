// The public saves: one table, several in the order of their foreign keys,
// the tables of a listing, and the rows of XML data files.
#include "datalayer/persist/table_save.h"

#include <strings.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/table_data.h"
#include "datalayer/memstore/xml_table_data.h"
#include "datalayer/persist/data_files.hpp"
#include "datalayer/persist/default_data.hpp"
#include "datalayer/persist/table_saver.hpp"
#include "util/folded_name.hpp"

namespace fw::persist {

namespace {

template <class Value>
using ByName = std::unordered_map<std::string, Value, fw::util::FoldedHash, fw::util::FoldedEqual>;

// The tables among names that table's foreign keys refer to (itself not).
std::vector<std::string> ParentsOf(const std::string &table, const ByName<size_t> &positions) {
    std::vector<std::string> parents;
    const TableDefn *definition = GetTableDefn(table.c_str());
    const ConstraintDefn *constraints =
        definition != nullptr ? definition->constraintDefn : nullptr;
    const Vector *keys = constraints != nullptr ? constraints->foreignKeyVect : nullptr;
    for (const VectorNode *node = keys != nullptr ? keys->head : nullptr; node != nullptr;
         node = node->next) {
        const char *parent = static_cast<const ForeignKeyDefn *>(node->element)->referenceTable;
        if (parent != nullptr && strcasecmp(parent, table.c_str()) != 0 &&
            positions.count(parent) != 0) {
            parents.emplace_back(parent);
        }
    }
    return parents;
}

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
            RowObject *row = known == last_.end() || known->second == nullptr
                                 ? table->firstRow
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

}  // namespace

std::vector<std::string> ParentsFirst(const std::vector<std::string> &names) {
    ByName<size_t> positions;
    std::vector<std::string> defined;
    std::vector<std::string> undefined;
    for (const std::string &name : names) {
        if (positions.count(name) != 0) {
            continue;
        }
        positions.emplace(name, positions.size());
        (GetTableDefn(name.c_str()) != nullptr ? defined : undefined).push_back(name);
    }
    std::vector<std::string> ordered;
    ByName<bool> placed;
    std::vector<bool> done(defined.size(), false);
    while (ordered.size() < defined.size()) {
        // The first table whose parents are all placed; when a circle leaves
        // none, the first one left.
        size_t next = defined.size();
        for (size_t i = 0; i < defined.size() && next == defined.size(); ++i) {
            if (done[i]) {
                continue;
            }
            bool ready = true;
            for (const std::string &parent : ParentsOf(defined[i], positions)) {
                ready = ready && placed.count(parent) != 0;
            }
            if (ready) {
                next = i;
            }
        }
        for (size_t i = 0; i < defined.size() && next == defined.size(); ++i) {
            if (!done[i]) {
                next = i;
            }
        }
        done[next] = true;
        placed.emplace(defined[next], true);
        ordered.push_back(defined[next]);
    }
    ordered.insert(ordered.end(), undefined.begin(), undefined.end());
    return ordered;
}

bool SaveTablesInOrder(const std::vector<std::string> &names,
                       std::vector<std::string> *failedTables) {
    std::vector<std::string> order = ParentsFirst(names);
    ByName<bool> failed;
    for (auto name = order.rbegin(); name != order.rend(); ++name) {
        if (!SaveRows(name->c_str(), RowsToSave::kDeletions)) {
            failed.emplace(*name, true);
        }
    }
    for (const std::string &name : order) {
        if (!SaveRows(name.c_str(), RowsToSave::kAllButDeletions)) {
            failed.emplace(name, true);
        }
    }
    if (failedTables != nullptr) {
        for (const std::string &name : order) {
            if (failed.count(name) != 0) {
                failedTables->push_back(name);
            }
        }
    }
    return failed.empty();
}

bool SaveXmlRows(const char *path, const TableChoice &chosen,
                 std::vector<std::string> *failedTables) {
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
    return SaveTablesInOrder(names, failedTables);
}

bool SaveDefaultDataOf(const TableChoice &chosen, std::vector<std::string> *failedTables,
                       bool *listed) {
    LogTrace("\t@@@@@ Inside SaveDefaultData @@@@@\n");
    DataPlace place;
    fw::db::ConfigFile file = OpenAtEitherPlace("defaultdata.txt", &place);
    if (listed != nullptr) {
        *listed = file.IsOpen();
    }
    if (!file.IsOpen()) {
        LogError("No default data to be prepopulated.\n");
        return true;
    }
    bool ok = true;
    for (const std::string &word : ReadAllWords(file)) {
        std::string path = PathAt(place, word);
        if (!SaveXmlRows(path.c_str(), chosen, failedTables)) {
            ok = false;
        }
    }
    return ok;
}

}  // namespace fw::persist

int SaveTable(const char *tableName) {
    return fw::Guarded(0, fw::kLogAllocationFailure, [&] {
        return fw::persist::SaveRows(tableName, fw::persist::RowsToSave::kAll) ? 1 : 0;
    });
}

int SaveAllTables(void) {
    LogTrace("@@@ Inside SaveAllTables @@@\n");
    return fw::Guarded(0, fw::kLogAllocationFailure, [] {
        std::vector<std::string> names;
        for (VectorNode *node = GetTableDataList()->head; node != nullptr; node = node->next) {
            const auto *table = static_cast<const TableData *>(node->element);
            if (table->kind == TABLE_KIND_TABLE) {
                names.emplace_back(table->name);
            }
        }
        return fw::persist::SaveTablesInOrder(names, nullptr) ? 1 : 0;
    });
}

int SaveTablesFromList(void) {
    LogTrace("\t@@@@@ Inside SaveTablesFromList @@@@@\n");
    return fw::Guarded(0, fw::kLogAllocationFailure, [] {
        fw::db::ConfigFile file = fw::persist::OpenAtRoot("savetableslist.txt");
        if (!file.IsOpen()) {
            LogError("No tables to be saved.\n");
            return 1;
        }
        return fw::persist::SaveTablesInOrder(fw::persist::ReadFirstWords(file), nullptr) ? 1
                                                                                          : 0;
    });
}

int SaveDefaultData(void) {
    return fw::Guarded(0, fw::kLogAllocationFailure, [] {
        return fw::persist::SaveDefaultDataOf(nullptr, nullptr, nullptr) ? 1 : 0;
    });
}

int SaveDataInXML(const char *path) {
    return fw::Guarded(0, fw::kLogAllocationFailure, [&] {
        return fw::persist::SaveXmlRows(path, nullptr, nullptr) ? 1 : 0;
    });
}
