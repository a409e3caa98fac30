// Turning the tag tree of one table into a registered TableDefn.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/table_defn.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/dictionary/xml_walk.hpp"
#include "util/string_util.h"
#include "util/vector.h"

namespace fw::dictionary {

namespace {

// Null-safe, so callers can pass a sibling that may not exist, such as child->next. It returns
// NULL for a node with no texts.
const char *FirstValue(const XmlTagInfo *node) {
    return node != nullptr && node->valueCount > 0 ? node->values[0] : nullptr;
}

// Matches attribute names exactly. node must not be NULL.
const char *Attribute(const XmlTagInfo *node, const char *name) {
    for (int32_t i = 0; i < node->attrCount; ++i) {
        if (strcmp(node->attrNames[i], name) == 0) {
            return node->attrValues[i];
        }
    }
    return nullptr;
}

// Null-safe and case-sensitive: the tag must be spelled exactly as given.
bool IsTag(const XmlTagInfo *node, const char *name) {
    return node != nullptr && node->tagName != nullptr && strcmp(node->tagName, name) == 0;
}

// One column node; false fails the whole table.
bool AddColumn(const XmlTagInfo *node, Vector *columns) {
    // The name is the value of the first attribute, whatever that attribute is called. It is NULL
    // for a node that is not a column tag or has no attributes.
    const char *name = IsTag(node, "column") && node->attrCount > 0 ? node->attrValues[0] : nullptr;
    const char *typeWord = nullptr;
    const char *description = nullptr;
    const char *defaultText = nullptr;
    const char *generator = nullptr;
    uint8_t unique = 0;
    // A column is nullable unless it has a nullable child. With that child, only the text "true"
    // in any case keeps it nullable. unique needs exactly "true": "TRUE" counts for nullable but
    // not for unique.
    uint8_t nullable = 1;
    int32_t maxSize = 0;
    AllowedValues *allowed = nullptr;
    for (const XmlTagInfo *child = node->child; child != nullptr; child = child->next) {
        const char *text = FirstValue(child);
        if (IsTag(child, "data-type")) {
            typeWord = text;
        } else if (IsTag(child, "nullable")) {
            nullable = text != nullptr && strcasecmp(text, "true") == 0;
        } else if (IsTag(child, "max-size")) {
            maxSize = ConvertStringToInt(text);
        } else if (IsTag(child, "description")) {
            description = text;
        } else if (IsTag(child, "default-value")) {
            defaultText = text;
        } else if (IsTag(child, "generator-name")) {
            generator = text;
        } else if (IsTag(child, "unique")) {
            unique = text != nullptr && strcmp(text, "true") == 0;
        } else if (IsTag(child, "value") || IsTag(child, "from")) {
            // A later value list or range replaces an earlier one in the same column, and the
            // earlier one is freed.
            FreeAllowedValues(allowed);
            if (IsTag(child, "value")) {
                allowed = CreateAllowedValues(child->values, child->valueCount, 0);
            } else if (!IsTag(child->next, "to")) {
                LogError("In the allowed values attribute, 'to' tag is missing.\n");
                return false;
            } else {
                const char *bounds[] = {text, FirstValue(child->next)};
                allowed = CreateAllowedValues(bounds, 2, 1);
                // Steps over the to node so the loop does not treat it as an element of its own.
                child = child->next;
            }
            if (allowed == nullptr) {
                LogError("Cannot copy allowed values.\n");
                return false;
            }
        }
    }
    if (typeWord == nullptr) {
        LogError("Column data type not supported - Error while creating column definition.\n");
    }
    // The default is passed with its strlen as its length, or 0 when there is none.
    ColumnDefn *column =
        CreateColumnDefn(name, GetColumnTypeCode(typeWord), defaultText,
                         defaultText != nullptr ? static_cast<int32_t>(strlen(defaultText)) : 0,
                         unique, generator, description, maxSize, nullable, allowed);
    if (column == nullptr) {
        // CreateColumnDefn did not take the allowed values, so they are freed here.
        FreeAllowedValues(allowed);
        if (name != nullptr) {
            // Out of memory: a table short of a column is never registered.
            throw std::bad_alloc();
        }
        return true;  // a column without a name is skipped
    }
    if (!AddElementValue(columns, column)) {
        // The column is freed here. The thrown bad_alloc unwinds ConvertTree, whose
        // PendingDefinition frees the columns already added.
        FreeColumnDefn(column);
        throw std::bad_alloc();
    }
    return true;
}

void AddPrimaryKey(const XmlTagInfo *primaryKey, ConstraintDefn *constraints) {
    // Counts every child, text or not. calloc gives count+1 zeroed slots, and pkColumnCount is the
    // child count, not the number filled. Example: children "a", empty, "c" give {"a", "c", NULL,
    // NULL} with count 3.
    int32_t count = 0;
    for (const XmlTagInfo *child = primaryKey->child; child != nullptr; child = child->next) {
        ++count;
    }
    constraints->pkColumns =
        Require(static_cast<char **>(calloc(static_cast<size_t>(count) + 1, sizeof(char *))));
    constraints->pkColumnCount = count;
    int32_t filled = 0;
    // Children without text leave their entries empty at the end.
    for (const XmlTagInfo *child = primaryKey->child; child != nullptr; child = child->next) {
        if (FirstValue(child) != nullptr) {
            constraints->pkColumns[filled++] = Require(strdup(FirstValue(child)));
        }
    }
}

void AddForeignKeys(const XmlTagInfo *foreignKeys, ConstraintDefn *constraints,
                    const char *tableName) {
    // For each key, fk-columns must be its first child and fk-constraints must come right after
    // it. Cascade is set only for the exact text "ON-DELETE-CASCADE". A key without a leading
    // fk-columns, or without a reference-table-name, adds no pairs.
    for (const XmlTagInfo *key = foreignKeys->child; key != nullptr; key = key->next) {
        const char *referenced = Attribute(key, "reference-table-name");
        const char *bidirectional = Attribute(key, "isbidirectional");
        const XmlTagInfo *columns = key->child;
        const XmlTagInfo *constraint = IsTag(columns, "fk-columns") ? columns->next : nullptr;
        uint8_t cascade = IsTag(constraint, "fk-constraints") &&
                          FirstValue(constraint) != nullptr &&
                          strcmp(FirstValue(constraint), "ON-DELETE-CASCADE") == 0;
        if (!IsTag(columns, "fk-columns")) {
            LogDebug("fk-columns tag not found \n");
            continue;
        }
        if (referenced == nullptr) {
            LogError("A foreign key of table %s names no reference-table-name; it is ignored.\n",
                     tableName);
            continue;
        }
        for (const XmlTagInfo *pair = columns->child; pair != nullptr; pair = pair->next) {
            // fk-local-column must be the pair's first child and fk-reference-column the next one.
            // Any other order leaves one of them NULL, and the pair is skipped.
            const XmlTagInfo *local = IsTag(pair->child, "fk-local-column") ? pair->child : nullptr;
            const XmlTagInfo *reference =
                IsTag(local != nullptr ? local->next : pair->child, "fk-reference-column")
                    ? (local != nullptr ? local->next : pair->child)
                    : nullptr;
            if (FirstValue(local) == nullptr || FirstValue(reference) == nullptr) {
                LogError(
                    "A foreign key of table %s lacks a column of a pair; the pair is ignored.\n",
                    tableName);
                continue;
            }
            ForeignKeyDefn *defn = Require(CreateForeignKeyDefn(
                FirstValue(local), FirstValue(reference), referenced, cascade,
                bidirectional != nullptr && strcmp(bidirectional, "true") == 0));
            // If the definition cannot be added, it is freed here before throwing, since the
            // constraints never took it.
            if (!AddForeignKeyDefn(constraints, defn)) {
                FreeForeignKeyDefn(defn);
                throw std::bad_alloc();
            }
        }
    }
}

// Owns the pieces of a definition under construction until it is handed
// over, so every failure path releases them.
struct PendingDefinition {
    Vector *columns = nullptr;
    ConstraintDefn *constraints = nullptr;
    // Frees whatever has not been handed over. ConvertTree sets both fields to nullptr once
    // CreateTableDefn owns them.
    ~PendingDefinition() {
        if (columns != nullptr) {
            FreeColumnDefns(columns);
            free(columns);
        }
        FreeConstraintDefn(constraints);
    }
};

// The table node must have children in this order: an optional description, a columns node with at
// least one child, an optional primary-key, then optional foreign-keys. The table name is the
// value of its first attribute. Any false result leaves nothing registered.
bool ConvertTree(const XmlTagInfo *table) {
    const char *tableName = table->attrCount > 0 ? table->attrValues[0] : nullptr;
    const XmlTagInfo *node = table->child;
    if (node == nullptr) {
        return false;
    }
    const char *description = nullptr;
    if (IsTag(node, "description")) {
        description = FirstValue(node);
        node = node->next;
        if (node == nullptr) {
            return false;
        }
    }
    const XmlTagInfo *columnsNode = node;
    if (!IsTag(columnsNode, "columns") || columnsNode->child == nullptr) {
        return false;  // a table without columns is not registered
    }
    PendingDefinition pending;
    pending.columns = Require(CreateVector());
    for (const XmlTagInfo *column = columnsNode->child; column != nullptr; column = column->next) {
        if (!AddColumn(column, pending.columns)) {
            return false;
        }
    }
    // Created even when the table has no keys, so every registered definition carries a
    // ConstraintDefn.
    pending.constraints = Require(CreateConstraintDefn());
    node = columnsNode->next;
    if (IsTag(node, "primary-key")) {
        if (node->child != nullptr) {
            AddPrimaryKey(node, pending.constraints);
        }
        node = node->next;
    }
    if (IsTag(node, "foreign-keys")) {
        AddForeignKeys(node, pending.constraints, tableName != nullptr ? tableName : "");
    }
    // Checked only after the keys are built, so key messages for an unnamed table name it as "".
    // The pending pieces are freed on return.
    if (tableName == nullptr) {
        LogError("A table without a name attribute is not registered.\n");
        return false;
    }
    TableDefn *definition =
        Require(CreateTableDefn(tableName, description, pending.columns, pending.constraints));
    // The definition now owns both pieces. Clearing the fields keeps the destructor from freeing
    // them a second time.
    pending.columns = nullptr;
    pending.constraints = nullptr;
    if (!AddTableDefn(definition)) {
        FreeTableDefnRecord(definition);
        throw std::bad_alloc();
    }
    LogTrace("\t@@@@ Loaded Table definition Successfully @@@@\n");
    return true;
}

}  // namespace

}  // namespace fw::dictionary

int LoadTableDefnFromTagTree(void) {
    // Converts the tree that the last ParseTableTag left in CurrentTree. The tree itself is not
    // freed here.
    const XmlTagInfo *tree = fw::dictionary::CurrentTree();
    if (tree == nullptr) {
        return 0;
    }
    // 0 is the result Guarded gives when the conversion throws, such as the bad_alloc thrown
    // above.
    return fw::Guarded(0, fw::kLogAllocationFailure,
                       [&] { return fw::dictionary::ConvertTree(tree) ? 1 : 0; });
}
