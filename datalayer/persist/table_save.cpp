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
#include "datalayer/persist/data_files.hpp"
#include "datalayer/persist/default_data.hpp"
#include "datalayer/persist/table_saver.hpp"
#include "util/folded_name.hpp"

namespace fw::persist {

namespace {

// Maps keyed by table name that hash and compare names through FoldedHash and FoldedEqual, so a
// lookup follows those functions rather than an exact byte match.
template <class Value>
using ByName = std::unordered_map<std::string, Value, fw::util::FoldedHash, fw::util::FoldedEqual>;

// The tables among names that table's foreign keys refer to (itself not).
std::vector<std::string> ParentsOf(const std::string &table, const ByName<size_t> &positions) {
    std::vector<std::string> parents;
    // A missing definition, constraint block or foreign-key vector gives no parents, so such a
    // table counts as ready at once.
    const TableDefn *definition = GetTableDefn(table.c_str());
    const ConstraintDefn *constraints =
        definition != nullptr ? definition->constraintDefn : nullptr;
    const Vector *keys = constraints != nullptr ? constraints->foreignKeyVect : nullptr;
    for (const VectorNode *node = keys != nullptr ? keys->head : nullptr; node != nullptr;
         node = node->next) {
        const char *parent = static_cast<const ForeignKeyDefn *>(node->element)->referenceTable;
        // A self-reference is skipped, because a table waiting on itself could never be placed.
        // Parents outside names are ignored, so only tables of this save constrain the order.
        if (parent != nullptr && strcasecmp(parent, table.c_str()) != 0 &&
            positions.count(parent) != 0) {
            parents.emplace_back(parent);
        }
    }
    return parents;
}

}  // namespace

std::vector<std::string> ParentsFirst(const std::vector<std::string> &names) {
    ByName<size_t> positions;
    std::vector<std::string> defined;
    std::vector<std::string> undefined;
    for (const std::string &name : names) {
        // A repeated name is dropped, and its first occurrence keeps its place.
        if (positions.count(name) != 0) {
            continue;
        }
        // Only the keys of positions are used here: ParentsOf takes them as the set of names in
        // this save.
        positions.emplace(name, positions.size());
        (GetTableDefn(name.c_str()) != nullptr ? defined : undefined).push_back(name);
    }
    std::vector<std::string> ordered;
    ByName<bool> placed;
    std::vector<bool> done(defined.size(), false);
    // Each pass places exactly one table and rescans from the start, so ParentsOf runs about n*n/2
    // times for n defined tables.
    while (ordered.size() < defined.size()) {
        // The first table whose parents are all placed; when a circle leaves
        // none, the first one left.
        size_t next = defined.size();
        // The scan stops at the first ready table, so given order decides among ready ones. For
        // example, with [child, parent] and child referring to parent, pass one picks parent and
        // pass two picks child.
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
        // This runs only when every remaining table waits on an unplaced parent, as in a circle of
        // references. The first remaining table is taken, which breaks the circle in given order.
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
    // A set, so a table that fails in both passes is reported once.
    ByName<bool> failed;
    // Deletions run in reverse order, children before parents, so a parent row is not deleted
    // while a child row still refers to it.
    for (auto name = order.rbegin(); name != order.rend(); ++name) {
        if (!SaveRows(name->c_str(), RowsToSave::kDeletions)) {
            failed.emplace(*name, true);
        }
    }
    // Inserts and updates then run parents first, so a child's reference finds its parent row
    // already stored.
    for (const std::string &name : order) {
        if (!SaveRows(name.c_str(), RowsToSave::kAllButDeletions)) {
            failed.emplace(name, true);
        }
    }
    if (failedTables != nullptr) {
        // The failures are reported in save order rather than in the set's order.
        for (const std::string &name : order) {
            if (failed.count(name) != 0) {
                failedTables->push_back(name);
            }
        }
    }
    return failed.empty();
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
            // Only plain tables are collected, so custom views are never saved.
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
            // A missing list file counts as success, since there is nothing to save.
            return 1;
        }
        return fw::persist::SaveTablesInOrder(fw::persist::ReadFirstWords(file), nullptr) ? 1 : 0;
    });
}

int SaveDefaultData(void) {
    return fw::Guarded(0, fw::kLogAllocationFailure,
                       [] { return fw::persist::SaveDefaultDataOf(nullptr, nullptr) ? 1 : 0; });
}

int SaveDataInXML(const char *path) {
    return fw::Guarded(0, fw::kLogAllocationFailure,
                       [&] { return fw::persist::SaveXmlRows(path, nullptr, nullptr) ? 1 : 0; });
}
