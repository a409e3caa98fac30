#include "platform/threads.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/c_boundary.hpp"
#include "platform/win32_codes.h"

namespace {

struct ThreadEntry {
    PlatformThreadStart start = nullptr;
    void *argument = nullptr;
    PlatformThreadHandle handle = 0;  // as issued, also once closed
    bool open = false;
    bool ended = false;
    bool wakeToken = false;
    int waiters = 0;                  // threads inside PlatformWaitThread
    std::condition_variable changed;  // the token was set or the thread ended
};

// The handles issued and the entries they name. A handle's low 16 bits are
// its slot's number + 1 (never 0), its high 16 bits the slot's generation,
// which moves on when the handle is closed, so a stale handle does not name
// the next thread given the same slot.
class ThreadTable {
  public:
    std::mutex mutex;

    // The calls below are made holding mutex.

    PlatformThreadHandle Insert(ThreadEntry *entry) {
        size_t index = FreeSlot();
        if (index == kNoSlot) {
            return 0;
        }
        slots_[index].entry = entry;
        return static_cast<PlatformThreadHandle>(slots_[index].generation) << 16 |
               static_cast<PlatformThreadHandle>(index + 1);
    }

    ThreadEntry *Find(PlatformThreadHandle handle) const {
        size_t number = handle & 0xFFFFu;
        if (number == 0 || number > capacity_) {
            return nullptr;
        }
        const Slot &slot = slots_[number - 1];
        return slot.generation == handle >> 16 ? slot.entry : nullptr;
    }

    void Remove(PlatformThreadHandle handle) {
        Slot &slot = slots_[(handle & 0xFFFFu) - 1];
        slot.entry = nullptr;
        slot.generation++;
    }

    // Frees an entry nothing can reach or wait on any more.
    static void ReleaseIfUnused(ThreadEntry *entry) {
        if (!entry->open && entry->ended && entry->waiters == 0) {
            delete entry;
        }
    }

  private:
    struct Slot {
        ThreadEntry *entry;
        uint16_t generation;
    };
    static constexpr size_t kMaxSlots = 0xFFFF;
    static constexpr size_t kNoSlot = ~size_t{0};

    // Creating a thread costs far more than this walk over the open handles.
    size_t FreeSlot() {
        for (size_t i = 0; i < capacity_; ++i) {
            if (slots_[i].entry == nullptr) {
                return i;
            }
        }
        if (capacity_ == kMaxSlots) {
            return kNoSlot;
        }
        size_t grown = capacity_ == 0 ? 16 : std::min(capacity_ * 2, kMaxSlots);
        auto *slots = static_cast<Slot *>(realloc(slots_, grown * sizeof(Slot)));
        if (slots == nullptr) {
            return kNoSlot;
        }
        memset(slots + capacity_, 0, (grown - capacity_) * sizeof(Slot));
        slots_ = slots;
        size_t first = capacity_;
        capacity_ = grown;
        return first;
    }

    Slot *slots_ = nullptr;
    size_t capacity_ = 0;
};

// Never destroyed: threads still running or parked when the process exits go
// on using it, and destroying a condition variable a thread waits on would
// block the exit.
ThreadTable &Table() {
    alignas(ThreadTable) static unsigned char storage[sizeof(ThreadTable)];
    static ThreadTable *table = new (storage) ThreadTable;
    return *table;
}

thread_local ThreadEntry *t_self = nullptr;

void *RunThread(void *raw) {
    auto *entry = static_cast<ThreadEntry *>(raw);
    t_self = entry;
    entry->start(entry->argument);
    std::lock_guard<std::mutex> lock(Table().mutex);
    entry->ended = true;
    entry->changed.notify_all();
    ThreadTable::ReleaseIfUnused(entry);
    return nullptr;
}

int StartDetached(ThreadEntry *entry) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return FW_ERROR_NOT_ENOUGH_MEMORY;
    }
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int error = pthread_create(&thread, &attributes, RunThread, entry);
    pthread_attr_destroy(&attributes);
    return error == 0 ? 0 : FW_ERROR_NOT_ENOUGH_MEMORY;
}

// Runs action(table, entry, lock) holding the table's lock when handle names
// a thread; 6 when it does not.
template <class Action>
int WithEntry(PlatformThreadHandle handle, Action action) noexcept {
    return fw::Guarded<int>(FW_ERROR_GEN_FAILURE, [&]() -> int {
        ThreadTable &table = Table();
        std::unique_lock<std::mutex> lock(table.mutex);
        ThreadEntry *entry = table.Find(handle);
        if (entry == nullptr) {
            return FW_ERROR_INVALID_HANDLE;
        }
        return action(table, entry, lock);
    });
}

}  // namespace

int PlatformCreateThread(PlatformThreadStart start, void *argument, PlatformThreadHandle *handle) {
    if (handle == nullptr) {
        return FW_ERROR_INVALID_PARAMETER;
    }
    *handle = 0;
    if (start == nullptr) {
        return FW_ERROR_INVALID_PARAMETER;
    }
    return fw::Guarded<int>(FW_ERROR_NOT_ENOUGH_MEMORY, [&]() -> int {
        auto entry = std::make_unique<ThreadEntry>();
        entry->start = start;
        entry->argument = argument;
        ThreadTable &table = Table();
        std::lock_guard<std::mutex> lock(table.mutex);
        PlatformThreadHandle issued = table.Insert(entry.get());
        if (issued == 0) {
            return FW_ERROR_NOT_ENOUGH_MEMORY;
        }
        entry->handle = issued;
        entry->open = true;
        int result = StartDetached(entry.get());
        if (result != 0) {
            table.Remove(issued);
            return result;
        }
        entry.release();  // the thread's own from now on
        *handle = issued;
        return 0;
    });
}

int PlatformCloseThread(PlatformThreadHandle handle) {
    return WithEntry(handle, [handle](ThreadTable &table, ThreadEntry *entry, auto &) {
        table.Remove(handle);
        entry->open = false;
        ThreadTable::ReleaseIfUnused(entry);
        return 0;
    });
}

int PlatformWaitThread(PlatformThreadHandle handle, uint32_t timeoutMs) {
    return WithEntry(handle, [timeoutMs](ThreadTable &, ThreadEntry *entry, auto &lock) {
        // The count keeps the entry alive should the handle be closed
        // meanwhile.
        entry->waiters++;
        bool ended = entry->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                             [entry] { return entry->ended; });
        entry->waiters--;
        ThreadTable::ReleaseIfUnused(entry);
        return ended ? 0 : FW_WAIT_TIMEOUT;
    });
}

int PlatformParkThread(void) {
    ThreadEntry *entry = t_self;
    if (entry == nullptr) {
        return FW_ERROR_INVALID_PARAMETER;
    }
    // The thread parks on its own entry, not on a handle, so a handle closed
    // just before the park cannot let it run on: its entry lives as long as
    // it runs.
    return fw::Guarded<int>(FW_ERROR_GEN_FAILURE, [entry] {
        std::unique_lock<std::mutex> lock(Table().mutex);
        entry->changed.wait(lock, [entry] { return entry->wakeToken; });
        entry->wakeToken = false;
        return 0;
    });
}

int PlatformWakeThread(PlatformThreadHandle handle) {
    return WithEntry(handle, [](ThreadTable &, ThreadEntry *entry, auto &) {
        entry->wakeToken = true;
        entry->changed.notify_all();
        return 0;
    });
}

PlatformThreadHandle PlatformCurrentThread(void) {
    return t_self != nullptr ? t_self->handle : 0;
}
