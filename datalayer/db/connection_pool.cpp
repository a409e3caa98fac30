#include "datalayer/db/connection_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/db/connection_hold.hpp"
#include "platform/sync.h"
#include "platform/thread_annotations.hpp"
#include "util/kel_datetime.h"
#include "util/string_util.h"

namespace {

// Guards the pool list, every entry's handles, every handle's ownerThread
// and the two records below: choosing a free handle and taking it is one
// step.
fw::Mutex g_poolLock;
Vector g_pool FW_GUARDED_BY(g_poolLock) = {nullptr, 0, nullptr, nullptr};

// The threads that hold each pooled handle: asked for it and not yet given
// it back. One for a handle of its own, any number for a shared one. A
// handle is replaced only when this is empty, so that no thread's handle
// is closed under it.
std::unordered_map<const ConnectionHandle *, std::vector<int32_t>> g_holders
    FW_GUARDED_BY(g_poolLock);

// Handles whose replacement is being opened (outside the lock). Threads that
// want one of them wait for the fresh handle, and so does the shut-down.
std::unordered_set<const ConnectionHandle *> g_replacing FW_GUARDED_BY(g_poolLock);
std::condition_variable_any g_replaced;

std::atomic<DBClockFunction> g_clock{nullptr};

constexpr int32_t kFree = -1;
constexpr int32_t kSharedKey = 1;
constexpr int kDefaultPoolSize = 5;

uint32_t Now() {
    DBClockFunction clock = g_clock.load();
    return clock != nullptr ? clock() : GetCurrentTimeSeconds();
}

ConnectionPoolEntry *NewPoolEntry() {
    auto *entry = static_cast<ConnectionPoolEntry *>(calloc(1, sizeof(ConnectionPoolEntry)));
    if (entry == nullptr) {
        LogError("Unable to allocate memory for connection pool\n");
    }
    return entry;
}

void FreePoolEntry(ConnectionPoolEntry *entry) {
    for (VectorNode *node = entry->handles.head; node != nullptr; node = node->next) {
        auto *handle = static_cast<ConnectionHandle *>(node->element);
        if (!CloseDBConnection(handle)) {
            // Its provider is gone: nothing can close the connection, but the
            // record still goes.
            free(handle->connectionName);
            free(handle);
        }
    }
    FreeVector(&entry->handles);
    free(entry->connectionName);
    free(entry);
}

// Names the pool entry after its parameters and appends it to the pool.
bool AppendPoolEntry(ConnectionPoolEntry *entry, const ConnParamsEntry *params) {
    if (AllocateAndSetString(&entry->connectionName, params->connectionName) == 99) {
        return false;
    }
    fw::MutexLock guard(g_poolLock);
    return AddElementValue(&g_pool, entry) == 1;
}

// The entry GetDBConnection and ReleaseDBConnection work on. Without a name:
// the only entry (anyEntry false) or the first (anyEntry true).
ConnectionPoolEntry *ChooseEntryLocked(const char *connectionName, bool anyEntry)
    FW_REQUIRES(g_poolLock) {
    if (g_pool.head == nullptr) {
        return nullptr;
    }
    if (connectionName == nullptr) {
        if (!anyEntry && g_pool.count != 1) {
            return nullptr;
        }
        return static_cast<ConnectionPoolEntry *>(g_pool.head->element);
    }
    for (VectorNode *node = g_pool.head; node != nullptr; node = node->next) {
        auto *entry = static_cast<ConnectionPoolEntry *>(node->element);
        if (entry->connectionName != nullptr &&
            CompareStrings(entry->connectionName, connectionName) == 0) {
            return entry;
        }
    }
    return nullptr;
}

// A single handle is shared by every thread under one key.
int32_t KeyFor(const ConnectionPoolEntry *entry) {
    return entry->handles.count == 1 ? kSharedKey : PlatformThreadId();
}

ConnectionHandle *FindOwnedLocked(ConnectionPoolEntry *entry, int32_t key) FW_REQUIRES(g_poolLock) {
    for (VectorNode *node = entry->handles.head; node != nullptr; node = node->next) {
        auto *handle = static_cast<ConnectionHandle *>(node->element);
        if (handle->ownerThread == key) {
            return handle;
        }
    }
    return nullptr;
}

// Young enough and not found lost.
bool IsFresh(const ConnectionHandle *handle, uint32_t now) {
    // Unsigned, so that a clock set back also counts as too old.
    return static_cast<uint32_t>(now - handle->openedAt) <= DB_CONNECTION_MAX_AGE &&
           __atomic_load_n(&handle->connectionLost, __ATOMIC_ACQUIRE) == 0;
}

// Whether a thread holds the handle, from the pool or for a statement or a
// transaction of its own.
bool IsHeldLocked(const ConnectionHandle *handle) FW_REQUIRES(g_poolLock) {
    auto holders = g_holders.find(handle);
    return (holders != g_holders.end() && !holders->second.empty()) || fw::db::IsHandleHeld(handle);
}

// The calling thread now holds handle, under key.
void TakeLocked(ConnectionHandle *handle, int32_t key, int32_t me) FW_REQUIRES(g_poolLock) {
    std::vector<int32_t> &holders = g_holders[handle];
    if (std::find(holders.begin(), holders.end(), me) == holders.end()) {
        holders.push_back(me);
    }
    handle->ownerThread = key;
}

// Replaces a handle found too old that no thread holds: a fresh one owned by
// key is appended and the old one handed back in *replaced, for the caller
// to close once it has let the pool go. The connecting happens outside the
// pool's lock so that other threads are not held up by it; the old handle
// stays listed meanwhile, taken by key, so that no one else is given it.
// When no fresh connection can be opened the old handle stays in the pool,
// free, to be tried again by the next thread that asks.
ConnectionHandle *Reopen(ConnectionPoolEntry *entry, ConnectionHandle *stale, int32_t key,
                         int32_t me, ConnectionHandle **replaced) FW_REQUIRES(g_poolLock) {
    ConnParamsEntry *params = GetConnParamsEntry(stale->connectionName);
    if (params == nullptr) {
        LogError("Cannot return connection handle. Error in fetching connection parameters.\n");
        return nullptr;
    }
    stale->ownerThread = key;
    g_replacing.insert(stale);
    g_poolLock.unlock();
    ConnectionHandle *fresh = OpenDBConnection(params);
    g_poolLock.lock();
    g_replacing.erase(stale);
    g_replaced.notify_all();
    if (fresh == nullptr || AddElementValue(&entry->handles, fresh) != 1) {
        stale->ownerThread = kFree;
        if (fresh == nullptr) {
            LogError(
                "Cannot return connection handle. Error in opening connection while "
                "re-establishing connection hanlde.\n");
        } else {
            CloseDBConnection(fresh);
        }
        return nullptr;
    }
    DeleteLCDVector(&entry->handles, stale);
    g_holders.erase(stale);
    TakeLocked(fresh, key, me);
    LogDebug(" %s : Connection Established\n", params->connectionName);
    ReallocateAndSetString(&entry->connectionName, params->connectionName,
                           GetStringLength(params->connectionName));
    *replaced = stale;
    return fresh;
}

ConnectionHandle *GetLocked(const char *connectionName, ConnectionHandle **replaced)
    FW_REQUIRES(g_poolLock) {
    int32_t me = PlatformThreadId();
    for (;;) {
        if (g_pool.head == nullptr) {
            return nullptr;
        }
        uint32_t now = Now();
        ConnectionPoolEntry *entry = ChooseEntryLocked(connectionName, false);
        if (entry == nullptr) {
            return nullptr;
        }
        int32_t key = KeyFor(entry);
        ConnectionHandle *handle = FindOwnedLocked(entry, key);
        if (handle != nullptr && g_replacing.count(handle) != 0) {
            // The shared handle is being replaced: take the fresh one.
            g_replaced.wait(g_poolLock);
            continue;
        }
        if (handle == nullptr) {
            handle = FindOwnedLocked(entry, kFree);
            if (handle == nullptr) {
                return nullptr;
            }
        }
        if (IsFresh(handle, now) || IsHeldLocked(handle)) {
            TakeLocked(handle, key, me);
            return handle;
        }
        return Reopen(entry, handle, key, me, replaced);
    }
}

}  // namespace

ConnectionHandle *OpenDBConnection(const ConnParamsEntry *entry) {
    LogTrace("## Inside OpenDBConnection ##\n");
    if (entry == nullptr) {
        return nullptr;
    }
    int slot = FindLoadedDBProvider(entry->providerName);
    const DBProvider *provider = GetLoadedDBProvider(slot);
    if (provider == nullptr) {
        return nullptr;
    }
    ConnectionHandle *handle = provider->OpenConnection(entry);
    if (handle == nullptr) {
        return nullptr;
    }
    handle->providerIndex = slot;
    handle->ownerThread = kFree;
    handle->inTransaction = 0;
    handle->openedAt = Now();
    handle->holderThread = 0;
    handle->holdDepth = 0;
    handle->connectionLost = 0;
    return handle;
}

int EstablishDBConnections(void) {
    LogTrace("@@@ Inside EstablishDBConnections @@@\n");
    Vector *params = GetConnParamsList();
    if (params->head == nullptr) {
        return 0;
    }
    for (VectorNode *node = params->head; node != nullptr; node = node->next) {
        auto *entry = static_cast<ConnParamsEntry *>(node->element);
        ConnectionPoolEntry *poolEntry = NewPoolEntry();
        if (poolEntry == nullptr) {
            return 0;
        }
        ConnectionHandle *handle = OpenDBConnection(entry);
        if (handle == nullptr) {
            LogError("Cannot establish connection.\n");
            FreePoolEntry(poolEntry);
            return 0;
        }
        if (AddElementValue(&poolEntry->handles, handle) != 1) {
            CloseDBConnection(handle);
            FreePoolEntry(poolEntry);
            return 0;
        }
        LogDebug(" %s : Connection Established\n", handle->connectionName);
        if (!AppendPoolEntry(poolEntry, entry)) {
            FreePoolEntry(poolEntry);
            return 0;
        }
    }
    return 1;
}

int EstablishDBConnectionPool(int n) {
    LogTrace("@@@ Inside EstablishDBConnectionPool @@@\n");
    Vector *params = GetConnParamsList();
    if (params->head == nullptr) {
        LogError("There is no entry in data source vector\n");
        return 0;
    }
    int count = n > 0 ? n : kDefaultPoolSize;
    for (VectorNode *node = params->head; node != nullptr; node = node->next) {
        auto *entry = static_cast<ConnParamsEntry *>(node->element);
        ConnectionPoolEntry *poolEntry = NewPoolEntry();
        if (poolEntry == nullptr) {
            return 0;
        }
        for (int number = 0; number < count; ++number) {
            ConnectionHandle *handle = OpenDBConnection(entry);
            if (handle == nullptr) {
                continue;
            }
            if (AddElementValue(&poolEntry->handles, handle) != 1) {
                CloseDBConnection(handle);
                continue;
            }
            LogDebug(" %d : %s : Connection Established\n", number, handle->connectionName);
        }
        if (!AppendPoolEntry(poolEntry, entry)) {
            FreePoolEntry(poolEntry);
            return 0;
        }
    }
    return 1;
}

ConnectionHandle *GetDBConnection(const char *connectionName) {
    LogTrace("@@@ Inside GetDBConnection @@@\n");
    return fw::Guarded(static_cast<ConnectionHandle *>(nullptr), fw::kLogFailure, [&] {
        ConnectionHandle *replaced = nullptr;
        ConnectionHandle *handle = nullptr;
        {
            fw::MutexLock lock(g_poolLock);
            handle = GetLocked(connectionName, &replaced);
        }
        // Nobody holds the replaced handle; dropping it without closing
        // would leave the server connection open.
        CloseDBConnection(replaced);
        return handle;
    });
}

int ReleaseDBConnection(const char *connectionName) {
    LogTrace("@@@ Inside ReleaseDBConnection @@@\n");
    fw::MutexLock guard(g_poolLock);
    ConnectionPoolEntry *entry = ChooseEntryLocked(connectionName, true);
    if (entry == nullptr) {
        return 0;
    }
    ConnectionHandle *handle = FindOwnedLocked(entry, KeyFor(entry));
    auto holders = handle != nullptr ? g_holders.find(handle) : g_holders.end();
    if (holders == g_holders.end()) {
        return 0;
    }
    auto mine = std::find(holders->second.begin(), holders->second.end(), PlatformThreadId());
    if (mine == holders->second.end()) {
        return 0;
    }
    holders->second.erase(mine);
    if (holders->second.empty()) {
        g_holders.erase(holders);
        handle->ownerThread = kFree;
    }
    return 1;
}

int CloseDBConnection(ConnectionHandle *handle) {
    if (handle == nullptr) {
        return 0;
    }
    const DBProvider *provider = GetLoadedDBProvider(handle->providerIndex);
    if (provider == nullptr) {
        return 0;
    }
    provider->CloseConnection(handle);
    free(handle->connectionName);
    free(handle);
    return 1;
}

void CloseAllDBConnections(void) {
    LogTrace("@@@ Inside CloseAllDBConnections @@@\n");
    fw::MutexLock guard(g_poolLock);
    while (!g_replacing.empty()) {
        g_replaced.wait(g_poolLock);
    }
    for (VectorNode *node = g_pool.head; node != nullptr; node = node->next) {
        FreePoolEntry(static_cast<ConnectionPoolEntry *>(node->element));
    }
    FreeVector(&g_pool);
    g_holders.clear();
}

int HoldsDBTransaction(const char *connectionName) {
    fw::MutexLock guard(g_poolLock);
    ConnectionPoolEntry *entry = ChooseEntryLocked(connectionName, false);
    if (entry == nullptr) {
        return 0;
    }
    for (VectorNode *node = entry->handles.head; node != nullptr; node = node->next) {
        if (fw::db::CallerHoldsTransaction(static_cast<ConnectionHandle *>(node->element))) {
            return 1;
        }
    }
    return 0;
}

int IsDBConnectionStale(const ConnectionHandle *handle) {
    return handle != nullptr && !IsFresh(handle, Now()) ? 1 : 0;
}

// The list itself, for walks made while no other thread uses the pool.
Vector *GetConnectionPool(void) FW_NO_THREAD_SAFETY_ANALYSIS {
    return &g_pool;
}

void SetDBConnectionClock(DBClockFunction clock) {
    g_clock = clock;
}
