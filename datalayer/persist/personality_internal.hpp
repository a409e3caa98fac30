// personality_internal.hpp - what the personality modules share: the
// registry's own calls, the index tables found, and the column pairs that
// join a constituent table to its dominant table. Internal to the data
// layer.
#ifndef FW_DATALAYER_PERSIST_PERSONALITY_INTERNAL_HPP
#define FW_DATALAYER_PERSIST_PERSONALITY_INTERNAL_HPP

#include <string>
#include <vector>

#include "datalayer/dictionary/table_defn.h"
#include "datalayer/persist/personality.h"

namespace fw::persist {

enum class Registered { kAdded, kNameTaken, kNoMemory };

// Registers personality, which the registry then owns; with kNameTaken or
// kNoMemory it stays the caller's. InitPersonality first.
Registered RegisterPersonality(PersonalityDefn *personality);

// Frees a personality that is not registered, with its constituents.
void FreePersonalityDefn(PersonalityDefn *personality);

// Notes that dominantTable's index table is in its database.
void NoteIndexTable(const char *dominantTable);

// The value of node's first attribute called name (ignoring case), or
// NULL.
const char *DoNodeAttributeValue(const DoNode &node, const char *name);

// The registered personality named name (exactly), or NULL, without a
// record.
PersonalityDefn *FindPersonality(const char *name);

// One condition of a join: a key column of the dominant table and the
// column of the constituent table whose foreign keys lead to it.
struct JoinPair {
    const char *dominantColumn;
    const char *constituentColumn;
};

// For each key column of dominant, in key order, the first column of
// constituent (in the order of its foreign keys) whose chain of foreign
// keys reaches it. false when some key column is reached by none, or the
// dominant table has no key. The texts are the dictionary's. Throws
// std::bad_alloc when memory runs out.
bool JoinPairs(const TableDefn &dominant, const TableDefn &constituent,
               std::vector<JoinPair> &pairs);

// "COLUMN = literal AND ..." over dominant's key columns with unit's
// values, the literals in dialect; empty after an ERROR record.
std::string KeyValueCondition(const char *dialect, const TableDefn &dominant, const RowUnit &unit);

}  // namespace fw::persist

#endif
