/*
 * orders_example.c - the data layer at work on the order-keeping example of
 * examples/data: it starts on an SQLite database (the first start creates
 * the tables and stores the default rows of defaultrows.xml), adds, changes
 * and deletes rows in memory, selects rows with a criteria text, saves,
 * starts again and shows that the changes were kept.
 *
 * Usage: orders_example ROOT
 * The data files are read from "../data/" (relative to the working
 * directory), then from ROOT/data/; the log is ROOT/logs/quillon.log.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "datalayer/db/startup.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/result_data.h"
#include "datalayer/memstore/table_data.h"
#include "datalayer/persist/table_save.h"

/* A new row of table from one text per column (NULL: no value, for the
 * generated identifiers and the defaults that AddNewRow fills in). */
static RowObject *NewRow(const char *table, const char *const *texts) {
    const TableDefn *definition = GetTableDefn(table);
    int32_t count = definition->columnVect->count;
    unsigned char **values = calloc((size_t)count, sizeof *values);
    int32_t *lengths = calloc((size_t)count, sizeof *lengths);
    const VectorNode *node = definition->columnVect->head;
    for (int32_t i = 0; i < count; ++i, node = node->next) {
        const ColumnDefn *column = node->element;
        if (texts[i] != NULL) {
            lengths[i] = (int32_t)strlen(texts[i]);
            values[i] = ConvertStringToColumnValue(texts[i], &lengths[i], column->dataType);
        }
    }
    return CreateNewRowObject(values, lengths);
}

/* Prints the chosen columns of the rows criteria selects (NULL: all). */
static void Show(const char *table, const char *criteria, const char *const *columns) {
    ResultData *rows = SelectRows(table, criteria);
    printf("  %s%s%s:\n", table, criteria != NULL ? " where " : "",
           criteria != NULL ? criteria : "");
    for (RowObject *row = GotoNextRowObject(rows); row != NULL; row = GotoNextRowObject(rows)) {
        printf("   ");
        for (const char *const *column = columns; *column != NULL; ++column) {
            unsigned char *value = GetColumnValueByName(*column, NULL, rows);
            char *text = ConvertColumnValueToString(value, GetColumnTypeByName(*column, rows));
            printf(" %s=%s", *column, text != NULL ? text : "?");
            free(text);
        }
        printf("%s\n", (row->flags & ROW_DELETED) ? "  (deleted, not yet saved)" : "");
    }
    FreeResultData(rows);
}

static const char *const kProductColumns[] = {"PRODUCT_CODE", "DESCRIPTION", "PRICE", NULL};
static const char *const kCustomerColumns[] = {"CUSTOMER_ID", "NAME", "STATUS", "CREDIT_LIMIT",
                                               NULL};

static void ShowTables(void) {
    Show("PRODUCTS", NULL, kProductColumns);
    Show("CUSTOMERS", NULL, kCustomerColumns);
}

/* The first row criteria selects in table, or NULL. */
static RowObject *FirstRow(const char *table, const char *criteria) {
    ResultData *rows = SelectRows(table, criteria);
    RowObject *row = GotoNextRowObject(rows);
    FreeResultData(rows);
    return row;
}

static int Start(const char *root, const char *what) {
    printf("\n== %s\n", what);
    if (InitQuillon(root) != 1) {
        fprintf(stderr, "InitQuillon failed: see %s/logs/quillon.log\n", root);
        DeInitQuillon();
        return 0;
    }
    return 1;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "Usage: %s ROOT\n", argv[0]);
        return 2;
    }
    const char *root = argv[1];
    if (!Start(root, "First start: the tables are created and the default rows stored")) {
        return 1;
    }
    ShowTables();

    printf("\n== Changes in memory\n");
    const char *const product[] = {"P-400", "Spring washer, M8", "0.08"};
    if (AddNewRow("PRODUCTS", NewRow("PRODUCTS", product)) != 1) {
        return 1;
    }
    printf("  added product P-400\n");
    const char *const customer[] = {NULL,
                                    "Kestrel Marine Services",
                                    "buying@kestrel.example",
                                    NULL,
                                    NULL,
                                    "2024-06-01 14:00:00",
                                    NULL};
    if (AddNewRow("CUSTOMERS", NewRow("CUSTOMERS", customer)) != 1) {
        return 1;
    }
    printf("  added a customer; CUSTOMER_ID comes from the CUSTOMER_SEQ sequence\n");
    double price = 0.39;
    if (UpdateRowObject("PRODUCTS", FirstRow("PRODUCTS", "PRODUCT_CODE = 'P-100'"), "PRICE",
                        (const unsigned char *)&price, (int32_t)sizeof price) != 1) {
        return 1;
    }
    printf("  changed the price of P-100 to 0.39\n");
    if (DeleteRowObject("PRODUCTS", FirstRow("PRODUCTS", "PRODUCT_CODE = 'P-300'")) != 1) {
        return 1;
    }
    printf("  deleted product P-300\n");
    Show("PRODUCTS", "PRICE < 1 and PRODUCT_CODE != 'P-200'", kProductColumns);

    printf("\n== Saving\n");
    int saved = SaveAllTables();
    printf("  SaveAllTables: %s\n", saved == 1 ? "every change saved" : "FAILED");
    DeInitQuillon();
    if (saved != 1) {
        return 1;
    }

    if (!Start(root, "Second start: the tables are there, nothing is stored twice")) {
        return 1;
    }
    ShowTables();
    DeInitQuillon();
    return 0;
}
