/*
 * Keeps one process-wide registry of TableDefn records, held in a NameRegistry that compares names
 * ignoring case and takes each record's name from its tableName through DefinedTable. The public
 * calls add, find, remove, free and print definitions through that single registry. The three
 * column lookups share FindColumn, which first finds the table by name and then walks its column
 * vector in order. Table names match ignoring case, but column names must match exactly.
 */
#include "datalayer/dictionary/table_registry.h"

#include <strings.h>

#include <cstring>

#include "agent/log.h"
#include "util/name_registry.hpp"

namespace {

// The key function handed to the registry: a definition is known by its tableName field.
const char *DefinedTable(const TableDefn *definition) {
    return definition->tableName;
}

// Built on the first call and never deleted, so every later call, from any thread, gets the same
// registry.
fw::util::NameRegistry<TableDefn> &Definitions() {
    static auto *registry =
        new fw::util::NameRegistry<TableDefn>(fw::util::NameCase::kIgnoreCase, DefinedTable);
    return *registry;
}

// Shared by GetColumnDefnEntry, GetColumnType and GetDefaultValue, so each of them logs "Cannot
// fetch default value" for a NULL name. It returns the first column whose name equals columnName
// with strcmp, so "Id" does not find "ID".
ColumnDefn *FindColumn(const char *tableName, const char *columnName) {
    if (tableName == nullptr || columnName == nullptr) {
        LogError("Cannot fetch default value;\n");
        return nullptr;
    }
    // GetTableDefn also returns NULL, without a log, when the registry is empty, so that case is
    // reported here as an unknown table.
    TableDefn *definition = GetTableDefn(tableName);
    if (definition == nullptr) {
        LogError("No definition found for table %s\n", tableName);
        return nullptr;
    }
    // A definition with no column vector has no columns, and this is not logged.
    if (definition->columnVect == nullptr) {
        return nullptr;
    }
    for (VectorNode *node = definition->columnVect->head; node != nullptr; node = node->next) {
        auto *column = static_cast<ColumnDefn *>(node->element);
        if (strcmp(column->columnName, columnName) == 0) {
            return column;
        }
    }
    return nullptr;
}

}  // namespace

void InitTableDefnList(void) {
    Definitions().Forget();
}

void FreeTableDefnList(void) {
    // FreeTableDefnRecord is the function Clear uses to release each registered record.
    Definitions().Clear(FreeTableDefnRecord);
}

Vector *GetTableDefnList(void) {
    return Definitions().List();
}

int AddTableDefn(TableDefn *definition) {
    // Refused before Add, because a record without a tableName would have no name for DefinedTable
    // to give.
    if (definition == nullptr || definition->tableName == nullptr) {
        return 0;
    }
    return Definitions().Add(definition) ? 1 : 0;
}

TableDefn *GetTableDefn(const char *tableName) {
    // The empty check comes first, so a NULL name is logged only when at least one table is
    // registered.
    if (Definitions().Count() == 0) {
        return nullptr;
    }
    if (tableName == nullptr) {
        LogError("Table Name is NULL.\n");
        return nullptr;
    }
    return Definitions().Find(tableName);
}

void FreeTableDefn(const char *tableName) {
    FreeTableDefnRecord(Definitions().RemoveNamed(tableName));
}

ColumnDefn *GetColumnDefnEntry(const char *tableName, const char *columnName) {
    LogTrace("@@@@ Inside GetColumnDefnEntry @@@@\n");
    return FindColumn(tableName, columnName);
}

uint8_t GetColumnType(const char *tableName, const char *columnName) {
    LogTrace("@@@@ Inside GetColumnDefnEntry @@@@\n");
    ColumnDefn *column = FindColumn(tableName, columnName);
    // 0 is also the result for a column whose dataType is 0, so the two cases look the same to the
    // caller.
    return column != nullptr ? column->dataType : 0;
}

unsigned char *GetDefaultValue(const char *tableName, const char *columnName, int *found) {
    LogTrace("@@@@ Inside GetDefaultValue @@@@\n");
    ColumnDefn *column = FindColumn(tableName, columnName);
    if (column == nullptr) {
        return nullptr;
    }
    // Only the success path writes *found, so callers must set it to 0 before the call to tell "no
    // column" from "column without default".
    if (found != nullptr) {
        *found = 1;
    }
    // May be NULL even though *found was set to 1.
    return column->defaultValue;
}

ForeignKeyDefn *GetForeignKeyDefn(const TableDefn *definition, const char *localColumn) {
    // A NULL localColumn is checked after the constraint checks. Only the two constraint cases are
    // logged.
    if (definition == nullptr || definition->constraintDefn == nullptr) {
        LogError("No constraint Definition \n");
        return nullptr;
    }
    if (definition->constraintDefn->foreignKeyVect == nullptr) {
        LogError("No Foreignkey Entries in Definition \n");
        return nullptr;
    }
    if (localColumn == nullptr) {
        return nullptr;
    }
    for (VectorNode *node = definition->constraintDefn->foreignKeyVect->head; node != nullptr;
         node = node->next) {
        auto *pair = static_cast<ForeignKeyDefn *>(node->element);
        // Pairs whose localColumn is NULL are skipped. The comparison ignores case, unlike column
        // lookup in FindColumn.
        if (pair->localColumn != nullptr && strcasecmp(pair->localColumn, localColumn) == 0) {
            return pair;
        }
    }
    return nullptr;
}

void PrintTableDefn(const TableDefn *definition) {
    // Without columns nothing is printed at all, not even the name or the keys.
    if (definition == nullptr || definition->columnVect == nullptr ||
        definition->columnVect->count == 0) {
        return;
    }
    LogDebug("Table Name : %s\n", definition->tableName);
    LogDebug("Description: %s\n",
             definition->description != nullptr ? definition->description : "");
    LogDebug("---------------------------------------\n\n");
    for (VectorNode *node = definition->columnVect->head; node != nullptr; node = node->next) {
        auto *column = static_cast<const ColumnDefn *>(node->element);
        LogDebug("Column Name : %s\n", column->columnName);
        LogDebug("Column Type : %d\n", column->dataType);
        LogDebug("Unique Flag : %s\n", column->isUnique ? "TRUE" : "FALSE");
        LogDebug("Description : %s\n", column->description != nullptr ? column->description : "");
        LogDebug("---------------------------------------\n\n");
    }
    const ConstraintDefn *constraints = definition->constraintDefn;
    if (constraints == nullptr) {
        return;
    }
    // Entries that are NULL print as empty text. AddPrimaryKey leaves NULL entries at the end when
    // key columns have no text.
    for (int32_t i = 0; constraints->pkColumns != nullptr && i < constraints->pkColumnCount; ++i) {
        LogDebug("Primary key : %s\n\n",
                 constraints->pkColumns[i] != nullptr ? constraints->pkColumns[i] : "");
    }
    if (constraints->foreignKeyVect == nullptr || constraints->foreignKeyVect->count == 0) {
        return;
    }
    LogDebug("Foreign key Constraints\n");
    LogDebug("********************************\n");
    for (VectorNode *node = constraints->foreignKeyVect->head; node != nullptr; node = node->next) {
        auto *pair = static_cast<const ForeignKeyDefn *>(node->element);
        LogDebug("Column Name : %s\n", pair->localColumn);
        LogDebug("Ref Column  : %s\n", pair->referenceColumn);
        LogDebug("Tablename : %s\n", pair->referenceTable);
    }
    LogDebug("********************************\n");
}

void PrintAllTableDefns(void) {
    // Definitions are printed in the order the registry visits them, each through PrintTableDefn.
    Definitions().ForEach([](const TableDefn *definition) { PrintTableDefn(definition); });
}
