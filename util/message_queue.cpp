#include "util/message_queue.h"

#include <cstdlib>

#include "agent/address_lock.hpp"
#include "agent/log.h"

using fw::agent::ScopedAddressLock;

Vector gv_rcvdMsgQueue;

void InitMessageQueue(void) {
    // Under the queue's lock, so a producer running meanwhile either added
    // before (and its message is kept) or adds to the initialised queue.
    ScopedAddressLock lock(&gv_rcvdMsgQueue);
    if (gv_rcvdMsgQueue.head != nullptr) {
        LogDebug("InitMessageQueue : the queue still holds %d messages; they are kept\n",
                 gv_rcvdMsgQueue.count);
        gv_rcvdMsgQueue.compare = nullptr;
        return;
    }
    InitVector(&gv_rcvdMsgQueue, nullptr);
}

int AddRcvdMsgToQueue(Vector *queue, void *message) {
    LogTrace("\n\t@@@@@ Inside AddRcvdMsgToQueue() @@@@@\n");
    if (queue == nullptr || message == nullptr) {
        // A NULL message could never be told apart from an empty queue.
        LogError("AddRcvdMsgToQueue : %s is NULL\n", queue == nullptr ? "queue" : "message");
        return 0;
    }
    auto *node = static_cast<VectorNode *>(calloc(1, sizeof(VectorNode)));
    if (node == nullptr) {
        LogError("Buffer allocation is failed !!!\n");
        return 0;
    }
    node->element = message;
    if (AddElement(queue, node) == 0) {
        free(node);
        return 0;
    }
    return 1;
}

void *ReadMsgFromQueueForProcessing(Vector *queue) {
    if (queue == nullptr) {
        LogTrace("\n\t@@@@@ Inside ReadMsgFromQueueForProcessing() @@@@@\n");
        return nullptr;
    }
    VectorNode *head = nullptr;
    {
        // The head is unlinked by hand: the Vector calls take this same lock,
        // which is not re-entrant.
        ScopedAddressLock lock(queue);
        LogTrace("\n\t@@@@@ Inside ReadMsgFromQueueForProcessing() @@@@@\n");
        head = queue->head;
        if (head == nullptr) {
            return nullptr;
        }
        queue->head = head->next;
        if (queue->head == nullptr) {
            queue->tail = nullptr;
        }
        queue->count--;
    }
    void *message = head->element;
    free(head);
    return message;
}
