// The streaming reader of a data dictionary file, seen as a cursor over its
// elements.
#include <strings.h>

#include "datalayer/dictionary/xml_walk.hpp"

namespace fw::dictionary {

namespace {

bool IsTextNode(int type) {
    // Whitespace nodes count as text, so ReadText keeps any spaces and newlines around an
    // element's text.
    return type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
           type == XML_READER_TYPE_WHITESPACE || type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE;
}

}  // namespace

const char *Name(xmlTextReaderPtr reader) {
    const xmlChar *name = xmlTextReaderConstName(reader);
    // "" for a node without a name, so the comparisons below never see NULL.
    return name != nullptr ? reinterpret_cast<const char *>(name) : "";
}

bool IsNamed(xmlTextReaderPtr reader, const char *name) {
    // Names are compared ignoring case, so "Column" matches "column".
    return strcasecmp(Name(reader), name) == 0;
}

bool IsStart(xmlTextReaderPtr reader, const char *name) {
    return xmlTextReaderNodeType(reader) == XML_READER_TYPE_ELEMENT && IsNamed(reader, name);
}

bool IsEnd(xmlTextReaderPtr reader, const char *name) {
    return xmlTextReaderNodeType(reader) == XML_READER_TYPE_END_ELEMENT && IsNamed(reader, name);
}

bool IsEmptyElement(xmlTextReaderPtr reader) {
    return xmlTextReaderIsEmptyElement(reader) == 1;
}

bool IsSkippable(xmlTextReaderPtr reader) {
    int type = xmlTextReaderNodeType(reader);
    return IsTextNode(type) || type == XML_READER_TYPE_COMMENT ||
           type == XML_READER_TYPE_PROCESSING_INSTRUCTION;
}

// Always moves at least one node. It returns false at the end of the document or on a read error,
// and stops on the next start or end tag.
bool NextElementNode(xmlTextReaderPtr reader) {
    for (;;) {
        if (xmlTextReaderRead(reader) != 1) {
            return false;
        }
        if (!IsSkippable(reader)) {
            return true;
        }
    }
}

// Joins every text node up to the first node that is neither text nor a comment. Example: text
// "x", a comment, then "y" give "xy". kMissingEnd leaves the reader on the node that is not the
// named end tag. An empty element gives kOk without moving the reader.
TextStatus ReadText(xmlTextReaderPtr reader, const char *name, std::string &text) {
    text.clear();
    if (IsEmptyElement(reader)) {
        return TextStatus::kOk;
    }
    for (;;) {
        if (xmlTextReaderRead(reader) != 1) {
            return TextStatus::kReadError;
        }
        int type = xmlTextReaderNodeType(reader);
        if (IsTextNode(type)) {
            const xmlChar *value = xmlTextReaderConstValue(reader);
            if (value != nullptr) {
                text += reinterpret_cast<const char *>(value);
            }
        } else if (type != XML_READER_TYPE_COMMENT) {
            return IsEnd(reader, name) ? TextStatus::kOk : TextStatus::kMissingEnd;
        }
    }
}

// Looks at the current node before reading, so it does not move when the reader already stands on
// that end tag.
bool SkipToEndOf(xmlTextReaderPtr reader, int depth) {
    while (!(xmlTextReaderNodeType(reader) == XML_READER_TYPE_END_ELEMENT &&
             xmlTextReaderDepth(reader) == depth)) {
        if (xmlTextReaderRead(reader) != 1) {
            return false;
        }
    }
    return true;
}

}  // namespace fw::dictionary
