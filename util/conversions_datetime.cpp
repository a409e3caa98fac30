// The DateAndTime octet string and its text.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "agent/log.h"
#include "util/conversions.h"
#include "util/conversions_internal.hpp"

using fw::util::Absent;
using fw::util::AllocateArray;
using fw::util::AllocateBuffer;

namespace {

constexpr int kShortForm = 8;
constexpr int kLongForm = 11;
constexpr int kShortFields = 7;
constexpr int kLongFields = 10;

// Reads the text the way "%d-%d-%d,%d:%d:%d.%d,%c%d:%d" does (a number skips
// leading blanks and takes a sign; the direction is any one byte) and
// returns how many fields were read before the first mismatch. A number too
// large for its octets is kept as a value out of range instead of wrapping,
// so the caller can refuse it.
class FieldReader {
  public:
    explicit FieldReader(const char *text) : at_(text) {}

    // Checks each field's separator before reading the field. A '\0' slot means no separator: that
    // holds for the first number and for the direction, which follows the ',' read before it. For
    // "1-2-3,4:5:6.7" the ',' expected before field 7 meets the NUL, so 7 is returned.
    int Read(long fields[kLongFields]) {
        static const char kSeparators[kLongFields] = {'\0', '-', '-', ',',  ':',
                                                      ':',  '.', ',', '\0', ':'};
        for (int i = 0; i < kLongFields; ++i) {
            if (kSeparators[i] != '\0' && *at_++ != kSeparators[i]) {
                return i;
            }
            // The direction is one raw byte, so '+', '-' or any other byte passes here. The two
            // numbers after it take their own sign.
            bool read = i == kDirection ? ReadByte(&fields[i]) : ReadNumber(&fields[i]);
            if (!read) {
                return i;
            }
        }
        return kLongFields;
    }

  private:
    static constexpr int kDirection = 7;
    // A cap on the running value. Once it is reached, further digits hold it at kTooLarge, which
    // is above every octet limit. A long run of digits therefore cannot overflow long, and it
    // still fails FieldsFitOctets.
    static constexpr long kTooLarge = 1L << 20;

    // Refuses only the end of the text. A blank is taken as the direction byte.
    bool ReadByte(long *field) {
        if (*at_ == '\0') {
            return false;
        }
        *field = static_cast<unsigned char>(*at_++);
        return true;
    }

    bool ReadNumber(long *field) {
        while (isspace(static_cast<unsigned char>(*at_))) {
            ++at_;
        }
        // The sign is applied after the digits. "-0" gives 0, which fits. "-1" gives -1, which
        // FieldsFitOctets refuses.
        bool negative = *at_ == '-';
        if (*at_ == '-' || *at_ == '+') {
            ++at_;
        }
        if (!isdigit(static_cast<unsigned char>(*at_))) {
            return false;
        }
        long value = 0;
        for (; isdigit(static_cast<unsigned char>(*at_)); ++at_) {
            value = value < kTooLarge ? value * 10 + (*at_ - '0') : kTooLarge;
        }
        *field = negative ? -value : value;
        return true;
    }

    const char *at_;
};

// The year takes two octets (0 to 65535) and every other field one (0 to 255). Negative values
// from a signed field fail here.
bool FieldsFitOctets(const long *fields, int count) {
    if (fields[0] < 0 || fields[0] > 0xFFFF) {
        return false;
    }
    for (int i = 1; i < count; ++i) {
        if (fields[i] < 0 || fields[i] > 0xFF) {
            return false;
        }
    }
    return true;
}

}  // namespace

char *ConvertToStringFromDateTime(const unsigned char *bytes, int *length) {
    LogTrace("\n\t@@@@@ Inside ConvertToStringFromDateTime() @@@@@\n");
    if (Absent("ConvertToStringFromDateTime", length, "length") ||
        Absent("ConvertToStringFromDateTime", bytes, "bytes")) {
        return nullptr;
    }
    // Accepts exactly 8 bytes, or 11 and more, of which only the first 11 are read. Lengths 9 and
    // 10 and anything below 8 are refused.
    if (*length != kShortForm && *length < kLongForm) {
        LogError("ConvertToStringFromDateTime : %d bytes are no DateAndTime value\n", *length);
        return nullptr;
    }
    // "65535-255-255,255:255:255.255,c255:255" and its NUL.
    constexpr size_t kSize = 40;
    auto *text = static_cast<char *>(AllocateBuffer(kSize));
    if (text == nullptr) {
        return nullptr;
    }
    // The year is big-endian. The bytes 0x01 0x02 give 1 << 8 | 2 = 258.
    unsigned year = (static_cast<unsigned>(bytes[0]) << 8) | bytes[1];
    if (*length == kShortForm) {
        snprintf(text, kSize, "%d-%d-%d,%d:%d:%d.%d", year, bytes[2], bytes[3], bytes[4], bytes[5],
                 bytes[6], bytes[7]);
    } else {
        // %c writes the direction byte as it is, whatever its value.
        snprintf(text, kSize, "%d-%d-%d,%d:%d:%d.%d,%c%d:%d", year, bytes[2], bytes[3], bytes[4],
                 bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10]);
    }
    // Measured, not taken from the formatting: a direction byte of 0 ends the
    // text early.
    *length = static_cast<int>(strlen(text));
    LogTrace("The retVal is %s\n", text);
    return text;
}

unsigned char *ConvertToDateTimeFromString(const char *text, int *length) {
    LogTrace("\n\t@@@@@ Inside ConvertToDateTimeFromString() @@@@@\n");
    if (Absent("ConvertToDateTimeFromString", length, "length")) {
        return nullptr;
    }
    *length = 0;
    if (Absent("ConvertToDateTimeFromString", text, "text")) {
        return nullptr;
    }
    // Zeroed, so fields the reader never reached hold a defined value.
    long fields[kLongFields] = {};
    int count = FieldReader(text).Read(fields);
    // A text that stops after any other number of fields is refused. For example, 8 or 9 fields,
    // which end at the direction or its hours, give NULL.
    if (count != kShortFields && count != kLongFields) {
        LogError("ConvertToDateTimeFromString : \"%s\" is no DateAndTime text\n", text);
        return nullptr;
    }
    if (!FieldsFitOctets(fields, count)) {
        LogError("ConvertToDateTimeFromString : a field of \"%s\" does not fit its octets\n", text);
        return nullptr;
    }
    int size = count == kShortFields ? kShortForm : kLongForm;
    auto *bytes = AllocateArray<unsigned char>(static_cast<size_t>(size));
    if (bytes == nullptr) {
        return nullptr;
    }
    // The year is split high byte first: 258 becomes 0x01, 0x02.
    bytes[0] = static_cast<unsigned char>(fields[0] >> 8);
    bytes[1] = static_cast<unsigned char>(fields[0]);
    // Field i goes to byte i + 1 because the year took bytes 0 and 1.
    for (int i = 1; i < count; ++i) {
        bytes[i + 1] = static_cast<unsigned char>(fields[i]);
    }
    for (int i = 0; i < size; ++i) {
        LogTrace("%.02x\n", bytes[i]);
    }
    *length = size;
    return bytes;
}
