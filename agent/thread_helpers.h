/*
 * thread_helpers.h - starting threads, and a caller-owned table of worker
 * records through which a worker parks itself and is woken.
 *
 * Conventions
 * - A ThreadRecord is packed: a signed 8-bit state immediately followed by
 *   the 32-bit handle of its thread (platform/threads.h). States:
 *   THREAD_STATE_UNUSED, THREAD_STATE_IDLE (the worker has parked itself and
 *   may be resumed), THREAD_STATE_BUSY. Callers own arrays of records and
 *   pass them with a 16-bit count.
 * - The state byte is read and written atomically by these calls, so a
 *   dispatcher may look for idle workers while workers park and wake. The
 *   handle is plain data: the caller stores it before anyone resumes the
 *   record.
 * - Parking: a worker started by CreateNewThread calls SuspendThreadRecord
 *   on its own record; ResumeThreadRecord from any thread wakes it. A resume
 *   that comes before the worker parks is kept, so the park then returns at
 *   once; several resumes before one park count once.
 * - Results are 1 (true) and 0 (false) unless said; failures write an ERROR
 *   record. Every call is safe from any thread.
 */
#ifndef FW_AGENT_THREAD_HELPERS_H
#define FW_AGENT_THREAD_HELPERS_H

#include <stdint.h>

#include "platform/c_api.h"
#include "platform/threads.h"

FW_BEGIN_DECLS

#define THREAD_STATE_UNUSED 0
#define THREAD_STATE_IDLE 1
#define THREAD_STATE_BUSY 2

/* Results of CheckThreadPool. */
#define THREAD_POOL_IDLE_FOUND 1
#define THREAD_POOL_CAN_GROW 4
#define THREAD_POOL_FULL 5

typedef struct __attribute__((packed)) ThreadRecord {
    int8_t state;
    PlatformThreadHandle handle;
} ThreadRecord;

/* Starts start(argument) on a new thread (default stack, running at once)
 * and returns its handle, which the caller gives back with
 * FreeThreadRecords or PlatformCloseThread. 0 after the DEBUG record "Unable
 * to create Thread\n". */
FW_API PlatformThreadHandle CreateNewThread(PlatformThreadStart start, void *argument);

/* Writes a TRACE record; nothing to set up. */
FW_API void InitThreadInfo(void);

/* Sets the state of the first count records to THREAD_STATE_UNUSED; the
 * handles are left as they are. */
FW_API void ResetThreadRecords(ThreadRecord *records, uint16_t count);

/* For each of the first count records not THREAD_STATE_UNUSED: sets it
 * unused and closes its handle. A worker parked on such a record stays
 * parked for good and never touches the record again, so the caller may free
 * the records afterwards; the process still exits without waiting for it. */
FW_API void FreeThreadRecords(ThreadRecord *records, uint16_t count);

/* THREAD_POOL_IDLE_FOUND with the index of the first idle record in *index;
 * with none idle, THREAD_POOL_CAN_GROW when count is below maximum, else
 * THREAD_POOL_FULL (also, after an ERROR record, for absent arguments). */
FW_API int CheckThreadPool(const ThreadRecord *records, uint16_t count, uint16_t *index,
                           uint16_t maximum);

/* Sets the record idle, parks the calling thread until the record is
 * resumed, then sets it busy: 1. 0, with the record untouched, when the
 * calling thread was not started by CreateNewThread (nothing could wake
 * it). */
FW_API int SuspendThreadRecord(ThreadRecord *record);

/* Wakes the record's thread (see the conventions): 1; 0 when the record's
 * handle names no thread. */
FW_API int ResumeThreadRecord(ThreadRecord *record);

FW_END_DECLS

#endif /* FW_AGENT_THREAD_HELPERS_H */
