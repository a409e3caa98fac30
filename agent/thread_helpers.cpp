/*
 * Starts worker threads and looks after a caller-owned array of ThreadRecords. Each record's state
 * byte is reached only through std::atomic_ref, so a dispatcher scanning with CheckThreadPool sees
 * the states that workers publish from SuspendThreadRecord. A worker sets itself idle, parks with
 * PlatformParkThread, and sets itself busy once ResumeThreadRecord wakes it through
 * PlatformWakeThread on the record's handle. FreeThreadRecords clears each state with a single
 * exchange and closes the handle only when that exchange found the record in use.
 */
#include "agent/thread_helpers.h"

#include <atomic>

#include "agent/log.h"

namespace {

// The state byte is shared between a worker and its dispatcher; the rest of
// the record is not.
std::atomic_ref<int8_t> State(ThreadRecord &record) {
    return std::atomic_ref<int8_t>(record.state);
}

int8_t StateOf(const ThreadRecord &record) {
    // The const_cast is needed only because atomic_ref takes a non-const reference; load never
    // writes the byte.
    return std::atomic_ref<int8_t>(const_cast<int8_t &>(record.state)).load();
}

}  // namespace

PlatformThreadHandle CreateNewThread(PlatformThreadStart start, void *argument) {
    LogTrace("\n\t@@@@@ Inside CreateNewThread() @@@@@\n");
    PlatformThreadHandle handle = 0;
    if (PlatformCreateThread(start, argument, &handle) != 0) {
        LogDebug("Unable to create Thread\n");
        return 0;
    }
    return handle;
}

void InitThreadInfo(void) {
    LogTrace("\n\t@@@@@ Inside InitThreadInfo() @@@@@\n");
}

void ResetThreadRecords(ThreadRecord *records, uint16_t count) {
    for (uint16_t i = 0; records != nullptr && i < count; ++i) {
        State(records[i]).store(THREAD_STATE_UNUSED);
    }
}

void FreeThreadRecords(ThreadRecord *records, uint16_t count) {
    for (uint16_t i = 0; records != nullptr && i < count; ++i) {
        // Reading and clearing in one exchange means two frees racing on the same record close its
        // handle once, and records that are already unused are skipped.
        if (State(records[i]).exchange(THREAD_STATE_UNUSED) != THREAD_STATE_UNUSED) {
            PlatformCloseThread(records[i].handle);
        }
    }
}

int CheckThreadPool(const ThreadRecord *records, uint16_t count, uint16_t *index,
                    uint16_t maximum) {
    LogTrace("\n\t@@@@@ Inside CheckThreadPool() @@@@@\n");
    // NULL records with a count of 0 is accepted: the scan is empty, so count 0 with maximum 4
    // gives THREAD_POOL_CAN_GROW.
    if ((records == nullptr && count > 0) || index == nullptr) {
        LogError("CheckThreadPool : %s is NULL\n", index == nullptr ? "index" : "records");
        return THREAD_POOL_FULL;
    }
    for (uint16_t i = 0; i < count; ++i) {
        if (StateOf(records[i]) == THREAD_STATE_IDLE) {
            *index = i;
            return THREAD_POOL_IDLE_FOUND;
        }
    }
    // For example, 3 records with none idle and maximum 3 give THREAD_POOL_FULL; with maximum 4
    // they give THREAD_POOL_CAN_GROW.
    return count < maximum ? THREAD_POOL_CAN_GROW : THREAD_POOL_FULL;
}

int SuspendThreadRecord(ThreadRecord *record) {
    if (record == nullptr) {
        LogError("SuspendThreadRecord : record is NULL\n");
        return 0;
    }
    // A current handle of 0 marks a thread that nothing could wake, so the function returns before
    // touching the record.
    if (PlatformCurrentThread() == 0) {
        LogError("SuspendThreadRecord : only a thread started by CreateNewThread can park\n");
        return 0;
    }
    // Idle is published before the park; a resume that follows at once
    // leaves its token, which the park takes without sleeping.
    State(*record).store(THREAD_STATE_IDLE);
    PlatformParkThread();
    // Busy is set after any wake, whichever thread resumed the record.
    State(*record).store(THREAD_STATE_BUSY);
    return 1;
}

int ResumeThreadRecord(ThreadRecord *record) {
    if (record == nullptr) {
        LogError("ResumeThreadRecord : record is NULL\n");
        return 0;
    }
    if (PlatformWakeThread(record->handle) != 0) {
        LogError("ResumeThreadRecord : the record's handle %u names no thread\n",
                 static_cast<unsigned>(record->handle));
        return 0;
    }
    return 1;
}
