/*
 * Checks a dictionary table against the table its database holds. CompareTableWithDatabase runs a
 * query with a false condition, so the result set carries column descriptions but no rows.
 * CompareColumns then matches each dictionary column by name, ignoring case, and reports the
 * column count, position and type differences, plus database columns the dictionary lacks. Types
 * are compared by family: FamilyOf derives a family from the data layer's type facts,
 * AreColumnTypesCompatible allows same-family pairs and a fixed set of cross-family pairs, and
 * ColumnTypeKind names the family in messages. Every difference goes into Problems; checking never
 * stops at the first one.
 */
#include "quillon/table_compare.hpp"

#include <strings.h>

#include <vector>

#include "datalayer/db/db_statements.h"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/memstore/result_set.h"

namespace fw::quillon {

namespace {

enum class Family { kInteger, kFloating, kDecimal, kText, kDateTime, kBoolean, kBinary, kUnknown };

// The order of the tests decides the family when several facts hold. Integer wins over floating,
// and both win over numeric, so kDecimal means a numeric type that is neither integer nor
// floating. Any type that matches no test and is not BLOB falls through to kText.
Family FamilyOf(uint8_t type) {
    const ColumnTypeFacts *facts = GetColumnTypeFacts(type);
    if (facts == nullptr || type == KEL_SQL_NOT_SUPPORTED_TYPE) {
        return Family::kUnknown;
    }
    if (facts->isInteger != 0) {
        return Family::kInteger;
    }
    if (facts->isFloating != 0) {
        return Family::kFloating;
    }
    if (facts->isNumeric != 0) {
        return Family::kDecimal;
    }
    if (facts->isDateTime != 0) {
        return Family::kDateTime;
    }
    if (facts->isBoolean != 0) {
        return Family::kBoolean;
    }
    if (type == KEL_SQL_BLOB) {
        return Family::kBinary;
    }
    return Family::kText;
}

std::string TableWhere(const TableDefn &definition) {
    return std::string("table ") + definition.tableName;
}

std::string ColumnWhere(const TableDefn &definition, const char *column) {
    return TableWhere(definition) + ", column " + column;
}

// Gives an empty list when the definition has no column vector; the dictionary order is kept.
std::vector<const ColumnDefn *> ColumnsOf(const TableDefn &definition) {
    std::vector<const ColumnDefn *> columns;
    for (VectorNode *node = definition.columnVect != nullptr ? definition.columnVect->head
                                                             : nullptr;
         node != nullptr; node = node->next) {
        columns.push_back(static_cast<const ColumnDefn *>(node->element));
    }
    return columns;
}

// Gives the first column whose name matches, ignoring case, or -1. Columns without a name are
// skipped.
int FindColumn(const ResultSet &set, const char *name) {
    for (int32_t i = 0; i < set.columnCount; ++i) {
        if (set.columns[i].name != nullptr && strcasecmp(set.columns[i].name, name) == 0) {
            return i;
        }
    }
    return -1;
}

void CompareColumns(const TableDefn &definition, const ResultSet &set, Problems &problems) {
    std::vector<const ColumnDefn *> columns = ColumnsOf(definition);
    // A count mismatch is reported, and the per-column checks still run so that they name the
    // columns involved.
    if (static_cast<size_t>(set.columnCount) != columns.size()) {
        problems.Add(TableWhere(definition), "the database has " + std::to_string(set.columnCount) +
                                                 " columns, the dictionary " +
                                                 std::to_string(columns.size()));
    }
    // Marks the database columns claimed by some dictionary column; the unmarked ones are reported
    // afterwards as extras.
    std::vector<bool> matched(static_cast<size_t>(set.columnCount), false);
    for (size_t position = 0; position < columns.size(); ++position) {
        const ColumnDefn &column = *columns[position];
        int found = FindColumn(set, column.columnName);
        if (found < 0) {
            problems.Add(ColumnWhere(definition, column.columnName), "not in the database");
            continue;
        }
        matched[static_cast<size_t>(found)] = true;
        // For example, a dictionary column at index 0 found at index 2 gives "column 3 in the
        // database, 1 in the dictionary".
        if (static_cast<size_t>(found) != position) {
            // Rows are read by position, so a column elsewhere would take
            // another column's values.
            problems.Add(ColumnWhere(definition, column.columnName),
                         "column " + std::to_string(found + 1) + " in the database, " +
                             std::to_string(position + 1) + " in the dictionary");
        }
        uint8_t databaseType = set.columns[found].type;
        // The type is checked even for a misplaced column, so one column can yield two problems.
        if (!AreColumnTypesCompatible(column.dataType, databaseType)) {
            problems.Add(ColumnWhere(definition, column.columnName),
                         std::string(ColumnTypeKind(column.dataType)) + " in the dictionary, " +
                             ColumnTypeKind(databaseType) + " in the database");
        }
    }
    for (int32_t i = 0; i < set.columnCount; ++i) {
        if (!matched[static_cast<size_t>(i)]) {
            // An unnamed extra column is shown as "?".
            const char *name = set.columns[i].name != nullptr ? set.columns[i].name : "?";
            problems.Add(ColumnWhere(definition, name), "in the database, not in the dictionary");
        }
    }
}

}  // namespace

bool AreColumnTypesCompatible(uint8_t dictionaryType, uint8_t databaseType) {
    Family wanted = FamilyOf(dictionaryType);
    Family held = FamilyOf(databaseType);
    // A database type of unknown family is never reported as a mismatch. A dictionary type of
    // unknown family with a known database type reaches the default case and is reported.
    if (wanted == held || held == Family::kUnknown) {
        return true;
    }
    switch (wanted) {
        case Family::kText:
            // Drivers report long texts as SQL_LONGVARCHAR, which the data
            // layer types as BLOB.
            return held == Family::kBinary;
        case Family::kInteger:
            return held == Family::kDecimal;
        case Family::kFloating:
            return held == Family::kDecimal;
        case Family::kDecimal:
            // A decimal is accepted from integer, floating or text columns. The reverse holds only
            // for integer and floating, which accept decimal.
            return held == Family::kInteger || held == Family::kFloating || held == Family::kText;
        case Family::kDateTime:
            return held == Family::kText;
        case Family::kBoolean:
            // A truth value may come back as a whole number or as a text.
            return held == Family::kInteger || held == Family::kText;
        default:
            return false;
    }
}

const char *ColumnTypeKind(uint8_t type) {
    switch (FamilyOf(type)) {
        case Family::kInteger:
            return "a whole number";
        case Family::kFloating:
            return "a floating-point number";
        case Family::kDecimal:
            return "a decimal number";
        case Family::kText:
            return "a text";
        case Family::kDateTime:
            return "a date or time";
        case Family::kBoolean:
            return "a truth value";
        case Family::kBinary:
            return "binary data";
        case Family::kUnknown:
            // kUnknown leaves the switch, so the fallback text below is returned for it.
            break;
    }
    return "a type the data layer does not read";
}

void CompareTableWithDatabase(const TableDefn &definition, ConnectionHandle *handle,
                              const std::string &connectionName, LogCapture &log,
                              Problems &problems) {
    // "where 1 = 0" matches no row, so the query returns the column descriptions without reading
    // any data.
    std::string statement = std::string("select * from ") + definition.tableName + " where 1 = 0";
    // Drains older log records so that the reason below holds only this query's errors.
    log.TakeErrors();
    ResultSet *set = ExecuteQuery(handle, statement.c_str());
    if (set == nullptr) {
        std::string reason = JoinMessages(log.TakeErrors());
        problems.Add(TableWhere(definition), "cannot be read on connection " + connectionName +
                                                 " (is it missing?)" +
                                                 (reason.empty() ? "" : ": " + reason));
        return;
    }
    CompareColumns(definition, *set, problems);
    // Freed only on this path, since a null set returns above with nothing to free.
    FreeResultSet(set);
}

}  // namespace fw::quillon
