/*
 * message_queue.h - a first-in, first-out queue of received messages on a
 * Vector: whoever receives a message appends it, whoever processes messages
 * takes the oldest.
 *
 * Conventions
 * - A queue is an unsorted Vector (vector.h); gv_rcvdMsgQueue is the
 *   process's own. Messages are the caller's pointers, never NULL: the queue
 *   owns only its nodes. A message belongs to its producer until it is taken,
 *   and to the consumer that took it from then on.
 * - Threads: adding and taking are safe from any number of producers and
 *   consumers at once; both hold the queue's address lock (LockObject on the
 *   Vector), the same lock the Vector calls take. Each message is taken
 *   exactly once, and messages of one producer are taken in the order that
 *   producer added them. Taking never waits: an empty queue answers NULL at
 *   once, and waiting for a message is the consumer's business.
 * - Results are 1 (true) and 0 (false), or a message that is NULL when there
 *   is none; failures write an ERROR record.
 */
#ifndef FW_UTIL_MESSAGE_QUEUE_H
#define FW_UTIL_MESSAGE_QUEUE_H

#include "platform/c_api.h"
#include "util/vector.h"

FW_BEGIN_DECLS

/* The process's queue of received messages. */
FW_API extern Vector gv_rcvdMsgQueue;

/* Makes gv_rcvdMsgQueue an empty unsorted queue. Messages it still holds are
 * kept, in order, so none is lost; the call then only writes a DEBUG record
 * saying how many. Safe while producers and consumers run. */
FW_API void InitMessageQueue(void);

/* Appends message to queue through a new node: 1. 0 after an ERROR record
 * when the queue or message is absent or the node cannot be allocated
 * ("Buffer allocation is failed !!!\n"), or when a sorted vector refuses the
 * element; the message then stays the caller's. */
FW_API int AddRcvdMsgToQueue(Vector *queue, void *message);

/* Unlinks the oldest message, frees its node and returns the message, which
 * belongs to the caller from then on. NULL for an empty or absent queue. */
FW_API void *ReadMsgFromQueueForProcessing(Vector *queue);

FW_END_DECLS

#endif /* FW_UTIL_MESSAGE_QUEUE_H */
