/*
 * Shared helpers for the SQL generation tests. They look up the registered generator of each
 * dialect, load XML table definitions into the registry, build row objects from per-column texts,
 * and turn stored or generated values back into comparable strings. LoadTables must succeed before
 * MakeRow can find a table's definition. The C strings these helpers receive from the library are
 * freed once they are copied.
 */
#include "tests/datalayer/sql/sql_test_support.hpp"

#include <cstdlib>
#include <cstring>

#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/dictionary/dictionary_loader.h"
#include "datalayer/dictionary/table_registry.h"
#include "util/kel_datetime.h"

namespace fw::test {

// Indexed by Dialect, so this order must match the enum; each name is the key FindQueryGenerator
// is asked for.
const char *const kDialectNames[kDialectCount] = {"MYSQL", "PGSQL", "FIREBIRD", "SQLITE"};

const QueryGenerator &GeneratorOf(Dialect dialect) {
    const QueryGenerator *generator = FindQueryGenerator(kDialectNames[dialect]);
    // A reference cannot be null, so a missing generator ends the run; the failure is recorded
    // first so its reason is reported.
    if (generator == nullptr) {
        ADD_FAILURE() << "no generator for " << kDialectNames[dialect];
        abort();
    }
    return *generator;
}

testing::AssertionResult LoadTables(const TempDir &dir, const std::string &tables) {
    // Numbers each written file so that no load within one process overwrites an earlier file.
    static int files = 0;
    std::string path = dir.File("tables" + std::to_string(++files) + ".xml");
    WriteFile(path,
              "<?xml version=\"1.0\"?>\n<data-dictionary>\n" + tables + "\n</data-dictionary>\n");
    if (LoadDataDictFromXMLFile(path.c_str()) != 1) {
        return testing::AssertionFailure() << "the tables did not load";
    }
    return testing::AssertionSuccess();
}

RowPtr MakeRow(const char *table, const RowTexts &texts) {
    const TableDefn *definition = GetTableDefn(table);
    EXPECT_NE(nullptr, definition) << table;
    int32_t count = definition->columnVect->count;
    EXPECT_EQ(static_cast<size_t>(count), texts.size()) << "one text per column of " << table;
    auto *values =
        static_cast<unsigned char **>(calloc(static_cast<size_t>(count), sizeof(void *)));
    auto *lengths = static_cast<int32_t *>(calloc(static_cast<size_t>(count), sizeof(int32_t)));
    int32_t i = 0;
    for (VectorNode *node = definition->columnVect->head; node != nullptr; node = node->next, ++i) {
        const auto *column = static_cast<const ColumnDefn *>(node->element);
        // A missing or nullopt text leaves the value null and its length 0, as calloc zeroed both
        // arrays.
        if (static_cast<size_t>(i) >= texts.size() || !texts[static_cast<size_t>(i)]) {
            continue;
        }
        const std::string &text = *texts[static_cast<size_t>(i)];
        lengths[i] = static_cast<int32_t>(text.size());
        // The length goes in as the text size and may be changed by the conversion through its
        // pointer.
        values[i] = ConvertStringToColumnValue(text.c_str(), &lengths[i], column->dataType);
        EXPECT_NE(nullptr, values[i]) << text << " as a value of " << column->columnName;
    }
    // RowDeleter carries the column count that FreeRowObject is given when the row is released.
    return RowPtr(CreateNewRowObject(values, lengths), RowDeleter{count});
}

std::string ValueText(const unsigned char *value, int32_t length, uint8_t type) {
    if (value == nullptr) {
        return "NULL";
    }
    if (!IsDateColumnType(type)) {
        return std::string(reinterpret_cast<const char *>(value), static_cast<size_t>(length));
    }
    const auto *record = reinterpret_cast<const KelDateTime *>(value);
    // A TIME column shows only its time and a DATE only its date; any other date type shows both,
    // joined by one space.
    char *date = type != KEL_SQL_TIME ? KelDateToString(record->date) : nullptr;
    char *time = type != KEL_SQL_DATE ? KelTimeToString(record->time) : nullptr;
    std::string text = std::string(date != nullptr ? date : "") + (date && time ? " " : "") +
                       (time != nullptr ? time : "");
    free(date);
    free(time);
    return text;
}

std::string Taken(char *text) {
    std::string copy = text != nullptr ? text : "(none)";
    free(text);
    return copy;
}

}  // namespace fw::test
