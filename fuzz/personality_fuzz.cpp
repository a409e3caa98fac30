// Fuzzes the personality configuration reader: the bytes are one
// configuration file read over the order-keeping dictionary of
// examples/data (without a database, so index tables are asked for and
// refused), after which every personality is looked up, printed and listed,
// and the registry is released again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "datalayer/dictionary/dictionary_loader.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/persist/personality.h"

namespace {

bool LoadTables() {
    InitTableDefnList();
    return LoadDataDictFiles(FW_PERSONALITY_FUZZ_DATA) == 1 && GetTableDefn("ORDERS") != nullptr;
}

void Check(bool condition) {
    if (!condition) {
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool loaded = LoadTables();
    Check(loaded);
    static std::string path = "/tmp/fw_personality_fuzz." + std::to_string(getpid()) + ".xml";
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    fwrite(data, 1, size, file);
    fclose(file);
    Check(InitPersonality() == 1);
    CreatePersonalityFromXMLFile(path.c_str());
    char **names = GetPersonalityNames();
    for (char **name = names; name != nullptr && *name != nullptr; ++name) {
        const PersonalityDefn *personality = GetPersonalityDefn(*name);
        Check(personality != nullptr && IsDominantTable(personality->dominantTable) == 1);
        PrintPersonalityDefn(*name);
        FreeTextList(GetConstituentTables(*name));
    }
    FreeTextList(GetDominantTables());
    FreeTextList(names);
    DeInitPersonality();
    Check(gv_personalityDefnVect == nullptr);
    unlink(path.c_str());
    return 0;
}
