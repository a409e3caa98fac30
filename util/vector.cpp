/*
 * A singly linked list of VectorNode records, each carrying an untyped element pointer, with head,
 * tail and count kept in the Vector and an optional compare function. With no compare function,
 * AddElement appends at the tail; with one, it inserts at the sorted position and rejects an
 * element that compares equal. Public operations take a per-vector address lock, while
 * GetNthElement takes none and is called from AddSorted while AddElement's lock is held. Nodes are
 * allocated and freed here, but elements are not: FreeVector, Unlink and MergeVector leave element
 * memory to the caller, and only ReleaseClone frees elements, as CloneVector's string copies.
 */
#include "util/vector.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "agent/address_lock.hpp"
#include "agent/log.h"
#include "platform/c_boundary.hpp"
#include "util/string_util.h"

// Logs a trace line naming the entered function, through string literal concatenation.
#define FW_TRACE_ENTRY(name) LogTrace("\n\t@@@@@ Inside " name "() @@@@@ \n")

namespace {

using VectorLock = fw::agent::ScopedAddressLock;

// Returns true after logging when the vector or node is null. The node defaults to a non-null
// literal, so two-argument calls check only the vector.
bool Refuse(const char *operation, const void *vector, const void *node = "") {
    if (vector != nullptr && node != nullptr) {
        return false;
    }
    LogError("%s : %s is NULL\n", operation, vector == nullptr ? "vector" : "node");
    return true;
}

// Makes node the head; the tail moves only when the list was empty. The count is left to the
// caller.
void LinkFirst(Vector *vector, VectorNode *node) {
    node->next = vector->head;
    vector->head = node;
    if (node->next == nullptr) {
        vector->tail = node;
    }
}

// Splices node after previous; if previous was the tail, node becomes the tail.
void LinkAfter(Vector *vector, VectorNode *previous, VectorNode *node) {
    node->next = previous->next;
    previous->next = node;
    if (node->next == nullptr) {
        vector->tail = node;
    }
}

// A null previous means node is the head. The count drops and the node is freed, but its element
// is not.
void Unlink(Vector *vector, VectorNode *previous, VectorNode *node) {
    (previous == nullptr ? vector->head : previous->next) = node->next;
    if (node->next == nullptr) {
        // When the last node goes, previous becomes the tail, which is null if the list is now
        // empty.
        vector->tail = previous;
    }
    vector->count--;
    free(node);
}

// The sorted insertion: a binary search over positions that walks the list
// for each probe. The tail is kept right on every path, so a later append by
// position links after the real last node.
int AddSorted(Vector *vector, VectorNode *node) {
    // AddElement calls this only with a non-empty list. lowNode is always the node at index low;
    // highNode is the node at index high, or null while high is still count.
    VectorCompareFunction compare = vector->compare;
    int low = 0;
    VectorNode *lowNode = vector->head;
    int high = vector->count;
    VectorNode *highNode = nullptr;
    while (high - low != 1) {
        // Rounding up keeps low < mid < high. With count 4: mid is 2; if node sorts after it,
        // low=2 and mid=3; if it then sorts before that, high=3 and the loop ends.
        int mid = low + (high - low + 1) / 2;
        // Walks mid-low steps from lowNode instead of from the head.
        VectorNode *midNode = GetNthElement(vector, mid - low, lowNode);
        if (midNode == nullptr) {
            break;  // a count that disagrees with the links: stop probing
        }
        int r = compare(node, midNode);
        if (r == 0) {
            // An equal element is not linked; AddElementValue frees the rejected node.
            return 0;
        }
        if (r > 0) {
            low = mid;
            lowNode = midNode;
        } else {
            high = mid;
            highNode = midNode;
        }
    }
    // With low still 0, the head was never probed, and a negative result puts node first.
    int r = compare(node, lowNode);
    if (r == 0) {
        return 0;
    }
    if (r < 0) {
        LinkFirst(vector, node);
    } else {
        // When high reached count, following is lowNode->next, which is null, so node is linked
        // after the last node.
        VectorNode *following = highNode != nullptr ? highNode : lowNode->next;
        if (following == nullptr || compare(node, following) < 0) {
            LinkAfter(vector, lowNode, node);
        } else {
            LinkAfter(vector, following, node);
        }
    }
    vector->count++;
    return 1;
}

// The elements of a vector, read under its lock, so that copying them into
// another vector never holds two vector locks at once.
bool SnapshotElements(Vector *vector, std::vector<void *> &elements) {
    VectorLock lock(vector);
    // A false result makes MergeVector report VECTOR_NO_MEMORY and CloneVector give up.
    return fw::Guarded(false, [&] {
        elements.reserve(static_cast<size_t>(vector->count));
        for (VectorNode *node = vector->head; node != nullptr; node = node->next) {
            elements.push_back(node->element);
        }
        return true;
    });
}

// Valid only for vectors that own their elements, as CloneVector's string copies do. It frees each
// element, then the nodes, then the Vector itself.
void ReleaseClone(Vector *clone) {
    for (VectorNode *node = clone->head; node != nullptr; node = node->next) {
        free(node->element);
    }
    FreeVector(clone);
    free(clone);
}

}  // namespace

// The compare function is passed by pointer; a null pointer leaves the vector in unsorted append
// mode.
int InitVector(Vector *vector, const VectorCompareFunction *compare) {
    FW_TRACE_ENTRY("InitVector");
    if (Refuse("InitVector", vector)) {
        return 0;
    }
    vector->head = nullptr;
    vector->tail = nullptr;
    vector->count = 0;
    vector->compare = compare != nullptr ? *compare : nullptr;
    return 1;
}

Vector *CreateVector(void) {
    // The zero-filled block starts with null head and tail and a count of 0.
    auto *vector = static_cast<Vector *>(calloc(1, sizeof(Vector)));
    if (vector == nullptr) {
        LogError("MEMORY_ALLOCATION_FAILURE\n");
    }
    return vector;
}

int AddElement(Vector *vector, VectorNode *node) {
    FW_TRACE_ENTRY("AddElement");
    if (Refuse("AddElement", vector, node)) {
        return 0;
    }
    VectorLock lock(vector);
    // Clears any old link carried by a reused node before it joins the list.
    node->next = nullptr;
    if (vector->head == nullptr) {
        // The first node skips the compare function even in a sorted vector.
        vector->head = vector->tail = node;
        vector->count = 1;
        return 1;
    }
    if (vector->compare != nullptr) {
        return AddSorted(vector, node);
    }
    vector->tail->next = node;
    vector->tail = node;
    vector->count++;
    return 1;
}

// Returns 0 for a null vector, failed allocation or a duplicate in a sorted vector; the element
// then stays the caller's.
int AddElementValue(Vector *vector, void *element) {
    if (Refuse("AddElementValue", vector)) {
        return 0;
    }
    auto *node = static_cast<VectorNode *>(calloc(1, sizeof(VectorNode)));
    if (node == nullptr) {
        return 0;
    }
    node->element = element;
    if (AddElement(vector, node) == 0) {
        free(node);
        return 0;
    }
    return 1;
}

// Index ranges over 0..count, count meaning append. The compare function is ignored, so sorted
// order is not kept.
int InsertElementAt(Vector *vector, VectorNode *node, int index) {
    FW_TRACE_ENTRY("InsertElementAt");
    if (Refuse("InsertElementAt", vector, node)) {
        return 0;
    }
    VectorLock lock(vector);
    if (index < 0 || index > vector->count) {
        return 0;
    }
    node->next = nullptr;
    if (index == 0) {
        LinkFirst(vector, node);
    } else if (index == vector->count) {
        LinkAfter(vector, vector->tail, node);
    } else {
        VectorNode *previous = vector->head;
        // For index 2, previous stops at index 1 and node becomes index 2.
        for (int i = 1; i < index; ++i) {
            previous = previous->next;
        }
        LinkAfter(vector, previous, node);
    }
    vector->count++;
    return 1;
}

VectorNode *ElementAt(Vector *vector, int index) {
    FW_TRACE_ENTRY("ElementAt");
    if (Refuse("ElementAt", vector)) {
        return nullptr;
    }
    VectorLock lock(vector);
    if (index < 0 || index >= vector->count) {
        return nullptr;
    }
    VectorNode *node = vector->head;
    for (int i = 0; i < index && node != nullptr; ++i) {
        node = node->next;
    }
    return node;
}

// Counts n steps from start, not from head, so the count bound does not ensure a node exists; the
// walk returns null on reaching the end.
VectorNode *GetNthElement(Vector *vector, int n, VectorNode *start) {
    FW_TRACE_ENTRY("GetNthElement");
    if (vector == nullptr || n < 0 || n >= vector->count || vector->count == 0) {
        return nullptr;
    }
    VectorNode *node = start;
    for (int i = 0; i < n && node != nullptr; ++i) {
        node = node->next;
    }
    return node;
}

// Matches by node address. It returns 1 even when the node is not in a non-empty list.
int DeleteElement(Vector *vector, VectorNode *node) {
    FW_TRACE_ENTRY("DeleteElement");
    if (Refuse("DeleteElement", vector)) {
        return 0;
    }
    VectorLock lock(vector);
    if (vector->head == nullptr) {
        return 0;
    }
    VectorNode *previous = nullptr;
    for (VectorNode *current = vector->head; current != nullptr; current = current->next) {
        if (current == node) {
            Unlink(vector, previous, current);
            break;
        }
        previous = current;
    }
    return 1;
}

int DeleteElementAt(Vector *vector, int index) {
    FW_TRACE_ENTRY("DeleteElementAt");
    if (Refuse("DeleteElementAt", vector)) {
        return 0;
    }
    VectorLock lock(vector);
    if (index < 0 || index >= vector->count || vector->head == nullptr) {
        return 0;
    }
    VectorNode *previous = nullptr;
    VectorNode *node = vector->head;
    // Also stops at the last node, so a count larger than the real length removes the last node.
    for (int i = 0; i < index && node->next != nullptr; ++i) {
        previous = node;
        node = node->next;
    }
    Unlink(vector, previous, node);
    return 1;
}

// Removes only the first node whose element pointer equals element; the element itself is not
// freed.
int DeleteLCDVector(Vector *vector, void *element) {
    FW_TRACE_ENTRY("DeleteLCDVector");
    if (Refuse("DeleteLCDVector", vector)) {
        return 0;
    }
    VectorLock lock(vector);
    VectorNode *previous = nullptr;
    for (VectorNode *node = vector->head; node != nullptr; node = node->next) {
        if (node->element == element) {
            FW_TRACE_ENTRY("DeleteElementAt");
            Unlink(vector, previous, node);
            return 1;
        }
        previous = node;
    }
    return 0;
}

// Only the nodes are freed; the Vector keeps its compare function and can be reused.
void FreeVector(Vector *vector) {
    FW_TRACE_ENTRY("FreeVector");
    if (Refuse("FreeVector", vector)) {
        return;
    }
    VectorLock lock(vector);
    VectorNode *node = vector->head;
    while (node != nullptr) {
        VectorNode *next = node->next;
        free(node);
        node = next;
    }
    vector->head = vector->tail = nullptr;
    vector->count = 0;
}

// Moves element pointers from source into destination, then empties source. Elements a sorted
// destination rejects lose their node in both.
int MergeVector(Vector *destination, Vector *source) {
    FW_TRACE_ENTRY("MergeVector");
    if (Refuse("MergeVector", destination) || Refuse("MergeVector", source)) {
        return 0;
    }
    if (destination == source) {
        // Appending a list to itself while walking it would never end.
        LogError("MergeVector : source and destination are the same vector\n");
        return 0;
    }
    std::vector<void *> elements;
    if (!SnapshotElements(source, elements)) {
        return VECTOR_NO_MEMORY;
    }
    for (void *element : elements) {
        auto *node = static_cast<VectorNode *>(calloc(1, sizeof(VectorNode)));
        if (node == nullptr) {
            // Elements added so far stay in destination, and source is not emptied.
            return VECTOR_NO_MEMORY;
        }
        node->element = element;
        if (AddElement(destination, node) == 0) {
            free(node);
        }
    }
    FreeVector(source);
    return 1;
}

Vector *CloneVector(Vector *source) {
    LogTrace("@@@@ Inside CloneVector @@@@\n");
    if (source == nullptr) {
        LogError("Cannot clone vector.  Vector is NULL.\n");
        return nullptr;
    }
    Vector *clone = CreateVector();
    if (clone == nullptr) {
        LogError("MEMORY_ALLOCATION_FAILURE\n");
        return nullptr;
    }
    std::vector<void *> elements;
    if (!SnapshotElements(source, elements)) {
        free(clone);
        return nullptr;
    }
    // Treats every non-null element as a NUL-terminated string; null elements stay null in the
    // clone.
    for (void *element : elements) {
        char *copy = nullptr;
        if (element != nullptr) {
            const char *text = static_cast<const char *>(element);
            if (AllocateAndSetNString(&copy, text, static_cast<int>(strlen(text))) !=
                STRING_COPY_OK) {
                ReleaseClone(clone);
                return nullptr;
            }
        }
        // The clone has no compare function, so this appends in the source's order and fails only
        // on allocation.
        if (AddElementValue(clone, copy) == 0) {
            free(copy);
            ReleaseClone(clone);
            return nullptr;
        }
    }
    return clone;
}
