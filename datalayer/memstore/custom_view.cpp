/*
 * Creates and releases the records that describe a custom view, registers a view under its name,
 * and resolves a view name to its main base table. A CustomViewDefn built by CreateCustomViewDefn
 * owns its table-name array and its columns Vector. FreeCustomViewDefn empties the definition, and
 * the caller then frees the record itself. Once CreateCustomViewData succeeds, the registered
 * table data owns the definition, and GetTableNameOfView reads it back through GetTableDataByName.
 */
#include "datalayer/memstore/custom_view.h"

#include <cstdlib>

#include "agent/log.h"
#include "datalayer/memstore/table_registration.hpp"

CustomViewDefn *CreateCustomViewDefn(uint8_t tableCount, char **tableNames, Vector *columns) {
    LogTrace("\t@@@@@ Inside CreateCustomViewDefn() @@@@@\n");
    auto *view = static_cast<CustomViewDefn *>(calloc(1, sizeof(CustomViewDefn)));
    if (view == nullptr) {
        LogError("Could not allocate memory for CustomViewDefn\n");
        return nullptr;
    }
    view->tableCount = tableCount;
    // The pointers are stored as given, not copied, so from here on the definition owns them.
    view->tableNames = tableNames;
    view->columns = columns;
    return view;
}

ViewColumnDefn *CreateViewColumnDefn(const char *name, int32_t number, uint8_t flag,
                                     ColumnDefn *column) {
    LogTrace("\t@@@@@ Inside CreateViewColumnDefn() @@@@@\n");
    auto *viewColumn = static_cast<ViewColumnDefn *>(calloc(1, sizeof(ViewColumnDefn)));
    if (viewColumn == nullptr) {
        LogError("Could not allocate memory for ViewColumnDefn\n");
        return nullptr;
    }
    viewColumn->name = name;
    viewColumn->number = number;
    viewColumn->flag = flag;
    viewColumn->column = column;
    return viewColumn;
}

void FreeCustomViewDefn(CustomViewDefn *view) {
    LogTrace("\t@@@@@ Inside FreeCustomViewDefn() @@@@@\n");
    if (view == nullptr) {
        return;
    }
    // Each element is a ViewColumnDefn record from calloc. Only the record is freed, since its
    // name and base column are borrowed. The Vector's nodes go next, then the Vector itself.
    if (view->columns != nullptr) {
        for (VectorNode *node = view->columns->head; node != nullptr; node = node->next) {
            free(node->element);
        }
        FreeVector(view->columns);
        free(view->columns);
        view->columns = nullptr;
    }
    // The NULL test sits in the loop condition, so a NULL array with a nonzero count frees no
    // names.
    for (int i = 0; view->tableNames != nullptr && i < view->tableCount; ++i) {
        free(view->tableNames[i]);
    }
    free(view->tableNames);
    // Clearing the fields makes a second call on the same record free nothing.
    view->tableNames = nullptr;
    view->tableCount = 0;
}

int CreateCustomViewData(const char *viewName, CustomViewDefn *view) {
    LogTrace("\t@@@@@ Inside CreateCustomViewData() @@@@@\n");
    if (viewName == nullptr || view == nullptr) {
        return 0;
    }
    // Refused, the view definition stays the caller's.
    int32_t columnCount = view->columns != nullptr ? view->columns->count : 0;
    // A definition without a columns Vector registers with zero columns.
    return fw::memstore::RegisterNewTableData(viewName, TABLE_KIND_CUSTOM_VIEW, nullptr, view,
                                              columnCount)
               ? 1
               : 0;
}

const char *GetTableNameOfView(const char *name) {
    LogTrace("\t@@@@@ Inside GetTableNameOfView() @@@@@\n");
    const TableData *table = GetTableDataByName(name);
    if (table == nullptr || table->kind != TABLE_KIND_CUSTOM_VIEW) {
        // An unknown name, or a plain table, maps to itself.
        return name;
    }
    const CustomViewDefn *view = table->viewDefinition;
    if (view == nullptr || view->tableCount == 0 || view->tableNames == nullptr ||
        view->tableNames[0] == nullptr) {
        return name;
    }
    return view->tableNames[0];
}
