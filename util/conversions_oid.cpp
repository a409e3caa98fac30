// Object identifiers and IPv4 addresses: their texts and their arrays.
#include <climits>
#include <cstdio>
#include <cstring>

#include "agent/log.h"
#include "util/conversions.h"
#include "util/conversions_internal.hpp"

using fw::util::Absent;
using fw::util::AllocateArray;
using fw::util::AllocateBuffer;

namespace {

// ".4294967295": the longest text of one sub-identifier.
constexpr size_t kSubIdTextSize = 11;

// The length up to the first NUL, never past length. A length of 0 or below counts as an empty
// text, so no byte is read.
size_t TextLength(const char *text, int length) {
    return length <= 0 ? 0 : strnlen(text, static_cast<size_t>(length));
}

size_t CountDots(const char *text, size_t length) {
    size_t dots = 0;
    for (size_t i = 0; i < length; ++i) {
        dots += text[i] == '.' ? 1 : 0;
    }
    return dots;
}

// The value of a piece of one or more decimal digits (no sign), when it is
// at most limit.
bool ParseSubId(const char *piece, size_t length, uint32_t limit, uint32_t *value) {
    // An empty piece is refused. Such pieces come from "1..2", a trailing dot, or an address text
    // that starts with a dot.
    if (length == 0) {
        return false;
    }
    uint64_t number = 0;
    for (size_t i = 0; i < length; ++i) {
        if (piece[i] < '0' || piece[i] > '9') {
            return false;
        }
        number = number * 10 + static_cast<uint64_t>(piece[i] - '0');
        // The limit is checked after every digit in 64 bits, so one extra digit cannot overflow.
        // "4294967296" fails on its last digit. Leading zeros are taken: "007" is 7.
        if (number > limit) {
            return false;
        }
    }
    *value = static_cast<uint32_t>(number);
    return true;
}

// Cuts text at every dot into at most capacity sub-identifiers. Returns how
// many pieces there were, or -1 for a piece that is not a sub-identifier.
long ParsePieces(const char *text, uint32_t limit, uint32_t *subIds, size_t capacity) {
    // Pieces beyond capacity are still parsed and counted but not stored. The caller therefore
    // learns of a count mismatch, and nothing is written past the array.
    size_t pieces = 0;
    for (const char *piece = text;; ++pieces) {
        const char *dot = strchr(piece, '.');
        size_t length = dot != nullptr ? static_cast<size_t>(dot - piece) : strlen(piece);
        uint32_t value = 0;
        if (!ParseSubId(piece, length, limit, &value)) {
            return -1;
        }
        if (pieces < capacity) {
            subIds[pieces] = value;
        }
        if (dot == nullptr) {
            return static_cast<long>(pieces + 1);
        }
        piece = dot + 1;
    }
}

// Writes ".n" for each sub-identifier and the closing NUL; the text's length.
size_t WriteOidText(char *output, const uint32_t *subIds, size_t count) {
    size_t at = 0;
    output[0] = '\0';
    for (size_t i = 0; i < count; ++i) {
        // Each write is bounded by 12 bytes, room for ".4294967295" and its NUL. The
        // sub-identifiers {1, 3, 6} give ".1.3.6" and a length of 6. The caller's buffer must hold
        // 11 x count + 1 bytes.
        at += static_cast<size_t>(snprintf(output + at, kSubIdTextSize + 1, ".%u", subIds[i]));
    }
    return at;
}

}  // namespace

char *ConvertToStringFromOID(const uint32_t *subIds, int *byteLength) {
    LogTrace("\n\t@@@@@ Inside ConvertToStringFromOID() @@@@@\n");
    if (Absent("ConvertToStringFromOID", byteLength, "length") ||
        (*byteLength >= 4 && Absent("ConvertToStringFromOID", subIds, "OID"))) {
        return nullptr;
    }
    if (*byteLength < 0) {
        LogError("ConvertToStringFromOID : the length %d is negative\n", *byteLength);
        return nullptr;
    }
    // byteLength counts bytes, so 10 gives 2 sub-identifiers. The 2 spare bytes are ignored.
    size_t count = static_cast<size_t>(*byteLength) / 4;
    // The text's length is returned through an int, so a text that could pass INT_MAX is refused
    // first.
    if (count * kSubIdTextSize > INT_MAX) {
        LogError("ConvertToStringFromOID : %zu sub-identifiers make too long a text\n", count);
        return nullptr;
    }
    auto *text = static_cast<char *>(AllocateBuffer(count * kSubIdTextSize + 1));
    if (text == nullptr) {
        return nullptr;
    }
    size_t at = 0;
    text[0] = '\0';
    for (size_t i = 0; i < count; ++i) {
        LogTrace("The SubId IS %ld\n", static_cast<long>(subIds[i]));
        size_t pieceStart = at;
        // One sub-identifier at a time, so pieceStart lets the trace show just the piece written.
        at += WriteOidText(text + at, subIds + i, 1);
        LogTrace("The String rep as SubId is %s\n", text + pieceStart);
    }
    LogTrace("The String rep as OID is %s\n", text);
    *byteLength = static_cast<int>(at);
    return text;
}

int ConvertToOidOrIpFromString(uint32_t **oid, const char *text, int isAddress) {
    LogTrace("\n\t@@@@@ Inside ConvertToOidOrIpFromString() @@@@@ \n");
    if (Absent("ConvertToOidOrIpFromString", oid, "output") ||
        Absent("ConvertToOidOrIpFromString", text, "text")) {
        return -1;
    }
    *oid = nullptr;
    const char *formatError =
        isAddress != 0 ? "Incorrect format of IpAddress\n" : "Incorrect format of OID\n";
    size_t dots = CountDots(text, strlen(text));
    if (dots == 0) {
        LogError("%s", formatError);
        return -1;
    }
    // An OID text has one sub-identifier after each dot, an address one more
    // than it has dots; the array keeps one entry spare.
    size_t expected = isAddress != 0 ? dots + 1 : dots;
    if (expected > INT_MAX) {
        LogError("%s", formatError);
        return -1;
    }
    // Only an OID text drops its leading dot. An OID text without one, such as "1.3.6", expects 2
    // but parses 3 pieces, so 0 is returned.
    const char *first = isAddress == 0 && text[0] == '.' ? text + 1 : text;
    uint32_t *subIds = AllocateArray<uint32_t>(expected + 1);
    if (subIds == nullptr) {
        return -1;
    }
    // Addresses allow 0 to 255 per piece, OIDs the full 32 bits. The capacity includes the spare
    // entry.
    long pieces = ParsePieces(first, isAddress != 0 ? 255u : UINT32_MAX, subIds, expected + 1);
    if (pieces < 0 || static_cast<size_t>(pieces) != expected) {
        LogError("%s", formatError);
        free(subIds);
        // A malformed piece gives -1. A well-formed text whose count does not match gives 0. The
        // array is freed either way.
        return pieces < 0 ? -1 : 0;
    }
    *oid = subIds;
    return static_cast<int>(expected);
}

int ConvertToStringFromOid(const uint32_t *subIds, int count, char *output) {
    LogTrace("\n\t@@@@@ Inside ConvertToStringFromOid() @@@@@ \n");
    if (Absent("ConvertToStringFromOid", output, "output") ||
        (count > 0 && Absent("ConvertToStringFromOid", subIds, "OID"))) {
        return 0;
    }
    if (count < 0) {
        LogError("ConvertToStringFromOid : the count %d is negative\n", count);
        return 0;
    }
    WriteOidText(output, subIds, static_cast<size_t>(count));
    return 1;
}

char *ConvertToIpAddressFromOid(char *output, const uint32_t *subIds, int first, int end) {
    LogTrace("\n\t@@@@@ Inside ConvertToIpAddressFromOid()\t@@@@@ \n");
    if (Absent("ConvertToIpAddressFromOid", output, "output")) {
        return nullptr;
    }
    output[0] = '\0';
    if (Absent("ConvertToIpAddressFromOid", subIds, "OID")) {
        return nullptr;
    }
    // Only what fits "255.255.255.255" is an address; anything else would
    // run past the caller's buffer.
    bool fits = first >= 0 && end - first >= 1 && end - first <= 4;
    for (int i = first; fits && i < end; ++i) {
        fits = subIds[i] <= 255;
    }
    if (!fits) {
        LogError("ConvertToIpAddressFromOid : sub-identifiers %d to %d are no IPv4 address\n",
                 first, end - 1);
        return nullptr;
    }
    // The bounds are 4 bytes for "255" and its NUL, then 5 for each ".255". Four parts need at
    // most 15 characters and the NUL.
    size_t at = static_cast<size_t>(snprintf(output, 4, "%u", subIds[first]));
    for (int i = first + 1; i < end; ++i) {
        at += static_cast<size_t>(snprintf(output + at, 5, ".%u", subIds[i]));
    }
    return output;
}

int IsValidIPAddress(const char *text, int length) {
    LogTrace("\n\t@@@@@ Inside IsValidIPAddress() @@@@@\n");
    LogTrace("len is %d\n", length);
    if (text == nullptr) {
        return 0;
    }
    size_t size = TextLength(text, length);
    int pieces = 0;
    size_t digits = 0;
    unsigned value = 0;
    // The pass runs one step past the text. i == size acts as a final dot that closes the last
    // piece.
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || text[i] == '.') {
            // digits == 0 refuses an empty piece such as in "1..2.3". The fifth closed piece is
            // refused as soon as it ends.
            if (digits == 0 || value > 255 || ++pieces > 4) {
                return 0;
            }
            digits = 0;
            value = 0;
        } else if (text[i] >= '0' && text[i] <= '9' && digits < 3) {
            ++digits;
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
        } else {
            return 0;
        }
    }
    return pieces == 4 ? 1 : 0;
}

int IsValidOid(const char *text, int length) {
    LogTrace("\n\t@@@@@ Inside IsValidOid() @@@@@\n");
    if (text == nullptr) {
        return 0;
    }
    size_t size = TextLength(text, length);
    // ".1" has one dot and is refused, while ".1.3" passes. The bytes between the dots are not
    // checked for digits.
    return size > 0 && text[0] == '.' && CountDots(text, size) > 1 ? 1 : 0;
}

uint16_t GetOidLength(const char *text, int length) {
    LogTrace("\n\t@@@@@ Inside GetOidLength() @@@@@ \n");
    if (text == nullptr) {
        return 0;
    }
    // The cast keeps the low 16 bits, so 65536 dots would give 0.
    return static_cast<uint16_t>(CountDots(text, TextLength(text, length)));
}

int CompareOid(const uint32_t *a, int countA, const uint32_t *b, int countB) {
    LogTrace("\n\t@@@@@ Inside CompareOid() @@@@@ \n");
    // An absent array or a negative count is compared as an empty OID.
    countA = a == nullptr || countA < 0 ? 0 : countA;
    countB = b == nullptr || countB < 0 ? 0 : countB;
    for (int i = 0; i < countA && i < countB; ++i) {
        if (a[i] != b[i]) {
            return a[i] > b[i] ? 1 : -1;
        }
    }
    // All shared entries are equal here, so the longer OID sorts after: {1, 3} against {1, 3, 6}
    // gives -1.
    return countA == countB ? 0 : (countA > countB ? 1 : -1);
}

void CopyOid(uint32_t *destination, const uint32_t *source, int count) {
    LogTrace("\n\t@@@@@ Inside CopyOid() @@@@@ \n");
    if (count > 0 && destination != nullptr && source != nullptr) {
        // memmove, so the source and destination may overlap.
        memmove(destination, source, static_cast<size_t>(count) * sizeof(uint32_t));
    }
}

void SetNOid(uint32_t *destination, const uint32_t *source, int start, int count) {
    LogTrace("\n\t@@@@@ Inside SetNOid() @@@@@\t\n");
    if (count > 0 && start >= 0 && destination != nullptr && source != nullptr) {
        memmove(destination + start, source, static_cast<size_t>(count) * sizeof(uint32_t));
    }
}

uint32_t GetNextSubId(uint32_t value, const uint32_t *subIds, int count) {
    LogTrace("\n\t@@@@@ Inside GetNextSubId() @@@@@ \n");
    for (int i = 0; subIds != nullptr && i < count; ++i) {
        // Returns the first greater entry in array order, not the smallest one. For value 3 and
        // {1, 5, 4} this gives 5.
        if (subIds[i] > value) {
            return subIds[i];
        }
    }
    return 0;
}

int ReallocateAndSetOID(uint32_t **oid, int *count, const uint32_t *source, int sourceCount) {
    LogTrace("\n\t@@@@@ Inside ReallocateAndSetOID() @@@@@ \n");
    if (Absent("ReallocateAndSetOID", oid, "OID") ||
        Absent("ReallocateAndSetOID", count, "count") ||
        (sourceCount > 0 && Absent("ReallocateAndSetOID", source, "source"))) {
        return 0;
    }
    if (sourceCount < 0) {
        LogError("ReallocateAndSetOID : the count %d is negative\n", sourceCount);
        return 0;
    }
    // The copy is made before the old array goes, so a failure leaves the
    // caller's OID whole, and a source inside the old array is still there.
    size_t size = (static_cast<size_t>(sourceCount) + 1) * sizeof(uint32_t);
    // Calls the allocator directly rather than AllocateBuffer, so a failure writes only its own
    // record and is reported as 99.
    auto *copy = static_cast<uint32_t *>(fw::util::g_conversionAllocator(size));
    if (copy == nullptr) {
        LogError("Unable to allocate memory\n");
        return 99;
    }
    if (sourceCount > 0) {
        memcpy(copy, source, static_cast<size_t>(sourceCount) * sizeof(uint32_t));
    }
    // free of a null pointer does nothing, so *oid may start as NULL.
    free(*oid);
    *oid = copy;
    *count = sourceCount;
    return 1;
}

void ConvertToCharArray(unsigned char *output, const uint32_t *subIds, int start, int length) {
    LogTrace("\n\t@@@@@ Inside ConvertToCharArray() @@@@@ \n");
    if (output == nullptr) {
        return;
    }
    int i = 0;
    for (; subIds != nullptr && start >= 0 && i < length; ++i) {
        // 255 gives 0, 256 gives 1 and 300 gives 45.
        output[i] = static_cast<unsigned char>(subIds[start + i] % 255);
    }
    // When subIds is absent or start is negative, the loop does not run and output becomes the
    // empty text.
    output[i] = '\0';
}

void CopyStringToOid(uint32_t *destination, const char *text) {
    LogTrace("\n\t@@@@@ Inside CopyStringToOid() @@@@@ \n");
    for (size_t i = 0; destination != nullptr && text != nullptr && text[i] != '\0'; ++i) {
        // The casts read the byte as signed and then widen it, so 0x80 becomes -128 and is stored
        // as 0xFFFFFF80.
        destination[i] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(text[i])));
    }
}

void CopyStringToOID(uint32_t *destination, const unsigned char *bytes, int length) {
    LogTrace("\n\t@@@@@ Inside CopyStringToOID() @@@@@ \n");
    for (int i = 0; destination != nullptr && bytes != nullptr && i < length; ++i) {
        destination[i] = bytes[i];
    }
}

void PrintStream(const unsigned char *bytes, int length, const char *format) {
    LogTrace("\n\t@@@@@ Inside PrintStream() @@@@@ \n");
    if (Absent("PrintStream", format, "format")) {
        return;
    }
    for (int i = 0; bytes != nullptr && i < length; ++i) {
        // The byte is promoted to int, which is the one argument the format takes.
        LogDebug(format, bytes[i]);
    }
    LogDebug("\n");
}

void PrintOid(const uint32_t *subIds, int count) {
    LogTrace("\n\t@@@@@ Inside PrintOid() @@@@@ \n");
    for (int i = 0; subIds != nullptr && i < count; ++i) {
        // Widened to unsigned long to match %lu.
        LogDebug("%lu\t", static_cast<unsigned long>(subIds[i]));
    }
    LogDebug("\n");
}
