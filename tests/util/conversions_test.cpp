/*
 * Tests the conversion routines: hex digit packing, integer and boolean texts, OID and IPv4
 * parsing and formatting, OID comparison and copying, date-and-time octet strings, 64-bit
 * counters, a byte mask and a directory check. Results the routines allocate are handed to Owned,
 * a unique_ptr that calls free. TextOf turns a returned text into a std::string, with "(null)"
 * standing for a null result. FailingAllocations swaps fw::util::g_conversionAllocator for one
 * that returns null, so failure paths can be reached. Some tests open a log and read back the
 * records the routines write.
 */
#include "util/conversions.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.hpp"
#include "util/conversions_internal.hpp"

namespace {

using fw::test::OpenTestLog;
using fw::test::ReadFile;
using fw::test::ResetLog;
using fw::test::TempDir;

// A text or array the conversions return, freed when it goes.
struct FreeDeleter {
    // Uses free, matching malloc, the allocator that FailingAllocations puts back into
    // g_conversionAllocator.
    void operator()(void *memory) const { free(memory); }
};
template <class T>
using Owned = std::unique_ptr<T, FreeDeleter>;

// Takes ownership of text and frees it before returning, so a call site leaks nothing; a null
// result becomes "(null)", which the tests use to mean refused.
std::string TextOf(char *text) {
    Owned<char> owned(text);
    return owned ? owned.get() : "(null)";
}

// Makes every conversion allocation fail while it lives.
class FailingAllocations {
  public:
    // The destructor puts malloc back, not whatever allocator was set before, so while an instance
    // lives every conversion allocation returns null.
    FailingAllocations() {
        fw::util::g_conversionAllocator = [](size_t) -> void * { return nullptr; };
    }
    ~FailingAllocations() { fw::util::g_conversionAllocator = malloc; }
};

// GetHexValue gives 0 to 15 for a hex digit of either case and returns any other byte unchanged,
// while ConvertToDecimalFromHexa gives 0 for it; for example G gives 'G' and 0.
TEST(HexConversions, DigitValues) {
    struct Case {
        unsigned char digit;
        unsigned char hexValue;  // GetHexValue
        unsigned char decimal;   // ConvertToDecimalFromHexa
    };
    const Case cases[] = {
        {'0', 0, 0},   {'9', 9, 9},   {'A', 10, 10},   {'F', 15, 15},
        {'a', 10, 10}, {'f', 15, 15}, {'G', 'G', 0},   {'g', 'g', 0},
        {' ', ' ', 0}, {'/', '/', 0}, {0xFF, 0xFF, 0}, {'\0', '\0', 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.digit));
        EXPECT_EQ(c.hexValue, GetHexValue(c.digit));
        EXPECT_EQ(c.decimal, ConvertToDecimalFromHexa(c.digit));
    }
}

// Digit pairs are packed into bytes written over the start of the same buffer (0a gives 0x0A, FF
// gives 0xFF), and the count 4 is returned. ConvertToStringFromHex splits each byte back into two
// nibble values, high first, and returns 8.
TEST(HexConversions, PacksDigitsInPlaceAndSplitsBytesBack) {
    char text[] = "0aFF10e7";
    ASSERT_EQ(4, ConvertToHexValue(text, 8));
    const unsigned char packed[] = {0x0A, 0xFF, 0x10, 0xE7};
    EXPECT_EQ(0, memcmp(packed, text, 4));

    unsigned char nibbles[8];
    ASSERT_EQ(8, ConvertToStringFromHex(nibbles, packed, 4));
    const unsigned char expected[] = {0, 10, 15, 15, 1, 0, 14, 7};
    EXPECT_EQ(0, memcmp(expected, nibbles, 8));
}

TEST(HexConversions, TextsLongerThanSixtyFourDigitsAndMalformedLengths) {
    // 200 digits: well past the 64 a fixed buffer would have held.
    std::string digits;
    // Pair i encodes the byte value i, so after packing byte i must equal i: i = 26 gives the
    // digits 1a and the byte 26.
    for (int i = 0; i < 100; ++i) {
        static const char kHex[] = "0123456789abcdef";
        digits += kHex[(i >> 4) & 15];
        digits += kHex[i & 15];
    }
    std::vector<char> text(digits.begin(), digits.end());  // exactly the digits, no NUL
    ASSERT_EQ(100, ConvertToHexValue(text.data(), static_cast<int>(text.size())));
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(i, static_cast<unsigned char>(text[static_cast<size_t>(i)])) << i;
    }

    // An odd length, a negative length or a null text with a non-zero length gives -1, and the odd
    // text is left as it was; null with length 0 packs nothing and returns 0.
    char odd[] = "abc";
    EXPECT_EQ(-1, ConvertToHexValue(odd, 3));
    EXPECT_STREQ("abc", odd);
    EXPECT_EQ(-1, ConvertToHexValue(odd, -2));
    EXPECT_EQ(-1, ConvertToHexValue(nullptr, 2));
    EXPECT_EQ(0, ConvertToHexValue(nullptr, 0));
    EXPECT_EQ(-1, ConvertToStringFromHex(nullptr, reinterpret_cast<unsigned char *>(odd), 1));
}

// ConvertToStringFromInteger and ToString with kind 0 both print a signed int, INT_MIN included.
// The unsigned converter also stores the text length, 10 for 4294967295, and a null value gives a
// null result.
TEST(IntegerConversions, DecimalTexts) {
    const int signedValues[] = {0, 7, -42, INT_MAX, INT_MIN};
    for (int value : signedValues) {
        SCOPED_TRACE(value);
        EXPECT_EQ(std::to_string(value), TextOf(ConvertToStringFromInteger(&value)));
        EXPECT_EQ(std::to_string(value), TextOf(ToString(&value, nullptr, 0)));
    }
    const unsigned unsignedValues[] = {0u, 9u, 10u, 4294967295u};
    for (unsigned value : unsignedValues) {
        SCOPED_TRACE(value);
        int length = -1;
        EXPECT_EQ(std::to_string(value),
                  TextOf(ConvertToStringFromUnsignedInteger(&value, &length)));
        EXPECT_EQ(static_cast<int>(std::to_string(value).size()), length);
    }
    EXPECT_EQ("(null)", TextOf(ConvertToStringFromInteger(nullptr)));
    EXPECT_EQ("(null)", TextOf(ConvertToStringFromUnsignedInteger(nullptr, nullptr)));
}

// Kind 1 gives TRUE when the first pointer is set and FALSE when it is null; kinds other than 0
// and 1, and kind 0 with no value, give null.
TEST(IntegerConversions, ToStringKinds) {
    static int anything = 1;
    EXPECT_EQ("TRUE", TextOf(ToString(&anything, nullptr, 1)));
    EXPECT_EQ("FALSE", TextOf(ToString(nullptr, &anything, 1)));
    EXPECT_EQ("(null)", TextOf(ToString(&anything, nullptr, 2)));
    EXPECT_EQ("(null)", TextOf(ToString(&anything, nullptr, -1)));
    EXPECT_EQ("(null)", TextOf(ToString(nullptr, nullptr, 0)));
}

// Each case gives a text, whether to read it as an OID (leading dot) or as an address (no leading
// dot, parts up to 255), the expected count and the values. Addresses may have fewer than four
// parts, as 1.2.3 shows. 1.3.6 read as an OID gives 0 rather than -1. Non-digits, empty parts,
// signs, trailing dots, values past 4294967295 and address parts above 255 give -1.
TEST(OidConversions, ParseTable) {
    struct Case {
        const char *text;
        int isAddress;
        int result;
        std::vector<uint32_t> subIds;
    };
    const Case cases[] = {
        {".1.3.6.1", 0, 4, {1, 3, 6, 1}},
        {"10.0.0.1", 1, 4, {10, 0, 0, 1}},
        {".0.00.7", 0, 3, {0, 0, 7}},
        {".4294967295.0", 0, 2, {4294967295u, 0}},
        {"255.255.255.255", 1, 4, {255, 255, 255, 255}},
        {"1.2.3", 1, 3, {1, 2, 3}},
        {"1.3.6", 0, 0, {}},  // an OID text without its leading dot
        {"1.3.x", 0, -1, {}},
        {".1.3.x", 0, -1, {}},
        {"5", 0, -1, {}},
        {"5", 1, -1, {}},
        {"", 0, -1, {}},
        {".", 0, -1, {}},
        {".1..3", 0, -1, {}},
        {".1.3.", 0, -1, {}},
        {".1.-3", 0, -1, {}},
        {".1.+3", 0, -1, {}},
        {".4294967296", 0, -1, {}},
        {".99999999999999999999", 0, -1, {}},
        {"256.0.0.1", 1, -1, {}},
        {".10.0.0.1", 1, -1, {}},
        {"10.0.0.1.", 1, -1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.isAddress ? " (address)" : " (OID)"));
        // raw starts out pointing at a local, so the test can tell that every call replaces it,
        // with an allocated array or with null.
        uint32_t unset = 0;
        uint32_t *raw = &unset;
        int result = ConvertToOidOrIpFromString(&raw, c.text, c.isAddress);
        ASSERT_NE(&unset, raw) << "the output is always set";
        Owned<uint32_t> oid(raw);
        EXPECT_EQ(c.result, result);
        if (result > 0) {
            ASSERT_NE(nullptr, oid);
            EXPECT_EQ(c.subIds, std::vector<uint32_t>(oid.get(), oid.get() + result));
        } else {
            // Nothing is left for the caller to free on a failure; the leak
            // checker sees whatever a failing path forgot.
            EXPECT_EQ(nullptr, oid);
        }
    }
}

TEST(OidConversions, FormatErrorIsLogged) {
    TempDir dir;
    // A format error writes one ERROR record naming OID or IpAddress according to the third
    // argument.
    std::string log = OpenTestLog(dir, 2);
    uint32_t *oid = nullptr;
    EXPECT_EQ(-1, ConvertToOidOrIpFromString(&oid, "5", 0));
    EXPECT_EQ(-1, ConvertToOidOrIpFromString(&oid, "5", 1));
    ResetLog();
    std::string records = ReadFile(log);
    EXPECT_NE(std::string::npos, records.find("[ERROR] Incorrect format of OID\n"));
    EXPECT_NE(std::string::npos, records.find("[ERROR] Incorrect format of IpAddress\n"));
}

// ConvertToStringFromOID takes the array's size in bytes (count * 4) and replaces it with the text
// length. ConvertToStringFromOid takes a count, writes into the caller's buffer and returns 1.
// Both must rebuild the parsed text unchanged.
TEST(OidConversions, TextRoundTripsThroughBothWriters) {
    const char *texts[] = {".1.3.6.1.4.1.2021", ".0", ".4294967295.4294967295.4294967295",
                           ".1.3.6.1.2.1.1.1.0"};
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        uint32_t *raw = nullptr;
        int count = ConvertToOidOrIpFromString(&raw, text, 0);
        Owned<uint32_t> oid(raw);
        ASSERT_GT(count, 0);

        int length = count * 4;
        Owned<char> written(ConvertToStringFromOID(oid.get(), &length));
        ASSERT_NE(nullptr, written);
        EXPECT_STREQ(text, written.get());
        EXPECT_EQ(static_cast<int>(strlen(text)), length);

        // A caller's buffer of exactly the documented size: eleven bytes per
        // sub-identifier and the NUL (the sanitizer sees any byte beyond).
        std::vector<char> buffer(static_cast<size_t>(count) * 11 + 1);
        EXPECT_EQ(1, ConvertToStringFromOid(oid.get(), count, buffer.data()));
        EXPECT_STREQ(text, buffer.data());
    }
}

TEST(OidConversions, WidestSubIdentifiersFillTheTextExactly) {
    // ".4294967295" is 11 bytes: a text sized at 10 per sub-identifier would
    // be overrun by the sixth of them.
    const std::vector<uint32_t> oid(40, 4294967295u);
    // The length passed in is in bytes, 160 for 40 sub-identifiers; each one prints as
    // .4294967295, so the text is 40 * 11 = 440 characters.
    int length = static_cast<int>(oid.size()) * 4;
    std::string text = TextOf(ConvertToStringFromOID(oid.data(), &length));
    EXPECT_EQ(440u, text.size());
    EXPECT_EQ(440, length);

    // Three bytes hold no whole sub-identifier, so the result is an empty text and the length
    // becomes 0, even with a null array; a negative length gives null.
    int empty = 3;  // less than one sub-identifier
    EXPECT_EQ("", TextOf(ConvertToStringFromOID(nullptr, &empty)));
    EXPECT_EQ(0, empty);
    int negative = -4;
    EXPECT_EQ("(null)", TextOf(ConvertToStringFromOID(oid.data(), &negative)));
}

// The address is built from subIds[first] up to but not including subIds[end], so 1..5 picks 10,
// 0, 0 and 1. One to four parts are accepted. Five parts, an empty or reversed range, a negative
// start or a part above 255 (the 256 at index 9) return null and write an empty string into the
// output.
TEST(OidConversions, IpAddressFromSubIdentifiers) {
    const uint32_t subIds[] = {1, 10, 0, 0, 1, 255, 255, 255, 255, 256};
    struct Case {
        int first;
        int end;
        const char *text;  // nullptr: refused
    };
    const Case cases[] = {
        {1, 5, "10.0.0.1"}, {5, 9, "255.255.255.255"}, {2, 5, "0.0.1"},
        {0, 1, "1"},        {0, 5, nullptr},  // five parts
        {3, 3, nullptr},                      // none
        {6, 10, nullptr},                     // a part above 255
        {4, 2, nullptr},    {-1, 2, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.end));
        // Heap memory of the documented 16 bytes, so an overrun is caught.
        Owned<char> output(static_cast<char *>(malloc(16)));
        char *result = ConvertToIpAddressFromOid(output.get(), subIds, c.first, c.end);
        if (c.text != nullptr) {
            EXPECT_EQ(output.get(), result);
            EXPECT_STREQ(c.text, output.get());
        } else {
            EXPECT_EQ(nullptr, result);
            EXPECT_STREQ("", output.get());
        }
    }
}

TEST(OidConversions, ValidIpAddressTexts) {
    struct Case {
        const char *text;
        int length;  // -1: the whole text
        int valid;
    };
    const Case cases[] = {
        {"10.0.0.1", -1, 1},  {"0.0.0.0", -1, 1},    {"255.255.255.255", -1, 1},
        {"1.2.3.4", -1, 1},   {"01.002.3.4", -1, 1}, {"10.0.0.1xyz", 8, 1},
        {"1.2.3.", -1, 0},    {".1.2.3", -1, 0},     {"1.2.3", -1, 0},
        {"1.2.3.4.5", -1, 0}, {"1..2.3", -1, 0},     {"256.1.1.1", -1, 0},
        {"1.2.3.256", -1, 0}, {"1234.1.1.1", -1, 0}, {"0001.1.1.1", -1, 0},
        {"a.b.c.d", -1, 0},   {"1.2.3.-4", -1, 0},   {"1.2.3.4 ", -1, 0},
        {"", -1, 0},          {"...", -1, 0},        {"10.0.0.1", 5, 0},
        {"10.0.0.1", 100, 1},  // a length past the NUL stops at the NUL
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        int length = c.length < 0 ? static_cast<int>(strlen(c.text)) : c.length;
        EXPECT_EQ(c.valid, IsValidIPAddress(c.text, length));
    }
    EXPECT_EQ(0, IsValidIPAddress(nullptr, 4));
}

TEST(OidConversions, OidShapeAndDots) {
    struct Case {
        const char *text;
        int length;
        int valid;
        uint16_t dots;
    };
    const Case cases[] = {
        {".1.3.6.1", 8, 1, 4}, {".1.3", 4, 1, 2},     {".1", 2, 0, 1}, {"1.3.6", 5, 0, 2},
        {".1.3.6.1", 3, 1, 2}, {".1.3.6.1", 2, 0, 1}, {"", 0, 0, 0},   {".1.3", -1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.valid, IsValidOid(c.text, c.length));
        EXPECT_EQ(c.dots, GetOidLength(c.text, c.length));
    }
}

// CompareOid orders entries as unsigned values, so 4294967295 sorts after 1; when one array is a
// prefix of the other the shorter comes first, and two empty arrays are equal. GetNextSubId
// returns the smallest value above the given one among the first count entries, or 0 when none is
// larger.
TEST(OidConversions, CompareAndNextSubIdAreUnsigned) {
    struct Case {
        std::vector<uint32_t> a;
        std::vector<uint32_t> b;
        int result;
    };
    const Case cases[] = {
        {{1, 3, 6}, {1, 3, 6, 1}, -1},
        {{1, 3, 6, 1}, {1, 3, 6}, 1},
        {{1, 3, 6}, {1, 3, 6}, 0},
        {{1, 4}, {1, 3, 6}, 1},
        {{4294967295u}, {1}, 1},
        {{}, {}, 0},
        {{}, {0}, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.result, CompareOid(c.a.data(), static_cast<int>(c.a.size()), c.b.data(),
                                       static_cast<int>(c.b.size())));
    }
    const uint32_t subIds[] = {1, 7, 3, 4294967295u};
    EXPECT_EQ(7u, GetNextSubId(5, subIds, 4));
    EXPECT_EQ(4294967295u, GetNextSubId(7, subIds, 4));
    EXPECT_EQ(0u, GetNextSubId(4294967295u, subIds, 4));
    EXPECT_EQ(0u, GetNextSubId(7, subIds, 2));  // only the first count are looked at
}

// SetNOid writes the source starting at the given offset, here after the three entries CopyOid
// placed.
TEST(OidConversions, CopiesAndByteWidening) {
    uint32_t destination[6] = {};
    const uint32_t source[] = {9, 8, 7};
    CopyOid(destination, source, 3);
    SetNOid(destination, source, 3, 3);
    EXPECT_EQ((std::vector<uint32_t>{9, 8, 7, 9, 8, 7}),
              std::vector<uint32_t>(destination, destination + 6));

    const uint32_t wide[] = {0, 254, 255, 256, 511, 4294967295u};
    unsigned char bytes[7];
    memset(bytes, 0xAA, sizeof bytes);
    // Five values from wide[1] on are stored modulo 255 (256 and 511 both give 1), followed by a
    // zero byte where 0xAA was.
    ConvertToCharArray(bytes, wide, 1, 5);
    const unsigned char modulo255[] = {254, 0, 1, 1, 0 /* 4294967295 % 255 */, 0};
    EXPECT_EQ(0, memcmp(modulo255, bytes, 6));

    uint32_t fromText[3] = {};
    // CopyStringToOid widens each char of a NUL-terminated text, and the test expects 0x80 to come
    // out as the sign-extended 0xFFFFFF80; CopyStringToOID takes unsigned bytes and a count,
    // giving 128.
    CopyStringToOid(fromText, "A\x80\x7F");
    EXPECT_EQ((std::vector<uint32_t>{65, 0xFFFFFF80u, 127}),
              std::vector<uint32_t>(fromText, fromText + 3));
    const unsigned char raw[] = {0x41, 0x80, 0xFF};
    CopyStringToOID(fromText, raw, 3);
    EXPECT_EQ((std::vector<uint32_t>{65, 128, 255}), std::vector<uint32_t>(fromText, fromText + 3));
}

// ReallocateAndSetOID replaces *oid with a new array holding the given values and updates *count.
// When allocation fails it returns 99 and leaves both as they were, so the caller still owns the
// old array.
TEST(OidConversions, ReallocateKeepsTheOldArrayWhenMemoryRunsOut) {
    uint32_t *oid = static_cast<uint32_t *>(malloc(2 * sizeof(uint32_t)));
    oid[0] = 1;
    oid[1] = 3;
    int count = 2;
    const uint32_t longer[] = {1, 3, 6, 1};
    {
        FailingAllocations failing;
        EXPECT_EQ(99, ReallocateAndSetOID(&oid, &count, longer, 4));
    }
    ASSERT_EQ(2, count);
    EXPECT_EQ(1u, oid[0]);
    EXPECT_EQ(3u, oid[1]);

    ASSERT_EQ(1, ReallocateAndSetOID(&oid, &count, longer, 4));
    EXPECT_EQ((std::vector<uint32_t>{1, 3, 6, 1}), std::vector<uint32_t>(oid, oid + count));
    // The source may be the array being replaced.
    ASSERT_EQ(1, ReallocateAndSetOID(&oid, &count, oid + 1, 3));
    EXPECT_EQ((std::vector<uint32_t>{3, 6, 1}), std::vector<uint32_t>(oid, oid + count));
    // A null source returns 0 and leaves the array and the count alone.
    EXPECT_EQ(0, ReallocateAndSetOID(&oid, &count, nullptr, 2));
    EXPECT_EQ(3, count);
    free(oid);
}

// With every allocation failing, the parser returns -1 and sets its output to null, and the
// integer and date converters return null.
TEST(OidConversions, FailedAllocationsLeaveNothing) {
    FailingAllocations failing;
    uint32_t *oid = nullptr;
    EXPECT_EQ(-1, ConvertToOidOrIpFromString(&oid, ".1.3", 0));
    EXPECT_EQ(nullptr, oid);
    int value = 5;
    EXPECT_EQ(nullptr, ConvertToStringFromInteger(&value));
    int length = 8;
    EXPECT_EQ(nullptr, ConvertToDateTimeFromString("2024-2-29,13:5:9.3", &length));
}

// Each sub-identifier and each byte becomes its own DEBUG record, the bytes printed with the given
// format; only the value and the character after it are matched.
TEST(OidConversions, PrintCallsWriteOneRecordPerItem) {
    TempDir dir;
    std::string log = OpenTestLog(dir, 3);
    const uint32_t oid[] = {1, 4294967295u};
    PrintOid(oid, 2);
    const unsigned char bytes[] = {0x0A, 0xFF};
    PrintStream(bytes, 2, "%02x ");
    ResetLog();
    std::string records = ReadFile(log);
    EXPECT_NE(std::string::npos, records.find("[DEBUG] 1\t["));
    EXPECT_NE(std::string::npos, records.find("[DEBUG] 4294967295\t["));
    EXPECT_NE(std::string::npos, records.find("[DEBUG] 0a ["));
    EXPECT_NE(std::string::npos, records.find("[DEBUG] ff ["));
}

// The octets are a big-endian two-byte year (2024 is 0x07E8) and one byte for each of the next six
// fields, 8 in all. A zone adds the direction character, its hours and its minutes, making 11. The
// text is rebuilt from them without padding.
TEST(DateAndTime, TextRoundTrips) {
    struct Case {
        const char *text;
        std::vector<unsigned char> bytes;
    };
    const Case cases[] = {
        {"2024-2-29,13:5:9.3", {0x07, 0xE8, 0x02, 0x1D, 0x0D, 0x05, 0x09, 0x03}},
        {"2024-2-29,13:5:9.3,+5:30", {0x07, 0xE8, 2, 29, 13, 5, 9, 3, '+', 5, 30}},
        {"1992-5-26,13:30:15.0,-4:0", {0x07, 0xC8, 5, 26, 13, 30, 15, 0, '-', 4, 0}},
        {"0-0-0,0:0:0.0", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"65535-255-255,255:255:255.255", {0xFF, 0xFF, 255, 255, 255, 255, 255, 255}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        int length = -1;
        Owned<unsigned char> bytes(ConvertToDateTimeFromString(c.text, &length));
        ASSERT_NE(nullptr, bytes);
        ASSERT_EQ(static_cast<int>(c.bytes.size()), length);
        EXPECT_EQ(c.bytes, std::vector<unsigned char>(bytes.get(), bytes.get() + length));

        std::string text = TextOf(ConvertToStringFromDateTime(bytes.get(), &length));
        EXPECT_EQ(c.text, text);
        EXPECT_EQ(static_cast<int>(text.size()), length);
    }
}

// A refused text gives a null result and sets the length to 0, while an accepted one gives 8
// octets. Numbers skip leading blanks, and text after the fields is not read. A zone needs both
// hours and minutes. A field that does not fit its octets, is negative or overflows is refused
// rather than wrapped.
TEST(DateAndTime, TextsThatAreRefusedOrReadLeniently) {
    struct Case {
        const char *text;
        int length;  // 0: refused
    };
    const Case cases[] = {
        {" 2024-2-29,13:5:9.3", 8},               // a number skips leading blanks
        {"2024-2-29,13:5:9.3xyz", 8},             // what follows the fields is not read
        {"2024-2-29,13:5:9.3,", 8},               // a direction needs its hours
        {"2024-2-29,13:5:9.3,+5", 0},             // 8 fields
        {"2024-2-29,13:5:9.3,+5:", 0},            // 9 fields
        {"2024-2-29", 0},                         // 3 fields
        {"", 0},                                  // none
        {"70000-1-1,0:0:0.0", 0},                 // the year does not fit two octets
        {"2024-300-1,0:0:0.0", 0},                // the month does not fit one
        {"2024--2-1,0:0:0.0", 0},                 // a negative month
        {"99999999999999999999-1-1,0:0:0.0", 0},  // not wrapped into range
        {"2024-2-29,13:5:9.3,+300:0", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        int length = -1;
        Owned<unsigned char> bytes(ConvertToDateTimeFromString(c.text, &length));
        EXPECT_EQ(c.length, length);
        EXPECT_EQ(c.length != 0, bytes != nullptr);
    }
}

// Only 8 and 11 octets are formatted, and 12 is read as its first 11; any other size gives null
// and leaves the length as passed in.
TEST(DateAndTime, ValuesOfOtherLengthsAreNotReadPastTheirEnd) {
    const unsigned char full[] = {0x07, 0xE8, 2, 29, 13, 5, 9, 3, '+', 5, 30, 99};
    for (int size = 0; size <= 12; ++size) {
        SCOPED_TRACE(size);
        // Exactly size bytes on the heap, so a read beyond them is caught.
        std::vector<unsigned char> bytes(full, full + size);
        int length = size;
        std::string text = TextOf(ConvertToStringFromDateTime(bytes.data(), &length));
        if (size == 8) {
            EXPECT_EQ("2024-2-29,13:5:9.3", text);
        } else if (size >= 11) {
            EXPECT_EQ("2024-2-29,13:5:9.3,+5:30", text);
        } else {
            EXPECT_EQ("(null)", text);
            EXPECT_EQ(size, length);
        }
    }
}

// Up to 8 bytes are read big-endian into high and low words, and low is returned. Shorter input is
// right-aligned, so 1,2,3,4,5 gives high 0x01 and low 0x02030405. Nine bytes are accepted only
// with a leading 0; anything longer, or nine bytes without that zero, gives 0 and 0.
TEST(Counters, DecodeTable) {
    struct Case {
        std::vector<unsigned char> bytes;
        uint32_t high;
        uint32_t low;
    };
    const Case cases[] = {
        {{0, 1, 2, 3, 4, 5, 6, 7, 8}, 0x01020304u, 0x05060708u},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {{0, 0x80, 0, 0, 0, 0, 0, 0, 1}, 0x80000000u, 1},
        {{1, 2, 3, 4, 5}, 0x01u, 0x02030405u},
        {{1, 2, 3}, 0, 0x010203u},
        {{}, 0, 0},
        {{1, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0},     // nine bytes without the leading zero
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0, 0},  // ten bytes
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes.size());
        // Starting both words at 7 shows that every case, refused ones included, writes both of
        // them.
        Counter64 counter{7, 7};
        EXPECT_EQ(c.low,
                  ConvertToCounter64(&counter, c.bytes.data(), static_cast<int>(c.bytes.size())));
        EXPECT_EQ(c.high, counter.high);
        EXPECT_EQ(c.low, counter.low);
    }
}

// Each value goes to a Counter64 and back, prints as unsigned decimal even above the signed range,
// and decodes the same from its 8 big-endian bytes.
TEST(Counters, RoundTripsAndUnsignedText) {
    const uint64_t values[] = {
        0, 1, 0xFFFFFFFFu, 0x100000000u, 9223372036854775808u, 18446744073709551615u};
    for (uint64_t value : values) {
        SCOPED_TRACE(value);
        Counter64 counter = ConvertToCounter64FromULongLong(value);
        EXPECT_EQ(value, ConvertToULongLongFromCounter64(counter.high, counter.low));
        EXPECT_EQ(std::to_string(value), TextOf(ConvertToStringFromCounter64(counter)));

        unsigned char bytes[8];
        for (int i = 0; i < 8; ++i) {
            bytes[i] = static_cast<unsigned char>(value >> (56 - 8 * i));
        }
        Counter64 decoded{};
        ConvertToCounter64(&decoded, bytes, 8);
        EXPECT_EQ(counter.high, decoded.high);
        EXPECT_EQ(counter.low, decoded.low);
    }
}

// The mask depends only on the key and is XORed into every byte, so bytes[0], which starts at 0,
// shows the mask, and a second call with the same key restores the input. The length is returned,
// -1 for null with a non-zero length and 0 for length 0.
TEST(OtherConversions, EncryptDecryptKeyMasks) {
    struct Case {
        int key;
        unsigned char mask;
    };
    const Case cases[] = {
        {0, 9},
        {246, 255},  // 255 cut to 8 bits
        {247, 1},    // 256 modulo 255
        {1000, 1009 % 255},
        {2147483638, 2147483647 % 255},
        {2147483639, 0},  // 2^31 cut to 8 bits
        {INT_MAX, 8},
        {-1, 8},
        {-9, 0},
        {INT_MIN, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        unsigned char bytes[] = {0x00, 0xFF, 0x5A};
        ASSERT_EQ(3, EncryptDecryptKey(bytes, 3, c.key));
        EXPECT_EQ(c.mask, bytes[0]);
        EXPECT_EQ(static_cast<unsigned char>(0xFF ^ c.mask), bytes[1]);
        ASSERT_EQ(3, EncryptDecryptKey(bytes, 3, c.key));
        EXPECT_EQ(0x00, bytes[0]);
        EXPECT_EQ(0xFF, bytes[1]);
        EXPECT_EQ(0x5A, bytes[2]);
    }
    EXPECT_EQ(-1, EncryptDecryptKey(nullptr, 3, 1));
    EXPECT_EQ(-1, EncryptDecryptKey(nullptr, -1, 1));
    EXPECT_EQ(0, EncryptDecryptKey(nullptr, 0, 1));
}

// A directory gives 1 even when its path is written with backslashes; a file, a missing path or
// null gives 0.
TEST(OtherConversions, IsDirectory) {
    TempDir dir;
    fw::test::WriteFile(dir.File("file"), "x");
    std::string windowsStyle = dir.path();
    for (char &c : windowsStyle) {
        c = c == '/' ? '\\' : c;
    }
    EXPECT_EQ(1, IsDirectory(dir.path().c_str()));
    EXPECT_EQ(1, IsDirectory(windowsStyle.c_str()));
    EXPECT_EQ(0, IsDirectory(dir.File("file").c_str()));
    EXPECT_EQ(0, IsDirectory(dir.File("missing").c_str()));
    EXPECT_EQ(0, IsDirectory(nullptr));
}

}  // namespace
