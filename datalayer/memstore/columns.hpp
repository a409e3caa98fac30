// columns.hpp - the columns of a table or a custom view, as the tables,
// results, dumps and notifications read them; internal to the memory store.
//
// A table's columns are its definition's ColumnDefns; a view's are its
// ViewColumnDefns, each named by itself and typed by its base column.
#ifndef FW_DATALAYER_MEMSTORE_COLUMNS_HPP
#define FW_DATALAYER_MEMSTORE_COLUMNS_HPP

#include <strings.h>

#include <cstdint>

#include "datalayer/dictionary/table_defn.h"
#include "datalayer/memstore/custom_view.h"
#include "datalayer/memstore/table_data.h"

namespace fw::memstore {

struct ColumnInfo {
    const char *name;      // the column's name (a view column's own name)
    const char *baseName;  // the base column's name (the same for a table)
    uint8_t type;
};

// Where the columns of a table, view or result are described.
struct ColumnSource {
    TableKind kind = 0;
    const TableDefn *table = nullptr;
    const CustomViewDefn *view = nullptr;

    static ColumnSource Of(const TableData *data) {
        return data == nullptr ? ColumnSource{}
                               : ColumnSource{data->kind, data->definition, data->viewDefinition};
    }

    const Vector *List() const {
        if (kind == TABLE_KIND_CUSTOM_VIEW) {
            return view != nullptr ? view->columns : nullptr;
        }
        return kind == TABLE_KIND_TABLE && table != nullptr ? table->columnVect : nullptr;
    }

    ColumnInfo Describe(const void *element) const {
        if (kind == TABLE_KIND_CUSTOM_VIEW) {
            const auto *column = static_cast<const ViewColumnDefn *>(element);
            const ColumnDefn *base = column->column;
            return {column->name, base != nullptr ? base->columnName : nullptr,
                    base != nullptr ? base->dataType : uint8_t{0}};
        }
        const auto *column = static_cast<const ColumnDefn *>(element);
        return {column->columnName, column->columnName, column->dataType};
    }

    // Calls visit(index, info) for each column in order while it returns
    // true; at most limit columns (the rows' column count).
    template <class Visit>
    void ForEach(int32_t limit, Visit &&visit) const {
        const Vector *list = List();
        int32_t index = 0;
        for (const VectorNode *node = list != nullptr ? list->head : nullptr;
             node != nullptr && index < limit; node = node->next, ++index) {
            if (!visit(index, Describe(node->element))) {
                return;
            }
        }
    }

    // The first column named name ignoring case (by the view column's own
    // name for a view), or -1; its description in *info.
    int32_t Find(const char *name, int32_t limit, ColumnInfo *info = nullptr) const {
        int32_t found = -1;
        if (name == nullptr) {
            return found;
        }
        ForEach(limit, [&](int32_t index, const ColumnInfo &column) {
            if (column.name != nullptr && strcasecmp(column.name, name) == 0) {
                found = index;
                if (info != nullptr) {
                    *info = column;
                }
                return false;
            }
            return true;
        });
        return found;
    }
};

}  // namespace fw::memstore

#endif
