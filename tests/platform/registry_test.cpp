#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/test_support.hpp"

namespace {

using fw::test::TempDir;
using fw::test::WriteFile;

const char *kAgentKey = "Software\\Northvale\\Fleetwarden\\FWAgent";

class RegistryTest : public ::testing::Test {
  protected:
    void UseFile(const std::string &content) {
        WriteFile(dir_.File("r.reg"), content);
        setenv(FW_REGISTRY_FILE_VARIABLE, dir_.File("r.reg").c_str(), 1);
    }

    // Opens the agent key and reads one value; returns the open or query code.
    int Read(const char *name, uint32_t *type, std::string *data) {
        PlatformHKey key = nullptr;
        int code = PlatformRegOpenKey(FW_HKEY_LOCAL_MACHINE, kAgentKey, &key);
        if (code != 0) {
            return code;
        }
        uint32_t size = 0;
        code = PlatformRegQueryValue(key, name, type, nullptr, &size);
        if (code == 0) {
            std::string buffer(size, '\0');
            code = PlatformRegQueryValue(key, name, type, buffer.data(), &size);
            *data = buffer;
        }
        PlatformRegCloseKey(key);
        return code;
    }

    TempDir dir_;
};

const char *kHeader =
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Northvale\\Fleetwarden\\FWAgent]\r\n";

TEST_F(RegistryTest, ReadsEveryValueKind) {
    struct Case {
        const char *line;
        const char *name;
        uint32_t type;
        std::string data;
    };
    const Case cases[] = {
        {"\"Dir\"=\"/opt/fwagent/\"", "Dir", FW_REG_SZ, std::string("/opt/fwagent/\0", 14)},
        {"\"Esc\"=\"C:\\\\Agent\\\\ \\\"q\\\"\"", "Esc", FW_REG_SZ,
         std::string("C:\\Agent\\ \"q\"\0", 14)},
        {"\"Empty\"=\"\"", "Empty", FW_REG_SZ, std::string("\0", 1)},
        {"\"Level\"=dword:0000000a", "Level", FW_REG_DWORD, std::string("\x0a\0\0\0", 4)},
        {"\"Big\"=dword:FFFFFFFF", "big", FW_REG_DWORD, std::string("\xff\xff\xff\xff", 4)},
        {"\"Bin\"=hex:01,02,ff", "Bin", FW_REG_BINARY, std::string("\x01\x02\xff", 3)},
        {"\"Q\"=hex(b):01,00,00,00,00,00,00,00", "Q", FW_REG_QWORD,
         std::string("\x01\0\0\0\0\0\0\0", 8)},
        {"\"Cont\"=hex:01,02,\\\r\n  03,04", "Cont", FW_REG_BINARY,
         std::string("\x01\x02\x03\x04", 4)},
        {"@=\"default\"", "", FW_REG_SZ, std::string("default\0", 8)},
        {"\"Spaced\" = \"x\"  ", "SPACED", FW_REG_SZ, std::string("x\0", 2)},
        // Text values in hex form are UTF-16LE in the file, as the editor
        // writes them; they read back as text, in UTF-8 with one terminator.
        {"\"Dir\"=hex(2):2f,00,6f,00,70,00,74,00,2f,00,66,00,77,00,2f,00,00,00", "Dir",
         FW_REG_EXPAND_SZ, std::string("/opt/fw/\0", 9)},
        // continued, with U+00E9 and a surrogate pair (U+1F600)
        {"\"V\"=hex(2):25,00,41,00,25,00,5c,00,78,00,e9,00,\\\r\n  3d,d8,00,de,00,00", "V",
         FW_REG_EXPAND_SZ, std::string("%A%\\x\xc3\xa9\xf0\x9f\x98\x80\0", 12)},
        {"\"V\"=hex(1):61,00,62,00,00,00", "V", FW_REG_SZ, std::string("ab\0", 3)},
        {"\"V\"=hex(7):61,00,00,00,62,00,00,00,00,00", "V", FW_REG_MULTI_SZ,
         std::string("a\0b\0\0", 5)},
        {"\"V\"=hex(2):", "V", FW_REG_EXPAND_SZ, ""},
        {"\"V\"=hex(2):61,00,62", "V", FW_REG_EXPAND_SZ, "a"},  // an odd last byte is no character
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        UseFile(std::string(kHeader) + c.line + "\r\n");
        uint32_t type = 0;
        std::string data;
        ASSERT_EQ(0, Read(c.name, &type, &data));
        EXPECT_EQ(c.type, type);
        EXPECT_EQ(c.data, data);
    }
}

TEST_F(RegistryTest, KeysAndNamesIgnoreCaseAndLaterLinesWin) {
    UseFile(
        "; a comment\n"
        "[HKLM\\SOFTWARE\\northvale\\FLEETWARDEN\\fwagent\\]\n"
        "\"A\"=\"first\"\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Other]\n"
        "\"A\"=\"other\"\n"
        "[hkey_local_machine\\software\\northvale\\fleetwarden\\fwagent]\n"
        "\"a\"=\"second\"\n"
        "\"Gone\"=\"x\"\n"
        "\"Gone\"=-\n");
    uint32_t type = 0;
    std::string data;
    ASSERT_EQ(0, Read("A", &type, &data));
    EXPECT_STREQ("second", data.c_str());
    EXPECT_EQ(2, Read("Gone", &type, &data));
}

TEST_F(RegistryTest, ReadsUtf16FilesAsTheEditorExportsThem) {
    std::string utf8 = std::string(kHeader) + "\"Name\"=\"caf\xc3\xa9\"\r\n";
    std::string utf16 = "\xff\xfe";
    for (size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c == 0xc3) {  // the one two-byte sequence above: U+00E9
            utf16 += '\xe9';
            ++i;
        } else {
            utf16 += static_cast<char>(c);
        }
        utf16 += '\0';
    }
    UseFile(utf16);
    uint32_t type = 0;
    std::string data;
    ASSERT_EQ(0, Read("Name", &type, &data));
    EXPECT_STREQ("caf\xc3\xa9", data.c_str());
}

TEST_F(RegistryTest, MissingFileKeyOrValueGive2) {
    setenv(FW_REGISTRY_FILE_VARIABLE, dir_.File("absent.reg").c_str(), 1);
    PlatformHKey key = nullptr;
    EXPECT_EQ(2, PlatformRegOpenKey(FW_HKEY_LOCAL_MACHINE, kAgentKey, &key));
    EXPECT_EQ(nullptr, key);

    UseFile(std::string(kHeader) + "\"A\"=\"x\"\n");
    EXPECT_EQ(2, PlatformRegOpenKey(FW_HKEY_LOCAL_MACHINE, "Software\\Missing", &key));
    EXPECT_EQ(2, PlatformRegOpenKey(FW_HKEY_CURRENT_USER, kAgentKey, &key));
    uint32_t type = 0;
    std::string data;
    EXPECT_EQ(2, Read("B", &type, &data));
    // Parents of a key exist as keys of their own.
    ASSERT_EQ(0, PlatformRegOpenKey(FW_HKEY_LOCAL_MACHINE, "Software\\Northvale", &key));
    PlatformRegCloseKey(key);
}

TEST_F(RegistryTest, ShortBufferGives234AndTheSizeNeeded) {
    UseFile(std::string(kHeader) + "\"Long\"=\"12345678\"\n");
    PlatformHKey key = nullptr;
    ASSERT_EQ(0, PlatformRegOpenKey(FW_HKEY_LOCAL_MACHINE, kAgentKey, &key));
    uint32_t value = 0xdeadbeef;
    uint32_t size = sizeof value;
    EXPECT_EQ(234, PlatformRegQueryValue(key, "Long", nullptr, &value, &size));
    EXPECT_EQ(9u, size);
    EXPECT_EQ(0xdeadbeefu, value) << "nothing is copied when the data do not fit";
    PlatformRegCloseKey(key);
}

// What the registry editor imports, this reads the same way: comments after
// the header, sections and values, comment lines inside a continued list, and
// values below a deleted key (which the editor ignores).
TEST_F(RegistryTest, ReadsWhatTheEditorAccepts) {
    UseFile(
        "Windows Registry Editor Version 5.00 ; written by a packaging tool\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Old]\r\n"
        "\"Kept\"=\"old\"\r\n"
        "[-HKEY_LOCAL_MACHINE\\Software\\Old] ; clean up first\r\n"
        "\"Ignored\"=\"below a deletion\"\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Northvale\\Fleetwarden\\FWAgent] ; the agent\r\n"
        "\"Text\"=\"a;b\" ; the first ';' inside quotes is data\r\n"
        "\"Semi;Name\"=dword:00000002;no blank needed\r\n"
        "\"List\"=hex:01,02,\\\r\n"
        "; a comment between continuation lines\r\n"
        "  03,04 ; and after the last byte\r\n"
        "\"Gone\"=\"x\"\r\n"
        "\"Gone\"=- ; deleted again\r\n");
    uint32_t type = 0;
    std::string data;
    ASSERT_EQ(0, Read("Text", &type, &data));
    EXPECT_EQ(std::string("a;b\0", 4), data);
    ASSERT_EQ(0, Read("Semi;Name", &type, &data));
    EXPECT_EQ(std::string("\x02\0\0\0", 4), data);
    ASSERT_EQ(0, Read("List", &type, &data));
    EXPECT_EQ("\x01\x02\x03\x04", data);
    EXPECT_EQ(2, Read("Gone", &type, &data));
    EXPECT_STREQ("", PlatformRegLastProblem());

    PlatformHKey key = nullptr;
    EXPECT_EQ(2, PlatformRegOpenKey(FW_HKEY_LOCAL_MACHINE, "Software\\Old", &key))
        << "the deleted key stays deleted; the value below it went nowhere";
}

// One bad line costs that line only: it is named with its file and line, and
// every other line is read.
TEST_F(RegistryTest, MalformedLinesAreSkippedAndNamed) {
    struct Case {
        const char *bad;
        const char *reason;
    };
    const Case cases[] = {
        {"\"A\"=\"unterminated", "quoted"},
        {"\"A\"=\"text\" trailing words", "quoted"},
        {"\"A\"=dword:123456789", "dword"},
        {"\"A\"=dword:xyz", "dword"},
        {"\"A\"=hex:1,2,zz", "hex list"},
        {"\"A\"=hex:01,", "comma"},
        {"\"A\"=hex(2:01", "hex(N)"},
        {"\"A\"=qword:1", "unknown value kind"},
        {"\"A\" \"x\"", "'='"},
        {"just some words", "expected a [key] section"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bad);
        UseFile(std::string(kHeader) + "\"Before\"=\"1\"\n" + c.bad + "\n\"After\"=\"2\"\n");
        uint32_t type = 0;
        std::string data;
        ASSERT_EQ(0, Read("Before", &type, &data));
        EXPECT_STREQ("1", data.c_str());
        ASSERT_EQ(0, Read("After", &type, &data)) << "the line after the bad one is read";
        EXPECT_STREQ("2", data.c_str());
        EXPECT_EQ(2, Read("A", &type, &data));
        std::string problem = PlatformRegLastProblem();
        EXPECT_EQ(0u, problem.find(dir_.File("r.reg") + ":5: ")) << problem;
        EXPECT_NE(std::string::npos, problem.find(c.reason)) << problem;
    }
}

// A value needs a valid section above it: one before any section, or below a
// section that could not be read, would otherwise land in the wrong key.
TEST_F(RegistryTest, ValuesWithoutAValidSectionGoNowhere) {
    UseFile(
        "\"Orphan\"=\"before any section\"\n"
        "[Software\\NoRoot]\n"
        "\"Lost\"=\"below a section without a root\"\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Northvale\\Fleetwarden\\FWAgent\n"
        "\"Lost2\"=\"below an unclosed section\"\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Northvale\\Fleetwarden\\FWAgent]\n"
        "\"Found\"=\"yes\"\n");
    uint32_t type = 0;
    std::string data;
    ASSERT_EQ(0, Read("Found", &type, &data));
    for (const char *name : {"Orphan", "Lost", "Lost2"}) {
        EXPECT_EQ(2, Read(name, &type, &data)) << name;
    }
    std::string problem = PlatformRegLastProblem();
    std::string file = dir_.File("r.reg");
    for (const char *line : {":1: ", ":2: ", ":4: "}) {
        EXPECT_NE(std::string::npos, problem.find(file + line)) << problem;
    }
    for (const char *line : {":3: ", ":5: "}) {
        EXPECT_EQ(std::string::npos, problem.find(file + line)) << "the section's record covers it";
    }
}

// A file of nothing but bad lines still names only a bounded number of them.
TEST_F(RegistryTest, ManyBadLinesGiveABoundedRecord) {
    std::string content = kHeader;
    for (int i = 0; i < 100000; ++i) {
        content += "garbage\n";
    }
    UseFile(content + "\"A\"=\"read\"\n");
    uint32_t type = 0;
    std::string data;
    ASSERT_EQ(0, Read("A", &type, &data));
    std::string problem = PlatformRegLastProblem();
    EXPECT_LT(problem.size(), 4096u);
    EXPECT_NE(std::string::npos, problem.find(":4: ")) << problem;
    EXPECT_NE(std::string::npos, problem.find("more")) << problem;
}

TEST_F(RegistryTest, FilesThatAreNoTextGive1009) {
    using namespace std::string_literals;
    for (const std::string &content : {"\x7f"
                                       "ELF\x02\x01\x01\0\0\0binary"s,
                                       "\xfe\xff\0W\0i\0n"s}) {
        UseFile(content);
        PlatformHKey key = nullptr;
        EXPECT_EQ(1009, PlatformRegOpenKey(FW_HKEY_LOCAL_MACHINE, "S", &key));
        EXPECT_EQ(nullptr, key);
        std::string problem = PlatformRegLastProblem();
        EXPECT_NE(std::string::npos, problem.find(dir_.File("r.reg") + ": not a text file"))
            << problem;
    }
}

// Deleting a key removes it and its subkeys; its parent stays a key, and a
// key that never existed is not created by deleting it.
TEST_F(RegistryTest, DeletionsRemoveWholeSubtrees) {
    UseFile(
        "[HKEY_LOCAL_MACHINE\\A\\B\\C\\D]\n"
        "\"V\"=\"1\"\n"
        "[HKEY_LOCAL_MACHINE\\A\\B2]\n"
        "[-HKEY_LOCAL_MACHINE\\A\\B\\C]\n"
        "[-HKEY_LOCAL_MACHINE\\X\\Y]\n");
    struct Case {
        const char *key;
        int code;
    };
    const Case cases[] = {
        {"A", 0}, {"A\\B", 0}, {"A\\B2", 0}, {"A\\B\\C", 2}, {"A\\B\\C\\D", 2}, {"X", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        PlatformHKey key = nullptr;
        EXPECT_EQ(c.code, PlatformRegOpenKey(FW_HKEY_LOCAL_MACHINE, c.key, &key));
        PlatformRegCloseKey(key);
    }
}

// Size of input must not square into time or memory: a key nested 40 000
// deep (80 kB of path) and one value continued over 400 000 lines (4 MB).
// A reader that copies every ancestor path, or rescans the value for every
// continuation line, needs gigabytes or hours for these.
TEST_F(RegistryTest, DeepKeysAndLongValuesStayLinear) {
    std::string deep = "HKEY_LOCAL_MACHINE";
    for (int i = 0; i < 40000; ++i) {
        deep += "\\k";
    }
    std::string content = "[" + deep +
                          "]\n"
                          "[HKEY_LOCAL_MACHINE\\Software\\Northvale\\Fleetwarden\\FWAgent]\n"
                          "\"Long\"=hex:00";
    for (int i = 0; i < 400000; ++i) {
        content += ",\\\n  0a";
    }
    UseFile(content + "\n");
    struct rusage before;
    getrusage(RUSAGE_SELF, &before);

    uint32_t type = 0;
    std::string data;
    ASSERT_EQ(0, Read("Long", &type, &data));
    EXPECT_EQ(400001u, data.size());
    PlatformHKey key = nullptr;
    ASSERT_EQ(0, PlatformRegOpenKey(FW_HKEY_LOCAL_MACHINE, deep.c_str() + 19, &key));
    PlatformRegCloseKey(key);
    ASSERT_EQ(0, PlatformRegOpenKey(FW_HKEY_LOCAL_MACHINE, "k\\k\\k", &key))
        << "the ancestors of a deep key exist";
    PlatformRegCloseKey(key);

    struct rusage after;
    getrusage(RUSAGE_SELF, &after);
    // A linear reader stays far below this, also with the sanitizers holding
    // freed blocks back; copying every ancestor path takes 1.6 GB.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 1024 * 1024) << "peak memory grew in kB";
}

TEST_F(RegistryTest, UnreadableFileGivesItsCodeAndAProblemText) {
    // A directory cannot be read as a file.
    setenv(FW_REGISTRY_FILE_VARIABLE, dir_.path().c_str(), 1);
    PlatformHKey key = nullptr;
    int code = PlatformRegOpenKey(FW_HKEY_LOCAL_MACHINE, kAgentKey, &key);
    EXPECT_NE(0, code);
    EXPECT_NE(2, code);
    EXPECT_STRNE("", PlatformRegLastProblem());
}

TEST_F(RegistryTest, BadHandlesAreRefused) {
    PlatformHKey key = nullptr;
    EXPECT_EQ(6, PlatformRegOpenKey(reinterpret_cast<PlatformHKey>(0x1234), "S", &key));
    uint32_t size = 0;
    EXPECT_EQ(6, PlatformRegQueryValue(nullptr, "A", nullptr, nullptr, &size));
    EXPECT_EQ(6, PlatformRegQueryValue(FW_HKEY_LOCAL_MACHINE, "A", nullptr, nullptr, &size));
    EXPECT_EQ(0, PlatformRegCloseKey(FW_HKEY_LOCAL_MACHINE));
    EXPECT_EQ(0, PlatformRegCloseKey(nullptr));
}

}  // namespace
