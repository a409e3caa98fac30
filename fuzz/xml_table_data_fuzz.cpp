// Fuzzes the XML table-data import: the bytes are one document imported
// into the in-memory tables of a fixed dictionary (nested rows, foreign keys
// to the same table and in a cycle, every column type), after which every
// table is released again.
#include <cstdint>
#include <cstdlib>

#include "datalayer/dictionary/dictionary_loader.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/xml_table_data.h"
#include "datalayer/persist/table_load.h"

namespace {

bool LoadTables() {
    InitTableDefnList();
    return LoadDataDictFromXMLFile(FW_XML_FUZZ_TABLES) == 1 && GetTableDefn("EMP") != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool loaded = LoadTables();
    if (!loaded) {
        abort();
    }
    LoadTableDataFromXMLBuffer(reinterpret_cast<const char *>(data), static_cast<int32_t>(size));
    UnLoadAllTable();
    return 0;
}
