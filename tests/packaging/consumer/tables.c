/* Lists the tables of a data directory's dictionary with their columns. */
#include <stdio.h>

#include "datalayer/dictionary/dictionary_loader.h"
#include "datalayer/dictionary/table_registry.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s DATA_DIRECTORY\n", argv[0]);
        return 2;
    }
    /* The definition list is initialised before the dictionary loads into it and freed only after
       every table has been printed. */
    InitTableDefnList();
    if (!LoadDataDictFiles(argv[1])) {
        fprintf(stderr, "%s holds no datadictionary.txt\n", argv[1]);
        return 1;
    }
    /* Each table gets one line in list order: its name, a colon, then its column names separated
       by single spaces. */
    for (VectorNode *node = GetTableDefnList()->head; node != NULL; node = node->next) {
        const TableDefn *table = node->element;
        printf("%s:", table->tableName);
        for (VectorNode *c = table->columnVect->head; c != NULL; c = c->next) {
            printf(" %s", ((const ColumnDefn *)c->element)->columnName);
        }
        printf("\n");
    }
    FreeTableDefnList();
    return 0;
}
