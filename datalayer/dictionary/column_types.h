/*
 * column_types.h - the column type codes, the data-type words of the data
 * dictionary, and the table that pairs ODBC SQL data types with the codes.
 *
 * A column type is an unsigned 8-bit code from 0 to 22; 23 and above are not
 * column types. Nothing here allocates or logs; every call is safe from any
 * thread.
 */
#ifndef FW_DATALAYER_DICTIONARY_COLUMN_TYPES_H
#define FW_DATALAYER_DICTIONARY_COLUMN_TYPES_H

#include <stdint.h>

#include "platform/c_api.h"

FW_BEGIN_DECLS

#define KEL_SQL_NOT_SUPPORTED_TYPE 0
#define KEL_SQL_TINYINT 1
#define KEL_SQL_UNSIGNED_TINYINT 2
#define KEL_SQL_SMALLINT 3
#define KEL_SQL_UNSIGNED_SMALLINT 4
#define KEL_SQL_INT 5
#define KEL_SQL_UNSIGNED_INT 6
#define KEL_SQL_LONG_INT 7
#define KEL_SQL_UNSIGNED_LONG_INT 8
#define KEL_SQL_FLOAT 9
#define KEL_SQL_DOUBLE 10
#define KEL_SQL_REAL 11
#define KEL_SQL_DECIMAL 12
#define KEL_SQL_NUMERIC 13
#define KEL_SQL_CHAR 14
#define KEL_SQL_VARCHAR 15
#define KEL_SQL_DATE 16
#define KEL_SQL_TIME 17
#define KEL_SQL_DATETIME 18
#define KEL_SQL_BOOLEAN 19
#define KEL_SQL_BLOB 20
#define KEL_SQL_CLOB 21
#define KEL_SQL_TEXT 22

/* What the rest of the data layer needs to know about a column type, in one
 * place: how its values are stored, compared and written into statements.
 * Each flag is 1 or 0. In short:
 *
 *   codes  types                 width            flags set
 *   0      NOT_SUPPORTED         -1               none
 *   1-8    the integers          1,1,2,2,4,4,8,8  isInteger, isNumeric;
 *                                                 isUnsigned for 2, 4, 6, 8
 *   9-11   FLOAT, DOUBLE, REAL   4, 8, 4          isFloating, isNumeric
 *   12-13  DECIMAL, NUMERIC      -1               isNumeric, valueIsText
 *   14-15  CHAR, VARCHAR         -1               isCharacter, valueIsText,
 *                                                 isQuotedInSql
 *   16-18  DATE, TIME, DATETIME  11               isDateTime, isQuotedInSql
 *   19     BOOLEAN               1                isBoolean
 *   20     BLOB                  -1               isLargeObject, valueIsText,
 *                                                 isQuotedInSql
 *   21     CLOB                  -1               isLargeObject, valueIsText
 *   22     TEXT                  -1               isCharacter, isLargeObject,
 *                                                 valueIsText, isQuotedInSql
 */
typedef struct ColumnTypeFacts {
    uint8_t code;
    /* Bytes of every value of a fixed-width type (what GetFixedValueLength
     * answers); -1 when a value is as long as its text or bytes. */
    int32_t width;
    /* A two's-complement integer of width bytes in host byte order. */
    uint8_t isInteger;
    /* An integer read without sign (also when it is widened). */
    uint8_t isUnsigned;
    /* An IEEE value of width bytes: 4 a float, 8 a double. */
    uint8_t isFloating;
    /* The value stands for a number: the integers, the floating types, and
     * DECIMAL and NUMERIC, whose values are their decimal text. */
    uint8_t isNumeric;
    /* The character types, compared byte by byte as texts. */
    uint8_t isCharacter;
    /* A date value block (column_value.h) of a DATE, TIME or DATETIME. */
    uint8_t isDateTime;
    /* One byte, 1 for true and 0 for false. */
    uint8_t isBoolean;
    /* Long data a statement may stream in pieces: BLOB, CLOB and TEXT. */
    uint8_t isLargeObject;
    /* The value is its own text (raw bytes for a BLOB), NUL-terminated, and
     * its text form is that text unchanged. */
    uint8_t valueIsText;
    /* The text form of a value goes between single quotes in the SET items of
     * an update and the values of an insert. Other places of a statement have
     * rules of their own per dialect. */
    uint8_t isQuotedInSql;
} ColumnTypeFacts;

#define COLUMN_TYPE_COUNT 23

/* The facts of code, or NULL for a code above 22. The record is static and
 * never changes: callers may keep the pointer. */
FW_API const ColumnTypeFacts *GetColumnTypeFacts(uint8_t code);

/* One row of the ODBC type table: a column type code and an ODBC SQL data
 * type (ODBC 2 numbering: SQL_DATE 9, SQL_TIME 10, SQL_TIMESTAMP 11). */
typedef struct SqlTypeMapping {
    uint8_t code;
    int32_t sqlType;
} SqlTypeMapping;

#define ODBC_TYPE_TABLE_ROWS 36

/* The 36 pairs, in their fixed order. SQL_FLOAT, double precision in ODBC
 * (psqlODBC reports PostgreSQL's double precision so), pairs with
 * KEL_SQL_DOUBLE, so that no digit of such a column is lost. */
FW_API extern const SqlTypeMapping gv_odbcTypeTable[ODBC_TYPE_TABLE_ROWS];

/* The code of the first of rows entries of table whose SQL type is sqlType;
 * 0 when there is none. */
FW_API uint8_t GetCodeForType(const SqlTypeMapping *table, int rows, int32_t sqlType);

/* The SQL type of the first of rows entries of table whose code is code; 0
 * when there is none. */
FW_API int32_t GetTypeForCode(const SqlTypeMapping *table, int rows, uint8_t code);

/* The code of a data-type word of the data dictionary, compared ignoring
 * letter case ("INTEGER" and "int" differ: only the listed words count); 0
 * for an unknown word or NULL. Writes no record. */
FW_API uint8_t GetColumnTypeCode(const char *word);

/* The fixed value length of codes 1 to 11 (1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 4)
 * and 11 for the date codes 16 to 18, 1 for BOOLEAN; -1 for the codes whose
 * length is that of their text or bytes (the width of GetColumnTypeFacts). */
FW_API int32_t GetFixedValueLength(uint8_t code);

FW_END_DECLS

#endif /* FW_DATALAYER_DICTIONARY_COLUMN_TYPES_H */
