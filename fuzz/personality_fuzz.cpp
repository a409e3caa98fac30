// Fuzzes the personality configuration reader: each input is a
// configuration file, read by CreatePersonalityFromXMLFile into a data layer
// running on the order-keeping example, so that the index tables it asks
// for are made or found in an SQLite file.
// Checked afterwards: every personality registered is whole (a name, a
// dominant table with a definition, constituents with definitions, none
// named twice, the dominant table none of them), names are unique, and the
// registry answers for each; then the registry is emptied for the next
// input.
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "datalayer/dictionary/table_registry.h"
#include "datalayer/persist/personality.h"
#include "fuzz/fuzz_site.hpp"

namespace {

using fw::fuzz::Check;
using fw::fuzz::Site;

std::set<std::string> Texts(char **list) {
    std::set<std::string> texts;
    for (char **text = list; text != nullptr && *text != nullptr; ++text) {
        texts.insert(*text);
    }
    return texts;
}

void CheckPersonality(const char *name) {
    PersonalityDefn *personality = GetPersonalityDefn(name);
    Check(personality != nullptr && personality->personalityName != nullptr &&
          personality->dominantTable != nullptr);
    Check(GetTableDefn(personality->dominantTable) != nullptr);
    Check(IsDominantTable(personality->dominantTable) == 1);
    std::set<std::string> seen;
    for (VectorNode *node = personality->constituentTableVect->head; node != nullptr;
         node = node->next) {
        const auto *constituent = static_cast<const ConstituentTableDefn *>(node->element);
        Check(constituent->tableId != nullptr && GetTableDefn(constituent->tableId) != nullptr);
        Check(strcasecmp(constituent->tableId, personality->dominantTable) != 0);
        std::string folded = constituent->tableId;
        for (char &c : folded) {
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        }
        Check(seen.insert(folded).second);
    }
    char **constituents = GetConstituentTables(name);
    Check(constituents != nullptr);
    Check(Texts(constituents).size() == seen.size());
    FreeTextList(constituents);
    Check(PrintPersonalityDefn(name) == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const Site &site = Site::Started(nullptr);
    static const std::string path = site.Data("fuzzed_personalities.xml");
    Site::Here here(site);
    Check(InitPersonality() == 1);
    Site::Write(path, data, size);
    int read = CreatePersonalityFromXMLFile(path.c_str());
    Check(read == 0 || read == 1);
    char **names = GetPersonalityNames();
    size_t listed = 0;
    for (char **name = names; name != nullptr && *name != nullptr; ++name, ++listed) {
        CheckPersonality(*name);
    }
    Check(Texts(names).size() == listed);
    FreeTextList(names);
    char **dominant = GetDominantTables();
    FreeTextList(dominant);
    DeInitPersonality();
    Check(gv_personalityDefnVect == nullptr);
    return 0;
}
