// Reading the elements of an XML table-data document, and the dictionary
// lookups the import makes without writing ERROR records for names that are
// simply not there.
#include <strings.h>

#include "datalayer/memstore/xml_import.hpp"

namespace fw::xmldata {

std::optional<std::string> Attribute(const xmlNode *element, const char *name) {
    if (element == nullptr || element->type != XML_ELEMENT_NODE || name == nullptr) {
        return std::nullopt;
    }
    for (const xmlAttr *attribute = element->properties; attribute != nullptr;
         attribute = attribute->next) {
        // Names compare ignoring case, and the first matching attribute wins.
        if (attribute->name == nullptr ||
            strcasecmp(reinterpret_cast<const char *>(attribute->name), name) != 0) {
            continue;
        }
        // The final argument 1 substitutes entity references; the buffer libxml returns is copied
        // and then freed here, and an attribute with no text yields "" rather than nothing.
        xmlChar *text = xmlNodeListGetString(element->doc, attribute->children, 1);
        std::string value = text != nullptr ? reinterpret_cast<const char *>(text) : "";
        xmlFree(text);
        return value;
    }
    return std::nullopt;
}

const xmlNode *FirstElementChild(const xmlNode *node) {
    for (const xmlNode *child = node != nullptr ? node->children : nullptr; child != nullptr;
         child = child->next) {
        // Text, comment and other non-element children are skipped, so whitespace between tags
        // never counts as a child.
        if (child->type == XML_ELEMENT_NODE) {
            return child;
        }
    }
    return nullptr;
}

const char *NameOf(const xmlNode *element) {
    // The returned text points into the node and lives only as long as its document.
    return element != nullptr && element->name != nullptr
               ? reinterpret_cast<const char *>(element->name)
               : "";
}

const ColumnDefn *FindColumn(const TableDefn *definition, const char *name) {
    // A null definition gives null, so a caller may pass the result of a failed table lookup
    // straight in.
    if (definition == nullptr || definition->columnVect == nullptr || name == nullptr) {
        return nullptr;
    }
    for (const VectorNode *node = definition->columnVect->head; node != nullptr;
         node = node->next) {
        const auto *column = static_cast<const ColumnDefn *>(node->element);
        if (strcasecmp(column->columnName, name) == 0) {
            return column;
        }
    }
    return nullptr;
}

const ForeignKeyDefn *FindForeignKey(const TableDefn *definition, const char *name) {
    if (definition == nullptr || definition->constraintDefn == nullptr ||
        definition->constraintDefn->foreignKeyVect == nullptr || name == nullptr) {
        return nullptr;
    }
    for (const VectorNode *node = definition->constraintDefn->foreignKeyVect->head; node != nullptr;
         node = node->next) {
        const auto *pair = static_cast<const ForeignKeyDefn *>(node->element);
        // Pairs without a local column are skipped; when several pairs share a local column, only
        // the first in the vector is found.
        if (pair->localColumn != nullptr && strcasecmp(pair->localColumn, name) == 0) {
            return pair;
        }
    }
    return nullptr;
}

}  // namespace fw::xmldata
