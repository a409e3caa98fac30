/*
 * Tests the received-message queue functions on a Vector. AddRcvdMsgToQueue appends a message and
 * returns 1, or refuses with 0. ReadMsgFromQueueForProcessing takes the head, or returns null when
 * the queue is empty. The fixture initialises a Vector with no compare function before each test
 * and frees it after; ExpectConsistent checks after a take that count and tail match the links.
 * Messages are integers carried in the pointer value, so the tests never allocate or own a
 * payload.
 */
#include "util/message_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/sync.h"

namespace {

// Messages are small numbers kept in the pointer itself (never 0).
void *Message(intptr_t value) {
    // Values start at 1 because a null pointer is what the queue functions use for an empty queue
    // and for a refused message.
    return reinterpret_cast<void *>(value);
}

intptr_t ValueOf(void *message) {
    return reinterpret_cast<intptr_t>(message);
}

class MessageQueueTest : public ::testing::Test {
  protected:
    void SetUp() override { InitVector(&queue_, nullptr); }
    void TearDown() override { FreeVector(&queue_); }

    // Count and tail agree with the links.
    void ExpectConsistent() {
        int reachable = 0;
        VectorNode *last = nullptr;
        // Counts every node reachable from head; the last one reached must be tail, so an empty
        // list must also have a null tail.
        for (VectorNode *node = queue_.head; node != nullptr; node = node->next) {
            ++reachable;
            last = node;
        }
        EXPECT_EQ(reachable, queue_.count);
        EXPECT_EQ(last, queue_.tail);
    }

    Vector queue_;
};

TEST_F(MessageQueueTest, TakesInTheOrderAddedThenNone) {
    for (intptr_t value : {1, 2, 3}) {
        // ASSERT stops the test on a failed add, so the reads below never run on a partly filled
        // queue.
        ASSERT_EQ(1, AddRcvdMsgToQueue(&queue_, Message(value)));
    }
    for (intptr_t value : {1, 2, 3}) {
        EXPECT_EQ(value, ValueOf(ReadMsgFromQueueForProcessing(&queue_)));
        ExpectConsistent();
    }
    // After the third take the queue is empty: a further read yields null, and tail must be
    // cleared rather than left on the removed node.
    EXPECT_EQ(nullptr, ReadMsgFromQueueForProcessing(&queue_));
    EXPECT_EQ(nullptr, queue_.tail);
}

TEST_F(MessageQueueTest, RefilledQueueHoldsTheNewMessageAsFirstAndLast) {
    ASSERT_EQ(1, AddRcvdMsgToQueue(&queue_, Message(1)));
    ASSERT_EQ(1, AddRcvdMsgToQueue(&queue_, Message(2)));
    ReadMsgFromQueueForProcessing(&queue_);
    ReadMsgFromQueueForProcessing(&queue_);

    // Two reads emptied the queue, so this add must make the single node both head and tail with a
    // count of 1.
    ASSERT_EQ(1, AddRcvdMsgToQueue(&queue_, Message(7)));
    ASSERT_NE(nullptr, queue_.head);
    EXPECT_EQ(queue_.head, queue_.tail);
    EXPECT_EQ(1, queue_.count);
    // The tail of the emptied queue was not left on a freed node: a second
    // add links after the new message.
    ASSERT_EQ(1, AddRcvdMsgToQueue(&queue_, Message(8)));
    // Reading 7 then 8 shows that the second add linked after the first.
    EXPECT_EQ(7, ValueOf(ReadMsgFromQueueForProcessing(&queue_)));
    EXPECT_EQ(8, ValueOf(ReadMsgFromQueueForProcessing(&queue_)));
    ExpectConsistent();
}

TEST_F(MessageQueueTest, AbsentQueueOrMessageIsRefused) {
    // A null queue yields null on read; a null queue or a null message makes the add return 0 and
    // leaves the count at 0.
    EXPECT_EQ(nullptr, ReadMsgFromQueueForProcessing(nullptr));
    EXPECT_EQ(0, AddRcvdMsgToQueue(nullptr, Message(1)));
    EXPECT_EQ(0, AddRcvdMsgToQueue(&queue_, nullptr));
    EXPECT_EQ(0, queue_.count);
}

// Three-way comparator for the sorted case: (a > b) - (a < b) gives -1, 0 or 1. For example, 5
// against 5 gives 0 - 0 = 0, the equal case the next test expects to be refused.
int8_t CompareValues(const VectorNode *added, const VectorNode *present) {
    intptr_t a = ValueOf(added->element);
    intptr_t b = ValueOf(present->element);
    return static_cast<int8_t>((a > b) - (a < b));
}

TEST_F(MessageQueueTest, SortedVectorRefusingAMessageFreesItsNode) {
    VectorCompareFunction compare = CompareValues;
    InitVector(&queue_, &compare);
    ASSERT_EQ(1, AddRcvdMsgToQueue(&queue_, Message(5)));
    EXPECT_EQ(0, AddRcvdMsgToQueue(&queue_, Message(5)));  // the leak checker sees the node
    // Only the first 5 is counted.
    EXPECT_EQ(1, queue_.count);
}

// Uses the global gv_rcvdMsgQueue rather than the fixture, so the test empties it itself before
// ending.
TEST(ProcessMessageQueue, InitKeepsMessagesStillQueued) {
    InitMessageQueue();
    ASSERT_EQ(1, AddRcvdMsgToQueue(&gv_rcvdMsgQueue, Message(1)));
    ASSERT_EQ(1, AddRcvdMsgToQueue(&gv_rcvdMsgQueue, Message(2)));
    // Initialising again while messages are queued keeps both of them, in order.
    InitMessageQueue();
    EXPECT_EQ(2, gv_rcvdMsgQueue.count);
    EXPECT_EQ(1, ValueOf(ReadMsgFromQueueForProcessing(&gv_rcvdMsgQueue)));
    EXPECT_EQ(2, ValueOf(ReadMsgFromQueueForProcessing(&gv_rcvdMsgQueue)));
    EXPECT_EQ(nullptr, ReadMsgFromQueueForProcessing(&gv_rcvdMsgQueue));

    // Once the queue is empty, initialising leaves count 0 and no compare function.
    InitMessageQueue();
    EXPECT_EQ(0, gv_rcvdMsgQueue.count);
    EXPECT_EQ(nullptr, gv_rcvdMsgQueue.compare);
}

TEST_F(MessageQueueTest, FourProducersAndFourConsumersTakeEachMessageOnceInOrder) {
    constexpr int kProducers = 4;
    constexpr int kConsumers = 4;
    // Gives 80000 messages in all, with values 1 to 80000, so none is null.
    constexpr intptr_t kPerProducer = 20000;
    constexpr intptr_t kTotal = kProducers * kPerProducer;
    // A message is producer * kPerProducer + sequence + 1.
    std::atomic<intptr_t> taken{0};
    std::vector<std::vector<intptr_t>> seen(kConsumers);
    std::vector<std::thread> threads;
    for (int c = 0; c < kConsumers; ++c) {
        threads.emplace_back([&, c] {
            // Consumers loop until all kTotal messages are taken and yield with a zero sleep when
            // the queue is momentarily empty; taken is atomic because every consumer reads it.
            while (taken.load() < kTotal) {
                void *message = ReadMsgFromQueueForProcessing(&queue_);
                if (message == nullptr) {
                    PlatformSleepMs(0);
                    continue;
                }
                // Stores value minus 1, so producer p's i-th message becomes p*20000+i; for
                // example, producer 2, sequence 5 gives 40005.
                seen[static_cast<size_t>(c)].push_back(ValueOf(message) - 1);
                taken.fetch_add(1);
            }
        });
    }
    for (int p = 0; p < kProducers; ++p) {
        threads.emplace_back([&, p] {
            for (intptr_t i = 0; i < kPerProducer; ++i) {
                ASSERT_EQ(1, AddRcvdMsgToQueue(&queue_, Message(p * kPerProducer + i + 1)));
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }

    // Counts how often each of the 80000 values was taken; each count must be exactly 1, so no
    // message was lost or taken twice.
    std::vector<int> times(static_cast<size_t>(kTotal), 0);
    for (const std::vector<intptr_t> &consumed : seen) {
        // What one consumer took of one producer came in that producer's order.
        std::vector<intptr_t> last(kProducers, -1);
        for (intptr_t value : consumed) {
            ASSERT_GE(value, 0);
            ASSERT_LT(value, kTotal);
            ++times[static_cast<size_t>(value)];
            // Division gives the producer and the remainder gives the sequence; for example, 40005
            // gives producer 2, sequence 5, which must exceed the last sequence this consumer saw
            // from producer 2.
            size_t producer = static_cast<size_t>(value / kPerProducer);
            ASSERT_LT(last[producer], value % kPerProducer);
            last[producer] = value % kPerProducer;
        }
    }
    for (intptr_t value = 0; value < kTotal; ++value) {
        ASSERT_EQ(1, times[static_cast<size_t>(value)]) << "message " << value;
    }
    // When every message has been taken, the queue must be fully empty, with head and tail null.
    EXPECT_EQ(0, queue_.count);
    EXPECT_EQ(nullptr, queue_.head);
    EXPECT_EQ(nullptr, queue_.tail);
}

}  // namespace
