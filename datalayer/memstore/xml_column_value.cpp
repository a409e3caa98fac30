// Attribute texts of XML table data as column values.
#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "agent/log.h"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/memstore/xml_table_data.h"
#include "util/kel_datetime.h"

namespace {

// A date value from the fields a layout finds in text; fields the text does
// not give stay 0, so a text that is no date still makes a value.
unsigned char *DateValue(uint8_t type, const char *text) {
    int f[6] = {0, 0, 0, 0, 0, 0};
    if (type == KEL_SQL_DATE) {
        sscanf(text, "%d-%d-%d", &f[0], &f[1], &f[2]);
    } else if (type == KEL_SQL_TIME) {
        sscanf(text, "%d:%d:%d", &f[3], &f[4], &f[5]);
    } else {
        sscanf(text, "%d-%d-%d %d:%d:%d", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
    }
    auto *record = static_cast<KelDateTime *>(calloc(1, sizeof(KelDateTime)));
    if (record == nullptr) {
        return nullptr;
    }
    bool made = true;
    if (type != KEL_SQL_TIME) {
        made = (record->date = CreateKelDate(f[0], f[1], f[2])) != nullptr;
    }
    if (made && type != KEL_SQL_DATE) {
        made = (record->time = CreateKelTime(f[3], f[4], f[5])) != nullptr;
    }
    if (!made) {
        FreeKelDateTime(record);
        return nullptr;
    }
    return ColumnValueFromKelDateTime(record);
}

}  // namespace

int AllocateAndCopyColumnValue(unsigned char **value, int32_t *length, uint8_t columnType,
                               const char *text) {
    if (text == nullptr) {
        LogTrace("value parameter in AllocateAndCopyColumnValue is NULL \n");
        return 0;
    }
    const ColumnTypeFacts *facts = GetColumnTypeFacts(columnType);
    if (value == nullptr || length == nullptr || facts == nullptr ||
        columnType == KEL_SQL_NOT_SUPPORTED_TYPE) {
        return 0;
    }
    unsigned char *made = nullptr;
    int32_t madeLength = -1;
    if (facts->isDateTime) {
        made = DateValue(columnType, text);
        madeLength = KEL_DATETIME_VALUE_LENGTH;
    } else if (facts->isBoolean) {
        uint8_t flag = strcasecmp(text, "false") == 0 ? 0 : 1;
        madeLength = 1;
        made = static_cast<unsigned char *>(malloc(2));
        if (made != nullptr) {
            made[0] = flag;
            made[1] = 0;
        }
    } else {
        // Numbers are parsed leniently (text they cannot take is 0) and kept
        // in the column's own width; texts and long data are copied whole.
        made = ConvertStringToColumnValue(text, &madeLength, columnType);
    }
    if (made == nullptr) {
        return 0;
    }
    *value = made;
    *length = madeLength;
    return 1;
}
