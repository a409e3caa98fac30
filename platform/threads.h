/*
 * threads.h - threads named by 32-bit handles, and a park and wake by which a
 * thread stops itself until another wakes it.
 *
 * Linux names a thread by a pthread_t, which fits no 32-bit field, and has no
 * call that suspends another thread. Here a handle is an entry of a
 * process-wide table of the threads started by PlatformCreateThread, and each
 * such thread has a wake token: PlatformWakeThread sets it,
 * PlatformParkThread waits for it and takes it. A wake that comes before the
 * park is therefore not lost; several wakes before one park count once.
 *
 * Results are Win32 codes: 0 success, 6 for a handle that names no thread
 * (never issued, or closed), 8 when memory or a thread cannot be had (also
 * with 65535 handles open), 31 should the system's locks fail, 87 for an
 * argument the call cannot use, 258 when a wait reached its limit. Every call is safe from any
 * thread. Handle 0 names no thread.
 *
 * Lifetime: a handle stays valid until PlatformCloseThread, also after its
 * thread has ended; a closed handle is never issued again for a long time.
 * Threads run detached: nothing waits for them at process exit, so a thread
 * still running or parked then does not hold the exit up.
 */
#ifndef FW_PLATFORM_THREADS_H
#define FW_PLATFORM_THREADS_H

#include <stdint.h>

#include "platform/c_api.h"

FW_BEGIN_DECLS

typedef uint32_t PlatformThreadHandle;

/* A thread's start routine; its result is not kept. */
typedef unsigned int (*PlatformThreadStart)(void *argument);

/* Starts start(argument) on a new thread with the default stack, running at
 * once, and stores its handle in *handle (0 on failure). The caller closes
 * it with PlatformCloseThread. */
FW_API int PlatformCreateThread(PlatformThreadStart start, void *argument,
                                PlatformThreadHandle *handle);

/* Gives the handle back. The thread runs on, and a parked thread stays
 * parked, as nothing can wake it any more. What the table keeps for a thread
 * goes once its handle is closed and it has ended. */
FW_API int PlatformCloseThread(PlatformThreadHandle handle);

/* Waits up to timeoutMs milliseconds for the thread to end: 0 once it has
 * ended, 258 at the limit. */
FW_API int PlatformWaitThread(PlatformThreadHandle handle, uint32_t timeoutMs);

/* Parks the calling thread until its wake token is set, then takes the token
 * and returns 0 (at once when a wake came first). A thread whose handle was
 * closed parks for good, as nothing can wake it. 87, without parking, for a
 * thread PlatformCreateThread did not start. */
FW_API int PlatformParkThread(void);

/* Sets the thread's wake token, waking it when it is parked. */
FW_API int PlatformWakeThread(PlatformThreadHandle handle);

/* The handle the calling thread was started with (it may have been closed
 * since), or 0 for a thread PlatformCreateThread did not start. */
FW_API PlatformThreadHandle PlatformCurrentThread(void);

FW_END_DECLS

#endif /* FW_PLATFORM_THREADS_H */
