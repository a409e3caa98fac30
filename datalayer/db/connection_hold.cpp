/*
 * Tracks which thread may use each ConnectionHandle. HoldHandle waits until a handle is free or
 * already the caller's, then raises holdDepth; LetGoHandle lowers it again. An open transaction,
 * set through SetHandleTransaction, keeps the handle with its thread even at depth zero. All
 * handles share g_holdLock and g_holdEnded. Each change that can free a handle goes through
 * SettleLocked, and waiters are woken only after the lock is released.
 */
#include "datalayer/db/connection_hold.hpp"

#include <condition_variable>
#include <mutex>

#include "datalayer/db/db_statements.h"
#include "platform/sync.h"

namespace fw::db {

namespace {

// The value holderThread is reset to once nothing holds the handle.
constexpr int32_t kNobody = 0;

// One lock and one wake-up for every handle: holds are short and waits are
// rare, so the simplicity is worth the odd needless wake-up.
std::mutex g_holdLock;
std::condition_variable g_holdEnded;

// holderThread alone does not count: a handle is held only while its depth is above zero or a
// transaction is open.
bool HeldLocked(const ConnectionHandle *handle) {
    return handle->holdDepth > 0 || handle->inTransaction == 1;
}

// Forgets the holder once nothing holds the handle any more; true when
// waiters should look again.
bool SettleLocked(ConnectionHandle *handle) {
    if (HeldLocked(handle)) {
        return false;
    }
    handle->holderThread = kNobody;
    return true;
}

}  // namespace

void HoldHandle(ConnectionHandle *handle) {
    int32_t me = PlatformThreadId();
    std::unique_lock<std::mutex> lock(g_holdLock);
    // The holder passes straight through, so nested holds stack: two HoldHandle calls give depth
    // 2, and other threads stay waiting until both holds are let go.
    g_holdEnded.wait(lock, [&] { return !HeldLocked(handle) || handle->holderThread == me; });
    handle->holderThread = me;
    ++handle->holdDepth;
}

bool LetGoHandle(ConnectionHandle *handle) {
    int32_t me = PlatformThreadId();
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(g_holdLock);
        // A call from a thread that is not the holder, or one more let-go than holds, changes
        // nothing.
        if (handle->holderThread != me || handle->holdDepth == 0) {
            return false;
        }
        --handle->holdDepth;
        wake = SettleLocked(handle);
    }
    // Notified after the lock is released, so woken threads do not block straight away on a lock
    // that is still held.
    if (wake) {
        g_holdEnded.notify_all();
    }
    return true;
}

void SetHandleTransaction(ConnectionHandle *handle, bool open) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(g_holdLock);
        // holderThread is not set here, so it relies on the caller already holding the handle.
        // Closing the transaction while depth is still 1 keeps the handle with its thread until
        // the last LetGoHandle.
        handle->inTransaction = open ? 1 : 0;
        wake = SettleLocked(handle);
    }
    if (wake) {
        g_holdEnded.notify_all();
    }
}

bool IsHandleHeld(const ConnectionHandle *handle) {
    std::lock_guard<std::mutex> lock(g_holdLock);
    return HeldLocked(handle);
}

bool CallerHoldsTransaction(const ConnectionHandle *handle) {
    int32_t me = PlatformThreadId();
    std::lock_guard<std::mutex> lock(g_holdLock);
    return handle->inTransaction == 1 && handle->holderThread == me;
}

}  // namespace fw::db

int HoldConnectionHandle(ConnectionHandle *handle) {
    if (handle == nullptr) {
        return 0;
    }
    // A null handle gives 0, and nothing waits.
    fw::db::HoldHandle(handle);
    return 1;
}

int LetGoConnectionHandle(ConnectionHandle *handle) {
    return handle != nullptr && fw::db::LetGoHandle(handle) ? 1 : 0;
}
