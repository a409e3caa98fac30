// The walk over one table element: its description, its columns (through
// the column walk), its primary key and its foreign keys.
#include <cstring>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/dictionary/xml_walk.hpp"

namespace fw::dictionary {

namespace {

// kDone: continue, or finished normally. kEndForeignKeys: an end tag was missing, so the rest of
// the foreign keys is abandoned. kReadError: the reader failed.
enum class KeyEnd { kDone, kEndForeignKeys, kReadError };

// Reads consecutive primary-key-column elements, each with non-empty text becoming a node. It
// stops on the first other node, which ParseTableContent then reads past.
KeyEnd ParsePrimaryKey(xmlTextReaderPtr reader, XmlTagInfo *primaryKey) {
    ChildAppender children(primaryKey);
    for (;;) {
        if (!NextElementNode(reader)) {
            return KeyEnd::kReadError;
        }
        if (!IsStart(reader, "primary-key-column")) {
            return KeyEnd::kDone;  // normally the primary-key end tag
        }
        std::string text;
        TextStatus status = ReadText(reader, "primary-key-column", text);
        if (status == TextStatus::kReadError) {
            return KeyEnd::kReadError;
        }
        if (!text.empty()) {
            AddTextNode("primary-key-column", text,
                        [&](XmlTagInfo *node) { children.Append(node); });
        }
        if (status == TextStatus::kMissingEnd) {
            LogError("\nMissing primary-key-column end tag\n");
            return KeyEnd::kDone;
        }
    }
}

// One fk-column pair: fk-local-column, then fk-reference-column.
// kEndForeignKeys ends the pairs (after its message).
KeyEnd ParseColumnPair(xmlTextReaderPtr reader, XmlTagInfo *pair) {
    // Elements other than the two column names are passed over. Each non-empty text is appended in
    // document order, which ConvertTree needs to be local, then reference.
    if (IsEmptyElement(reader)) {
        return KeyEnd::kDone;
    }
    ChildAppender children(pair);
    for (;;) {
        if (!NextElementNode(reader)) {
            return KeyEnd::kReadError;
        }
        if (IsEnd(reader, "fk-column")) {
            return KeyEnd::kDone;
        }
        const char *name = IsStart(reader, "fk-local-column")       ? "fk-local-column"
                           : IsStart(reader, "fk-reference-column") ? "fk-reference-column"
                                                                    : nullptr;
        if (name == nullptr) {
            continue;
        }
        std::string text;
        TextStatus status = ReadText(reader, name, text);
        if (status == TextStatus::kReadError) {
            return KeyEnd::kReadError;
        }
        if (!text.empty()) {
            AddTextNode(name, text, [&](XmlTagInfo *node) { children.Append(node); });
        }
        if (status == TextStatus::kMissingEnd) {
            LogError(strcmp(name, "fk-local-column") == 0
                         ? "\n Missing endof FK-LOCAL-COLUMN tag\n"
                         : "\nMissing endof FK-REFERENCE-COLUMN\n");
            // Reported as kEndForeignKeys, which ends the pairs and then the whole foreign-keys
            // walk.
            return KeyEnd::kEndForeignKeys;
        }
    }
}

// Appends one node for each consecutive fk-column element. An empty fk-columns adds no pairs and
// needs no end tag.
KeyEnd ParseColumnPairs(xmlTextReaderPtr reader, XmlTagInfo *columns) {
    if (!IsEmptyElement(reader)) {
        ChildAppender children(columns);
        for (;;) {
            if (!NextElementNode(reader)) {
                return KeyEnd::kReadError;
            }
            if (!IsStart(reader, "fk-column")) {
                break;
            }
            XmlTagInfo *pair = NewNode(Name(reader));
            children.Append(pair);
            KeyEnd result = ParseColumnPair(reader, pair);
            if (result == KeyEnd::kReadError) {
                return result;
            }
            if (result == KeyEnd::kEndForeignKeys) {
                break;  // the reader is not on the fk-columns end tag now
            }
        }
        // After the pairs the reader must stand on the fk-columns end tag.
        if (!IsEnd(reader, "fk-columns")) {
            LogError("\nMissing end FK-COLUMNS\n");
            return KeyEnd::kEndForeignKeys;
        }
    }
    return KeyEnd::kDone;
}

// Appends fk-columns and fk-constraints in document order. ConvertTree uses the key only when
// fk-columns is first and fk-constraints follows it.
KeyEnd ParseForeignKey(xmlTextReaderPtr reader, XmlTagInfo *foreignKey) {
    if (IsEmptyElement(reader)) {
        return KeyEnd::kDone;
    }
    ChildAppender children(foreignKey);
    for (;;) {
        if (!NextElementNode(reader)) {
            return KeyEnd::kReadError;
        }
        if (IsEnd(reader, "foreign-key")) {
            return KeyEnd::kDone;
        }
        KeyEnd result = KeyEnd::kDone;
        if (IsStart(reader, "fk-columns")) {
            XmlTagInfo *columns = NewNode(Name(reader));
            children.Append(columns);
            result = ParseColumnPairs(reader, columns);
        } else if (IsStart(reader, "fk-constraints")) {
            std::string text;
            TextStatus status = ReadText(reader, "fk-constraints", text);
            if (status == TextStatus::kReadError) {
                return KeyEnd::kReadError;
            }
            if (!text.empty()) {
                AddTextNode("fk-constraints", text,
                            [&](XmlTagInfo *node) { children.Append(node); });
            }
            if (status == TextStatus::kMissingEnd) {
                LogError("\nMissing endof FK-CONSTRAINTS tag\n");
                return KeyEnd::kEndForeignKeys;
            }
        }
        if (result != KeyEnd::kDone) {
            return result;
        }
    }
}

// Each foreign-key node keeps its attributes, such as reference-table-name and isbidirectional,
// for ConvertTree.
KeyEnd ParseForeignKeys(xmlTextReaderPtr reader, XmlTagInfo *foreignKeys) {
    ChildAppender children(foreignKeys);
    for (;;) {
        if (!NextElementNode(reader)) {
            return KeyEnd::kReadError;
        }
        if (!IsStart(reader, "foreign-key")) {
            return KeyEnd::kDone;  // normally the foreign-keys end tag
        }
        XmlTagInfo *foreignKey = NewNode(Name(reader));
        children.Append(foreignKey);
        if (AllocateAndStrcpyAttrib(reader, foreignKey) != 1) {
            throw std::bad_alloc();
        }
        KeyEnd result = ParseForeignKey(reader, foreignKey);
        if (result != KeyEnd::kDone) {
            // After a missing end tag the table walk carries on from wherever the reader stands.
            // Any remaining foreign-key elements are then not recognized at table level.
            return result == KeyEnd::kEndForeignKeys ? KeyEnd::kDone : result;
        }
    }
}

// Reads until any node named table or data-dictionary, start or end, and returns true. A missing
// table end tag therefore ends this table at the next table or the dictionary end. Other elements
// at this level are ignored.
bool ParseTableContent(xmlTextReaderPtr reader, XmlTagInfo *table) {
    ChildAppender children(table);
    for (;;) {
        if (xmlTextReaderRead(reader) != 1) {
            LogError("\nxmlTextReaderRead returned error \n");
            return false;
        }
        if (IsSkippable(reader)) {
            continue;
        }
        if (IsNamed(reader, "table") || IsNamed(reader, "data-dictionary")) {
            return true;
        }
        KeyEnd result = KeyEnd::kDone;
        if (IsStart(reader, "description")) {
            std::string text;
            if (ReadText(reader, "description", text) == TextStatus::kReadError) {
                result = KeyEnd::kReadError;
            } else if (!text.empty()) {
                // Always the table's first child, wherever it stands.
                AddTextNode("description", text, [&](XmlTagInfo *node) {
                    // A later description is put before an earlier one, so the last description
                    // read comes first.
                    node->next = table->child;
                    table->child = node;
                });
            }
        } else if (IsStart(reader, "columns")) {
            XmlTagInfo *columns = NewNode(Name(reader));
            children.Append(columns);
            if (!IsEmptyElement(reader)) {
                ParseColumns(columns, reader);
            }
        } else if (IsStart(reader, "primary-key")) {
            XmlTagInfo *primaryKey = NewNode(Name(reader));
            children.Append(primaryKey);
            if (AllocateAndStrcpyAttrib(reader, primaryKey) != 1) {
                throw std::bad_alloc();
            }
            if (!IsEmptyElement(reader)) {
                result = ParsePrimaryKey(reader, primaryKey);
            }
        } else if (IsStart(reader, "foreign-keys")) {
            XmlTagInfo *foreignKeys = NewNode(Name(reader));
            children.Append(foreignKeys);
            if (!IsEmptyElement(reader)) {
                result = ParseForeignKeys(reader, foreignKeys);
            }
        }
        if (result == KeyEnd::kReadError) {
            LogError("\nxmlTextReaderRead returned error \n");
            return false;
        }
    }
}

}  // namespace

}  // namespace fw::dictionary

// The reader must stand on a table start tag. The tree is assigned to CurrentTree before anything
// can throw, so a failed or partial parse stays there for the conversion or the next call. An
// empty table element gives 1 with a childless root, which ConvertTree then refuses.
int ParseTableTag(void *readerHandle) {
    using namespace fw::dictionary;
    auto reader = static_cast<xmlTextReaderPtr>(readerHandle);
    if (!IsStart(reader, "table")) {
        LogError("\nTABLE tag missing\n");
        return 0;
    }
    FreeCurrentXmlTagTree();
    return fw::Guarded(0, fw::kLogAllocationFailure, [&] {
        XmlTagInfo *&tree = CurrentTree();
        tree = NewNode(Name(reader));
        if (AllocateAndStrcpyAttrib(reader, tree) != 1) {
            throw std::bad_alloc();
        }
        if (tree->attrCount > 0) {
            LogTrace("@@@@Parsing Table Info : %s @@@@\n", tree->attrValues[0]);
        }
        if (IsEmptyElement(reader)) {
            return 1;
        }
        return ParseTableContent(reader, tree) ? 1 : 0;
    });
}
