// The criteria lock: the address lock of one byte reserved for it, so that
// it is the same lock the rest of the system's address locks live beside.
// Address locks are not re-entrant, so the holding thread counts its own
// holds: a change listener called while its thread deletes by criteria (or
// saves a table) may select rows without waiting on itself.
#include "agent/address_lock.h"
#include "datalayer/memstore/criteria.h"

namespace {

unsigned char g_criteriaLockByte;

// How often the calling thread holds the lock.
thread_local int t_holds = 0;

}  // namespace

int LockCriteria(void) {
    if (t_holds == 0) {
        LockObject(&g_criteriaLockByte);
    }
    ++t_holds;
    return 1;
}

int UnlockCriteria(void) {
    if (t_holds == 0) {
        return 0;
    }
    if (--t_holds == 0) {
        UnlockObject(&g_criteriaLockByte);
    }
    return 1;
}
