// The CREATE TABLE statements of a data directory's dictionary for SQLite,
// from C++.
#include <cstdlib>
#include <iostream>
#include <memory>

#include "datalayer/db/data_source_map.h"
#include "datalayer/db/query_dispatch.h"
#include "datalayer/dictionary/dictionary_loader.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/sql/sql_generators.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " DATA_DIRECTORY\n";
        return 2;
    }
    InitTableDefnList();
    // Query generators are registered and the SQLite dialect is set before the dictionary loads,
    // so the statements below are built for SQLite.
    RegisterQueryGenerators();
    SetDSNMapValid(0, DIALECT_SQLITE);
    if (!LoadDataDictFiles(argv[1])) {
        std::cerr << argv[1] << " holds no datadictionary.txt\n";
        return 1;
    }
    for (VectorNode *node = GetTableDefnList()->head; node != nullptr; node = node->next) {
        const auto *table = static_cast<const TableDefn *>(node->element);
        // The generated statement is a heap string that the unique_ptr releases with free; a null
        // result prints "(none)" instead, so every table still gets one line ending in a
        // semicolon.
        std::unique_ptr<char, decltype(&free)> statement(GenerateCreateTableQuery(table->tableName),
                                                         &free);
        std::cout << (statement ? statement.get() : "(none)") << ";\n";
    }
    FreeQueryGenerators();
    FreeTableDefnList();
    return 0;
}
