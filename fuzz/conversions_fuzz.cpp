// Fuzzes the value conversions with outside text: OID and IPv4 texts, the
// DateAndTime text, hex digits, and the raw bytes of DateAndTime values and
// counters. Whatever a reader accepts must come back unchanged through its
// writer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/conversions.h"

namespace {

// Aborting lets the fuzzer record the input as a crash.
void Check(bool condition) {
    if (!condition) {
        abort();
    }
}

// Copies the sub-identifiers out of the converter's buffer and frees it. A count that is not
// positive must come with no buffer.
std::vector<uint32_t> ParseOid(const char *text, int isAddress) {
    uint32_t *oid = nullptr;
    int count = ConvertToOidOrIpFromString(&oid, text, isAddress);
    Check(count > 0 || oid == nullptr);
    std::vector<uint32_t> subIds;
    if (count > 0) {
        subIds.assign(oid, oid + count);
    }
    free(oid);
    return subIds;
}

void OidTexts(const std::string &text) {
    int length = static_cast<int>(text.size());
    IsValidOid(text.c_str(), length);
    GetOidLength(text.c_str(), length);

    std::vector<uint32_t> oid = ParseOid(text.c_str(), 0);
    if (!oid.empty()) {
        // The length goes in as four bytes per sub-identifier and comes back as the written text's
        // length, checked against strlen.
        int byteLength = static_cast<int>(oid.size() * 4);
        char *written = ConvertToStringFromOID(oid.data(), &byteLength);
        Check(written != nullptr && byteLength == static_cast<int>(strlen(written)));
        Check(ParseOid(written, 0) == oid);
        free(written);
    }

    std::vector<uint32_t> address = ParseOid(text.c_str(), 1);
    bool valid = IsValidIPAddress(text.c_str(), length) != 0;
    // Any text the address check accepts must parse to exactly four parts.
    Check(!valid || address.size() == 4);
    if (!address.empty()) {
        char output[16];
        // The 16-byte buffer holds a dotted address of up to four parts; more than four must make
        // the converter return NULL.
        bool fits = address.size() <= 4;
        Check((ConvertToIpAddressFromOid(output, address.data(), 0,
                                         static_cast<int>(address.size())) != nullptr) == fits);
        Check(!fits || ParseOid(output, 1) == address);
    }
}

void DateAndTimeText(const std::string &text) {
    int length = 0;
    unsigned char *bytes = ConvertToDateTimeFromString(text.c_str(), &length);
    // A parsed DateAndTime is 8 bytes, or 11 with the zone part; any other length must come with
    // no bytes.
    Check((bytes != nullptr) == (length == 8 || length == 11));
    if (bytes == nullptr) {
        return;
    }
    int textLength = length;
    char *written = ConvertToStringFromDateTime(bytes, &textLength);
    Check(written != nullptr);
    int againLength = 0;
    unsigned char *again = ConvertToDateTimeFromString(written, &againLength);
    // A direction byte of 0 cuts the text short; every other value comes back.
    if (length == 8 || bytes[8] != 0) {
        Check(again != nullptr && againLength == length && memcmp(again, bytes, length) == 0);
    }
    free(again);
    free(written);
    free(bytes);
}

// The DateAndTime and counter readers are only run on the raw bytes, so any crash shows. The hex
// packer must return half the size for an even count and -1 for an odd one: 6 bytes give 3, and 5
// bytes give -1.
void RawBytes(const uint8_t *data, size_t size) {
    int length = static_cast<int>(size);
    free(ConvertToStringFromDateTime(data, &length));
    Counter64 counter;
    ConvertToCounter64(&counter, data, static_cast<int>(size));

    std::vector<char> digits(data, data + size);
    int packed = ConvertToHexValue(digits.data(), static_cast<int>(digits.size()));
    Check(packed == (size % 2 == 0 ? static_cast<int>(size / 2) : -1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    // The text converters take C strings, so the text is cut at the first NUL to match what they
    // would see.
    text = text.substr(0, strnlen(text.c_str(), text.size()));  // up to a NUL
    OidTexts(text);
    DateAndTimeText(text);
    RawBytes(data, size);
    return 0;
}
