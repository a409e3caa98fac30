// save_client: a second process for the test of several processes saving
// into one database. It starts the data layer on ROOT (working in
// ROOT/run), then ROUNDS times adds ROWS products coded PREFIX-round-i and
// ROWS customers (numbered by their sequence) and saves every table.
//
//   save_client ROOT PREFIX ROUNDS ROWS
//
// Exits 0 when the start and every save succeeded, 2 when the start failed,
// 3 when a row could not be added, 4 when a save failed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "datalayer/db/startup.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/table_data.h"
#include "datalayer/persist/table_save.h"

namespace {

// Adds a row of table with a value for each column texts names.
bool Add(const char *table, const std::map<std::string, std::string> &texts) {
    const TableDefn *definition = GetTableDefn(table);
    int32_t count = definition->columnVect->count;
    auto **values =
        static_cast<unsigned char **>(calloc(static_cast<size_t>(count), sizeof(unsigned char *)));
    auto *lengths = static_cast<int32_t *>(calloc(static_cast<size_t>(count), sizeof(int32_t)));
    int32_t i = 0;
    for (const VectorNode *node = definition->columnVect->head; node != nullptr;
         node = node->next, ++i) {
        const auto *column = static_cast<const ColumnDefn *>(node->element);
        auto text = texts.find(column->columnName);
        if (text != texts.end()) {
            lengths[i] = static_cast<int32_t>(text->second.size());
            values[i] =
                ConvertStringToColumnValue(text->second.c_str(), &lengths[i], column->dataType);
        }
    }
    RowObject *row = CreateNewRowObject(values, lengths);
    if (AddNewRow(table, row) == 1) {
        return true;
    }
    FreeRowObject(row, count);
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: %s ROOT PREFIX ROUNDS ROWS\n", argv[0]);
        return 64;
    }
    const std::string root = argv[1];
    const std::string prefix = argv[2];
    int rounds = atoi(argv[3]);
    int rows = atoi(argv[4]);
    if (chdir((root + "/run").c_str()) != 0 || InitQuillon(root.c_str()) != 1) {
        DeInitQuillon();
        return 2;
    }
    int status = 0;
    for (int round = 0; status == 0 && round < rounds; ++round) {
        for (int i = 0; status == 0 && i < rows; ++i) {
            std::string code = prefix + "-" + std::to_string(round) + "-" + std::to_string(i);
            if (!Add("PRODUCTS", {{"PRODUCT_CODE", code}, {"DESCRIPTION", "from " + prefix}}) ||
                !Add("CUSTOMERS", {{"NAME", code}})) {
                status = 3;
            }
        }
        if (status == 0 && SaveAllTables() != 1) {
            status = 4;
        }
    }
    DeInitQuillon();
    return status;
}
