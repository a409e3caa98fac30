// Personality configuration files: the elements read into DoNodes, and the
// personalities built from them.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/dictionary/xml_error_log.hpp"
#include "datalayer/persist/personality_internal.hpp"
#include "datalayer/sql/sql_types.hpp"
#include "platform/paths.h"

namespace {

// Statuses of the configuration calls.
constexpr int kDone = 1;
// A refusal: a configuration item was left out, but the others still proceed.
constexpr int kRefused = 0;
// Running out of memory, which stops the work still to be done.
constexpr int kNoMemory = 99;

// The worse of two statuses: running out of memory before any refusal.
int Worse(int a, int b) {
    // Out of memory outranks refusal, and refusal outranks success: Worse(kDone, kRefused) is 0
    // and Worse(kRefused, kNoMemory) is 99.
    if (a == kNoMemory || b == kNoMemory) {
        return kNoMemory;
    }
    return a == kRefused || b == kRefused ? kRefused : kDone;
}

// A node without a name never matches; names compare ignoring case.
bool Named(const DoNode &node, const char *name) {
    return node.name != nullptr && strcasecmp(node.name, name) == 0;
}

// Gives log records a text to print where the configuration gave none.
const char *Shown(const char *text) {
    return text != nullptr ? text : "(none)";
}

// Handles a partly built node, with NULL attributes or NULL texts, so NewDoNode can use it on
// every failure path.
void FreeDoNode(DoNode *node) {
    if (node == nullptr) {
        return;
    }
    for (VectorNode *item = node->attributes != nullptr ? node->attributes->head : nullptr;
         item != nullptr; item = item->next) {
        auto *attribute = static_cast<DoNodeAttribute *>(item->element);
        free(attribute->name);
        free(attribute->value);
        free(attribute);
    }
    if (node->attributes != nullptr) {
        FreeVector(node->attributes);
        free(node->attributes);
    }
    free(node->name);
    free(node);
}

// A copy of the attribute's name and value; NULL when memory runs out.
DoNodeAttribute *CopyAttribute(xmlDoc *document, const xmlAttr *attribute) {
    // calloc leaves both texts NULL, so the cleanup below frees only what was actually copied.
    auto *copy = static_cast<DoNodeAttribute *>(calloc(1, sizeof(DoNodeAttribute)));
    if (copy == nullptr) {
        return nullptr;
    }
    // With the in-line flag set to 1, entity references in the value are substituted; an attribute
    // without children gets the empty text.
    xmlChar *value = xmlNodeListGetString(document, attribute->children, 1);
    copy->name = strdup(reinterpret_cast<const char *>(attribute->name));
    copy->value = strdup(value != nullptr ? reinterpret_cast<const char *>(value) : "");
    xmlFree(value);
    if (copy->name == nullptr || copy->value == nullptr) {
        free(copy->name);
        free(copy->value);
        free(copy);
        return nullptr;
    }
    return copy;
}

// A DoNode of element; NULL when memory runs out.
DoNode *NewDoNode(xmlDoc *document, const xmlNode *element) {
    // Zeroed so that FreeDoNode can release the node whatever step failed.
    auto *node = static_cast<DoNode *>(calloc(1, sizeof(DoNode)));
    if (node == nullptr) {
        return nullptr;
    }
    node->name = strdup(reinterpret_cast<const char *>(element->name));
    node->attributes = CreateVector();
    if (node->name == nullptr || node->attributes == nullptr) {
        FreeDoNode(node);
        return nullptr;
    }
    for (const xmlAttr *attribute = element->properties; attribute != nullptr;
         attribute = attribute->next) {
        DoNodeAttribute *copy = CopyAttribute(document, attribute);
        // A copy that never reached the list is freed here, because FreeDoNode frees only the
        // attributes in the list.
        if (copy == nullptr || AddElementValue(node->attributes, copy) != 1) {
            if (copy != nullptr) {
                free(copy->name);
                free(copy->value);
                free(copy);
            }
            FreeDoNode(node);
            return nullptr;
        }
    }
    return node;
}

// Compares ignoring case, so "Items" and "ITEMS" count as the same constituent.
bool ListsTable(const PersonalityDefn &personality, const char *table) {
    for (const VectorNode *node = personality.constituentTableVect->head; node != nullptr;
         node = node->next) {
        if (strcasecmp(static_cast<const ConstituentTableDefn *>(node->element)->tableId, table) ==
            0) {
            return true;
        }
    }
    return false;
}

// Adds the constituent table node describes to personality, or leaves it
// out after an ERROR record.
int AddConstituent(PersonalityDefn &personality, const TableDefn &dominant, const DoNode &node) {
    // The checks run in this order: missing tableid, dominant table itself, no definition, named
    // twice, no chain to the key; only the first to fail is reported.
    const char *table = fw::persist::DoNodeAttributeValue(node, "tableid");
    const char *name = personality.personalityName;
    if (table == nullptr || *table == '\0') {
        LogError("A ConstituentTable of personality %s has no tableid; it is left out.\n", name);
        return kRefused;
    }
    // Naming the dominant table as a constituent is skipped silently and does not lower the
    // status.
    if (strcasecmp(table, personality.dominantTable) == 0) {
        return kDone;  // the dominant table is no constituent of itself
    }
    const TableDefn *definition = GetTableDefn(table);
    if (definition == nullptr) {
        LogError(
            "Constituent table %s of personality %s has no table definition; it is left "
            "out.\n",
            table, name);
        return kRefused;
    }
    if (ListsTable(personality, table)) {
        LogError(
            "Constituent table %s is named twice in personality %s; the second is left "
            "out.\n",
            table, name);
        return kRefused;
    }
    // The join pairs are not kept: only whether a chain exists decides whether the table is taken.
    std::vector<fw::persist::JoinPair> pairs;
    // The walk along the foreign keys answers "no" also when memory ran out
    // on the way: that is no refusal of the table.
    const unsigned long failuresBefore = fw::AllocationFailuresSeen();
    if (!fw::persist::JoinPairs(dominant, *definition, pairs)) {
        if (fw::AllocationFailuresSeen() != failuresBefore) {
            return kNoMemory;
        }
        LogError(
            "Constituent table %s of personality %s has no foreign keys that lead to the "
            "key of %s; it is left out.\n",
            table, name, personality.dominantTable);
        return kRefused;
    }
    auto *constituent =
        static_cast<ConstituentTableDefn *>(calloc(1, sizeof(ConstituentTableDefn)));
    if (constituent == nullptr) {
        return kNoMemory;
    }
    // Points at the personality's own text, so freeing a constituent must never free
    // dominantTable.
    constituent->dominantTable = personality.dominantTable;
    constituent->tableId = strdup(table);
    const char *foreignKey = fw::persist::DoNodeAttributeValue(node, "fkconstraint_id");
    constituent->fkConstraintId = foreignKey != nullptr ? strdup(foreignKey) : nullptr;
    const char *index = fw::persist::DoNodeAttributeValue(node, "tableindex");
    // A tableindex that is not a number is logged and taken as 0, without refusing the table; an
    // absent one keeps calloc's 0.
    if (index != nullptr && !fw::sql::ParseInteger(index, constituent->tableIndex)) {
        LogError("The tableindex %s of constituent table %s is no number; 0 is taken.\n", index,
                 table);
        constituent->tableIndex = 0;
    }
    const char *mandatory = fw::persist::DoNodeAttributeValue(node, "mandatory");
    // Only "false", in any case, or an absent attribute gives 0; "0" or "no" gives 1.
    constituent->mandatory = mandatory != nullptr && strcasecmp(mandatory, "false") != 0 ? 1 : 0;
    // The fkConstraintId copy is checked only when the attribute was given, since NULL is its
    // normal value otherwise.
    if (constituent->tableId == nullptr ||
        (foreignKey != nullptr && !constituent->fkConstraintId) ||
        AddElementValue(personality.constituentTableVect, constituent) != 1) {
        LogError("Cannot Add constituent table %s into constituentTableVect.\n", table);
        free(constituent->tableId);
        free(constituent->fkConstraintId);
        free(constituent);
        return kNoMemory;
    }
    return kDone;
}

// A new personality of node's attributes without constituents; NULL after
// an ERROR record (*status tells a refusal from running out of memory).
PersonalityDefn *NewPersonality(const DoNode &node, const TableDefn **dominant, int *status) {
    // *status is kRefused through the four checks, kNoMemory once memory is being taken, and kDone
    // only on success, so a NULL return carries the right reason.
    const char *name = fw::persist::DoNodeAttributeValue(node, "personalityname");
    const char *table = fw::persist::DoNodeAttributeValue(node, "dominanttableid");
    const char *description = fw::persist::DoNodeAttributeValue(node, "description");
    *status = kRefused;
    if (name == nullptr || *name == '\0') {
        LogError(
            "A PersonalityConfiguration without personalityname (dominant table %s) is not "
            "registered.\n",
            Shown(table));
        return nullptr;
    }
    if (table == nullptr || *table == '\0') {
        LogError("Personality %s has no dominanttableid; it is not registered.\n", name);
        return nullptr;
    }
    *dominant = GetTableDefn(table);
    if (*dominant == nullptr) {
        LogError(
            "Personality %s is not registered: no table definition found for its dominant "
            "table %s.\n",
            name, table);
        return nullptr;
    }
    // RegisterPersonality reports a name already taken too; this earlier check means the
    // constituents are not examined for a duplicate.
    if (fw::persist::FindPersonality(name) != nullptr) {
        LogError(
            "Personality %s is registered already; this definition of it is not "
            "registered.\n",
            name);
        return nullptr;
    }
    auto *personality = static_cast<PersonalityDefn *>(calloc(1, sizeof(PersonalityDefn)));
    *status = kNoMemory;
    if (personality == nullptr) {
        LogError("MEMORY_ALLOCATION_FAILURE\n");
        return nullptr;
    }
    personality->personalityName = strdup(name);
    personality->dominantTable = strdup(table);
    personality->description = description != nullptr ? strdup(description) : nullptr;
    personality->constituentTableVect = CreateVector();
    if (personality->personalityName == nullptr || personality->dominantTable == nullptr ||
        (description != nullptr && personality->description == nullptr) ||
        personality->constituentTableVect == nullptr) {
        LogError("MEMORY_ALLOCATION_FAILURE\n");
        fw::persist::FreePersonalityDefn(personality);
        return nullptr;
    }
    *status = kDone;
    return personality;
}

// Deleter that lets the unique_ptr free a personality together with its texts and constituents.
struct PersonalityFree {
    void operator()(PersonalityDefn *personality) const {
        fw::persist::FreePersonalityDefn(personality);
    }
};

// Builds the personality of nodes[first] with its constituents
// nodes[first + 1, end) and registers it.
int BuildPersonality(const std::vector<const DoNode *> &nodes, size_t first, size_t end) {
    // A refused constituent makes the result 0, but the personality is still registered without
    // it: three constituents, one lacking a definition, gives a personality with two and a status
    // of 0.
    const TableDefn *dominant = nullptr;
    int status = kDone;
    // Freed also when a constituent's walk gives up by an exception; the
    // registry owns it once added.
    std::unique_ptr<PersonalityDefn, PersonalityFree> personality(
        NewPersonality(*nodes[first], &dominant, &status));
    if (personality == nullptr) {
        return status;
    }
    // The loop stops at the first out-of-memory; the unique_ptr then frees the personality
    // unregistered.
    for (size_t i = first + 1; i < end && status != kNoMemory; ++i) {
        status = Worse(status, AddConstituent(*personality, *dominant, *nodes[i]));
    }
    if (status == kNoMemory) {
        LogError("MEMORY_ALLOCATION_FAILURE\n");
        return status;
    }
    // The name is taken before registration; it is used only in the branches where the personality
    // still belongs to the unique_ptr.
    const char *name = personality->personalityName;
    switch (fw::persist::RegisterPersonality(personality.get())) {
        case fw::persist::Registered::kAdded:
            // The registry owns it now, so the unique_ptr must not free it.
            personality.release();
            return status;
        case fw::persist::Registered::kNameTaken:
            LogError(
                "Personality %s is registered already; this definition of it is not "
                "registered.\n",
                name);
            return kRefused;
        // Any other answer from RegisterPersonality is taken as running out of memory.
        default:
            LogError("Cannot Add personality %s into gv_personalityDefnVect.\n", name);
            return kNoMemory;
    }
}

// Deleter that lets a unique_ptr free a parsed libxml2 document.
struct DocumentFree {
    void operator()(xmlDoc *document) const { xmlFreeDoc(document); }
};

// Owns a Vector of DoNodes set up in place; its destructor frees every node on every return path,
// including when an exception leaves the lambda.
class DoNodeList {
  public:
    DoNodeList() { InitVector(&nodes_, nullptr); }
    ~DoNodeList() { FreeDoNodes(&nodes_); }
    DoNodeList(const DoNodeList &) = delete;
    DoNodeList &operator=(const DoNodeList &) = delete;
    Vector *get() { return &nodes_; }

  private:
    Vector nodes_;
};

}  // namespace

namespace fw::persist {

// Returns the first attribute matching name ignoring case, or NULL; the text belongs to the node.
const char *DoNodeAttributeValue(const DoNode &node, const char *name) {
    for (const VectorNode *item = node.attributes != nullptr ? node.attributes->head : nullptr;
         item != nullptr; item = item->next) {
        const auto *attribute = static_cast<const DoNodeAttribute *>(item->element);
        if (attribute->name != nullptr && strcasecmp(attribute->name, name) == 0) {
            return attribute->value;
        }
    }
    return nullptr;
}

}  // namespace fw::persist

// Rejects a non-element node before any allocation; a node that cannot be appended is freed, so
// nothing leaks into or out of the list.
int CreateDoNodeAndSave(struct _xmlDoc *document, struct _xmlNode *element, Vector *doNodes) {
    if (element == nullptr || element->type != XML_ELEMENT_NODE || doNodes == nullptr) {
        return kRefused;
    }
    return fw::Guarded(kNoMemory, fw::kLogAllocationFailure, [&] {
        DoNode *node = NewDoNode(document, element);
        if (node == nullptr) {
            LogError("MEMORY_ALLOCATION_FAILURE\n");
            return kNoMemory;
        }
        if (AddElementValue(doNodes, node) != 1) {
            // The list only fails to grow when memory runs out.
            LogError("Cannot Add doNode into doNodeVect.\n");
            FreeDoNode(node);
            return kNoMemory;
        }
        return kDone;
    });
}

// The stack is last-in, first-out: a node's next sibling is pushed before its children, so
// children are read first; <A><B/></A><C/> gives A, B, C.
int TraverseNodes(struct _xmlDoc *document, struct _xmlNode *first, Vector *doNodes) {
    if (doNodes == nullptr) {
        return kRefused;
    }
    return fw::Guarded(kNoMemory, fw::kLogAllocationFailure, [&] {
        int status = kDone;
        // Depth first in document order, on a stack of its own rather than
        // the thread's.
        std::vector<xmlNode *> pending;
        if (first != nullptr) {
            pending.push_back(first);
        }
        // Only out of memory ends the walk early; the nodes appended so far stay in the list.
        while (!pending.empty() && status != kNoMemory) {
            xmlNode *node = pending.back();
            pending.pop_back();
            // The sibling is pushed even for text and comment nodes, so they are skipped without
            // ending the walk; their children are never visited.
            if (node->next != nullptr) {
                pending.push_back(node->next);
            }
            if (node->type != XML_ELEMENT_NODE) {
                continue;
            }
            status = Worse(status, CreateDoNodeAndSave(document, node, doNodes));
            if (node->children != nullptr) {
                pending.push_back(node->children);
            }
        }
        return status;
    });
}

// The Vector is emptied but not freed; it belongs to the caller (DoNodeList embeds it).
void FreeDoNodes(Vector *doNodes) {
    for (VectorNode *item = doNodes != nullptr ? doNodes->head : nullptr; item != nullptr;
         item = item->next) {
        FreeDoNode(static_cast<DoNode *>(item->element));
    }
    if (doNodes != nullptr) {
        FreeVector(doNodes);
    }
}

int CreateAndAddPersonalityDefn(Vector *doNodes) {
    LogTrace("@@@@ Inside CreateAndAddPersonalityDefn @@@@\n");
    if (doNodes == nullptr) {
        return kRefused;
    }
    // Without the registry there is nowhere to register, so the whole list is refused.
    if (gv_personalityDefnVect == nullptr) {
        LogError("Personalities cannot be registered before InitPersonality.\n");
        return kRefused;
    }
    return fw::Guarded(kNoMemory, fw::kLogAllocationFailure, [&] {
        // Copied into a std::vector for indexed access, since runs of nodes are found by position.
        std::vector<const DoNode *> nodes;
        for (const VectorNode *item = doNodes->head; item != nullptr; item = item->next) {
            nodes.push_back(static_cast<const DoNode *>(item->element));
        }
        int status = kDone;
        for (size_t i = 0; i < nodes.size() && status != kNoMemory; ++i) {
            // Every ConstituentTable that directly follows a PersonalityConfiguration is consumed
            // with its run, so any met here belongs to no personality.
            if (Named(*nodes[i], "ConstituentTable")) {
                LogError(
                    "ConstituentTable %s follows no PersonalityConfiguration; it is "
                    "ignored.\n",
                    Shown(fw::persist::DoNodeAttributeValue(*nodes[i], "tableid")));
                status = Worse(status, kRefused);
                continue;
            }
            // All other elements, DominantTableConfig included, are skipped here.
            if (!Named(*nodes[i], "PersonalityConfiguration")) {
                continue;
            }
            // The run is the ConstituentTables that follow directly: for [P1, C, C, X, C, P2], P1
            // gets nodes 1 and 2, X is skipped, node 4 is logged as following no personality, and
            // P2 has no constituents.
            size_t end = i + 1;
            while (end < nodes.size() && Named(*nodes[end], "ConstituentTable")) {
                ++end;
            }
            status = Worse(status, BuildPersonality(nodes, i, end));
            // Set to end - 1 because the loop's ++i then lands on end.
            i = end - 1;
        }
        return status;
    });
}

int CreatePersonalityFromXMLFile(const char *path) {
    LogTrace("@@@@ Inside CreatePersonalityFromXMLFile @@@@\n");
    return fw::Guarded(kNoMemory, fw::kLogAllocationFailure, [&] {
        xmlDoc *parsed = nullptr;
        if (path != nullptr) {
            fw::xml::ErrorsToLog routed(path);
            // The native path is a new text, freed right after the read; NULL here is taken as
            // running out of memory.
            char *native = PlatformNativePath(path);
            if (native == nullptr) {
                LogError("MEMORY_ALLOCATION_FAILURE\n");
                return kNoMemory;
            }
            // XML_PARSE_NONET forbids libxml2 from fetching anything over the network while
            // parsing.
            parsed = xmlReadFile(native, nullptr, XML_PARSE_NONET);
            free(native);
        }
        // Owned from here, so the document is freed on every path; a NULL path leaves it NULL and
        // is reported as "(none)".
        std::unique_ptr<xmlDoc, DocumentFree> document(parsed);
        xmlNode *root = parsed != nullptr ? xmlDocGetRootElement(parsed) : nullptr;
        if (root == nullptr) {
            LogError("Could not parse file %s\n", Shown(path));
            return kRefused;
        }
        DoNodeList nodes;
        // The walk starts at the root's children, so the root element itself never becomes a
        // DoNode; only out of memory stops here.
        if (TraverseNodes(document.get(), root->children, nodes.get()) == kNoMemory) {
            return kNoMemory;
        }
        // Index tables are created before personalities are registered, and the result is not
        // checked: a refusal does not stop the registration.
        CreateIndexTable(nodes.get());
        // A refusal still yields 1, because the file itself was read; only out of memory changes
        // the result.
        return CreateAndAddPersonalityDefn(nodes.get()) == kNoMemory ? kNoMemory : kDone;
    });
}
