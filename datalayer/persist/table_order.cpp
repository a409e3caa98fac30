// The order of a data object's tables by their foreign keys, and the walk
// from a column along the foreign keys that start at it. Both end on
// circles and self references, which the data dictionary does not forbid.
#include "datalayer/persist/table_order.hpp"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <utility>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/persist/data_object_internal.hpp"
#include "datalayer/persist/data_object_persist.h"

namespace fw::persist {

namespace {

// Table names match ignoring case; a null b never matches.
bool SameTable(const std::string &a, const char *b) {
    return b != nullptr && strcasecmp(a.c_str(), b) == 0;
}

// Visits the table's foreign keys in order until visit returns false. A null definition,
// constraint set or key list visits nothing.
template <class Visit>
void ForEachForeignKey(const TableDefn *definition, Visit &&visit) {
    const ConstraintDefn *constraints =
        definition != nullptr ? definition->constraintDefn : nullptr;
    const Vector *keys = constraints != nullptr ? constraints->foreignKeyVect : nullptr;
    for (const VectorNode *node = keys != nullptr ? keys->head : nullptr; node != nullptr;
         node = node->next) {
        if (!visit(*static_cast<const ForeignKeyDefn *>(node->element))) {
            return;
        }
    }
}

// One pass places one table: the first one reached from the pass's table,
// following references to tables still waiting, whose own references are
// all placed. The tables on the path of the pass are not followed again,
// so a circle or a self reference ends at the table that closes it.
class ForeignKeySorter {
  public:
    explicit ForeignKeySorter(std::vector<std::string> remaining)
        : remaining_(std::move(remaining)) {}

    bool done() const { return remaining_.empty(); }
    const std::string &first() const { return remaining_.front(); }

    // Places one table, starting from table; returns its name.
    std::string Step(const std::string &table) {
        // Example: waiting [A, B, C], where A references B, B references C, and C has no keys.
        // Step(A) follows B, Step(B) follows C, and C is placed. The next passes place B, then A,
        // giving C, B, A. With A and B referencing each other, Step(B) skips A because it is on
        // the path, so B is placed first.
        const TableDefn *definition = GetTableDefn(table.c_str());
        if (definition == nullptr) {
            LogError("No Table Definition found for table %s.\n", table.c_str());
            // A table without a definition is placed at once, so it cannot hold up the sort.
            return Place(table);
        }
        path_.push_back(table);
        std::string next;
        ForEachForeignKey(definition, [&](const ForeignKeyDefn &key) {
            // The first key whose referenced table is still waiting is followed; returning false
            // stops the visit there.
            next = WaitingAfterFirst(key.referenceTable);
            return next.empty();
        });
        std::string placed = next.empty() ? Place(table) : Step(next);
        path_.pop_back();
        return placed;
    }

  private:
    // The waiting table named reference, looked for after the first
    // waiting table, unless the path holds it; empty otherwise.
    std::string WaitingAfterFirst(const char *reference) const {
        // Index 0 is skipped because it holds the pass's starting table, which is already on the
        // path.
        for (const std::string &traced : path_) {
            if (SameTable(traced, reference)) {
                return std::string();
            }
        }
        for (size_t i = 1; i < remaining_.size(); ++i) {
            if (SameTable(remaining_[i], reference)) {
                return remaining_[i];
            }
        }
        return std::string();
    }

    // Removes the first waiting name that matches ignoring case. The name is returned as given,
    // even when none was waiting.
    std::string Place(const std::string &table) {
        std::string placed = table;
        for (size_t i = 0; i < remaining_.size(); ++i) {
            if (SameTable(remaining_[i], table.c_str())) {
                remaining_.erase(remaining_.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
        return placed;
    }

    std::vector<std::string> remaining_;
    std::vector<std::string> path_;
};

using Column = std::pair<std::string, std::string>;

bool Trace(const char *table, const char *column, const char *targetTable, const char *targetColumn,
           std::set<Column> &passed) {
    if (table == nullptr || column == nullptr) {
        return false;
    }
    // targetTable and targetColumn are non-null here, because LeadsTo checks them first.
    if (strcasecmp(table, targetTable) == 0 && strcmp(column, targetColumn) == 0) {
        return true;
    }
    std::string folded = table;
    for (char &c : folded) {
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    if (!passed.emplace(folded, column).second) {
        return false;
    }
    bool found = false;
    ForEachForeignKey(GetTableDefn(table), [&](const ForeignKeyDefn &key) {
        if (key.localColumn != nullptr && strcmp(key.localColumn, column) == 0) {
            found =
                Trace(key.referenceTable, key.referenceColumn, targetTable, targetColumn, passed);
        }
        return !found;
    });
    return found;
}

// Null elements are skipped.
std::vector<std::string> NamesOf(const Vector *list) {
    std::vector<std::string> names;
    for (const VectorNode *node = list != nullptr ? list->head : nullptr; node != nullptr;
         node = node->next) {
        if (node->element != nullptr) {
            names.emplace_back(static_cast<const char *>(node->element));
        }
    }
    return names;
}

}  // namespace

// Each Step removes exactly one waiting table, so the loop runs once per name and places each one
// after the tables it references, except where a circle is broken.
std::vector<std::string> ReferencedTablesFirst(const std::vector<std::string> &names) {
    ForeignKeySorter sorter(names);
    std::vector<std::string> ordered;
    while (!sorter.done()) {
        ordered.push_back(sorter.Step(sorter.first()));
    }
    return ordered;
}

bool LeadsTo(const char *table, const char *column, const char *targetTable,
             const char *targetColumn) {
    std::set<Column> passed;
    return targetTable != nullptr && targetColumn != nullptr &&
           Trace(table, column, targetTable, targetColumn, passed);
}

}  // namespace fw::persist

using namespace fw::persist;

// Null inputs give null. The sorted names are copied into pool as a new list, and tableList is
// left unchanged.
Vector *SortTableByFK(Vector *tableList, MemPool *pool) {
    LogTrace("@@@@ Inside SortTableByFK @@@@\n");
    if (tableList == nullptr || pool == nullptr) {
        LogError("CloneVector Failed.\n");
        return nullptr;
    }
    return fw::Guarded<Vector *>(nullptr, fw::kLogAllocationFailure, [&] {
        Vector *sorted = PoolList(pool);
        for (const std::string &name : ReferencedTablesFirst(NamesOf(tableList))) {
            PoolListAppend(pool, sorted, PoolText(pool, name.c_str()));
        }
        return sorted;
    });
}

// One step of the sort: it places the table reached from tableName among the remaining ones,
// appends it to result and removes it from remaining. Repeated calls give the full order.
void SortTablesForDO(const char *tableName, Vector *remaining, Vector *result, MemPool *pool) {
    LogTrace("@@@@ Inside SortTablesForDO @@@@\n");
    if (tableName == nullptr || remaining == nullptr || result == nullptr || pool == nullptr) {
        return;
    }
    fw::GuardedVoid(fw::kLogAllocationFailure, [&] {
        std::vector<std::string> waiting = NamesOf(remaining);
        // The table the step starts from heads the waiting tables, as it
        // does in a pass of SortTableByFK.
        for (size_t i = 0; i < waiting.size(); ++i) {
            if (strcasecmp(waiting[i].c_str(), tableName) == 0) {
                std::rotate(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(i),
                            waiting.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                break;
            }
        }
        ForeignKeySorter sorter(std::move(waiting));
        std::string placed = sorter.Step(tableName);
        PoolListAppend(pool, result, PoolText(pool, placed.c_str()));
        // Only the first element matching ignoring case is removed.
        for (VectorNode *node = remaining->head; node != nullptr; node = node->next) {
            if (node->element != nullptr &&
                strcasecmp(static_cast<const char *>(node->element), placed.c_str()) == 0) {
                DeleteLCDVector(remaining, node->element);
                break;
            }
        }
    });
}

// Returns 1 only when the pair is the target itself; otherwise 0, and *found is set to 1 when
// foreign keys from the pair lead to the target.
int CompareRootRefTable(const char *tableName, const char *columnName, const char *targetTable,
                        const char *targetColumn, int *found) {
    LogTrace("@@@@ Inside CompareRootRefTable @@@@\n");
    if (tableName == nullptr || columnName == nullptr || targetTable == nullptr ||
        targetColumn == nullptr) {
        return 0;
    }
    if (strcasecmp(tableName, targetTable) == 0 && strcmp(columnName, targetColumn) == 0) {
        if (found != nullptr) {
            *found = 1;
        }
        return 1;
    }
    // A null found leaves nowhere to report, and a found already set makes the walk unnecessary.
    if (found == nullptr || *found == 1) {
        return 0;
    }
    bool leads = fw::Guarded(false, fw::kLogAllocationFailure, [&] {
        return LeadsTo(tableName, columnName, targetTable, targetColumn);
    });
    if (leads) {
        *found = 1;
    }
    return 0;
}
