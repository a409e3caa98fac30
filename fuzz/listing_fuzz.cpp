// Fuzzes the listing files of table loading and saving: the first byte
// chooses the file ('l' loadtablelist.txt, 's' savetableslist.txt, anything
// else defaultdata.txt), the rest is its content, read by the data layer's
// own calls on the order-keeping example in an SQLite file opened
// read-only, so that no input (a listed statement that is no select) can
// change what the next one finds.
// - loadtablelist.txt: the tables are loaded and read again; what memory
//   holds afterwards is tables the file lists, and each line was read
//   into a name without blanks and a statement that mentions a select.
// - savetableslist.txt: the first words are saved with one table in
//   memory, unchanged: the save succeeds exactly when it names no other.
// - defaultdata.txt: every named file is imported with no table chosen to
//   be stored, so memory holds none of its rows afterwards.
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "datalayer/memstore/table_data.h"
#include "datalayer/persist/data_files.hpp"
#include "datalayer/persist/default_data.hpp"
#include "datalayer/persist/table_load.h"
#include "datalayer/persist/table_save.h"
#include "fuzz/fuzz_site.hpp"

namespace {

using fw::fuzz::Check;
using fw::fuzz::Site;

bool HasBlank(const std::string &text) {
    return text.find_first_of(" \t") != std::string::npos;
}

std::vector<fw::persist::LoadEntry> ListedEntries() {
    fw::persist::DataPlace place;
    fw::db::ConfigFile file = fw::persist::OpenAtEitherPlace("loadtablelist.txt", &place);
    Check(file.IsOpen() && place == fw::persist::DataPlace::kWorkingDirectory);
    std::vector<fw::persist::LoadEntry> entries = fw::persist::ReadLoadEntries(file);
    for (const fw::persist::LoadEntry &entry : entries) {
        Check(!entry.table.empty() && !HasBlank(entry.table));
        Check(entry.statement.empty() || entry.statement.find("select") != std::string::npos ||
              entry.statement.find("SELECT") != std::string::npos);
    }
    return entries;
}

// Every table in memory is one the listing names.
void CheckOnlyListedLoaded(const std::vector<fw::persist::LoadEntry> &entries) {
    for (VectorNode *node = GetTableDataList()->head; node != nullptr; node = node->next) {
        const auto *table = static_cast<const TableData *>(node->element);
        bool listed = false;
        for (const fw::persist::LoadEntry &entry : entries) {
            listed = listed || strcasecmp(entry.table.c_str(), table->name) == 0;
        }
        Check(listed);
    }
}

void LoadListing() {
    std::vector<fw::persist::LoadEntry> entries = ListedEntries();
    Check(LoadAllTables() == 1);
    CheckOnlyListedLoaded(entries);
    Check(ReloadTableData() == 1);
    CheckOnlyListedLoaded(entries);
}

void SaveListing() {
    fw::db::ConfigFile file = fw::persist::OpenAtRoot("savetableslist.txt");
    Check(file.IsOpen());
    // Only PRODUCTS is in memory, unchanged: a save of it stores nothing
    // and succeeds, a table not in memory fails.
    bool onlyProducts = true;
    for (const std::string &word : fw::persist::ReadFirstWords(file)) {
        Check(!word.empty() && !HasBlank(word));
        onlyProducts = onlyProducts && strcasecmp(word.c_str(), "PRODUCTS") == 0;
    }
    Check(LoadTable("PRODUCTS") == 1);
    Check(SaveTablesFromList() == (onlyProducts ? 1 : 0));
}

void DefaultDataListing() {
    fw::persist::DataPlace place;
    fw::db::ConfigFile file = fw::persist::OpenAtEitherPlace("defaultdata.txt", &place);
    Check(file.IsOpen());
    for (const std::string &word : fw::persist::ReadAllWords(file)) {
        Check(!word.empty() && !HasBlank(word));
    }
    fw::persist::StoreOutcome outcome;
    fw::persist::SaveDefaultDataOf([](const char *) { return false; }, &outcome);
    Check(outcome.stored.empty() && outcome.failed.empty());
    for (VectorNode *node = GetTableDataList()->head; node != nullptr; node = node->next) {
        Check(static_cast<const TableData *>(node->element)->rowCount == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const Site &site = Site::Started(nullptr, true);
    if (size == 0) {
        return 0;
    }
    Site::Here here(site);
    Check(UnLoadAllTable() == 1);
    switch (data[0]) {
        case 'l':
            Site::Write(site.Data("loadtablelist.txt"), data + 1, size - 1);
            LoadListing();
            break;
        case 's':
            Site::Write(site.Data("savetableslist.txt"), data + 1, size - 1);
            SaveListing();
            break;
        default:
            Site::Write(site.Data("defaultdata.txt"), data + 1, size - 1);
            DefaultDataListing();
            break;
    }
    Check(UnLoadAllTable() == 1);
    return 0;
}
