// personality_support.hpp - what the personality suites share: row units
// of a table's whole row made from texts.
#ifndef FW_TESTS_DATALAYER_PERSIST_PERSONALITY_SUPPORT_HPP
#define FW_TESTS_DATALAYER_PERSIST_PERSONALITY_SUPPORT_HPP

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "datalayer/dictionary/column_value.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/persist/data_object.h"

namespace fw::test {

struct RowUnitDeleter {
    void operator()(RowUnit *unit) const { FreeRowUnit(unit); }
};
using RowUnitPtr = std::unique_ptr<RowUnit, RowUnitDeleter>;

// A unit of table holding one value per text, converted for the column of
// the definition at its position (nullptr: no value). Give a text for every
// column to make a unit of the whole row.
inline RowUnitPtr UnitOf(const char *table, const std::vector<const char *> &texts) {
    const VectorNode *node = GetTableDefn(table)->columnVect->head;
    size_t count = texts.size();
    auto **values = static_cast<unsigned char **>(calloc(count, sizeof(unsigned char *)));
    auto *lengths = static_cast<int32_t *>(calloc(count, sizeof(int32_t)));
    for (size_t i = 0; i < count && node != nullptr; ++i, node = node->next) {
        if (texts[i] != nullptr) {
            lengths[i] = static_cast<int32_t>(strlen(texts[i]));
            values[i] = ConvertStringToColumnValue(
                texts[i], &lengths[i], static_cast<const ColumnDefn *>(node->element)->dataType);
        }
    }
    return RowUnitPtr(CreateRowUnit(table, static_cast<int32_t>(count), values, lengths, nullptr));
}

}  // namespace fw::test

#endif
