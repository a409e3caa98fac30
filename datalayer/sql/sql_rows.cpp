// Update, insert and delete statements for one row of a table, in every
// dialect. An update or delete names the row by its whole primary key, so it
// never touches another row: a statement that could not do that is refused.
#include <strings.h>

#include "agent/log.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/sql/sql_generate.hpp"
#include "datalayer/sql/sql_values.hpp"

namespace fw::sql {

namespace {

// The table's definition and the row, when a statement can be made for them.
const TableDefn *DefinitionFor(const char *tableName, const RowObject *row, const char *kind) {
    // Both a table definition with at least one column and a row with its values and lengths
    // arrays are needed; kind only names the statement in the log.
    const TableDefn *definition = tableName != nullptr ? GetTableDefn(tableName) : nullptr;
    if (definition == nullptr || definition->columnVect == nullptr ||
        definition->columnVect->head == nullptr) {
        LogError("Cannot generate %s query: no column definitions for table %s\n", kind,
                 tableName != nullptr ? tableName : "(none)");
        return nullptr;
    }
    if (row == nullptr || row->values == nullptr || row->lengths == nullptr) {
        LogError("Cannot generate %s query for table %s: no row\n", kind, tableName);
        return nullptr;
    }
    return definition;
}

bool HasKey(const TableDefn &definition) {
    // A key needs a constraint definition with at least one primary key column.
    return definition.constraintDefn != nullptr && definition.constraintDefn->pkColumnCount > 0;
}

// "NAME=literal" for column i of the row.
bool WriteAssignment(SqlText &out, const DialectFacts &dialect, const TableDefn &definition,
                     const ColumnDefn &column, const RowObject &row, int32_t i, LiteralUse use) {
    // use is passed on to WriteLiteral unchanged, so the literals in the set list and those in the
    // key conditions can be written differently.
    out << column.columnName << '=';
    return WriteLiteral(out, dialect, column.dataType, row.values[i], row.lengths[i],
                        {definition.tableName, column.columnName}, use);
}

// The key conditions that name the row: every key column with its value.
bool WriteKeyConditions(SqlText &out, const DialectFacts &dialect, const TableDefn &definition,
                        const RowObject &row, LiteralUse use) {
    // The index i is kept in step with the definition's columns, because row.values[i] and
    // row.lengths[i] belong to the ith column of the definition. Conditions are joined by " and ".
    bool first = true;
    int32_t i = 0;
    for (const VectorNode *node = definition.columnVect->head; node != nullptr;
         node = node->next, ++i) {
        const auto &column = *static_cast<const ColumnDefn *>(node->element);
        if (!IsKeyColumn(definition, column.columnName)) {
            continue;
        }
        if (row.values[i] == nullptr) {
            // Without it the condition would match other rows too.
            LogError("Key column %s of table %s has no value: the row cannot be named\n",
                     column.columnName, definition.tableName);
            out.Refuse();
            return false;
        }
        out << (first ? "" : " and ");
        first = false;
        if (!WriteAssignment(out, dialect, definition, column, row, i, use)) {
            return false;
        }
    }
    return true;
}

// Refuses a statement that would touch every row of a table without a key.
bool RefuseWithoutKey(const TableDefn &definition, const char *kind) {
    // The sense is reversed: true means the statement is refused, which is when the table has no
    // primary key.
    if (HasKey(definition)) {
        return false;
    }
    LogError("Cannot generate %s query for table %s: it has no primary key to name the row by\n",
             kind, definition.tableName);
    return true;
}

}  // namespace

// Column names are compared without regard to case; with no constraints or no name there is no key
// column.
bool IsKeyColumn(const TableDefn &definition, const char *columnName) {
    const ConstraintDefn *constraints = definition.constraintDefn;
    if (constraints == nullptr || columnName == nullptr) {
        return false;
    }
    for (int32_t i = 0; i < constraints->pkColumnCount; ++i) {
        if (strcasecmp(constraints->pkColumns[i], columnName) == 0) {
            return true;
        }
    }
    return false;
}

char *GenerateUpdate(const DialectFacts &dialect, const char *tableName, const RowObject *row) {
    LogTrace("@@@ Inside %sGenUpdateQuery @@@\n", dialect.prefix);
    const TableDefn *definition = DefinitionFor(tableName, row, "update");
    // An update names its row only through its key, so a table without one is refused.
    if (definition == nullptr || RefuseWithoutKey(*definition, "update")) {
        return nullptr;
    }
    SqlText out;
    out << "update " << tableName << " set ";
    bool first = true;
    int32_t i = 0;
    // The loop stops as soon as out is no longer ok.
    for (const VectorNode *node = definition->columnVect->head; node != nullptr && out.ok();
         node = node->next, ++i) {
        const auto &column = *static_cast<const ColumnDefn *>(node->element);
        // Key columns are left out of the set list; they name the row in the where clause.
        if (IsKeyColumn(*definition, column.columnName)) {
            continue;
        }
        out << (first ? "" : ",");
        first = false;
        WriteAssignment(out, dialect, *definition, column, *row, i, LiteralUse::kValue);
    }
    // With every column a key column there is nothing to set, and no statement is made.
    if (first) {
        LogError("Cannot generate update query for table %s: every column is a key column\n",
                 tableName);
        return nullptr;
    }
    out << " where ";
    // Key literals use kUpdateKey rather than the kValue of the set list.
    WriteKeyConditions(out, dialect, *definition, *row, LiteralUse::kUpdateKey);
    return out.Finish("update", "MEMORY_ALLOCATION_FAILURE - Cannot generate update query.\n");
}

char *GenerateInsert(const DialectFacts &dialect, const char *tableName, const RowObject *row) {
    LogTrace("@@@ Inside %sGenInsertQuery @@@\n", dialect.prefix);
    const TableDefn *definition = DefinitionFor(tableName, row, "insert");
    if (definition == nullptr) {
        return nullptr;
    }
    SqlText out;
    // No column list is written, so the values must come in the table definition's column order,
    // which is also the order of the row's arrays.
    out << "insert into  " << tableName << " values(";
    int32_t i = 0;
    for (const VectorNode *node = definition->columnVect->head; node != nullptr && out.ok();
         node = node->next, ++i) {
        const auto &column = *static_cast<const ColumnDefn *>(node->element);
        // The index i is 0 only for the first column, so the commas fall between values.
        out << (i == 0 ? "" : ",");
        WriteLiteral(out, dialect, column.dataType, row->values[i], row->lengths[i],
                     {tableName, column.columnName});
    }
    // No closing parenthesis is written in this function; dialect.insertEnd is what follows the
    // last value.
    out << dialect.insertEnd;
    return out.Finish("insert", "MEMORY_ALLOCATION_FAILURE - Cannot generate insert query.\n");
}

char *GenerateDelete(const DialectFacts &dialect, const char *tableName, const RowObject *row) {
    LogTrace("@@@ Inside %sGenDeleteQuery @@@\n", dialect.prefix);
    const TableDefn *definition = DefinitionFor(tableName, row, "delete");
    if (definition == nullptr || RefuseWithoutKey(*definition, "delete")) {
        return nullptr;
    }
    SqlText out;
    // Like the update, a delete names its row by every key column, but its literals use kValue.
    out << "delete from " << tableName << "  where ";
    WriteKeyConditions(out, dialect, *definition, *row, LiteralUse::kValue);
    return out.Finish("delete", "MEMORY_ALLOCATION_FAILURE - Cannot generate delete query.\n");
}

}  // namespace fw::sql
