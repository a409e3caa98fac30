/*
 * conversions.h - between the texts the agent shows and the octet forms of
 * network-management values: hexadecimal digits, integers, object
 * identifiers (OIDs), IPv4 addresses, the DateAndTime octet string and 64-bit
 * counters.
 *
 * Conventions
 * - An OID is an array of uint32_t sub-identifiers with a separate count; its
 *   text is each sub-identifier preceded by "." (".1.3.6.1"). An IPv4
 *   address is four sub-identifiers 0 to 255, written dotted without a
 *   leading dot ("10.0.0.1").
 * - A DateAndTime value is 8 bytes (year big-endian in two, month, day, hour,
 *   minutes, seconds, deci-seconds) or 11 (adding the direction from UTC '+'
 *   or '-', hours and minutes from UTC). Its text is
 *   "year-month-day,hour:minutes:seconds.deci" with ",+hours:minutes" for 11.
 * - Texts and arrays a call returns are new memory from malloc that the
 *   caller releases with free(). When memory runs out the call writes the
 *   ERROR record "Unable to allocate buffer !!! \n" and returns NULL or -1.
 * - A call that writes into a caller's buffer says how large it must be and
 *   never allocates.
 * - Every call writes a TRACE record naming itself on entry. An absent or
 *   malformed argument gives an ERROR record and the failure result named
 *   below; no call reads or writes outside the lengths it is given.
 * - Boolean results are 1 (true) and 0 (false). No call keeps state: all are
 *   safe from any thread on buffers no other thread changes.
 */
#ifndef FW_UTIL_CONVERSIONS_H
#define FW_UTIL_CONVERSIONS_H

#include <stdint.h>

#include "platform/c_api.h"

FW_BEGIN_DECLS

/* ---- Hexadecimal --------------------------------------------------------- */

/* 0 to 15 for the digits '0'-'9', 'A'-'F' and 'a'-'f'; any other byte is
 * returned unchanged. */
FW_API unsigned char GetHexValue(unsigned char digit);

/* As GetHexValue, but any other byte gives 0. */
FW_API unsigned char ConvertToDecimalFromHexa(unsigned char digit);

/* Packs the first length hex digits of text two to a byte (the first digit
 * the high nibble, each read by GetHexValue) over the start of text, in
 * place. Returns the number of bytes written, length / 2; -1 (nothing
 * written) for a negative or odd length, or an absent text with digits to
 * pack. */
FW_API int ConvertToHexValue(char *text, int length);

/* Writes 2 x count values into output: for each byte its high nibble, then
 * its low nibble, as the numbers 0 to 15 (not as characters). Returns
 * 2 x count; -1 for a negative count or, with bytes to split, an absent
 * buffer. */
FW_API int ConvertToStringFromHex(unsigned char *output, const unsigned char *bytes, int count);

/* ---- Integers ------------------------------------------------------------ */

/* kind 0: value is the address of an int, the result its decimal text
 * (ConvertToStringFromInteger). kind 1: value itself is a truth value, the
 * result "TRUE" when it is not NULL, else "FALSE". The second argument is not
 * read. Any other kind gives NULL. The caller frees the text. */
FW_API char *ToString(const void *value, const void *unused, int kind);

/* The decimal text of *value, "-" before a negative value (the most negative
 * int included). NULL for an absent value. The caller frees the text. */
FW_API char *ConvertToStringFromInteger(const int *value);

/* The decimal text of *value; its length goes to *length when length is
 * given. NULL for an absent value. The caller frees the text. */
FW_API char *ConvertToStringFromUnsignedInteger(const unsigned int *value, int *length);

/* ---- Object identifiers and IPv4 addresses ------------------------------- */

/* The text of the byteLength / 4 sub-identifiers of subIds; *byteLength is
 * replaced by the text's length. NULL for absent arguments or a negative
 * length. The caller frees the text. */
FW_API char *ConvertToStringFromOID(const uint32_t *subIds, int *byteLength);

/* Parses an OID text (isAddress 0: ".1.3.6.1", each sub-identifier 0 to
 * 4294967295) or an IPv4 text (isAddress not 0: "10.0.0.1", each part 0 to
 * 255) into a new array in *oid, which the caller frees. Every piece between
 * dots is one or more decimal digits. Returns the number of sub-identifiers;
 * 0 when they do not match the dots (an OID text without its leading dot);
 * -1 for a text without a dot, an empty piece, a piece that is not digits or
 * is too large, or when memory runs out. On 0 and -1 *oid is NULL and nothing
 * is left allocated. */
FW_API int ConvertToOidOrIpFromString(uint32_t **oid, const char *text, int isAddress);

/* Writes the text of count sub-identifiers into output, which holds at least
 * 11 x count + 1 bytes. 1; 0 for absent arguments or a negative count. */
FW_API int ConvertToStringFromOid(const uint32_t *subIds, int count, char *output);

/* Writes the dotted text of subIds[first] to subIds[end - 1] into output
 * (at least 16 bytes) and returns output. The range must hold 1 to 4 parts,
 * each 0 to 255: otherwise output is made the empty text and NULL is
 * returned. */
FW_API char *ConvertToIpAddressFromOid(char *output, const uint32_t *subIds, int first, int end);

/* True when the first length bytes of text (up to a NUL) are exactly four
 * dot-separated pieces of 1 to 3 digits, each at most 255. */
FW_API int IsValidIPAddress(const char *text, int length);

/* True when text starts with "." and holds more than one "." among its first
 * length bytes (up to a NUL). */
FW_API int IsValidOid(const char *text, int length);

/* The number of "." among the first length bytes of text (up to a NUL),
 * cut to 16 bits. */
FW_API uint16_t GetOidLength(const char *text, int length);

/* 1 when OID a sorts after b, -1 when before, 0 when equal: sub-identifiers
 * compared in order, and a prefix sorts before the longer OID. */
FW_API int CompareOid(const uint32_t *a, int countA, const uint32_t *b, int countB);

/* Copies count sub-identifiers from source to destination. */
FW_API void CopyOid(uint32_t *destination, const uint32_t *source, int count);

/* destination[start + i] = source[i] for i below count. */
FW_API void SetNOid(uint32_t *destination, const uint32_t *source, int start, int count);

/* The first of the count sub-identifiers greater than value, or 0. */
FW_API uint32_t GetNextSubId(uint32_t value, const uint32_t *subIds, int count);

/* Replaces *oid by a new copy of sourceCount sub-identifiers of source (with
 * room for one more) and sets *count; the old array is freed. 1; 99 after the
 * ERROR record "Unable to allocate memory\n", with *oid and *count as they
 * were; 0 for absent arguments or a negative count. The caller frees *oid.
 * source may be the old array itself. */
FW_API int ReallocateAndSetOID(uint32_t **oid, int *count, const uint32_t *source, int sourceCount);

/* output[i] = subIds[start + i] modulo 255 for i below length, then a NUL:
 * output holds at least length + 1 bytes. */
FW_API void ConvertToCharArray(unsigned char *output, const uint32_t *subIds, int start,
                               int length);

/* One sub-identifier per byte of text, the byte read as signed 8-bit and
 * widened (0x80 gives 0xFFFFFF80). destination holds strlen(text) entries. */
FW_API void CopyStringToOid(uint32_t *destination, const char *text);

/* One sub-identifier per byte, the byte read as unsigned. */
FW_API void CopyStringToOID(uint32_t *destination, const unsigned char *bytes, int length);

/* One DEBUG record per byte, formatted by format (which takes one int, as
 * "%02x "), then a DEBUG record of a lone "\n". */
FW_API void PrintStream(const unsigned char *bytes, int length, const char *format);

/* One DEBUG record "%lu\t" per sub-identifier, then one of a lone "\n". */
FW_API void PrintOid(const uint32_t *subIds, int count);

/* ---- DateAndTime and counters -------------------------------------------- */

/* The text of a DateAndTime value of *length bytes: the 8-byte form for 8,
 * the 11-byte form for 11 or more; *length is replaced by the text's length.
 * NULL for any other length, which would be read past its end, or absent
 * arguments. The caller frees the text. */
FW_API char *ConvertToStringFromDateTime(const unsigned char *bytes, int *length);

/* Reads "%d-%d-%d,%d:%d:%d.%d,%c%d:%d": with the first 7 fields the 8-byte
 * value, with all 10 the 11-byte value; *length becomes 8 or 11. NULL, with
 * *length 0, for any other number of fields or a field that does not fit its
 * octets (the year 0 to 65535, the others 0 to 255). The caller frees the
 * value. */
FW_API unsigned char *ConvertToDateTimeFromString(const char *text, int *length);

typedef struct Counter64 {
    uint32_t high;
    uint32_t low;
} Counter64;

FW_API Counter64 ConvertToCounter64FromULongLong(uint64_t value);

/* high x 2^32 + low */
FW_API uint64_t ConvertToULongLongFromCounter64(uint32_t high, uint32_t low);

/* Decodes 0 to 8 big-endian bytes into *output (the last four the low half,
 * those before them the high half); 9 bytes whose first is the encoding's
 * leading 0 are read as the 8 after it. Returns the low half. Any other
 * length, a non-zero first byte of 9, or absent arguments: *output (when
 * given) is zeroed and 0 returned, with an ERROR record. */
FW_API uint32_t ConvertToCounter64(Counter64 *output, const unsigned char *bytes, int length);

/* The counter's unsigned decimal text. The caller frees it. */
FW_API char *ConvertToStringFromCounter64(Counter64 value);

/* ---- Other --------------------------------------------------------------- */

/* True when the file system reports a directory at path ('\' or '/' as
 * separators). */
FW_API int IsDirectory(const char *path);

/* XORs the first length bytes with one mask byte derived from key: (key + 9)
 * modulo 255 for a key from 247 to 2147483638, otherwise the low 8 bits of
 * key + 9. Applying it twice with the same key restores the bytes. Returns
 * length; -1 for absent bytes or a negative length. */
FW_API int EncryptDecryptKey(unsigned char *bytes, int length, int key);

FW_END_DECLS

#endif /* FW_UTIL_CONVERSIONS_H */
