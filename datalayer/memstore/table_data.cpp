/*
 * Keeps a process-wide registry of in-memory tables and implements the C calls that create, find,
 * fill, change and delete them and their rows. Every row call first finds its table by name
 * through a registry that ignores case, then walks or extends the singly linked list from
 * firstRow, keeping lastRow and rowCount in step. Before a row joins a real table, its generated
 * and default values are filled in. Each added, updated or unlinked row is passed to
 * SendNotification. Rows read from the database are not unlinked on delete; they are flagged with
 * atomic operations that a reader on another thread can follow.
 */
#include "datalayer/memstore/table_data.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/db/sequence_generator.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/columns.hpp"
#include "datalayer/memstore/notification.h"
#include "datalayer/memstore/table_registration.hpp"
#include "util/name_registry.hpp"

namespace {

// The key function the registry applies to each entry: the table's own name pointer, not a copy of
// it.
const char *RegisteredName(const TableData *table) {
    return table->name;
}

// Tables in creation order, found by name ignoring case.
fw::util::NameRegistry<TableData> &Tables() {
    // Allocated on the first call and never deleted, so the registry outlives static destruction;
    // C++ makes this first initialisation happen once even when threads race to it.
    static auto *registry =
        new fw::util::NameRegistry<TableData>(fw::util::NameCase::kIgnoreCase, RegisteredName);
    return *registry;
}

void Trace(const char *operation) {
    LogTrace("@@@ Inside %s @@@\n", operation);
}

// The position of the column named columnName (a view's by its own column
// names), and its type in type; -1 when there is none.
int32_t ColumnIndex(const TableData *table, const char *columnName, uint8_t &type) {
    // Starts zeroed, so type comes out 0 unless Find fills the column in; ColumnSource::Of chooses
    // the table's or the view's column list.
    fw::memstore::ColumnInfo column{};
    int32_t index =
        fw::memstore::ColumnSource::Of(table).Find(columnName, table->columnCount, &column);
    type = column.type;
    return index;
}

bool IsPrimaryKeyColumn(const TableData *table, const char *columnName) {
    // A table without a definition, without constraints or without a key-column list has no key
    // columns, so any name gives false; names compare ignoring case, so "id" matches a key column
    // "ID".
    const ConstraintDefn *constraints =
        table->definition != nullptr ? table->definition->constraintDefn : nullptr;
    for (int32_t i = 0; constraints != nullptr && constraints->pkColumns != nullptr &&
                        i < constraints->pkColumnCount;
         ++i) {
        if (constraints->pkColumns[i] != nullptr &&
            strcasecmp(constraints->pkColumns[i], columnName) == 0) {
            return true;
        }
    }
    return false;
}

// The value a generated column receives: the number in the column's own
// type (4 bytes for an INT, 8 for a BIGINT, its text for a text column).
unsigned char *GeneratedValue(const char *tableName, const ColumnDefn *column, int32_t &length) {
    int32_t number = GenerateID(tableName, column);
    // A negative number from GenerateID is its failure signal, and the row is then left for
    // FillMissingValues to roll back.
    if (number < 0) {
        LogError("AddNewRow : no number for column %s of table %s from sequence %s \n",
                 column->columnName, tableName, column->generatorName);
        return nullptr;
    }
    // Sixteen bytes hold any int32_t in decimal: "-2147483648" is 11 characters plus the
    // terminator.
    char text[16];
    snprintf(text, sizeof text, "%d", number);
    length = static_cast<int32_t>(strlen(text));
    // length goes in as the text's length (2 for 42) and is passed by pointer, so the conversion
    // can set it to the stored size.
    return ConvertStringToColumnValue(text, &length, column->dataType);
}

// Fills the generated and default values a new row lacks. On failure the
// values filled so far are taken back out and the row is as it was.
bool FillMissingValues(const char *tableName, const TableData *table, RowObject *row) {
    // Marks record which columns this call filled, so a failure undoes only those and keeps the
    // values the caller supplied. Up to 1024 columns use the zeroed stack array; wider tables get
    // a zeroed heap array.
    bool filled[1024] = {};
    bool *marks = table->columnCount <= 1024
                      ? filled
                      : static_cast<bool *>(calloc(static_cast<size_t>(table->columnCount), 1));
    if (marks == nullptr) {
        // Returned before the row is touched, so nothing needs undoing.
        return false;
    }
    bool ok = true;
    VectorNode *node = table->definition->columnVect->head;
    // Column definitions and row slots are walked in step; the loop ends at the first failure, at
    // the end of the list, or after columnCount columns.
    for (int32_t i = 0; ok && node != nullptr && i < table->columnCount; ++i, node = node->next) {
        const auto *column = static_cast<const ColumnDefn *>(node->element);
        if (row->values[i] != nullptr) {
            continue;
        }
        int32_t length = 0;
        unsigned char *value = nullptr;
        // A generator takes precedence over a default. When it succeeds, value is no longer NULL
        // and the default below is skipped. When it fails, ok turns false and the loop stops.
        if (column->generatorName != nullptr) {
            value = GeneratedValue(tableName, column, length);
            ok = value != nullptr;
        }
        if (ok && value == nullptr && column->defaultValue != nullptr) {
            length = column->defaultValueLength;
            value = CopyColumnValue(column->defaultValue, length, column->dataType);
            ok = value != nullptr;
        }
        if (value != nullptr) {
            row->values[i] = value;
            row->lengths[i] = length;
            marks[i] = true;
        }
    }
    // Undo frees only the marked slots and resets them to NULL and length 0, leaving the row as
    // the caller gave it.
    if (!ok) {
        for (int32_t i = 0; i < table->columnCount; ++i) {
            if (marks[i]) {
                free(row->values[i]);
                row->values[i] = nullptr;
                row->lengths[i] = 0;
            }
        }
    }
    // Only the heap array is released; the stack array needs no freeing.
    if (marks != filled) {
        free(marks);
    }
    return ok;
}

// A save running on another thread reads the flags and the count while
// this thread changes the row: both change atomically, the count last.
void MarkChanged(RowObject *row, uint8_t flag) {
    // The flag is ORed in before the count is raised. A reader that acquires the new count
    // therefore also sees the flag.
    __atomic_fetch_or(&row->flags, flag, __ATOMIC_ACQ_REL);
    __atomic_fetch_add(&row->changeCount, 1, __ATOMIC_RELEASE);
}

// Unlinks row, whose predecessor is previous (NULL at the head), announces
// its removal and frees it.
void RemoveRow(TableData *table, RowObject *previous, RowObject *row) {
    (previous != nullptr ? previous->next : table->firstRow) = row->next;
    // When the last row goes, its predecessor becomes the tail. That is NULL when the list is now
    // empty, matching firstRow.
    if (table->lastRow == row) {
        table->lastRow = previous;
    }
    --table->rowCount;
    // Cleared so that the row handed to SendNotification no longer leads into the table's list.
    row->next = nullptr;
    // The announcement comes before FreeRowObject while the row's values can still be read; after
    // the free, row must not be used.
    SendNotification(row, table->name);
    FreeRowObject(row, table->columnCount);
}

bool Register(TableData *table) {
    // AddUnique turns down a name already present ignoring case; any result other than kAdded
    // counts as failure.
    return Tables().AddUnique(table) == fw::util::Added::kAdded;
}

}  // namespace

ColumnDefn *GetTableColumn(const TableData *table, int32_t index) {
    // The index is range-checked against columnCount before GetNthElement walks the column list
    // from its head.
    if (table == nullptr || table->definition == nullptr || index < 0 ||
        index >= table->columnCount) {
        return nullptr;
    }
    VectorNode *node =
        GetNthElement(table->definition->columnVect, index, table->definition->columnVect->head);
    return node != nullptr ? static_cast<ColumnDefn *>(node->element) : nullptr;
}

namespace fw::memstore {

bool ReplaceRegisteredTable(TableData *old, TableData *fresh) {
    // fresh joins behind old, which answers for the name until it leaves:
    // the only step that can fail comes first.
    if (!Tables().Add(fresh)) {
        return false;
    }
    Tables().Remove(old);
    return true;
}

bool RegisterNewTableData(const char *name, TableKind kind, TableDefn *definition,
                          CustomViewDefn *view, int32_t columnCount) {
    // calloc leaves rows, counts and lastRow zeroed, so the new table starts empty.
    auto *table = static_cast<TableData *>(calloc(1, sizeof(TableData)));
    if (table == nullptr || (table->name = strdup(name)) == nullptr) {
        // free(NULL) does nothing, so this one line covers both a failed calloc and a failed
        // strdup.
        free(table);
        return false;
    }
    table->kind = kind;
    table->definition = definition;
    table->viewDefinition = view;
    table->columnCount = columnCount;
    if (Register(table)) {
        return true;
    }
    // Registration failed: only the name copy and the record made here are released; definition
    // and view belong to the caller.
    free(table->name);
    free(table);
    return false;
}

}  // namespace fw::memstore

int CreateTable(const char *tableName) {
    Trace("CreateTable");
    TableDefn *definition = tableName != nullptr ? GetTableDefn(tableName) : nullptr;
    if (definition == nullptr) {
        return 0;
    }
    // A definition without a column vector gives a table of 0 columns, which AddNewRow later
    // refuses.
    int32_t columnCount = definition->columnVect != nullptr ? definition->columnVect->count : 0;
    return fw::memstore::RegisterNewTableData(tableName, TABLE_KIND_TABLE, definition, nullptr,
                                              columnCount)
               ? 1
               : 0;
}

int RegisterTableData(TableData *table) {
    // The registry keys entries by name, so a nameless table cannot join it.
    if (table == nullptr || table->name == nullptr) {
        return 0;
    }
    return Register(table) ? 1 : 0;
}

int UnregisterTableData(TableData *table) {
    return Tables().Remove(table) ? 1 : 0;
}

TableData *GetTableDataByName(const char *tableName) {
    Trace("GetTableDataByName");
    return Tables().Find(tableName);
}

Vector *GetTableDataList(void) {
    return Tables().List();
}

int AddNewRow(const char *tableName, RowObject *row) {
    Trace("AddNewRow");
    TableData *table = GetTableDataByName(tableName);
    if (table == nullptr || row == nullptr || table->columnCount == 0) {
        return 0;
    }
    // Only real tables are filled; custom-view rows are linked as given. A refusal comes before
    // any linking, so the row is still the caller's.
    if (table->kind == TABLE_KIND_TABLE && !FillMissingValues(tableName, table, row)) {
        return 0;
    }
    // Cleared so the list stays terminated even if the row arrives still linked to another.
    row->next = nullptr;
    if (table->lastRow != nullptr) {
        table->lastRow->next = row;
    } else {
        table->firstRow = row;
    }
    table->lastRow = row;
    ++table->rowCount;
    SendNotification(row, tableName);
    return 1;
}

int UpdateRowObject(const char *tableName, RowObject *row, const char *columnName,
                    const unsigned char *value, int32_t length) {
    Trace("UpdateRowObject");
    TableData *table = GetTableDataByName(tableName);
    if (table == nullptr) {
        return 0;
    }
    if (row == nullptr) {
        LogError("\t@@@@@ rowPtr passed as parameter in NULL @@@@@ \n");
        return 0;
    }
    if (columnName == nullptr) {
        return 0;
    }
    // The key check applies only to real tables; a view's columns are not compared with any
    // constraints.
    if (table->kind == TABLE_KIND_TABLE && IsPrimaryKeyColumn(table, columnName)) {
        LogError("@@@ UpdateRowObject Failed as PrimaryKey is being updated @@@\n");
        return 0;
    }
    uint8_t type = 0;
    int32_t index = ColumnIndex(table, columnName, type);
    if (index < 0) {
        return 0;
    }
    unsigned char *copy = nullptr;
    // A NULL value stores a NULL pointer with length 0. Otherwise the copy is made before the row
    // is touched, so a failed copy leaves the old value in place.
    if (value != nullptr) {
        copy = CopyColumnValue(value, length, type);
        if (copy == nullptr) {
            return 0;
        }
    }
    // The old buffer is freed last, after the row already points at the new one and listeners have
    // been told.
    unsigned char *old = row->values[index];
    row->values[index] = copy;
    row->lengths[index] = copy != nullptr ? length : 0;
    MarkChanged(row, ROW_MODIFIED);
    SendNotification(row, tableName);
    free(old);
    return 1;
}

int DeleteRowObject(const char *tableName, RowObject *row) {
    Trace("DeleteRowObject");
    if (row == nullptr) {
        return 0;
    }
    // Database rows are flagged before the table is looked up, so such a row is marked and 1
    // returned even when tableName names no table.
    if (__atomic_load_n(&row->flags, __ATOMIC_ACQUIRE) & ROW_FROM_DB) {
        MarkChanged(row, ROW_DELETED);  // kept for the database delete
        return 1;
    }
    TableData *table = GetTableDataByName(tableName);
    if (table == nullptr) {
        return 0;
    }
    RowObject *previous = nullptr;
    RowObject *current = table->firstRow;
    // A linear walk from the head to find the predecessor the unlink needs; the cost grows with
    // the row's position.
    while (current != nullptr && current != row) {
        previous = current;
        current = current->next;
    }
    if (current == nullptr) {
        return 0;
    }
    RemoveRow(table, previous, row);
    return 1;
}

int32_t DeleteRowObjects(const char *tableName, RowObject *const *rows, int32_t count) {
    Trace("DeleteRowObjects");
    TableData *table = GetTableDataByName(tableName);
    if (table == nullptr || rows == nullptr || count <= 0) {
        return 0;
    }
    return fw::Guarded(0, fw::kLogAllocationFailure, [&] {
        // The set collapses repeated pointers, so a row that is not from the database is removed
        // and counted once however often it appears; rows = {A, A, B}, all in the table, gives 2.
        std::unordered_set<const RowObject *> removed;
        int32_t deleted = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (rows[i] == nullptr) {
                continue;
            }
            if (__atomic_load_n(&rows[i]->flags, __ATOMIC_ACQUIRE) & ROW_FROM_DB) {
                MarkChanged(rows[i], ROW_DELETED);
                ++deleted;
            } else {
                removed.insert(rows[i]);
            }
        }
        // One walk for all of them: each row is unlinked where it stands.
        RowObject *previous = nullptr;
        // The walk ends once every requested row has been found. Pointers not in this table stay
        // in the set and are neither removed nor counted.
        for (RowObject *row = table->firstRow; row != nullptr && !removed.empty();) {
            // next is read before RemoveRow frees the row.
            RowObject *next = row->next;
            if (removed.erase(row) != 0) {
                RemoveRow(table, previous, row);
                ++deleted;
            } else {
                previous = row;
            }
            row = next;
        }
        return deleted;
    });
}

TableData *NewTableData(const char *name, TableDefn *definition, CustomViewDefn *view) {
    // The equality rejects both arguments NULL and both given: exactly one source of columns is
    // required.
    if (name == nullptr || (definition == nullptr) == (view == nullptr)) {
        return nullptr;
    }
    auto *table = static_cast<TableData *>(calloc(1, sizeof(TableData)));
    if (table == nullptr || (table->name = strdup(name)) == nullptr) {
        free(table);
        return nullptr;
    }
    table->kind = definition != nullptr ? TABLE_KIND_TABLE : TABLE_KIND_CUSTOM_VIEW;
    table->definition = definition;
    table->viewDefinition = view;
    // The column count comes from whichever source was given; a NULL column vector gives 0.
    const Vector *columns = definition != nullptr ? definition->columnVect : view->columns;
    table->columnCount = columns != nullptr ? columns->count : 0;
    return table;
}

int AppendRowObject(TableData *table, RowObject *row) {
    if (table == nullptr || row == nullptr) {
        return 0;
    }
    row->next = nullptr;
    (table->lastRow != nullptr ? table->lastRow->next : table->firstRow) = row;
    table->lastRow = row;
    ++table->rowCount;
    return 1;
}

int DeleteAllTableRowObjects(const char *tableName) {
    Trace("DeleteAllTableRowObjects");
    if (tableName == nullptr) {
        LogError("\t tableName NULL \n");
        return 0;
    }
    TableData *table = GetTableDataByName(tableName);
    if (table == nullptr) {
        LogError("\t GetTableDataByName returned NULL \n");
        return 0;
    }
    // Custom views and tables with no columns are refused and left unchanged.
    if (table->kind == TABLE_KIND_CUSTOM_VIEW || table->columnCount == 0) {
        return 0;
    }
    for (RowObject *row = table->firstRow; row != nullptr;) {
        // next is read first because DeleteRowObject frees non-database rows. Database rows stay
        // linked and are only flagged.
        RowObject *next = row->next;
        DeleteRowObject(tableName, row);
        row = next;
    }
    return 1;
}

void FreeTableData(TableData *table) {
    LogTrace("\t@@@@@ Inside FreeTableData() @@@@@\n");
    if (table == nullptr) {
        return;
    }
    LogTrace("\t %s is being freed\n", table->name);
    // Rows are freed directly, without announcements, unlike the deletes above.
    for (RowObject *row = table->firstRow; row != nullptr;) {
        RowObject *next = row->next;
        FreeRowObject(row, table->columnCount);
        row = next;
    }
    // The record is reset to an empty, nameless table, because the record itself stays the
    // caller's to free.
    table->firstRow = table->lastRow = nullptr;
    table->rowCount = 0;
    free(table->name);
    table->name = nullptr;
    // Only a custom view's definition is owned here. A table's TableDefn comes from the dictionary
    // and is left alone.
    if (table->kind == TABLE_KIND_CUSTOM_VIEW && table->viewDefinition != nullptr) {
        FreeCustomViewDefn(table->viewDefinition);
        free(table->viewDefinition);
        table->viewDefinition = nullptr;
    }
}
