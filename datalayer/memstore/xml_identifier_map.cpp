// Reference values of XML table data and the identifier map that gives each
// old identifier of a document one new number.
#include <strings.h>

#include <cstdlib>
#include <new>
#include <utility>

#include "agent/log.h"
#include "datalayer/db/sequence_generator.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/xml_import.hpp"
#include "datalayer/memstore/xml_table_data.h"

namespace fw::xmldata {

namespace {

constexpr int32_t kIdentifierMapBuckets = 50;

// A table and one of its columns, as a foreign key names them.
struct ColumnRef {
    const TableDefn *table;
    const ColumnDefn *column;
    const char *tableName;  // as the foreign key writes it when undefined
    const char *columnName;
};

bool SameColumn(const ColumnRef &a, const ColumnRef &b) {
    return strcasecmp(a.tableName, b.tableName) == 0 && strcasecmp(a.columnName, b.columnName) == 0;
}

ColumnRef Resolve(const char *tableName, const char *columnName) {
    const TableDefn *table = GetTableDefn(tableName);
    return ColumnRef{table, FindColumn(table, columnName), tableName, columnName};
}

std::string KeyOf(const ColumnRef &ref, const std::string &oldValue) {
    return MapKey(ref.table != nullptr ? ref.table->tableName : ref.tableName,
                  ref.column != nullptr ? ref.column->columnName : ref.columnName, oldValue);
}

// The column the foreign key of ref's table starting at ref's column leads
// to; nothing at the end of the chain.
std::optional<ColumnRef> NextHop(const ColumnRef &ref) {
    const ForeignKeyDefn *pair = FindForeignKey(ref.table, ref.columnName);
    if (pair == nullptr || pair->referenceTable == nullptr || pair->referenceColumn == nullptr) {
        return std::nullopt;
    }
    return Resolve(pair->referenceTable, pair->referenceColumn);
}

enum class Drawn { kNumber, kNoSequence, kFailed };

// A number of the column's sequence. A column with a sequence that gives
// none fails: taking the old value instead would store an identifier that
// may already belong to another row.
Drawn Draw(const ColumnRef &ref, int64_t &number) {
    if (ref.column == nullptr || ref.column->generatorName == nullptr) {
        return Drawn::kNoSequence;
    }
    int32_t drawn = GenerateID(ref.table->tableName, ref.column);
    if (drawn < 0) {
        LogError(
            "No number from sequence %s for column %s of table %s while importing XML "
            "table data\n",
            ref.column->generatorName, ref.column->columnName, ref.table->tableName);
        return Drawn::kFailed;
    }
    number = drawn;
    return Drawn::kNumber;
}

// Follows the foreign keys from start until a column with a sequence gives a
// number. hops counts the keys followed; a chain that comes back to a column
// it passed (a cycle or a self reference) ends there.
Drawn DrawAlongChain(const ColumnRef &start, int64_t &number, int &hops) {
    std::vector<ColumnRef> passed{start};
    ColumnRef current = start;
    hops = 0;
    for (;;) {
        Drawn drawn = Draw(current, number);
        if (drawn != Drawn::kNoSequence) {
            return drawn;
        }
        std::optional<ColumnRef> next = NextHop(current);
        if (!next) {
            return Drawn::kNoSequence;
        }
        for (const ColumnRef &seen : passed) {
            if (SameColumn(seen, *next)) {
                return Drawn::kNoSequence;
            }
        }
        passed.push_back(*next);
        current = *next;
        ++hops;
    }
}

// Every column along the first hops keys of the chain from start gives the
// old value the number found, unless the document gave it one already: then
// that one is the identifier.
bool MapAlongChain(IdentifierMap &map, const ColumnRef &start, int hops,
                   const std::string &oldValue, int64_t &identifier) {
    ColumnRef current = start;
    for (int hop = 0; hop < hops; ++hop) {
        std::optional<ColumnRef> next = NextHop(current);
        if (!next) {
            break;
        }
        std::string key = KeyOf(*next, oldValue);
        if (std::optional<int64_t> known = map.Get(key)) {
            identifier = *known;
            return true;
        }
        if (!map.Put(key, identifier)) {
            return false;
        }
        current = *next;
    }
    return true;
}

}  // namespace

std::optional<Reference> ParseReference(const std::string &text) {
    size_t first = text.find(':');
    size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos) {
        return std::nullopt;
    }
    std::string tableName = text.substr(0, first);
    std::string columnName = text.substr(first + 1, second - first - 1);
    const TableDefn *table = tableName.empty() ? nullptr : GetTableDefn(tableName.c_str());
    const ColumnDefn *column = FindColumn(table, columnName.c_str());
    if (column == nullptr) {
        return std::nullopt;
    }
    return Reference{table, column, text.substr(second + 1)};
}

std::string MapKey(const char *table, const char *column, const std::string &oldValue) {
    return std::string(table) + ":" + column + ":" + oldValue;
}

IdentifierMap::IdentifierMap() : table_(static_cast<HashTable *>(calloc(1, sizeof(HashTable)))) {
    if (table_ != nullptr && !HashTableInit(table_, kIdentifierMapBuckets)) {
        free(table_);
        table_ = nullptr;
    }
}

IdentifierMap::~IdentifierMap() {
    FreeIdentifierMap(table_);
}

std::optional<int64_t> IdentifierMap::Get(const std::string &key) const {
    const auto *number = static_cast<const int64_t *>(HashTableGet(table_, key.c_str()));
    if (number == nullptr) {
        return std::nullopt;
    }
    return *number;
}

bool IdentifierMap::Put(const std::string &key, int64_t number) {
    if (auto *held = static_cast<int64_t *>(HashTableGet(table_, key.c_str()))) {
        *held = number;
        return true;
    }
    auto *value = static_cast<int64_t *>(malloc(sizeof(int64_t)));
    if (value == nullptr) {
        return false;
    }
    *value = number;
    if (!HashTablePut(table_, key.c_str(), value)) {
        free(value);
        return false;
    }
    return true;
}

HashTable *IdentifierMap::Release() {
    return std::exchange(table_, nullptr);
}

bool RewriteIdentifier(IdentifierMap &map, const Reference &reference, const TableDefn *table,
                       const ColumnDefn *column, int64_t &identifier) {
    const std::string referenceKey =
        MapKey(reference.table->tableName, reference.column->columnName, reference.oldValue);
    const std::string ownKey = MapKey(table->tableName, column->columnName, reference.oldValue);
    const bool hasOldValue = !reference.oldValue.empty();

    if (std::optional<int64_t> known = map.Get(referenceKey)) {
        identifier = *known;
        return !hasOldValue || map.Put(ownKey, identifier);
    }
    const ColumnRef own{table, column, table->tableName, column->columnName};
    Drawn drawn = Draw(own, identifier);
    if (drawn == Drawn::kFailed) {
        return false;
    }
    if (drawn == Drawn::kNoSequence) {
        const ColumnRef referenced{reference.table, reference.column, reference.table->tableName,
                                   reference.column->columnName};
        int hops = 0;
        drawn = DrawAlongChain(referenced, identifier, hops);
        if (drawn == Drawn::kFailed) {
            return false;
        }
        if (drawn == Drawn::kNoSequence) {
            // Nothing numbers the referenced column: the old value is kept.
            identifier = ParseDecimalInt64(reference.oldValue.c_str());
        } else if (!MapAlongChain(map, referenced, hops, reference.oldValue, identifier)) {
            return false;
        }
        if (hasOldValue && !map.Put(ownKey, identifier)) {
            return false;
        }
    }
    return map.Put(referenceKey, identifier);
}

}  // namespace fw::xmldata

void FreeIdentifierMap(HashTable *map) {
    if (map == nullptr) {
        return;
    }
    for (int32_t i = 0; i < map->bucketCount; ++i) {
        for (HashEntry *entry = map->buckets[i]; entry != nullptr; entry = entry->next) {
            free(entry->value);
        }
    }
    HashTableFree(map);
    free(map);
}
