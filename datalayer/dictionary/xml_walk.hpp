// xml_walk.hpp - the pieces the walks of a data dictionary file share: the
// text reader seen as a cursor (xml_cursor.cpp), the building of tag-tree
// nodes (xml_tag_tree.cpp) and the column walk the table walk calls
// (xml_column_walk.cpp). Not part of the public API; libxml2 stays behind it.
#ifndef FW_DATALAYER_DICTIONARY_XML_WALK_HPP
#define FW_DATALAYER_DICTIONARY_XML_WALK_HPP

#include <libxml/xmlreader.h>

#include <new>
#include <string>

#include "datalayer/dictionary/xml_tag_tree.h"

namespace fw::dictionary {

// ---- the reader, seen as a cursor ------------------------------------------

enum class TextStatus { kOk, kMissingEnd, kReadError };

// The name of the current node ("" when it has none).
const char *Name(xmlTextReaderPtr reader);

// Element names compare ignoring letter case.
bool IsNamed(xmlTextReaderPtr reader, const char *name);
bool IsStart(xmlTextReaderPtr reader, const char *name);
bool IsEnd(xmlTextReaderPtr reader, const char *name);
bool IsEmptyElement(xmlTextReaderPtr reader);

// Text, white space, comments and processing instructions between elements.
bool IsSkippable(xmlTextReaderPtr reader);

// Moves to the next node that is not skippable; false at the end of the
// document or on a reader error.
bool NextElementNode(xmlTextReaderPtr reader);

// Standing on the start tag of name, reads its text up to the end tag. An
// empty element has the empty text. kMissingEnd leaves the reader on the
// node found instead of the end tag.
TextStatus ReadText(xmlTextReaderPtr reader, const char *name, std::string &text);

// Moves on until the end tag of the element started at depth; false when the
// document ends first.
bool SkipToEndOf(xmlTextReaderPtr reader, int depth);

// ---- nodes -----------------------------------------------------------------

// Allocation failures inside a walk unwind to the public call, which ends the
// table's walk; every node is linked into the tree before it is filled, so
// the tree's owner frees whatever was made.
template <class T>
T *Require(T *pointer) {
    if (pointer == nullptr) {
        throw std::bad_alloc();
    }
    return pointer;
}

// A new node named name with nothing else set.
XmlTagInfo *NewNode(const char *name);

// Stores copies of count texts as node's values.
void SetValues(XmlTagInfo *node, const char *const *texts, int count);

// Appends children to a node in order without walking the ones appended
// before: a table with many columns is read in linear time.
class ChildAppender {
  public:
    explicit ChildAppender(XmlTagInfo *parent) : parent_(parent) {}

    void Append(XmlTagInfo *node) {
        if (last_ == nullptr) {
            // Children linked by others (a table's description) come first.
            for (last_ = parent_->child; last_ != nullptr && last_->next != nullptr;
                 last_ = last_->next) {
            }
        }
        (last_ != nullptr ? last_->next : parent_->child) = node;
        last_ = node;
    }

  private:
    XmlTagInfo *parent_;
    XmlTagInfo *last_ = nullptr;
};

// A node holding text for the element the reader has just read; the node is
// linked by link before its text is stored.
template <class Link>
XmlTagInfo *AddTextNode(const char *name, const std::string &text, Link link) {
    XmlTagInfo *node = NewNode(name);
    link(node);
    const char *value = text.c_str();
    SetValues(node, &value, 1);
    return node;
}

// The current tree's slot (one table's tree at a time).
XmlTagInfo *&CurrentTree();

// ---- the column walk -------------------------------------------------------

// Builds the column nodes below columns up to the columns end tag; throws
// std::bad_alloc when memory runs out.
void ParseColumns(XmlTagInfo *columns, xmlTextReaderPtr reader);

}  // namespace fw::dictionary

#endif
