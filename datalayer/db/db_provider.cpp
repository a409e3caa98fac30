/*
 * Keeps the registry of known database providers and the two slots that record which providers are
 * loaded; a ConnectionHandle names its provider by slot. InitDBProvider registers the ODBC and
 * SQLite providers and loads them into slots 0 and 1. LoadDBProvider and UnloadDBProvider then
 * fill or empty single slots. The slots are guarded by g_slotLock, and registry lookups made while
 * holding it follow the stated lock order.
 */
#include "datalayer/db/db_provider.h"

#include "agent/log.h"
#include "datalayer/db/odbc_provider.h"
#include "datalayer/db/sqlite_provider.h"
#include "platform/thread_annotations.hpp"
#include "util/name_registry.hpp"
#include "util/string_util.h"

namespace {

const char *ProviderName(const DBProvider *provider) {
    return provider->name;
}

// Names match exactly here, unlike the table map. The registry is made on first use and never
// deleted.
fw::util::NameRegistry<const DBProvider> &Registry() {
    static auto *registry =
        new fw::util::NameRegistry<const DBProvider>(fw::util::NameCase::kExact, ProviderName);
    return *registry;
}

// Lock order: the slots' lock, then the registry's.
fw::Mutex g_slotLock;
const DBProvider *g_slots[DB_PROVIDER_SLOTS] FW_GUARDED_BY(g_slotLock) = {nullptr, nullptr};

// The slot scan stops at the first empty slot.
int FindLoadedLocked(const char *name) FW_REQUIRES(g_slotLock) {
    for (int slot = 0; slot < DB_PROVIDER_SLOTS && g_slots[slot] != nullptr; ++slot) {
        if (CompareStrings(g_slots[slot]->name, name) == 0) {
            return slot;
        }
    }
    return -1;
}

}  // namespace

int InitDBProvider(void) {
    LogTrace("@@@ Inside InitDBProvider @@@\n");
    {
        fw::MutexLock guard(g_slotLock);
        // A taken slot 0 means Init already ran; the check and the clearing happen under one hold
        // of the lock.
        if (g_slots[0] != nullptr) {
            LogError("InitDBProvider Failed as already initialized\n");
            return 0;
        }
        g_slots[0] = nullptr;
        // Slot 1 is emptied as well, in case a provider was loaded there while slot 0 was empty.
        g_slots[1] = nullptr;
    }
    for (const DBProvider *provider : {&gv_odbcProvider, &gv_sqliteProvider}) {
        // Registering only missing names keeps a repeated Init, with the providers still
        // registered, from adding duplicates.
        if (FindRegisteredDBProvider(provider->name) == nullptr) {
            RegisterDBProvider(provider);
        }
    }
    // The load results are not checked, so Init returns 1 even if a slot stays empty.
    LoadDBProvider("ODBC");
    LoadDBProvider("SQLITE");
    return 1;
}

void DeInitDBProvider(void) {
    fw::MutexLock guard(g_slotLock);
    g_slots[0] = nullptr;
    g_slots[1] = nullptr;
    Registry().Forget();
}

int RegisterDBProvider(const DBProvider *provider) {
    if (provider == nullptr) {
        return 0;
    }
    return Registry().Add(provider) ? 1 : 0;
}

const DBProvider *FindRegisteredDBProvider(const char *name) {
    return Registry().Find(name);
}

int LoadDBProvider(const char *name) {
    fw::MutexLock guard(g_slotLock);
    for (int slot = 0; slot < DB_PROVIDER_SLOTS; ++slot) {
        if (g_slots[slot] == nullptr) {
            // The first empty slot is filled even when the name is unknown; it then stays empty
            // and 0 is returned. For example, after InitDBProvider both slots are full and any
            // load returns 0. After UnloadDBProvider("ODBC"), a load of "ODBC" goes back into slot
            // 0.
            g_slots[slot] = Registry().Find(name);
            return g_slots[slot] != nullptr ? 1 : 0;
        }
    }
    return 0;
}

int UnloadDBProvider(const char *name) {
    fw::MutexLock guard(g_slotLock);
    int slot = FindLoadedLocked(name);
    if (slot < 0) {
        return 0;
    }
    g_slots[slot] = nullptr;
    return 1;
}

int FindLoadedDBProvider(const char *name) {
    fw::MutexLock guard(g_slotLock);
    return FindLoadedLocked(name);
}

const DBProvider *GetLoadedDBProvider(int slot) {
    // The range is checked before the lock is taken, since the check needs no shared state.
    if (slot < 0 || slot >= DB_PROVIDER_SLOTS) {
        return nullptr;
    }
    fw::MutexLock guard(g_slotLock);
    return g_slots[slot];
}
