// A data object written to the log: its tables, then each collection's rows
// with their states.
#include <cstdlib>
#include <cstring>
#include <string>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/persist/data_object.h"
#include "datalayer/persist/data_object_internal.hpp"

namespace {

// The text of one cell, without its leading blank and trailing tab: the
// value converter's text, except that a truth value prints as its number.
std::string CellText(const unsigned char *value, uint8_t type) {
    // A NULL value prints as the word NULL, whatever its type.
    if (value == nullptr) {
        return "NULL";
    }
    // A truth value prints as the number in its first byte; for example, a byte of 1 prints "1".
    if (type == KEL_SQL_BOOLEAN) {
        return std::to_string(value[0]);
    }
    // The converter's text is freed here after being copied. A NULL result gives an empty cell.
    char *converted = ConvertColumnValueToString(value, type);
    std::string result = converted != nullptr ? converted : "";
    free(converted);
    return result;
}

std::string DataObjectText(const DataObject &dataObject) {
    std::string text = "Tables selected in DataObject: \n";
    for (const VectorNode *node = dataObject.tableList->head; node != nullptr; node = node->next) {
        text += static_cast<const char *>(node->element);
        text += "\n";
    }
    text += "*************\n";
    for (const RowCollection *collection = dataObject.firstRowCollection; collection != nullptr;
         collection = collection->next) {
        text += "Table Name: ";
        text += collection->tableName;
        text += "\n";
        if (collection->firstRowUnit != nullptr) {
            // The header row takes its width from the first unit's valueCount, and its names from
            // the collection.
            for (int32_t k = 0; k < collection->firstRowUnit->valueCount; ++k) {
                text.append(" ").append(collection->columnNames[k]).append("\t");
            }
            text += "RowState\n";
        }
        for (const RowUnit *unit = collection->firstRowUnit; unit != nullptr; unit = unit->next) {
            for (int32_t k = 0; k < unit->valueCount; ++k) {
                text.append(" ")
                    .append(CellText(unit->values[k], collection->columnTypes[k]))
                    .append("\t");
            }
            // The state prints as its number, for example 5 for a modified row read from the
            // database.
            text += std::to_string(unit->rowState) + "\n";
        }
        text += "\n\n";
    }
    return text;
}

}  // namespace

int PrintDataObject(DataObject *dataObject) {
    LogTrace("@@@@  Inside PrintDataObject @@@@\n");
    if (dataObject == nullptr) {
        LogError("Cannot print DataObject.  dataObjectPtr is NULL\n");
        return 0;
    }
    // The text is built in full and then logged in one call. 0 comes back when building it fails.
    return fw::Guarded(0, fw::kLogAllocationFailure, [&] {
        LogDebug("\n%s\n", DataObjectText(*dataObject).c_str());
        return 1;
    });
}

// Returns the size the cell needs, counting its terminator. For example, " 42\t" returns 5. When
// size is 3, only " 4" is copied, and the result is still 5, which tells the caller the text was
// cut.
size_t PrintRowUnitValue(const unsigned char *value, char *text, size_t size, uint8_t type) {
    return fw::Guarded<size_t>(0, fw::kLogAllocationFailure, [&] {
        std::string cell = " ";
        cell.append(CellText(value, type)).append("\t");
        // With a NULL buffer or a size of 0, nothing is written and only the size needed comes
        // back.
        if (text != nullptr && size > 0) {
            size_t copied = cell.size() < size ? cell.size() : size - 1;
            memcpy(text, cell.data(), copied);
            text[copied] = '\0';
        }
        return cell.size() + 1;
    });
}
