/*
 * Builds and frees the records of a table definition. Each constructor starts from a zeroed calloc
 * record, so when a step fails the matching Free function can release just the fields already set.
 * Texts are copied through CopyOrNull, whose shared ok flag lets several copies run before one
 * check. Passed-in lists, constraint records and allowed values are attached only after every
 * check has passed, so a failed build leaves them with the caller. The Free functions walk down
 * the ownership chain: a table frees its columns and its constraint record, and a constraint
 * record frees its key names and foreign-key pairs.
 */
#include "datalayer/dictionary/table_defn.h"

#include <cstdlib>
#include <cstring>

#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/column_value.h"

namespace {

// A copy of text, or NULL for NULL; ok turns false when a copy fails.
char *CopyOrNull(const char *text, bool &ok) {
    // A NULL text is an absent optional field, not a failure, so ok is left as it is and the field
    // stays NULL.
    if (text == nullptr) {
        return nullptr;
    }
    char *copy = strdup(text);
    // Once ok is false it stays false. Later copies still run, and the caller's cleanup frees
    // whatever they made.
    ok = ok && copy != nullptr;
    return copy;
}

// For example, CHAR with maxSize 300 is stored as KEL_SQL_TEXT, while CHAR with maxSize 255 keeps
// its type.
uint8_t StoredType(uint8_t dataType, int32_t maxSize) {
    // Long character columns are text columns.
    if ((dataType == KEL_SQL_CHAR || dataType == KEL_SQL_VARCHAR) && maxSize >= 256) {
        return KEL_SQL_TEXT;
    }
    return dataType;
}

}  // namespace

ColumnDefn *CreateColumnDefn(const char *columnName, uint8_t dataType, const char *defaultText,
                             int32_t defaultTextLength, uint8_t isUnique, const char *generatorName,
                             const char *description, int32_t maxSize, uint8_t isNullable,
                             AllowedValues *allowedValues) {
    if (columnName == nullptr) {
        return nullptr;
    }
    // Zeroed pointers let FreeColumnDefn release a half-built column without touching unset
    // fields.
    auto *column = static_cast<ColumnDefn *>(calloc(1, sizeof(ColumnDefn)));
    if (column == nullptr) {
        return nullptr;
    }
    bool ok = true;
    column->columnName = CopyOrNull(columnName, ok);
    column->dataType = StoredType(dataType, maxSize);
    if (defaultText != nullptr) {
        int32_t length = defaultTextLength;
        // The conversion uses dataType as given, not the stored type, so a CHAR(300) default is
        // converted as CHAR. length is read for byte-taking types and receives the value's length.
        column->defaultValue = ConvertStringToColumnValue(defaultText, &length, dataType);
        column->defaultValueLength = column->defaultValue != nullptr ? length : 0;
        // A text the type refuses gives no default; one that converts but
        // could not be stored is memory running out, not a missing default.
        int32_t measured = defaultTextLength;
        if (column->defaultValue == nullptr &&
            ConvertStringToColumnValueIn(defaultText, &measured, dataType, nullptr, 0) != 0) {
            ok = false;
        }
    }
    column->description = CopyOrNull(description, ok);
    column->generatorName = CopyOrNull(generatorName, ok);
    // allowedValues is attached only after this check, so FreeColumnDefn on failure cannot free
    // the caller's list.
    if (!ok) {
        FreeColumnDefn(column);  // allowedValues not yet taken over
        return nullptr;
    }
    column->maxSize = maxSize;
    column->isUnique = isUnique;
    column->isNullable = isNullable;
    column->allowedValues = allowedValues;
    return column;
}

TableDefn *CreateTableDefn(const char *tableName, const char *description, Vector *columnVect,
                           ConstraintDefn *constraintDefn) {
    if (tableName == nullptr) {
        return nullptr;
    }
    auto *definition = static_cast<TableDefn *>(calloc(1, sizeof(TableDefn)));
    if (definition == nullptr) {
        return nullptr;
    }
    bool ok = true;
    definition->tableName = CopyOrNull(tableName, ok);
    definition->description = CopyOrNull(description, ok);
    // Only the two texts exist at this point. columnVect and constraintDefn are not attached yet,
    // so they remain the caller's.
    if (!ok) {
        free(definition->tableName);
        free(definition->description);
        free(definition);
        return nullptr;
    }
    definition->columnVect = columnVect;
    definition->constraintDefn = constraintDefn;
    return definition;
}

ConstraintDefn *CreateConstraintDefn(void) {
    return static_cast<ConstraintDefn *>(calloc(1, sizeof(ConstraintDefn)));
}

ForeignKeyDefn *CreateForeignKeyDefn(const char *localColumn, const char *referenceColumn,
                                     const char *referenceTable, uint8_t onDeleteCascade,
                                     uint8_t isBidirectional) {
    // Any of the three texts may be NULL, which gives a NULL field.
    auto *pair = static_cast<ForeignKeyDefn *>(calloc(1, sizeof(ForeignKeyDefn)));
    if (pair == nullptr) {
        return nullptr;
    }
    bool ok = true;
    pair->localColumn = CopyOrNull(localColumn, ok);
    pair->referenceColumn = CopyOrNull(referenceColumn, ok);
    pair->referenceTable = CopyOrNull(referenceTable, ok);
    if (!ok) {
        FreeForeignKeyDefn(pair);
        return nullptr;
    }
    pair->onDeleteCascade = onDeleteCascade;
    pair->isBidirectional = isBidirectional;
    return pair;
}

void FreeForeignKeyDefn(ForeignKeyDefn *pair) {
    if (pair == nullptr) {
        return;
    }
    free(pair->localColumn);
    free(pair->referenceColumn);
    free(pair->referenceTable);
    free(pair);
}

int AddForeignKeyDefn(ConstraintDefn *constraints, ForeignKeyDefn *pair) {
    if (constraints == nullptr || pair == nullptr) {
        return 0;
    }
    // The list is created on first use. If creating it fails, nothing is attached and pair stays
    // the caller's.
    if (constraints->foreignKeyVect == nullptr) {
        constraints->foreignKeyVect = CreateVector();
        if (constraints->foreignKeyVect == nullptr) {
            return 0;
        }
    }
    return AddElementValue(constraints->foreignKeyVect, pair);
}

AllowedValues *CreateAllowedValues(const char *const *texts, int count, uint8_t isRange) {
    // Rejects a negative count, a NULL array that claims entries, and a range that is not exactly
    // two texts. A list with count 0 gets a values array holding only its NULL end entry.
    if (count < 0 || (texts == nullptr && count > 0) || (isRange && count != 2)) {
        return nullptr;
    }
    auto *allowed = static_cast<AllowedValues *>(calloc(1, sizeof(AllowedValues)));
    if (allowed == nullptr) {
        return nullptr;
    }
    allowed->isRange = isRange ? 1 : 0;
    // count + 1 leaves room for the NULL end entry. Zeroing also keeps every slot after a failed
    // copy NULL, which FreeAllowedValues relies on.
    allowed->values = static_cast<char **>(calloc(static_cast<size_t>(count) + 1, sizeof(char *)));
    bool ok = allowed->values != nullptr;
    for (int i = 0; ok && i < count; ++i) {
        // A NULL text fails the whole build, just as a failed copy does.
        ok = texts[i] != nullptr && (allowed->values[i] = strdup(texts[i])) != nullptr;
    }
    if (!ok) {
        FreeAllowedValues(allowed);
        return nullptr;
    }
    return allowed;
}

void FreeAllowedValues(AllowedValues *allowedValues) {
    if (allowedValues == nullptr) {
        return;
    }
    if (allowedValues->values != nullptr) {
        // A range always has two slots. free(NULL) covers a range whose second copy was never
        // made.
        if (allowedValues->isRange) {
            free(allowedValues->values[0]);
            free(allowedValues->values[1]);
        } else {
            // The walk stops at the first NULL, either the end entry or the first slot a failed
            // build never filled.
            for (char **value = allowedValues->values; *value != nullptr; ++value) {
                free(*value);
            }
        }
        free(allowedValues->values);
    }
    free(allowedValues);
}

void FreeColumnDefn(ColumnDefn *column) {
    if (column == nullptr) {
        return;
    }
    free(column->columnName);
    FreeColumnValue(column->defaultValue, column->dataType);
    free(column->description);
    free(column->generatorName);
    FreeAllowedValues(column->allowedValues);
    free(column);
}

void FreeColumnDefns(Vector *columnVect) {
    if (columnVect == nullptr) {
        return;
    }
    // Each column is freed first, then FreeVector empties the list. The Vector record itself is
    // freed by the caller.
    for (VectorNode *node = columnVect->head; node != nullptr; node = node->next) {
        FreeColumnDefn(static_cast<ColumnDefn *>(node->element));
    }
    FreeVector(columnVect);
}

void FreeConstraintDefn(ConstraintDefn *constraints) {
    if (constraints == nullptr) {
        return;
    }
    // pkColumnCount bounds the walk. A NULL pkColumns skips it.
    for (int32_t i = 0; constraints->pkColumns != nullptr && i < constraints->pkColumnCount; ++i) {
        free(constraints->pkColumns[i]);
    }
    free(constraints->pkColumns);
    if (constraints->foreignKeyVect != nullptr) {
        for (VectorNode *node = constraints->foreignKeyVect->head; node != nullptr;
             node = node->next) {
            FreeForeignKeyDefn(static_cast<ForeignKeyDefn *>(node->element));
        }
        // The Vector record, which AddForeignKeyDefn made with CreateVector, survives FreeVector,
        // so it is freed separately here.
        FreeVector(constraints->foreignKeyVect);
        free(constraints->foreignKeyVect);
    }
    free(constraints);
}

void FreeTableDefnRecord(TableDefn *definition) {
    if (definition == nullptr) {
        return;
    }
    free(definition->tableName);
    free(definition->description);
    if (definition->columnVect != nullptr) {
        // FreeColumnDefns leaves the Vector record, so it is freed on the next line.
        FreeColumnDefns(definition->columnVect);
        free(definition->columnVect);
    }
    FreeConstraintDefn(definition->constraintDefn);
    free(definition);
}
