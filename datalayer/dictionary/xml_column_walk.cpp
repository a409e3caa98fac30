// The walk over the columns element of a table: one column node per column
// element, with a node for each of its texts, its generator and its allowed
// values.
#include <strings.h>

#include <vector>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/dictionary/xml_walk.hpp"

namespace fw::dictionary {

namespace {

// kColumn: keep reading the column. kColumns: the columns end tag appeared inside a column.
// kEndColumn: a text lacked its end tag, so skip the rest of the column. kReadError: the reader
// failed, so stop.
enum class ColumnEnd { kColumn, kColumns, kEndColumn, kReadError };

struct ColumnBuilder {
    XmlTagInfo *column;
    // Lets Link put the first node under the column and chain the later ones after it.
    XmlTagInfo *lastBuilt;  // the column itself until a child is built

    // Child elements follow the node built last. A description is made the
    // child of the node built last, so a description placed after other
    // elements hides itself and everything that follows it in the column.
    void Link(XmlTagInfo *node, bool isDescription) {
        if (lastBuilt == column) {
            column->child = node;
        } else if (isDescription) {
            ChildAppender(lastBuilt).Append(node);
        } else {
            // Any other node becomes the next sibling of the node built last.
            lastBuilt->next = node;
        }
        lastBuilt = node;
    }

    void AddText(const char *name, const std::string &text, bool isDescription = false) {
        // Empty text builds no node, so an element such as an empty unique leaves no trace in the
        // tree.
        if (!text.empty()) {
            AddTextNode(name, text, [&](XmlTagInfo *node) { Link(node, isDescription); });
        }
    }
};

// Matches ignoring case, through IsStart.
bool IsColumnTextElement(xmlTextReaderPtr reader) {
    for (const char *name :
         {"description", "data-type", "nullable", "max-size", "default-value", "unique"}) {
        if (IsStart(reader, name)) {
            return true;
        }
    }
    return false;
}

// Collects every generator-name up to the end tag of uniquevalue-generation, found as the end
// element at the same depth. Other elements inside are passed over.
ColumnEnd ParseGeneratorName(xmlTextReaderPtr reader, ColumnBuilder &builder) {
    if (IsEmptyElement(reader)) {
        return ColumnEnd::kColumn;
    }
    int depth = xmlTextReaderDepth(reader);
    for (;;) {
        if (!NextElementNode(reader)) {
            return ColumnEnd::kReadError;
        }
        if (xmlTextReaderNodeType(reader) == XML_READER_TYPE_END_ELEMENT &&
            xmlTextReaderDepth(reader) == depth) {
            return ColumnEnd::kColumn;
        }
        if (IsStart(reader, "generator-name")) {
            std::string text;
            if (ReadText(reader, "generator-name", text) == TextStatus::kReadError) {
                return ColumnEnd::kReadError;
            }
            builder.AddText("generator-name", text);
        }
    }
}

// Consecutive value elements become one "value" node holding every text.
ColumnEnd CollectValues(xmlTextReaderPtr reader, ColumnBuilder &builder) {
    // Starts on the first value element and stops on the first node that is not one. That node
    // stays current for SkipToEndOf in ParseAllowedValues. Example: values "a", empty, "b" become
    // one node holding {"a", "b"}.
    std::vector<std::string> texts;
    ColumnEnd result = ColumnEnd::kColumn;
    while (IsStart(reader, "value")) {
        std::string text;
        TextStatus status = ReadText(reader, "value", text);
        if (status == TextStatus::kReadError) {
            result = ColumnEnd::kReadError;
            break;
        }
        if (!text.empty()) {
            texts.push_back(std::move(text));
        }
        // A value without its end tag stops collecting, but the result stays kColumn, so the
        // caller still skips to the end of allowed-values.
        if (status == TextStatus::kMissingEnd) {
            LogError("\n No ending Value tag\n");
            break;
        }
        if (!NextElementNode(reader)) {
            result = ColumnEnd::kReadError;
            break;
        }
    }
    if (!texts.empty()) {
        // The pointers point into texts, which lives past the SetValues call.
        std::vector<const char *> values;
        values.reserve(texts.size());
        for (const std::string &text : texts) {
            values.push_back(text.c_str());
        }
        XmlTagInfo *node = NewNode("value");
        builder.Link(node, false);
        SetValues(node, values.data(), static_cast<int>(values.size()));
    }
    return result;
}

ColumnEnd ParseRange(xmlTextReaderPtr reader, ColumnBuilder &builder) {
    // The to element must come right after from. A range that lacks it keeps only the from node,
    // and the conversion then rejects the table.
    std::string text;
    TextStatus status = ReadText(reader, "from", text);
    if (status == TextStatus::kReadError) {
        return ColumnEnd::kReadError;
    }
    builder.AddText("from", text);
    if (status == TextStatus::kMissingEnd) {
        LogError("\nNo Ending FROM tag \n");
        return ColumnEnd::kEndColumn;
    }
    if (!NextElementNode(reader)) {
        return ColumnEnd::kReadError;
    }
    // The element found instead of to is left current, for ParseAllowedValues to skip past.
    if (!IsStart(reader, "to")) {
        return ColumnEnd::kColumn;  // the conversion reports the missing bound
    }
    status = ReadText(reader, "to", text);
    if (status == TextStatus::kReadError) {
        return ColumnEnd::kReadError;
    }
    builder.AddText("to", text);
    if (status == TextStatus::kMissingEnd) {
        LogError("\nNo ending TO tag \n");
        return ColumnEnd::kEndColumn;
    }
    return ColumnEnd::kColumn;
}

// Only the first element inside allowed-values decides between a list and a range. Whatever
// follows it up to the end tag is skipped.
ColumnEnd ParseAllowedValues(xmlTextReaderPtr reader, ColumnBuilder &builder) {
    if (IsEmptyElement(reader)) {
        return ColumnEnd::kColumn;
    }
    int depth = xmlTextReaderDepth(reader);
    if (!NextElementNode(reader)) {
        return ColumnEnd::kReadError;
    }
    ColumnEnd result = ColumnEnd::kColumn;
    if (IsStart(reader, "value")) {
        result = CollectValues(reader, builder);
    } else if (IsStart(reader, "from")) {
        result = ParseRange(reader, builder);
    }
    if (result != ColumnEnd::kColumn) {
        return result;
    }
    // SkipToEndOf returns at once when the current node is already the end tag at this depth.
    return SkipToEndOf(reader, depth) ? ColumnEnd::kColumn : ColumnEnd::kReadError;
}

// Reads one column's content up to its end tag.
ColumnEnd ParseColumn(xmlTextReaderPtr reader, XmlTagInfo *column) {
    ColumnBuilder builder{column, column};
    for (;;) {
        if (!NextElementNode(reader)) {
            return ColumnEnd::kReadError;
        }
        if (IsEnd(reader, "column")) {
            return ColumnEnd::kColumn;
        }
        // The columns end tag before the column's own end tag ends the whole columns walk.
        if (IsEnd(reader, "columns")) {
            return ColumnEnd::kColumns;
        }
        ColumnEnd result = ColumnEnd::kColumn;
        if (IsColumnTextElement(reader)) {
            std::string name = Name(reader);
            std::string text;
            if (ReadText(reader, name.c_str(), text) == TextStatus::kReadError) {
                return ColumnEnd::kReadError;
            }
            // The document's spelling is kept as the node name. Only description, matched ignoring
            // case, is linked as a child.
            builder.AddText(name.c_str(), text, strcasecmp(name.c_str(), "description") == 0);
        } else if (IsStart(reader, "uniquevalue-generation")) {
            result = ParseGeneratorName(reader, builder);
        } else if (IsStart(reader, "allowed-values")) {
            result = ParseAllowedValues(reader, builder);
        }
        if (result != ColumnEnd::kColumn) {
            return result;
        }
    }
}

}  // namespace

// Starts on the columns start tag and appends one node, with its attributes, for each column
// element in order.
void ParseColumns(XmlTagInfo *columns, xmlTextReaderPtr reader) {
    ChildAppender children(columns);
    for (;;) {
        if (!NextElementNode(reader)) {
            return;
        }
        if (IsEnd(reader, "column")) {
            continue;  // the end of a column whose reading was cut short
        }
        if (!IsStart(reader, "column")) {
            return;  // normally the columns end tag
        }
        // Appended before its attributes are copied, so the node already belongs to the tree if
        // the copy fails.
        XmlTagInfo *column = NewNode(Name(reader));
        children.Append(column);
        if (AllocateAndStrcpyAttrib(reader, column) != 1) {
            throw std::bad_alloc();
        }
        if (IsEmptyElement(reader)) {
            continue;
        }
        // The depth of the column start tag, used to skip the rest of a column after kEndColumn.
        int depth = xmlTextReaderDepth(reader);
        ColumnEnd end = ParseColumn(reader, column);
        if (end == ColumnEnd::kColumns || end == ColumnEnd::kReadError) {
            return;
        }
        if (end == ColumnEnd::kEndColumn && !SkipToEndOf(reader, depth)) {
            return;
        }
    }
}

}  // namespace fw::dictionary

// NULL arguments do nothing. An allocation failure is caught by GuardedVoid, and the columns built
// so far stay in the tree.
void ParseColumnsTag(XmlTagInfo *columns, void *reader) {
    if (columns == nullptr || reader == nullptr) {
        return;
    }
    fw::GuardedVoid(fw::kLogAllocationFailure, [&] {
        fw::dictionary::ParseColumns(columns, static_cast<xmlTextReaderPtr>(reader));
    });
}
