// name_registry.hpp - the process-wide registries of named records (table
// definitions, tables, listeners, providers, generators, connections, ...).
// Not part of the public API.
//
// A registry keeps its records in a Vector in registration order, because
// several public calls hand that list out for iteration, and beside it an
// index from name to the first record of that name, so a lookup costs the
// same with ten records as with ten thousand and copies nothing. Names
// compare exactly or ignoring ASCII letter case, as the registry is told.
//
// Every call is one step under the registry's own mutex and throws nothing:
// running out of memory leaves the registry as it was. Records belong to the
// registry's owner; the registry frees only its own nodes and index entries.
// The one unlocked access is List(), for the public calls that hand the list
// out: whoever walks it keeps other threads from changing the registry.
//
// Lock order: the registry's mutex, then the Vector's address lock (the
// Vector calls take it). Nothing here calls back into other code while the
// mutex is held except the release function given to Clear.
#ifndef FW_UTIL_NAME_REGISTRY_HPP
#define FW_UTIL_NAME_REGISTRY_HPP

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "platform/c_boundary.hpp"
#include "platform/thread_annotations.hpp"
#include "util/folded_name.hpp"
#include "util/vector.h"

namespace fw::util {

enum class NameCase {
    kExact,       // "Orders" and "ORDERS" are two names
    kIgnoreCase,  // ... one name (ASCII letters only)
};

// What AddUnique did.
enum class Added {
    kAdded,
    kNameTaken,  // a record of that name is registered already; nothing changed
    kNoMemory,   // nothing changed
};

namespace detail {

// The hash and equality of the registry's case rule.
struct NameHash {
    using is_transparent = void;
    NameCase nameCase;
    size_t operator()(std::string_view name) const noexcept {
        return nameCase == NameCase::kIgnoreCase ? FoldedHash()(name)
                                                 : std::hash<std::string_view>()(name);
    }
};

struct NameEqual {
    using is_transparent = void;
    NameCase nameCase;
    bool operator()(std::string_view a, std::string_view b) const noexcept {
        return nameCase == NameCase::kIgnoreCase ? FoldedEqual()(a, b) : a == b;
    }
};

}  // namespace detail

// Record: the registered type; nameOf gives a record's name (NULL: the record
// is listed but can never be found by name).
template <class Record>
class NameRegistry {
  public:
    using NameOf = const char *(*)(const Record *record);

    NameRegistry(NameCase nameCase, NameOf nameOf)
        : nameOf_(nameOf), index_(0, detail::NameHash{nameCase}, detail::NameEqual{nameCase}) {}
    // Frees the registry's nodes; the records stay their owner's.
    ~NameRegistry() { FreeVector(&list_); }
    NameRegistry(const NameRegistry &) = delete;
    NameRegistry &operator=(const NameRegistry &) = delete;

    // The first registered record named name, or NULL (also for a NULL name).
    Record *Find(const char *name) const noexcept FW_EXCLUDES(mutex_) {
        if (name == nullptr) {
            return nullptr;
        }
        MutexLock lock(mutex_);
        auto found = index_.find(std::string_view(name));
        return found != index_.end() ? found->second.first : nullptr;
    }

    // Appends record; an earlier record of its name keeps answering Find.
    // false when memory runs out.
    bool Add(Record *record) noexcept FW_EXCLUDES(mutex_) {
        MutexLock lock(mutex_);
        return AddLocked(record, false) == Added::kAdded;
    }

    // Appends record unless a record of its name is registered already.
    Added AddUnique(Record *record) noexcept FW_EXCLUDES(mutex_) {
        MutexLock lock(mutex_);
        return AddLocked(record, true);
    }

    // Takes the first node holding record out; false when it is not listed.
    bool Remove(Record *record) noexcept FW_EXCLUDES(mutex_) {
        MutexLock lock(mutex_);
        if (record == nullptr || !DeleteLCDVector(&list_, AsElement(record))) {
            return false;
        }
        Unindex(record);
        return true;
    }

    // Takes the first record named name out and returns it, or NULL.
    Record *RemoveNamed(const char *name) noexcept FW_EXCLUDES(mutex_) {
        if (name == nullptr) {
            return nullptr;
        }
        MutexLock lock(mutex_);
        auto found = index_.find(std::string_view(name));
        if (found == index_.end()) {
            return nullptr;
        }
        Record *record = found->second.first;
        DeleteLCDVector(&list_, AsElement(record));
        Unindex(record);
        return record;
    }

    // Empties the registry, handing every record to release (a callable
    // taking Record *) in registration order. release runs under the mutex
    // and must not use this registry.
    template <class Release>
    void Clear(Release &&release) noexcept FW_EXCLUDES(mutex_) {
        MutexLock lock(mutex_);
        while (list_.head != nullptr) {
            auto *record = static_cast<Record *>(list_.head->element);
            DeleteElementAt(&list_, 0);
            release(record);
        }
        index_.clear();
    }

    // Empties the registry and forgets its records without releasing them.
    void Forget() noexcept FW_EXCLUDES(mutex_) {
        Clear([](Record *) {});
    }

    // The first registered record, or NULL.
    Record *First() const noexcept FW_EXCLUDES(mutex_) {
        MutexLock lock(mutex_);
        return list_.head != nullptr ? static_cast<Record *>(list_.head->element) : nullptr;
    }

    int32_t Count() const noexcept FW_EXCLUDES(mutex_) {
        MutexLock lock(mutex_);
        return list_.count;
    }

    // Calls visit (taking Record *) on every record in registration order,
    // under the mutex; visit must not use this registry. What visit throws
    // (a list it fills running out of memory) reaches the caller with the
    // mutex released, rather than ending the process.
    template <class Visit>
    void ForEach(Visit &&visit) const noexcept(noexcept(visit(static_cast<Record *>(nullptr))))
        FW_EXCLUDES(mutex_) {
        MutexLock lock(mutex_);
        for (VectorNode *node = list_.head; node != nullptr; node = node->next) {
            visit(static_cast<Record *>(node->element));
        }
    }

    // The list itself (elements are Record *), for the public calls that
    // hand it out and for walks that take no lock (see the top of the file).
    Vector *List() noexcept FW_NO_THREAD_SAFETY_ANALYSIS { return &list_; }

  private:
    struct Entry {
        Record *first;  // the first record of the name still listed
        size_t count;   // how many listed records have the name
    };

    // The list's element for record (the list never writes through it).
    static void *AsElement(Record *record) {
        return const_cast<void *>(static_cast<const void *>(record));
    }

    Added AddLocked(Record *record, bool unique) FW_REQUIRES(mutex_) {
        if (record == nullptr) {
            return Added::kNoMemory;
        }
        const char *name = nameOf_(record);
        if (name == nullptr) {
            return AddElementValue(&list_, AsElement(record)) == 1 ? Added::kAdded
                                                                   : Added::kNoMemory;
        }
        auto found = index_.find(std::string_view(name));
        if (found != index_.end() && unique) {
            return Added::kNameTaken;
        }
        bool inserted = false;
        if (found == index_.end()) {
            // The body runs here, under the lock, which the analysis cannot
            // see through the lambda.
            std::tie(found, inserted) =
                Guarded(std::pair(index_.end(), false), [&]() FW_NO_THREAD_SAFETY_ANALYSIS {
                    return index_.emplace(name, Entry{record, 0});
                });
            if (!inserted) {
                return Added::kNoMemory;
            }
        }
        if (AddElementValue(&list_, AsElement(record)) != 1) {
            if (inserted) {
                index_.erase(found);
            }
            return Added::kNoMemory;
        }
        ++found->second.count;
        return Added::kAdded;
    }

    // Mends the index after record left the list: the next listed record of
    // its name, if any, answers for it. Allocates nothing.
    void Unindex(Record *record) FW_REQUIRES(mutex_) {
        const char *name = nameOf_(record);
        if (name == nullptr) {
            return;
        }
        auto found = index_.find(std::string_view(name));
        if (found == index_.end()) {
            return;
        }
        if (--found->second.count == 0) {
            index_.erase(found);
            return;
        }
        if (found->second.first != record) {
            return;
        }
        const detail::NameEqual &equal = index_.key_eq();
        for (VectorNode *node = list_.head; node != nullptr; node = node->next) {
            auto *other = static_cast<Record *>(node->element);
            const char *otherName = nameOf_(other);
            if (otherName != nullptr && equal(otherName, name)) {
                found->second.first = other;
                return;
            }
        }
    }

    const NameOf nameOf_;
    mutable Mutex mutex_;
    Vector list_ FW_GUARDED_BY(mutex_) = {nullptr, 0, nullptr, nullptr};
    std::unordered_map<std::string, Entry, detail::NameHash, detail::NameEqual> index_
        FW_GUARDED_BY(mutex_);
};

}  // namespace fw::util

#endif
