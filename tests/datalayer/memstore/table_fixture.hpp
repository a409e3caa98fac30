// table_fixture.hpp - making and releasing in-memory tables in tests:
// definitions from a list of columns, rows from the values' texts, and the
// release of every table a test made, as the unloading of tables will do.
#ifndef FW_TESTS_DATALAYER_MEMSTORE_TABLE_FIXTURE_HPP
#define FW_TESTS_DATALAYER_MEMSTORE_TABLE_FIXTURE_HPP

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "datalayer/dictionary/column_value.h"
#include "datalayer/dictionary/table_defn.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/custom_view.h"
#include "datalayer/memstore/table_data.h"

namespace fw::test {

inline void DropAllTableData() {
    while (GetTableDataList()->head != nullptr) {
        auto *table = static_cast<TableData *>(GetTableDataList()->head->element);
        UnregisterTableData(table);
        FreeTableData(table);
        free(table);
    }
}

struct ColumnSpec {
    std::string name;
    uint8_t type;
};

// Registers the definition of a table with these columns (no key) and
// creates the in-memory table.
inline TableData *MakeTable(const std::string &name, const std::vector<ColumnSpec> &columns) {
    Vector *list = CreateVector();
    for (const ColumnSpec &column : columns) {
        AddElementValue(list, CreateColumnDefn(column.name.c_str(), column.type, nullptr, 0, 0,
                                               nullptr, nullptr, 0, 1, nullptr));
    }
    AddTableDefn(CreateTableDefn(name.c_str(), nullptr, list, CreateConstraintDefn()));
    return CreateTable(name.c_str()) == 1 ? GetTableDataByName(name.c_str()) : nullptr;
}

// A row of values converted from texts for the given column types; an
// absent text is a NULL value.
inline RowObject *MakeRow(const std::vector<uint8_t> &types,
                          const std::vector<std::optional<std::string>> &texts,
                          uint8_t flags = ROW_NEW) {
    size_t count = types.size();
    auto **values = static_cast<unsigned char **>(calloc(count, sizeof(unsigned char *)));
    auto *lengths = static_cast<int32_t *>(calloc(count, sizeof(int32_t)));
    for (size_t i = 0; i < count && i < texts.size(); ++i) {
        if (texts[i]) {
            lengths[i] = static_cast<int32_t>(texts[i]->size());
            values[i] = ConvertStringToColumnValue(texts[i]->c_str(), &lengths[i], types[i]);
        }
    }
    RowObject *row = CreateNewRowObject(values, lengths);
    row->flags = flags;
    return row;
}

// The column types of a table (or of a view, by its base columns), in order.
inline std::vector<uint8_t> ColumnTypes(const TableData *table) {
    std::vector<uint8_t> types;
    if (table->kind == TABLE_KIND_CUSTOM_VIEW) {
        for (VectorNode *node = table->viewDefinition->columns->head; node != nullptr;
             node = node->next) {
            types.push_back(static_cast<ViewColumnDefn *>(node->element)->column->dataType);
        }
        return types;
    }
    for (int32_t i = 0; i < table->columnCount; ++i) {
        types.push_back(GetTableColumn(table, i)->dataType);
    }
    return types;
}

// Adds a row of texts to the table; false when AddNewRow refuses it.
inline bool AddTextRow(TableData *table, const std::vector<std::optional<std::string>> &texts,
                       uint8_t flags = ROW_NEW) {
    RowObject *row = MakeRow(ColumnTypes(table), texts, flags);
    if (AddNewRow(table->name, row) == 1) {
        return true;
    }
    FreeRowObject(row, table->columnCount);
    return false;
}

}  // namespace fw::test

#endif
