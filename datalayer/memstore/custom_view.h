/*
 * custom_view.h - custom views, and the debug dumps and text forms of
 * tables and views.
 *
 * A custom view is a TableData of kind 2 (table_data.h) whose rows are laid
 * out by the view's own columns: each ViewColumnDefn names the column and
 * refers to the base table's ColumnDefn, which gives its type. The view is
 * registered with the tables and lives until it is unloaded; FreeTableData
 * releases its CustomViewDefn.
 *
 * Conventions
 * - Results are 1 (true) and 0 (false), or a pointer that is NULL on
 *   failure. Every operation writes a TRACE record on entry.
 * - Ownership is said per call. A ViewColumnDefn borrows its name and its
 *   base column: both must outlive the view.
 * - Threads: as for the tables (table_data.h); a view is changed by one
 *   thread at a time.
 */
#ifndef FW_DATALAYER_MEMSTORE_CUSTOM_VIEW_H
#define FW_DATALAYER_MEMSTORE_CUSTOM_VIEW_H

#include <stdint.h>

#include "datalayer/dictionary/table_defn.h"
#include "datalayer/memstore/table_data.h"
#include "platform/c_api.h"
#include "util/vector.h"

FW_BEGIN_DECLS

struct CustomViewDefn {
    uint8_t tableCount;
    char **tableNames; /* tableCount names; the first is the view's main table */
    Vector *columns;   /* of ViewColumnDefn*, the view's columns in order */
};

typedef struct ViewColumnDefn {
    const char *name;   /* borrowed: the view column's name */
    int32_t number;     /* kept as given */
    uint8_t flag;       /* kept as given */
    ColumnDefn *column; /* borrowed: the base column, which gives the type */
} ViewColumnDefn;

/* A new view definition that takes over tableNames (an array from malloc of
 * tableCount names from malloc) and columns (a Vector from CreateVector of
 * ViewColumnDefn* from CreateViewColumnDefn). NULL when memory runs out
 * ("Could not allocate memory for CustomViewDefn\n"; nothing is taken over
 * then). Release it with FreeCustomViewDefn, then free(). */
FW_API CustomViewDefn *CreateCustomViewDefn(uint8_t tableCount, char **tableNames, Vector *columns);

/* A new view column, or NULL when memory runs out ("Could not allocate
 * memory for ViewColumnDefn\n"). */
FW_API ViewColumnDefn *CreateViewColumnDefn(const char *name, int32_t number, uint8_t flag,
                                            ColumnDefn *column);

/* Releases what the definition holds: every ViewColumnDefn (not its name or
 * base column), the columns Vector, the table names and their array. The
 * record itself stays for its owner to free. NULL is ignored. */
FW_API void FreeCustomViewDefn(CustomViewDefn *view);

/* Registers an empty view named viewName over view, which the view then
 * owns (FreeTableData releases it). 0 when a table or view of that name is
 * registered, for NULL arguments, or when memory runs out: view then stays
 * the caller's. */
FW_API int CreateCustomViewData(const char *viewName, CustomViewDefn *view);

/* The first base table name of the view named name; name itself when no
 * view has that name. The text belongs to the view, or is name. */
FW_API const char *GetTableNameOfView(const char *name);

/* Debug dumps through LogDebug: the column names, then every row (those
 * marked deleted included), a value per column. PrintTableData hands a view
 * to PrintCustomViewData. Nothing for an unknown name or a table without
 * columns. */
FW_API void PrintTableData(const char *tableName);
FW_API void PrintCustomViewData(const char *viewName);

/* The text of the dump, also written with LogTrace ("String Value of Relvar
 * Data\n %s\n"). NULL for an unknown name, a table without columns, or when
 * memory runs out. The caller frees the text. */
FW_API char *ToStringTableData(const char *tableName);
FW_API char *ToStringCustomViewData(const char *viewName);

FW_END_DECLS

#endif /* FW_DATALAYER_MEMSTORE_CUSTOM_VIEW_H */
