/*
 * Keeps freed memory nodes on free lists indexed by size, so pools can reuse them before calling
 * malloc. A request is turned into whole pages and an index of pages minus one. MemAllocatorAlloc
 * tries the fitting small lists first, then first fit in list 0, which takes index-0 nodes and
 * every node of index MEM_FREE_LISTS or more. Only after both fail does it call malloc.
 * MemAllocatorFree pushes a chain of nodes back; a nonzero maxFreeIndex caps the pages held, with
 * currentFreeIndex as the room left. List and counter changes run under PoolGuard, while malloc
 * and free run outside it.
 */
#include "datalayer/memstore/mem_allocator.h"

#include <cstdint>
#include <cstdlib>

#include "datalayer/memstore/mem_guard.hpp"

namespace fw::memstore {

// Built on first use, so it exists before any pool code locks it.
Mutex &PoolGuard() {
    static Mutex guard;
    return guard;
}

}  // namespace fw::memstore

namespace {

bool Capped(const MemAllocator *allocator) {
    return allocator->maxFreeIndex != 0;
}

// Gives a reused node's pages back to the cap's room, summed in 64 bits and clamped: cap 100, room
// 95 and index 10 give 105, stored as 100. endp and index keep the node's real size, which may
// exceed the request.
void TakeOut(MemAllocator *allocator, MemNode *node) FW_REQUIRES(fw::memstore::PoolGuard()) {
    if (Capped(allocator)) {
        uint64_t pages = uint64_t{allocator->currentFreeIndex} + node->index;
        allocator->currentFreeIndex = static_cast<uint32_t>(
            pages > allocator->maxFreeIndex ? allocator->maxFreeIndex : pages);
    }
    node->next = nullptr;
    node->firstAvail = reinterpret_cast<char *>(node) + MEM_NODE_HEADER_SIZE;
}

// Step 1 of a request: the exact fit among the small classes, or the first
// larger one, lowering maxIndex when its list runs empty.
MemNode *TakeFromSmallLists(MemAllocator *allocator, uint32_t index)
    FW_REQUIRES(fw::memstore::PoolGuard()) {
    for (uint32_t k = index; k <= allocator->maxIndex; ++k) {
        MemNode *node = allocator->free[k];
        if (node == nullptr) {
            continue;
        }
        allocator->free[k] = node->next;
        // The emptied list was the highest, so maxIndex falls to the next non-empty list, or to 0,
        // which keeps later scans short.
        if (node->next == nullptr && k == allocator->maxIndex) {
            uint32_t highest = k;
            while (highest > 0 && allocator->free[highest] == nullptr) {
                --highest;
            }
            allocator->maxIndex = highest;
        }
        return node;
    }
    return nullptr;
}

// Step 2: first fit in list 0, in list order.
MemNode *TakeFromLargeList(MemAllocator *allocator, uint32_t index)
    FW_REQUIRES(fw::memstore::PoolGuard()) {
    // link holds the address of the pointer leading to node, so one store unlinks a match whether
    // it is the head or further down.
    MemNode **link = &allocator->free[0];
    for (MemNode *node = *link; node != nullptr; link = &node->next, node = node->next) {
        if (node->index >= index) {
            *link = node->next;
            return node;
        }
    }
    return nullptr;
}

}  // namespace

int CreateMemAllocator(MemAllocator **allocator) {
    if (allocator == nullptr) {
        return 0;
    }
    *allocator = static_cast<MemAllocator *>(calloc(1, sizeof(MemAllocator)));
    return *allocator != nullptr;
}

void DestroyMemAllocator(MemAllocator *allocator) {
    if (allocator == nullptr) {
        return;
    }
    {
        fw::MutexLock lock(fw::memstore::PoolGuard());
        for (MemNode *&list : allocator->free) {
            while (list != nullptr) {
                MemNode *next = list->next;
                free(list);
                list = next;
            }
        }
    }
    free(allocator);
}

MemNode *MemAllocatorAlloc(MemAllocator *allocator, size_t size) {
    // Keeps the rounding sum below from overflowing size_t.
    if (allocator == nullptr || size > SIZE_MAX - MEM_NODE_HEADER_SIZE - MEM_PAGE_SIZE) {
        return nullptr;
    }
    // Header plus payload is rounded up to whole pages. A payload that needs just over two pages
    // with the header gives a nodeSize of three pages and index 2.
    size_t nodeSize =
        (size + MEM_NODE_HEADER_SIZE + MEM_PAGE_SIZE - 1) / MEM_PAGE_SIZE * MEM_PAGE_SIZE;
    if (nodeSize < MEM_MIN_NODE_SIZE) {
        nodeSize = MEM_MIN_NODE_SIZE;
    }
    if (nodeSize / MEM_PAGE_SIZE - 1 > UINT32_MAX) {
        return nullptr;
    }
    auto index = static_cast<uint32_t>(nodeSize / MEM_PAGE_SIZE - 1);
    {
        fw::MutexLock lock(fw::memstore::PoolGuard());
        MemNode *node = nullptr;
        // When index exceeds maxIndex no small list can fit, so only list 0 is searched.
        if (index <= allocator->maxIndex) {
            node = TakeFromSmallLists(allocator, index);
        }
        if (node == nullptr && allocator->free[0] != nullptr) {
            node = TakeFromLargeList(allocator, index);
        }
        if (node != nullptr) {
            TakeOut(allocator, node);
            return node;
        }
    }
    auto *node = static_cast<MemNode *>(malloc(nodeSize));
    if (node == nullptr) {
        return nullptr;
    }
    node->next = nullptr;
    node->prev = nullptr;
    node->index = index;
    node->freeIndex = 0;
    node->firstAvail = reinterpret_cast<char *>(node) + MEM_NODE_HEADER_SIZE;
    node->endp = reinterpret_cast<char *>(node) + nodeSize;
    return node;
}

void MemAllocatorFree(MemAllocator *allocator, MemNode *firstNode) {
    if (allocator == nullptr) {
        return;
    }
    MemNode *release = nullptr;
    {
        fw::MutexLock lock(fw::memstore::PoolGuard());
        MemNode *node = firstNode;
        while (node != nullptr) {
            MemNode *next = node->next;
            uint32_t index = node->index;
            // There is no room under the cap, so the node is freed after the lock is dropped.
            if (Capped(allocator) && index > allocator->currentFreeIndex) {
                node->next = release;
                release = node;
            } else {
                if (Capped(allocator)) {
                    allocator->currentFreeIndex -= index;
                }
                // Index-0 nodes and large nodes share list 0.
                uint32_t list = index < MEM_FREE_LISTS ? index : 0;
                node->next = allocator->free[list];
                allocator->free[list] = node;
                if (list > allocator->maxIndex) {
                    allocator->maxIndex = list;
                }
            }
            node = next;
        }
    }
    while (release != nullptr) {
        MemNode *next = release->next;
        free(release);
        release = next;
    }
}
