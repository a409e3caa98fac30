// Hexadecimal digits, integer texts and 64-bit counters.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "agent/log.h"
#include "util/conversions.h"
#include "util/conversions_internal.hpp"

using fw::util::Absent;
using fw::util::AllocateBuffer;

namespace {

// The digit's value, or -1 for a byte that is not a hex digit.
int HexDigitValue(unsigned char digit) {
    // The three ranges rely on digits and letters being contiguous, as they are in ASCII.
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    return -1;
}

char *CopyOfText(const char *text) {
    size_t size = strlen(text) + 1;
    auto *copy = static_cast<char *>(AllocateBuffer(size));
    if (copy != nullptr) {
        memcpy(copy, text, size);
    }
    return copy;
}

}  // namespace

// A byte that is not a hex digit passes through unchanged. ConvertToDecimalFromHexa gives 0 for
// such a byte instead.
unsigned char GetHexValue(unsigned char digit) {
    LogTrace("\n\t@@@@@ Inside GetHexValue() @@@@@\t\n");
    int value = HexDigitValue(digit);
    return value < 0 ? digit : static_cast<unsigned char>(value);
}

unsigned char ConvertToDecimalFromHexa(unsigned char digit) {
    LogTrace("\n\t@@@@@ Inside ConvertToDecimalFromHexa() @@@@@ \n");
    int value = HexDigitValue(digit);
    return value < 0 ? 0 : static_cast<unsigned char>(value);
}

int ConvertToHexValue(char *text, int length) {
    LogTrace("\n\t@@@@@ Inside ConvertToHexValue() @@@@@\t\n");
    // An odd or negative length is refused before any byte is written.
    if (length < 0 || length % 2 != 0) {
        LogError("ConvertToHexValue : %d is not an even number of hex digits\n", length);
        return -1;
    }
    // A length of 0 with an absent text returns 0 without reading anything.
    if (length > 0 && Absent("ConvertToHexValue", text, "text")) {
        return -1;
    }
    // Byte i is read from digits 2i and 2i + 1, never before i, so packing in
    // place needs no buffer and takes texts of any length.
    auto *bytes = reinterpret_cast<unsigned char *>(text);
    for (int i = 0; i < length / 2; ++i) {
        unsigned char high = GetHexValue(bytes[2 * i]);
        unsigned char low = GetHexValue(bytes[2 * i + 1]);
        // For the digits 'a' and 'F' this gives 10 << 4 | 15 = 0xAF. The bytes of text from index
        // length / 2 up to length are left as they were.
        bytes[i] = static_cast<unsigned char>((high << 4) | low);
    }
    return length / 2;
}

int ConvertToStringFromHex(unsigned char *output, const unsigned char *bytes, int count) {
    LogTrace("\n\t@@@@@ Inside ConvertToStringFromHex() @@@@@ \n");
    if (count < 0) {
        LogError("ConvertToStringFromHex : the count %d is negative\n", count);
        return -1;
    }
    if (count > 0 && (Absent("ConvertToStringFromHex", output, "output") ||
                      Absent("ConvertToStringFromHex", bytes, "bytes"))) {
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        // 0xAF becomes the two values 10 and 15. These are numbers, not the characters 'A' and
        // 'F'.
        output[2 * i] = static_cast<unsigned char>(bytes[i] >> 4);
        output[2 * i + 1] = static_cast<unsigned char>(bytes[i] & 0x0F);
    }
    return 2 * count;
}

char *ToString(const void *value, const void * /*unused*/, int kind) {
    LogTrace("\n\t@@@@@ Inside ToString() @@@@@\n");
    switch (kind) {
        case 0:
            return ConvertToStringFromInteger(static_cast<const int *>(value));
        case 1:
            // Only whether the pointer is set decides the truth value. The pointed-to data is
            // never read.
            return CopyOfText(value != nullptr ? "TRUE" : "FALSE");
        default:
            return nullptr;
    }
}

char *ConvertToStringFromInteger(const int *value) {
    LogTrace("\n\t@@@@@ Inside ConvertToStringFromInteger() @@@@@\n");
    if (Absent("ConvertToStringFromInteger", value, "value")) {
        return nullptr;
    }
    // 20 bytes hold any int: "-2147483648" takes 11 characters and the NUL.
    auto *text = static_cast<char *>(AllocateBuffer(20));
    if (text == nullptr) {
        return nullptr;
    }
    // The C library prints the most negative int whole, where negating it
    // first would overflow.
    snprintf(text, 20, "%d", *value);
    LogTrace("The string is %s\n", text);
    return text;
}

char *ConvertToStringFromUnsignedInteger(const unsigned int *value, int *length) {
    LogTrace("\n\t@@@@@ Inside ConvertToStringFromUnsignedInteger() @@@@@\n");
    if (Absent("ConvertToStringFromUnsignedInteger", value, "value")) {
        return nullptr;
    }
    LogTrace("The value is %u\n", *value);
    auto *text = static_cast<char *>(AllocateBuffer(20));
    if (text == nullptr) {
        return nullptr;
    }
    // snprintf returns the character count without the NUL, so 4294967295 gives 10.
    int written = snprintf(text, 20, "%u", *value);
    if (length != nullptr) {
        *length = written;
    }
    LogTrace("The string is %s\n", text);
    return text;
}

Counter64 ConvertToCounter64FromULongLong(uint64_t value) {
    LogTrace("\n\t@@@@@ Inside ConvertToCounter64FromULongLong() @@@@@ \n");
    return Counter64{static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value)};
}

uint64_t ConvertToULongLongFromCounter64(uint32_t high, uint32_t low) {
    LogTrace("\n\t@@@@@ Inside ConvertToULongLongFromCounter64() @@@@@ \n");
    return (static_cast<uint64_t>(high) << 32) | low;
}

uint32_t ConvertToCounter64(Counter64 *output, const unsigned char *bytes, int length) {
    LogTrace("\n\t@@@@@ Inside ConvertToCounter64() @@@@@\n");
    // Zeroed first, so every failure path below leaves a zero counter when output was given.
    if (output != nullptr) {
        *output = Counter64{0, 0};
    }
    if (Absent("ConvertToCounter64", output, "output") ||
        (length > 0 && Absent("ConvertToCounter64", bytes, "bytes"))) {
        return 0;
    }
    // Nine bytes are an encoding that needed a leading zero to stay positive;
    // anything else beyond eight would not fit in 64 bits.
    if (length == 9 && bytes[0] == 0) {
        ++bytes;
        length = 8;
    }
    if (length < 0 || length > 8) {
        LogError("ConvertToCounter64 : %d bytes do not hold a 64-bit counter\n", length);
        return 0;
    }
    uint64_t value = 0;
    // Bytes are shifted in high first. The bytes 01 02 03 04 05 give 0x0102030405: high 0x01, low
    // 0x02030405, and 0x02030405 is returned.
    for (int i = 0; i < length; ++i) {
        value = (value << 8) | bytes[i];
    }
    *output = Counter64{static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value)};
    return output->low;
}

char *ConvertToStringFromCounter64(Counter64 value) {
    LogTrace("\n\t@@@@@ Inside ConvertToStringFromCounter64() @@@@@\n");
    // 2^64 - 1 has 20 digits, plus the NUL, makes 21 bytes.
    auto *text = static_cast<char *>(AllocateBuffer(21));  // 20 digits of 2^64 - 1
    if (text == nullptr) {
        return nullptr;
    }
    // A counter is unsigned: read as signed, the upper half of its range
    // would print as negative numbers.
    uint64_t number = (static_cast<uint64_t>(value.high) << 32) | value.low;
    snprintf(text, 21, "%" PRIu64, number);
    LogDebug("The String is : %s\n", text);
    return text;
}
