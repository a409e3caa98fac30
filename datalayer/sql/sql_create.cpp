// CREATE TABLE statements of every dialect.
#include <strings.h>

#include "agent/log.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/sql/sql_generate.hpp"
#include "datalayer/sql/sql_values.hpp"

namespace fw::sql {

namespace {

// A table without a constraint definition has no key columns, so GenerateCreate writes no PRIMARY
// KEY clause for it.
int32_t KeyColumnCount(const TableDefn &definition) {
    return definition.constraintDefn != nullptr ? definition.constraintDefn->pkColumnCount : 0;
}

// Traces the table, then each column's name, type code and unique flag; a missing description is
// written as an empty text.
void LogDefinition(const TableDefn &definition) {
    LogTrace("Table %s : %s\n", definition.tableName,
             definition.description != nullptr ? definition.description : "");
    for (const VectorNode *node = definition.columnVect->head; node != nullptr; node = node->next) {
        const auto &column = *static_cast<const ColumnDefn *>(node->element);
        LogTrace("Column %s type %d unique %d : %s\n", column.columnName, column.dataType,
                 column.isUnique, column.description != nullptr ? column.description : "");
    }
}

bool WriteDefault(SqlText &out, const DialectFacts &dialect, const TableDefn &definition,
                  const ColumnDefn &column) {
    out << "DEFAULT ";
    // WriteLiteral decides the literal's form from the dialect and the column's type; the table
    // and column names are passed along with it.
    return WriteLiteral(out, dialect, column.dataType, column.defaultValue,
                        column.defaultValueLength, {definition.tableName, column.columnName});
}

bool WriteColumn(SqlText &out, const DialectFacts &dialect, const TableDefn &definition,
                 const ColumnDefn &column) {
    // Key status is decided once here and drives the type choice, NOT NULL and UNIQUE below.
    bool key = IsKeyColumn(definition, column.columnName);
    ClauseShape shape;
    if (!WriteColumnType(out, dialect, definition, column, key, shape)) {
        return false;
    }
    bool hasDefault = column.defaultValue != nullptr;
    // The shape fixes the spacing around the default. With kDefaultSlot and no default, two spaces
    // follow the type, so a non-null column reads type, two spaces, NOT NULL. kDefaultSlotBlank
    // adds one more space after the slot, kTrailingBlank always writes one space, and kBare writes
    // a space only before a default.
    switch (shape) {
        case ClauseShape::kDefaultSlot:
        case ClauseShape::kDefaultSlotBlank:
            out << ' ';
            if (!hasDefault) {
                out << ' ';
            } else if (!WriteDefault(out, dialect, definition, column)) {
                return false;
            }
            if (shape == ClauseShape::kDefaultSlotBlank) {
                out << ' ';
            }
            break;
        case ClauseShape::kTrailingBlank:
            out << ' ';
            if (hasDefault && !WriteDefault(out, dialect, definition, column)) {
                return false;
            }
            break;
        case ClauseShape::kBare:
            if (hasDefault) {
                out << ' ';
                if (!WriteDefault(out, dialect, definition, column)) {
                    return false;
                }
            }
            break;
    }
    // A primary-key column can never be empty, whatever the dictionary says.
    if (column.isNullable == 0 || key) {
        out << " NOT NULL";
    }
    // A key column gets UNIQUE only in a dialect whose uniqueOnKeyColumns is set; a unique non-key
    // column gets it in every dialect.
    if (column.isUnique != 0 && (dialect.uniqueOnKeyColumns || !key)) {
        out << " UNIQUE";
    }
    return true;
}

// The local (or referenced) columns of the pairs from first up to end.
void WriteJoined(SqlText &out, const VectorNode *first, const VectorNode *end, bool local) {
    // end is exclusive and may be NULL for the end of the list; commas go only between names.
    for (const VectorNode *node = first; node != end; node = node->next) {
        const auto &pair = *static_cast<const ForeignKeyDefn *>(node->element);
        out << (node == first ? "" : ",") << (local ? pair.localColumn : pair.referenceColumn);
    }
}

// The foreign keys, in groups: a group takes in the pairs that follow it to
// the same referenced table on another referenced column.
void WriteForeignKeys(SqlText &out, const DialectFacts &dialect, const TableDefn &definition) {
    // group numbers the constraints and picks both the separator and the index-name suffix.
    const Vector &pairs = *definition.constraintDefn->foreignKeyVect;
    int32_t group = 0;
    const VectorNode *first = pairs.head;
    while (first != nullptr) {
        const auto &head = *static_cast<const ForeignKeyDefn *>(first->element);
        const VectorNode *end = first->next;
        bool cascade = head.onDeleteCascade != 0;
        // A pair joins the group only when it names the same referenced table, compared without
        // case, and a different referenced column from the group's first pair. Pairs x to P.a, y
        // to P.b and z to P.a make two groups: (x, y) and (z).
        while (end != nullptr) {
            const auto &pair = *static_cast<const ForeignKeyDefn *>(end->element);
            if (strcasecmp(pair.referenceTable, head.referenceTable) != 0 ||
                strcasecmp(pair.referenceColumn, head.referenceColumn) == 0) {
                break;
            }
            // One cascading pair makes the whole group cascade.
            cascade = cascade || pair.onDeleteCascade != 0;
            end = end->next;
        }
        // The first group needs no separator because GenerateCreate writes one before calling.
        out << (group == 0 ? "" : ",\n") << "\tFOREIGN KEY(";
        WriteJoined(out, first, end, true);
        out << ") REFERENCES " << head.referenceTable << " (";
        WriteJoined(out, first, end, false);
        out << ')';
        // Deleting a parent row deletes its children only where the
        // dictionary asks for it.
        if (cascade) {
            out << " ON DELETE CASCADE";
        }
        if (dialect.indexesForeignKeys) {
            // Index names are the table name, _IDX and the group number, e.g. ORDERS_IDX0, then
            // ORDERS_IDX1.
            out << ",\n\tINDEX " << definition.tableName << "_IDX";
            out.Number(group);
            out << " (";
            WriteJoined(out, first, end, true);
            out << ')';
        }
        ++group;
        first = end;
    }
}

}  // namespace

bool WriteColumnType(SqlText &out, const DialectFacts &dialect, const TableDefn &definition,
                     const ColumnDefn &column, bool key, ClauseShape &shape) {
    uint8_t type = column.dataType;
    // Codes above KEL_SQL_TEXT have no entry in the dialect's table, and an entry without sqlType
    // gives the dialect no type for that code; either way the column is refused.
    const ColumnTypeClause *clause = type <= KEL_SQL_TEXT ? &dialect.types[type] : nullptr;
    if (clause == nullptr || clause->sqlType == nullptr) {
        LogError("Cannot create table %s: column %s has type %d, which has no %s column type\n",
                 definition.tableName, column.columnName, type, dialect.name);
        return false;
    }
    bool sized = clause->sized;
    shape = clause->shape;
    // In a dialect with keysTextAsVarchar, a text column that is a key or unique is written as
    // varchar with a default slot, so it needs a size.
    if (type == KEL_SQL_TEXT && dialect.keysTextAsVarchar && (key || column.isUnique != 0)) {
        sized = true;
        shape = ClauseShape::kDefaultSlot;
    }
    // Every sized column needs a maxSize of at least 1.
    if (sized && column.maxSize < 1) {
        LogError("Cannot create table %s: column %s has no usable size (%d)\n",
                 definition.tableName, column.columnName, column.maxSize);
        return false;
    }
    out << '\t' << column.columnName << ' ';
    if (sized) {
        out << "varchar(";
        // The dialect's varcharExtra is added: maxSize 50 with varcharExtra 2 gives varchar(52).
        out.Number(column.maxSize + dialect.varcharExtra);
        out << ')';
    } else {
        out << clause->sqlType;
    }
    return true;
}

char *GenerateCreate(const DialectFacts &dialect, const char *tableName) {
    LogTrace("@@@ Inside %sGenCreateQuery @@@\n", dialect.prefix);
    // A NULL name, an unknown table and a table without columns all get the same refusal.
    const TableDefn *definition = tableName != nullptr ? GetTableDefn(tableName) : nullptr;
    if (definition == nullptr || definition->columnVect == nullptr ||
        definition->columnVect->head == nullptr) {
        LogError("Cannot create table %s: it has no column definitions\n",
                 tableName != nullptr ? tableName : "(none)");
        return nullptr;
    }
    LogDefinition(*definition);
    int32_t keyColumns = KeyColumnCount(*definition);
    SqlText out;
    out << "CREATE TABLE " << definition->tableName << "(\n";
    // Besides the end of the list, the loop stops once out reports a failure.
    for (const VectorNode *node = definition->columnVect->head; node != nullptr && out.ok();
         node = node->next) {
        if (!WriteColumn(out, dialect, *definition,
                         *static_cast<const ColumnDefn *>(node->element))) {
            out.Refuse();
            break;
        }
        // Each column ends with a comma unless it is the last one and no PRIMARY KEY follows.
        out << (node->next != nullptr || keyColumns > 0 ? ",\n" : "\n");
    }
    if (keyColumns > 0) {
        out << "\tPRIMARY KEY(";
        for (int32_t i = 0; i < keyColumns; ++i) {
            // Key columns follow the order of pkColumns, joined by a comma and a space.
            out << (i == 0 ? "" : ", ") << definition->constraintDefn->pkColumns[i];
        }
        out << ')';
    }
    const Vector *foreignKeys = definition->constraintDefn != nullptr
                                    ? definition->constraintDefn->foreignKeyVect
                                    : nullptr;
    if (foreignKeys != nullptr && foreignKeys->head != nullptr) {
        out << ",\n";
        WriteForeignKeys(out, dialect, *definition);
    }
    // The dialect's createEnd closes the statement.
    out << dialect.createEnd;
    return out.Finish("create", "@@@ Query String Copy falied @@@\n");
}

}  // namespace fw::sql
