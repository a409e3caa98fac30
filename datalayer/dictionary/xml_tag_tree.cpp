// The nodes of the tag tree: making, filling and freeing them, and the slot
// of the current tree.
#include "datalayer/dictionary/xml_tag_tree.h"

#include <cstdlib>
#include <cstring>

#include "agent/log.h"
#include "datalayer/dictionary/xml_walk.hpp"

namespace fw::dictionary {

namespace {

// The attributes the loader reads, in the order they are stored.
constexpr const char *kReadAttributes[] = {"name", "system", "reference-table-name",
                                           "isbidirectional"};

void FreeNodeContent(XmlTagInfo *node) {
    free(node->tagName);
    for (int32_t i = 0; i < node->attrCount; ++i) {
        free(node->attrNames[i]);
        free(node->attrValues[i]);
    }
    free(node->attrNames);
    free(node->attrValues);
    for (int32_t i = 0; i < node->valueCount; ++i) {
        free(node->values[i]);
    }
    free(node->values);
}

}  // namespace

XmlTagInfo *NewNode(const char *name) {
    XmlTagInfo *node = Require(CreateandInitXmlTagInfo());
    node->tagName = strdup(name);
    if (node->tagName == nullptr) {
        FreeXmlTagInfoList(node);
        throw std::bad_alloc();
    }
    return node;
}

void SetValues(XmlTagInfo *node, const char *const *texts, int count) {
    node->values =
        Require(static_cast<char **>(calloc(static_cast<size_t>(count), sizeof(char *))));
    for (int i = 0; i < count; ++i) {
        node->values[i] = Require(strdup(texts[i]));
        node->valueCount = i + 1;
    }
}

XmlTagInfo *&CurrentTree() {
    static XmlTagInfo *tree = nullptr;
    return tree;
}

}  // namespace fw::dictionary

XmlTagInfo *CreateandInitXmlTagInfo(void) {
    return static_cast<XmlTagInfo *>(calloc(1, sizeof(XmlTagInfo)));
}

// A file decides how deep a tree grows (a run of descriptions nests each in
// the one before), so the walk keeps no stack: a node with a child is
// rotated until its child chain hangs off the sibling chain, and each node is
// freed once it has no child. Every node takes part in one rotation at most.
void FreeXmlTagInfoList(XmlTagInfo *node) {
    while (node != nullptr) {
        XmlTagInfo *child = node->child;
        if (child != nullptr) {
            node->child = child->next;
            child->next = node;
            node = child;
            continue;
        }
        XmlTagInfo *next = node->next;
        fw::dictionary::FreeNodeContent(node);
        free(node);
        node = next;
    }
}

int AllocateAndStrcpyAttrib(void *readerHandle, XmlTagInfo *node) {
    auto reader = static_cast<xmlTextReaderPtr>(readerHandle);
    LogTrace("\nInside AllocateAndStrcpyAttrib\n\n");
    int count = xmlTextReaderAttributeCount(reader);
    if (count < 0) {
        count = 0;
    }
    node->attrNames = static_cast<char **>(calloc(static_cast<size_t>(count) + 1, sizeof(char *)));
    node->attrValues = static_cast<char **>(calloc(static_cast<size_t>(count) + 1, sizeof(char *)));
    if (node->attrNames == nullptr || node->attrValues == nullptr) {
        return 99;
    }
    for (const char *name : fw::dictionary::kReadAttributes) {
        if (node->attrCount >= count) {
            break;
        }
        xmlChar *value = xmlTextReaderGetAttribute(reader, reinterpret_cast<const xmlChar *>(name));
        if (value == nullptr) {
            continue;
        }
        char *nameCopy = strdup(name);
        char *valueCopy = strdup(reinterpret_cast<const char *>(value));
        xmlFree(value);
        if (nameCopy == nullptr || valueCopy == nullptr) {
            free(nameCopy);
            free(valueCopy);
            return 99;
        }
        node->attrNames[node->attrCount] = nameCopy;
        node->attrValues[node->attrCount] = valueCopy;
        ++node->attrCount;
    }
    if (node->attrCount < count) {
        LogError("\n Not all Attributes were read\n");
    }
    return 1;
}

XmlTagInfo *GetCurrentXmlTagTree(void) {
    return fw::dictionary::CurrentTree();
}

void FreeCurrentXmlTagTree(void) {
    XmlTagInfo *&tree = fw::dictionary::CurrentTree();
    FreeXmlTagInfoList(tree);
    tree = nullptr;
}
