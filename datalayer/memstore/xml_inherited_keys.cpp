// The values a row element of XML table data takes for its foreign-key and
// key columns from the elements around it.
#include <strings.h>

#include <cstring>

#include "agent/log.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/xml_import.hpp"

namespace fw::xmldata {

namespace {

bool IsNamed(const xmlNode *element, const std::string &name) {
    return strcasecmp(NameOf(element), name.c_str()) == 0;
}

const xmlNode *EnclosingElement(const xmlNode *node) {
    const xmlNode *parent = node->parent;
    return parent != nullptr && parent->type == XML_ELEMENT_NODE ? parent : nullptr;
}

// A container ("...List" that names no table) only groups rows: its
// attributes give nothing to the rows inside it.
bool IsContainer(const xmlNode *element) {
    return strstr(NameOf(element), "List") != nullptr && GetTableDefn(NameOf(element)) == nullptr;
}

bool HasForeignKeys(const TableDefn *definition) {
    return definition->constraintDefn != nullptr &&
           definition->constraintDefn->foreignKeyVect != nullptr &&
           definition->constraintDefn->foreignKeyVect->head != nullptr;
}

}  // namespace

const std::vector<KeyEntry> &InheritedKeys::ForeignKeysOf(const xmlNode *element) {
    static const std::vector<KeyEntry> kNone;
    auto found = done_.find(element);
    if (found != done_.end()) {
        return found->second;
    }
    if (inProgress_.count(element) != 0) {
        return kNone;
    }
    const TableDefn *definition = GetTableDefn(NameOf(element));
    if (definition == nullptr) {
        return kNone;
    }
    inProgress_.insert(element);
    std::vector<KeyEntry> entries = Build(definition);
    FillFromEnclosing(element, entries);
    FillFromBelow(element, definition, entries);
    inProgress_.erase(element);
    return done_[element] = std::move(entries);
}

std::vector<KeyEntry> InheritedKeys::Build(const TableDefn *definition) {
    std::vector<KeyEntry> entries;
    if (!HasForeignKeys(definition)) {
        return entries;
    }
    for (const VectorNode *node = definition->constraintDefn->foreignKeyVect->head; node != nullptr;
         node = node->next) {
        const auto *pair = static_cast<const ForeignKeyDefn *>(node->element);
        if (pair->localColumn == nullptr || pair->referenceColumn == nullptr ||
            pair->referenceTable == nullptr) {
            continue;
        }
        LogTrace("Column Name : %s\n", pair->localColumn);
        LogTrace("Ref Column  : %s\n", pair->referenceColumn);
        LogTrace("Tablename : %s\n", pair->referenceTable);
        entries.push_back(
            KeyEntry{pair->referenceTable, pair->referenceColumn, pair->localColumn, std::nullopt});
    }
    return entries;
}

std::optional<std::string> InheritedKeys::ValueOfLocalColumn(const xmlNode *element,
                                                             const std::string &column) {
    for (const KeyEntry &entry : ForeignKeysOf(element)) {
        if (strcasecmp(entry.localColumn.c_str(), column.c_str()) == 0) {
            return entry.value;
        }
    }
    return std::nullopt;
}

// Nearest enclosing element first: its attribute named like the referenced
// column, or, when it is a row of the referenced table, the value it takes
// itself for that column.
void InheritedKeys::FillFromEnclosing(const xmlNode *element, std::vector<KeyEntry> &entries) {
    for (const xmlNode *around = EnclosingElement(element); around != nullptr;
         around = EnclosingElement(around)) {
        if (IsContainer(around)) {
            continue;
        }
        for (KeyEntry &entry : entries) {
            if (entry.value) {
                continue;
            }
            entry.value = Attribute(around, entry.referenceColumn.c_str());
            if (!entry.value && IsNamed(around, entry.referenceTable)) {
                entry.value = ValueOfLocalColumn(around, entry.referenceColumn);
            }
        }
    }
}

// What the enclosing elements left open is looked for below: the first
// element at each depth, while it is a row of the referenced table with the
// value, or leads to one. A key to the row's own table is not: the rows
// nested in a row refer to it, not it to them.
void InheritedKeys::FillFromBelow(const xmlNode *element, const TableDefn *definition,
                                  std::vector<KeyEntry> &entries) {
    for (KeyEntry &entry : entries) {
        if (entry.value || strcasecmp(entry.referenceTable.c_str(), definition->tableName) == 0) {
            continue;
        }
        for (const xmlNode *below = FirstElementChild(element); below != nullptr;
             below = FirstElementChild(below)) {
            if (!IsNamed(below, entry.referenceTable)) {
                continue;
            }
            entry.value = Attribute(below, entry.referenceColumn.c_str());
            if (!entry.value) {
                entry.value = ValueOfLocalColumn(below, entry.referenceColumn);
            }
            if (entry.value) {
                break;
            }
        }
    }
}

std::vector<KeyEntry> InheritedKeys::KeyColumnsOf(const xmlNode *element,
                                                  const TableDefn *definition) {
    std::vector<KeyEntry> entries;
    const ConstraintDefn *constraints = definition->constraintDefn;
    if (constraints == nullptr || constraints->pkColumns == nullptr) {
        return entries;
    }
    for (int32_t i = 0; i < constraints->pkColumnCount; ++i) {
        const char *keyColumn = constraints->pkColumns[i];
        if (keyColumn == nullptr) {
            continue;
        }
        LogTrace("Primary key : %s\n\n", keyColumn);
        bool isForeignKey = false;
        if (HasForeignKeys(definition)) {
            LogTrace("Foreign key Constraints\n");
            LogTrace("********************************\n");
            for (const VectorNode *node = constraints->foreignKeyVect->head;
                 node != nullptr && !isForeignKey; node = node->next) {
                const auto *pair = static_cast<const ForeignKeyDefn *>(node->element);
                LogTrace("Column Name : %s\n", pair->localColumn);
                isForeignKey =
                    pair->localColumn != nullptr && strcasecmp(pair->localColumn, keyColumn) == 0;
            }
        }
        if (isForeignKey) {
            continue;
        }
        KeyEntry entry{"", "", keyColumn, std::nullopt};
        for (const xmlNode *around = EnclosingElement(element); around != nullptr && !entry.value;
             around = EnclosingElement(around)) {
            if (!IsContainer(around)) {
                entry.value = Attribute(around, keyColumn);
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace fw::xmldata
