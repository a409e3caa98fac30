/*
 * Runs timers on one worker thread per queue, each queue holding its timers in a multimap ordered
 * by due time and guarded by the queue's mutex. PlatformCreateTimer adds an entry and wakes the
 * worker. Run sleeps until the earliest entry is due, then removes it and calls its callback with
 * the lock released, so a callback may add timers or delete its own queue.
 * PlatformDeleteTimerQueue sets deleting, drops pending timers, and either joins the worker and
 * frees the queue or, from inside a callback, leaves the freeing to Run once that callback
 * returns.
 */
#include "platform/timer_queue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/c_boundary.hpp"
#include "platform/internal.hpp"
#include "platform/win32_codes.h"

using Clock = std::chrono::steady_clock;

namespace {

struct Timer {
    PlatformTimerCallback callback;
    void *parameter;
};

// Ids are counted from 1 for the whole process, whatever the queue; the value is only handed back
// to the caller and is not stored with the timer.
std::atomic<PlatformTimerId> g_nextTimerId{1};

}  // namespace

struct PlatformTimerQueue {
    std::mutex mutex;
    std::condition_variable wake;
    std::multimap<Clock::time_point, Timer> pending;  // ordered by due time
    // Set once, by the delete call: it ends Run's loop and makes PlatformCreateTimer refuse the
    // queue with 6.
    bool deleting = false;
    bool freeOnExit = false;  // deleted from inside its own callback
    std::thread worker;

    void Run();
};

void PlatformTimerQueue::Run() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!deleting) {
        if (pending.empty()) {
            wake.wait(lock);
            continue;
        }
        auto first = pending.begin();
        // A copy: the entry may be cancelled while this thread waits.
        const Clock::time_point due = first->first;
        // A wake before due can come from a newly added, earlier timer or be spurious; the loop
        // then looks at the first entry again.
        if (Clock::now() < due) {
            wake.wait_until(lock, due);
            continue;
        }
        // Copied before the erase, because the callback runs with the lock released and may add
        // timers or delete the queue.
        Timer timer = first->second;
        pending.erase(first);
        lock.unlock();
        timer.callback(timer.parameter, 1);
        // When the callback deleted the queue, deleting is now true, so the loop ends and
        // freeOnExit below leads Run to free the queue.
        lock.lock();
    }
    // Read while the lock is still held, since after unlocking nothing may touch the queue except
    // the delete this itself.
    bool freeSelf = freeOnExit;
    lock.unlock();
    if (freeSelf) {
        delete this;  // the thread was detached by the delete call
    }
}

namespace {

int CreateQueue(PlatformTimerQueue **queue) {
    auto *created = new (std::nothrow) PlatformTimerQueue;
    if (created == nullptr) {
        return FW_ERROR_NOT_ENOUGH_MEMORY;
    }
    bool started = fw::Guarded(false, [&] {
        created->worker = std::thread([created] { created->Run(); });
        return true;
    });
    if (!started) {
        delete created;
        return FW_ERROR_NOT_ENOUGH_MEMORY;
    }
    *queue = created;
    return 0;
}

PlatformTimerQueue *DefaultQueue() {
    // Created on first use and kept for the life of the process.
    static PlatformTimerQueue *queue = [] {
        PlatformTimerQueue *created = nullptr;
        // When creation fails the static stays null for good, and every later PlatformCreateTimer
        // on the default queue returns 8.
        CreateQueue(&created);
        return created;
    }();
    return queue;
}

}  // namespace

int PlatformCreateTimerQueue(PlatformTimerQueue **queue) {
    if (queue == nullptr) {
        return FW_ERROR_INVALID_PARAMETER;
    }
    *queue = nullptr;
    return CreateQueue(queue);
}

int PlatformCreateTimer(PlatformTimerQueue *queue, PlatformTimerId *timer,
                        PlatformTimerCallback callback, void *parameter, unsigned int dueMs) {
    return fw::platform::ReturnWin32([&]() -> int {
        if (callback == nullptr) {
            return FW_ERROR_INVALID_PARAMETER;
        }
        PlatformTimerQueue *target = queue != nullptr ? queue : DefaultQueue();
        if (target == nullptr) {
            return FW_ERROR_NOT_ENOUGH_MEMORY;
        }
        {
            std::lock_guard<std::mutex> lock(target->mutex);
            if (target->deleting) {
                return FW_ERROR_INVALID_HANDLE;
            }
            target->pending.emplace(Clock::now() + std::chrono::milliseconds(dueMs),
                                    Timer{callback, parameter});
            // Notified under the lock: once it is released, a callback may
            // delete the queue, and target must not be touched again.
            target->wake.notify_all();
        }
        if (timer != nullptr) {
            *timer = g_nextTimerId++;
        }
        return 0;
    });
}

int PlatformDeleteTimerQueue(PlatformTimerQueue *queue) {
    if (queue == nullptr) {
        return FW_ERROR_INVALID_HANDLE;
    }
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        if (queue->deleting) {
            return FW_ERROR_INVALID_HANDLE;
        }
        queue->deleting = true;
        queue->pending.clear();
        // Joining from the worker's own thread could never finish, so the queue is detached here
        // and freed by Run once the running callback returns.
        if (queue->worker.get_id() == std::this_thread::get_id()) {
            queue->freeOnExit = true;
            queue->worker.detach();
            return 0;
        }
    }
    queue->wake.notify_all();
    queue->worker.join();
    delete queue;
    return 0;
}
