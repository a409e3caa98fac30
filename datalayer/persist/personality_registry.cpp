// The registry of personalities and the lookups over it.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/persist/index_table.h"
#include "datalayer/persist/personality_internal.hpp"
#include "platform/thread_annotations.hpp"
#include "util/folded_name.hpp"
#include "util/name_registry.hpp"

// Set by InitPersonality to the list the registry's List returns, and reset to null by
// DeInitPersonality. FindPersonality treats null as "not initialised" and finds nothing, even if
// personalities were already registered.
Vector *gv_personalityDefnVect = nullptr;

namespace {

// Key function for the registry. Personalities are found and kept unique by personalityName,
// compared exactly (kExact), so names that differ only in case are distinct.
const char *PersonalityName(const PersonalityDefn *personality) {
    return personality->personalityName;
}

// Created on the first call and never deleted, so it stays usable during static destruction.
// Initialisation of a function-local static is thread-safe.
fw::util::NameRegistry<PersonalityDefn> &Personalities() {
    static auto *registry =
        new fw::util::NameRegistry<PersonalityDefn>(fw::util::NameCase::kExact, PersonalityName);
    return *registry;
}

// The dominant tables whose index table is in the database.
class IndexTables {
  public:
    // The set stores a std::string copy, so table need not outlive the call. Names that
    // FoldedEqual judges equal are kept once.
    void Note(const char *table) FW_EXCLUDES(mutex_) {
        fw::MutexLock lock(mutex_);
        tables_.emplace(table);
    }
    bool Has(const char *table) const FW_EXCLUDES(mutex_) {
        fw::MutexLock lock(mutex_);
        return tables_.find(std::string_view(table)) != tables_.end();
    }
    // Only DeInitPersonality calls this in this file, so noted index tables persist across
    // registrations until de-initialisation.
    void Clear() FW_EXCLUDES(mutex_) {
        fw::MutexLock lock(mutex_);
        tables_.clear();
    }

  private:
    mutable fw::Mutex mutex_;
    std::unordered_set<std::string, fw::util::FoldedHash, fw::util::FoldedEqual> tables_
        FW_GUARDED_BY(mutex_);
};

// Same never-deleted static pattern as Personalities().
IndexTables &Indexed() {
    static auto *tables = new IndexTables();
    return *tables;
}

// Whether a registered personality has table as its dominant table.
bool DominatesSome(const char *table) {
    // A linear scan over every registered personality. Unlike personality names, dominant tables
    // are compared ignoring case. Once found is true, the || skips strcasecmp, but ForEach still
    // visits the remaining entries.
    bool found = false;
    Personalities().ForEach([&](const PersonalityDefn *personality) {
        found = found || strcasecmp(personality->dominantTable, table) == 0;
    });
    return found;
}

// Saves keep the index rows of a dominant table only where its index
// table exists: a personality whose dominant table is not indexed must not
// make the saves of its constituents fail.
int IsIndexedDominantTable(const char *table) {
    // Both conditions must hold. A table noted by NoteIndexTable that dominates no registered
    // personality gives 0, and so does a dominant table with no noted index table. The int 1/0
    // form is what SetDominantTableCheck receives in InitPersonality.
    return table != nullptr && Indexed().Has(table) && DominatesSome(table) ? 1 : 0;
}

// Lets PrintPersonalityDefn append optional fields; appending a null char pointer to std::string
// is undefined.
const char *OrNull(const char *text) {
    return text != nullptr ? text : "(null)";
}

// A new list of copies of texts with a NULL end entry; NULL after the
// out-of-memory record.
char **NewTextList(const std::vector<const char *> &texts) {
    // calloc zero-fills, so the extra slot is the NULL terminator and unfilled slots are null.
    // FreeTextList can then free a partly built list after a failed strdup. Example: two texts
    // give three slots, the last left NULL.
    auto **list = static_cast<char **>(calloc(texts.size() + 1, sizeof(char *)));
    // Testing list in the condition ends the loop once a failed strdup has freed and cleared it.
    for (size_t i = 0; list != nullptr && i < texts.size(); ++i) {
        list[i] = strdup(texts[i]);
        if (list[i] == nullptr) {
            FreeTextList(list);
            list = nullptr;
        }
    }
    if (list == nullptr) {
        LogError("MEMORY_ALLOCATION_FAILURE\n");
    }
    return list;
}

}  // namespace

namespace fw::persist {

// AddUnique's outcome is mapped one-to-one for kAdded and kNameTaken. Every other outcome is
// reported as kNoMemory.
Registered RegisterPersonality(PersonalityDefn *personality) {
    switch (Personalities().AddUnique(personality)) {
        case fw::util::Added::kAdded:
            return Registered::kAdded;
        case fw::util::Added::kNameTaken:
            return Registered::kNameTaken;
        default:
            return Registered::kNoMemory;
    }
}

// Null-safe. It frees each constituent's strings and struct, then the vector's nodes via
// FreeVector, then the Vector itself, and finally the personality's strings and the personality.
// DeInitPersonality passes it to the registry's Clear.
void FreePersonalityDefn(PersonalityDefn *personality) {
    if (personality == nullptr) {
        return;
    }
    Vector *constituents = personality->constituentTableVect;
    for (VectorNode *node = constituents != nullptr ? constituents->head : nullptr; node != nullptr;
         node = node->next) {
        auto *constituent = static_cast<ConstituentTableDefn *>(node->element);
        free(constituent->tableId);
        free(constituent->fkConstraintId);
        free(constituent);
    }
    if (constituents != nullptr) {
        FreeVector(constituents);
        free(constituents);
    }
    free(personality->personalityName);
    free(personality->dominantTable);
    free(personality->description);
    free(personality);
}

// The name is copied, so the caller's string need not live on. It counts for
// IsIndexedDominantTable until DeInitPersonality clears the set.
void NoteIndexTable(const char *dominantTable) {
    Indexed().Note(dominantTable);
}

// Returns null before InitPersonality has run and after DeInitPersonality, whatever the registry
// holds.
PersonalityDefn *FindPersonality(const char *name) {
    return gv_personalityDefnVect != nullptr ? Personalities().Find(name) : nullptr;
}

}  // namespace fw::persist

// Publishes the registry's list and installs IsIndexedDominantTable as the save-time
// dominant-table check. Returns 1 on success, otherwise the fallback passed to fw::Guarded.
int InitPersonality(void) {
    LogTrace("@@@@ Inside InitPersonality @@@@\n");
    return fw::Guarded(99, fw::kLogAllocationFailure, [] {
        gv_personalityDefnVect = Personalities().List();
        SetDominantTableCheck(IsIndexedDominantTable);
        return 1;
    });
}

// Returns early when never initialised, so a second call does nothing. The check is removed before
// the registry is emptied, so it no longer consults personalities being freed. Noted index tables
// are forgotten too.
void DeInitPersonality(void) {
    LogTrace("@@@@ Inside DeInitPersonality @@@@\n");
    if (gv_personalityDefnVect == nullptr) {
        return;
    }
    SetDominantTableCheck(nullptr);
    Personalities().Clear(fw::persist::FreePersonalityDefn);
    Indexed().Clear();
    gv_personalityDefnVect = nullptr;
}

// The name is matched exactly. Both a null name and a miss are logged and return null.
PersonalityDefn *GetPersonalityDefn(const char *name) {
    LogTrace("@@@@ Inside GetPersonalityDefn @@@@\n");
    if (name == nullptr) {
        LogError("Cannot get personality.  Personality name is NULL\n");
        return nullptr;
    }
    PersonalityDefn *personality = fw::persist::FindPersonality(name);
    if (personality == nullptr) {
        LogError("Personality %s not found in gv_personalityDefnVect\n", name);
    }
    return personality;
}

// Returns 1 after writing one debug record. Returns 0 for a null name, an unknown personality, or
// a failure caught by fw::Guarded. mandatory is printed as a number via std::to_string.
int PrintPersonalityDefn(const char *name) {
    LogTrace("@@@@ Inside PrintPersonalityDefn @@@@\n");
    if (name == nullptr) {
        LogError("Cannot print personality definition.  PersonalityName is NULL\n");
        return 0;
    }
    const PersonalityDefn *personality = fw::persist::FindPersonality(name);
    if (personality == nullptr) {
        LogError("Cannot print PersonalityDefn.  personalityDefnPtr is NULL\n");
        return 0;
    }
    return fw::Guarded(0, fw::kLogAllocationFailure, [&] {
        std::string text = std::string("\nPersonality Name: ") + personality->personalityName +
                           "\nDescription: " + OrNull(personality->description) +
                           "\nDominant Table: " + personality->dominantTable +
                           "\n\nConstituent Table Information\n";
        for (const VectorNode *node = personality->constituentTableVect->head; node != nullptr;
             node = node->next) {
            const auto *constituent = static_cast<const ConstituentTableDefn *>(node->element);
            text += std::string("Constituent Table Name: ") + constituent->tableId +
                    "\nConstituent Table Index: " + std::to_string(constituent->tableIndex) +
                    "\nForeign Key: " + OrNull(constituent->fkConstraintId) +
                    "\nMandatory Status: " + std::to_string(constituent->mandatory) + "\n\n";
        }
        LogDebug("\n%s\n", text.c_str());
        return 1;
    });
}

// Returns a NULL-terminated list of copies in constituent order, which the caller frees with
// FreeTextList. An empty constituent vector yields a list holding only the terminator.
char **GetConstituentTables(const char *name) {
    LogTrace("@@@@ Inside GetConstituentTables @@@@\n");
    if (name == nullptr) {
        LogError("Cannot get constituent tables list.  PersonalityName is NULL\n");
        return nullptr;
    }
    const PersonalityDefn *personality = fw::persist::FindPersonality(name);
    if (personality == nullptr) {
        LogError("Cannot get constituent tables list.  PersonalityDefn is NULL\n");
        return nullptr;
    }
    if (personality->constituentTableVect == nullptr) {
        LogError("Cannot get constituent tables list.  ConstituentTableVect is NULL\n");
        return nullptr;
    }
    return fw::Guarded<char **>(nullptr, fw::kLogAllocationFailure, [&] {
        std::vector<const char *> tables;
        for (const VectorNode *node = personality->constituentTableVect->head; node != nullptr;
             node = node->next) {
            tables.push_back(static_cast<const ConstituentTableDefn *>(node->element)->tableId);
        }
        return NewTextList(tables);
    });
}

// One entry per personality, in ForEach order, with duplicates kept. Unlike GetPersonalityNames,
// it returns NULL rather than an empty list when no personality is registered.
char **GetDominantTables(void) {
    LogTrace("@@@@ Inside GetDominantTables @@@@\n");
    return fw::Guarded<char **>(nullptr, fw::kLogAllocationFailure, []() -> char ** {
        std::vector<const char *> tables;
        Personalities().ForEach([&](const PersonalityDefn *personality) {
            tables.push_back(personality->dominantTable);
        });
        return tables.empty() ? nullptr : NewTextList(tables);
    });
}

// With no personality registered, this returns a list holding only the NULL terminator.
char **GetPersonalityNames(void) {
    LogTrace("@@@@ Inside GetDominantTables @@@@\n");
    return fw::Guarded<char **>(nullptr, fw::kLogAllocationFailure, [] {
        std::vector<const char *> names;
        Personalities().ForEach([&](const PersonalityDefn *personality) {
            names.push_back(personality->personalityName);
        });
        return NewTextList(names);
    });
}

// Accepts null. Entries are freed up to the first NULL, so this relies on the terminator
// NewTextList writes.
void FreeTextList(char **list) {
    for (char **text = list; text != nullptr && *text != nullptr; ++text) {
        free(*text);
    }
    free(list);
}

// Only checks that some registered personality dominates the table. Whether an index table exists
// is ignored, unlike IsIndexedDominantTable.
int IsDominantTable(const char *tableName) {
    LogTrace("@@@@ Inside IsDominantTable @@@@\n");
    return tableName != nullptr && DominatesSome(tableName) ? 1 : 0;
}
