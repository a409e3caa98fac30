/*
 * A string-keyed hash table with separate chaining, whose values are borrowed pointers and whose
 * keys are copied with strdup. HashTableInit gives every bucket a head entry, and a head whose key
 * is NULL marks an empty bucket. HashTablePut fills an empty head in place before it chains
 * further entries after it. HashKey yields both the bucket index and a 32-bit digest, and lookups
 * compare digests before calling strcmp. HashTableMerge copies entries into another table and
 * undoes them through Remove and GetEntry when an allocation fails.
 */
#include "datalayer/memstore/hash_table.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/c_boundary.hpp"

namespace {

bool Usable(const HashTable *table, const char *key) {
    return table != nullptr && table->buckets != nullptr && table->bucketCount > 0 &&
           key != nullptr;
}

// The bucket (h = (h * 26 + byte) mod bucketCount, byte by byte) and a
// digest of the key, in one pass. Reducing only when h grows large gives the
// same bucket as reducing after every byte, without a division per byte.
struct KeyHash {
    uint64_t bucket;
    uint32_t digest;
};

KeyHash HashKey(const HashTable *table, const char *key) {
    // The reduction keeps h below 2^58. Because (h mod count) * 26 + byte leaves the same
    // remainder as h * 26 + byte, deferring it does not change the bucket. For example, "ab" with
    // 10 buckets gives h = 97, then 97 * 26 + 98 = 2620, which lands in bucket 0.
    constexpr uint64_t kReduceAbove = uint64_t{1} << 58;  // h * 26 + 255 stays below 2^64
    const auto count = static_cast<uint64_t>(table->bucketCount);
    uint64_t h = 0;
    uint32_t digest = 2166136261u;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(key); *p != 0; ++p) {
        h = h * 26 + *p;
        if (h >= kReduceAbove) {
            h %= count;
        }
        // The digest is 32-bit FNV-1a, computed over the same bytes.
        digest = (digest ^ *p) * 16777619u;
    }
    return {h % count, digest};
}

HashEntry *&BucketOf(const HashTable *table, const KeyHash &hash) {
    return table->buckets[hash.bucket];
}

HashEntry *Find(const HashTable *table, const char *key) {
    if (!Usable(table, key)) {
        return nullptr;
    }
    KeyHash hash = HashKey(table, key);
    HashEntry *head = BucketOf(table, hash);
    // An empty head means the bucket holds no keys, and its NULL key must not reach strcmp.
    if (head->key == nullptr) {
        return nullptr;
    }
    for (HashEntry *entry = head; entry != nullptr; entry = entry->next) {
        if (entry->digest == hash.digest && strcmp(entry->key, key) == 0) {
            return entry;
        }
    }
    return nullptr;
}

template <class Visit>
void ForEachEntry(const HashTable *table, Visit visit) {
    for (int32_t b = 0; b < table->bucketCount; ++b) {
        HashEntry *head = table->buckets[b];
        if (head->key == nullptr) {
            continue;
        }
        for (HashEntry *entry = head; entry != nullptr; entry = entry->next) {
            visit(entry);
        }
    }
}

}  // namespace

int HashTableInit(HashTable *table, int32_t bucketCount) {
    if (table == nullptr || bucketCount < 0) {
        return 0;
    }
    // Zero asks for the default size, while a negative count is refused and the table is left
    // unchanged.
    if (bucketCount == 0) {
        bucketCount = HASH_TABLE_DEFAULT_BUCKETS;
    }
    auto **buckets =
        static_cast<HashEntry **>(calloc(static_cast<size_t>(bucketCount), sizeof(HashEntry *)));
    if (buckets == nullptr) {
        return 0;
    }
    for (int32_t b = 0; b < bucketCount; ++b) {
        buckets[b] = static_cast<HashEntry *>(calloc(1, sizeof(HashEntry)));
        if (buckets[b] == nullptr) {
            // If a head allocation fails, every head made so far and the array are released, and
            // the table is left untouched.
            for (int32_t i = 0; i < b; ++i) {
                free(buckets[i]);
            }
            free(buckets);
            return 0;
        }
    }
    table->buckets = buckets;
    table->bucketCount = bucketCount;
    return 1;
}

int HashTablePut(HashTable *table, const char *key, void *value) {
    if (!Usable(table, key)) {
        return 0;
    }
    KeyHash hash = HashKey(table, key);
    HashEntry *head = BucketOf(table, hash);
    // An empty bucket takes the key into its head entry rather than into a new one.
    if (head->key == nullptr) {
        head->key = strdup(key);
        if (head->key == nullptr) {
            return 0;
        }
        head->value = value;
        head->digest = hash.digest;
        return 1;
    }
    HashEntry *last = head;
    for (HashEntry *entry = head; entry != nullptr; entry = entry->next) {
        if (entry->digest == hash.digest && strcmp(entry->key, key) == 0) {
            // An existing key keeps its stored copy, and only its value is replaced.
            entry->value = value;
            return 1;
        }
        last = entry;
    }
    auto *entry = static_cast<HashEntry *>(calloc(1, sizeof(HashEntry)));
    if (entry == nullptr) {
        return 0;
    }
    entry->key = strdup(key);
    if (entry->key == nullptr) {
        free(entry);
        return 0;
    }
    entry->value = value;
    entry->digest = hash.digest;
    last->next = entry;
    return 1;
}

void *HashTableGet(const HashTable *table, const char *key) {
    HashEntry *entry = Find(table, key);
    return entry != nullptr ? entry->value : nullptr;
}

HashEntry *HashTableGetEntry(const HashTable *table, const char *key) {
    return Find(table, key);
}

int HashTableContains(const HashTable *table, const char *key) {
    return Find(table, key) != nullptr;
}

int HashTableRemove(HashTable *table, const char *key) {
    if (!Usable(table, key)) {
        return 0;
    }
    KeyHash hash = HashKey(table, key);
    HashEntry *&head = BucketOf(table, hash);
    if (head->key == nullptr) {
        return 0;
    }
    if (head->digest == hash.digest && strcmp(head->key, key) == 0) {
        HashEntry *removed = head;
        // The head entry can only be dropped when another entry can take its place. The last entry
        // in a bucket is cleared back to the empty marker instead.
        if (removed->next != nullptr) {
            head = removed->next;
            free(removed->key);
            free(removed);
        } else {
            free(removed->key);
            removed->key = nullptr;
            removed->value = nullptr;
        }
        return 1;
    }
    for (HashEntry *previous = head; previous->next != nullptr; previous = previous->next) {
        HashEntry *entry = previous->next;
        if (entry->digest == hash.digest && strcmp(entry->key, key) == 0) {
            previous->next = entry->next;
            free(entry->key);
            free(entry);
            return 1;
        }
    }
    return 0;
}

int HashTableCount(const HashTable *table) {
    if (table == nullptr || table->buckets == nullptr) {
        return 0;
    }
    int count = 0;
    ForEachEntry(table, [&count](HashEntry *) { ++count; });
    return count;
}

char **HashTableKeys(const HashTable *table) {
    int count = HashTableCount(table);
    // The array has count + 1 slots zeroed by calloc, so it is always NULL-terminated, and an
    // empty table yields just the terminator. The strings are the table's own keys, not copies.
    auto **keys = static_cast<char **>(calloc(static_cast<size_t>(count) + 1, sizeof(char *)));
    if (keys == nullptr || count == 0) {
        return keys;
    }
    int i = 0;
    ForEachEntry(table, [&](HashEntry *entry) { keys[i++] = entry->key; });
    return keys;
}

void HashTableFree(HashTable *table) {
    if (table == nullptr || table->buckets == nullptr) {
        return;
    }
    for (int32_t b = 0; b < table->bucketCount; ++b) {
        // The walk starts at the head, so each bucket's head entry is freed too. Calling free on
        // an empty head's NULL key does nothing.
        HashEntry *entry = table->buckets[b];
        while (entry != nullptr) {
            HashEntry *next = entry->next;
            free(entry->key);
            free(entry);
            entry = next;
        }
    }
    free(table->buckets);
    table->buckets = nullptr;
    table->bucketCount = 0;
}

int HashTableMerge(const HashTable *source, HashTable *target) {
    if (source == nullptr || target == nullptr || source->buckets == nullptr ||
        target->buckets == nullptr) {
        return 0;
    }
    // What the merge changed, so that a failed allocation can be undone.
    struct Change {
        const char *key;
        bool added;
    };
    std::vector<Change> changes;
    bool failed = false;
    bool walked = fw::Guarded(false, [&] {
        ForEachEntry(source, [&](HashEntry *entry) {
            // Keys already in target with a non-NULL value are left alone. A key that is present
            // with a NULL value gets overwritten and is recorded as not added.
            if (failed || HashTableGet(target, entry->key) != nullptr) {
                return;
            }
            bool added = !HashTableContains(target, entry->key);
            // The change is recorded before the put so that no change goes unrecorded. A failed
            // put pops its record, because none of its failure paths alter the target.
            changes.push_back({entry->key, added});
            if (HashTablePut(target, entry->key, entry->value) == 0) {
                changes.pop_back();
                failed = true;
            }
        });
        return true;
    });
    if (walked && !failed) {
        return 1;
    }
    // On failure, each recorded change is undone: added keys are removed, and overwritten keys get
    // back the NULL value they had. The recorded keys point into source, which the merge never
    // changes.
    for (const Change &change : changes) {
        if (change.added) {
            HashTableRemove(target, change.key);
        } else {
            HashTableGetEntry(target, change.key)->value = nullptr;
        }
    }
    return 0;
}
