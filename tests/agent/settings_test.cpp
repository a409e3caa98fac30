/*
 * Tests the agent's settings readers, which answer registry queries from a text file written in
 * registry-export form; tests select that file through UseAgentRegistry or the
 * FWAGENT_REGISTRY_FILE variable. They cover string, DWORD and expandable values, wrong types and
 * missing keys, damaged lines and non-text files, the event flag, file checks and the agent log
 * level. SettingsTest opens a level-4 report log before each test, so every record a reader writes
 * can be searched, and resets it after.
 */
#include "agent/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "agent/log.h"
#include "agent/logger.h"
#include "tests/support/test_support.hpp"

namespace {

using fw::test::ExpandableStringLine;
using fw::test::OpenTestLog;
using fw::test::ReadFile;
using fw::test::ResetLog;
using fw::test::TempDir;
using fw::test::UseAgentRegistry;
using fw::test::WriteFile;

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override { log_ = OpenTestLog(logDir_, 4); }
    void TearDown() override { ResetLog(); }
    std::string Log() { return ReadFile(log_); }

    TempDir dir_;
    TempDir logDir_;
    std::string log_;
};

// Reads a DWORD named name under the agent key of FW_HKEY_LOCAL_MACHINE.
int ReadAgentDword(const char *name, uint32_t *value) {
    return ReadDwordRegistryData(FW_HKEY_LOCAL_MACHINE, FW_AGENT_REGISTRY_KEY, name, value);
}

// Reads a text value under the agent key; the tests free the returned text.
int ReadAgentText(const char *name, char **text) {
    return ReadRegSZ(FW_HKEY_LOCAL_MACHINE, FW_AGENT_REGISTRY_KEY, name, text);
}

TEST_F(SettingsTest, ReadsStringAndDwordValues) {
    UseAgentRegistry(dir_, {"\"FWAgentInstallDir\"=\"/opt/fw/\"",
                            "\"FWAgentLogLevel\"=dword:00000003", "\"Short\"=hex(4):07"});
    char *text = nullptr;
    EXPECT_EQ(0, GetAgentInstallDir(&text));
    EXPECT_STREQ("/opt/fw/", text);
    free(text);

    uint32_t value = 77;
    EXPECT_EQ(0, ReadAgentDword("FWAgentLogLevel", &value));
    EXPECT_EQ(3u, value);
    // A DWORD stored with fewer than four bytes is taken as it is.
    EXPECT_EQ(0, ReadAgentDword("Short", &value));
    EXPECT_EQ(7u, value);
}

// An expandable string, as real exports write it (hex(2):, UTF-16), reads as
// the whole text with its %NAME% references expanded.
TEST_F(SettingsTest, ExpandableStringsAreDecodedAndExpanded) {
    // One variable is set and one unset, so both an expanded reference and one left as written are
    // covered.
    setenv("FW_SETTINGS_TEST_ROOT", "/srv/agents", 1);
    unsetenv("FW_SETTINGS_TEST_UNSET");
    UseAgentRegistry(dir_,
                     {ExpandableStringLine("FWAgentInstallDir", "%FW_SETTINGS_TEST_ROOT%/fw/"),
                      ExpandableStringLine("Other", "/opt/%FW_SETTINGS_TEST_UNSET%/x")});
    char *text = nullptr;
    EXPECT_EQ(0, GetAgentInstallDir(&text));
    EXPECT_STREQ("/srv/agents/fw/", text);
    free(text);
    EXPECT_EQ(0, ReadAgentText("Other", &text));
    EXPECT_STREQ("/opt/%FW_SETTINGS_TEST_UNSET%/x", text) << "undefined references stay";
    free(text);
}

// A setting stored with the wrong type is not guessed at: the reader logs it
// and answers as for a missing value, so its caller's default applies.
TEST_F(SettingsTest, ValuesOfTheWrongTypeCountAsAbsent) {
    UseAgentRegistry(dir_, {"\"Text\"=\"4\"", "\"LongText\"=\"abcd\"", "\"Bytes\"=hex:01,02,03,04",
                            "\"Number\"=dword:00000003", "\"Multi\"=hex(7):61,00,00,00,00,00"});
    struct Case {
        const char *name;
        bool asDword;
        const char *record;
    };
    const Case cases[] = {
        {"Text", true, "ReadDwordRegistryData: The value Text is of registry type 1, not a DWORD"},
        {"LongText", true, "The value LongText is of registry type 1, not a DWORD"},
        {"Bytes", true, "The value Bytes is of registry type 3, not a DWORD"},
        {"Number", false, "ReadRegSZ: The value Number is of registry type 4, not a text"},
        {"Bytes", false, "The value Bytes is of registry type 3, not a text"},
        {"Multi", false, "The value Multi is of registry type 7, not a text"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asDword) {
            uint32_t value = 77;
            // A wrong type answers 2 and leaves the caller's value untouched, here 77.
            EXPECT_EQ(2, ReadAgentDword(c.name, &value));
            EXPECT_EQ(77u, value);
        } else {
            // The pointer starts non-null so the test shows the reader sets it to null on failure.
            char *text = reinterpret_cast<char *>(1);
            EXPECT_EQ(2, ReadAgentText(c.name, &text));
            EXPECT_EQ(nullptr, text);
        }
        EXPECT_NE(std::string::npos,
                  Log().find(std::string(c.record) + "; it is treated as absent \n"))
            << Log();
    }
}

// A missing key and a missing value both answer 2 and set the text to null; a failed DWORD read
// keeps the caller's 9.
TEST_F(SettingsTest, MissingKeyOrValueGives2WithTheRecords) {
    UseAgentRegistry(dir_, {"\"Other\"=\"x\""});
    char *text = reinterpret_cast<char *>(1);
    EXPECT_EQ(2, ReadRegSZ(FW_HKEY_LOCAL_MACHINE, "Software\\Missing", "Any", &text));
    EXPECT_EQ(nullptr, text);
    EXPECT_EQ(2, GetAgentInstallDir(&text));
    EXPECT_EQ(nullptr, text) << "a missing value allocates nothing";
    uint32_t value = 9;
    EXPECT_EQ(2, ReadDwordRegistryData(FW_HKEY_LOCAL_MACHINE, "Software\\Missing", "Lvl", &value));
    EXPECT_EQ(2, ReadAgentDword("Lvl2", &value));
    EXPECT_EQ(9u, value);
    std::string log = Log();
    EXPECT_NE(std::string::npos,
              log.find("[ERROR] ReadRegSZ: Error while opening registry key Software\\Missing ,and "
                       "the error is  2 \n"));
    EXPECT_NE(std::string::npos,
              log.find("[DEBUG] ReadDwordRegistryData:  value  Lvl Not found: 2 \n"));
    EXPECT_NE(std::string::npos,
              log.find("[DEBUG] ReadDwordRegistryData:  value  Lvl2 Not found: 2 \n"));
}

// A bad line costs that line only; each reader names it with its file and
// line, and what the rest of the file holds is read.
TEST_F(SettingsTest, SkippedRegistryLinesAreLoggedAndTheRestIsRead) {
    std::string path = UseAgentRegistry(
        dir_, {"\"FWAgentLogLevel\"=dword:zz", "\"FWAgentInstallDir\"=\"/opt/fw/\"",
               "\"FWEventEnabled\"=dword:00000000"});
    char *text = nullptr;
    EXPECT_EQ(0, GetAgentInstallDir(&text));
    EXPECT_STREQ("/opt/fw/", text);
    free(text);
    uint32_t value = 5;
    EXPECT_EQ(2, ReadAgentDword("FWAgentLogLevel", &value));
    EXPECT_EQ(5u, value);
    int flag = 1;
    EXPECT_EQ(0, GetEventEnabled(&flag));
    EXPECT_EQ(0, flag);
    std::string log = Log();
    EXPECT_NE(std::string::npos,
              log.find("[ERROR] ReadRegSZ : Registry file problem: " + path + ":4: "));
    EXPECT_NE(std::string::npos,
              log.find("[ERROR] ReadDwordRegistryData : Registry file problem: " + path + ":4: "));
}

TEST_F(SettingsTest, AFileThatIsNoTextIsAnErrorCodeWithARecord) {
    std::string path = dir_.File("bad.reg");
    // These bytes are not text. Both readers answer 1009, yet GetEventEnabled answers 0 and sets
    // the flag to 1.
    WriteFile(path, std::string("\xfe\xff\0[\0H", 6));
    setenv("FWAGENT_REGISTRY_FILE", path.c_str(), 1);
    char *text = nullptr;
    EXPECT_EQ(1009, GetAgentInstallDir(&text));
    uint32_t value = 5;
    EXPECT_EQ(1009, ReadAgentDword("FWAgentLogLevel", &value));
    EXPECT_EQ(5u, value);
    int flag = 0;
    EXPECT_EQ(0, GetEventEnabled(&flag));
    EXPECT_EQ(1, flag) << "an unreadable flag counts as enabled";
    std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("and the error is  1009"));
    EXPECT_NE(std::string::npos, log.find("and the errorcode is : 1009"));
    EXPECT_NE(std::string::npos, log.find("Registry file problem: " + path + ": not a text file"));
}

TEST_F(SettingsTest, EventFlag) {
    UseAgentRegistry(dir_, {"\"FWEventEnabled\"=dword:00000000"});
    int flag = 1;
    EXPECT_EQ(0, GetEventEnabled(&flag));
    EXPECT_EQ(0, flag);
}

TEST_F(SettingsTest, CheckFileExists) {
    WriteFile(dir_.File("manifest.json"), "{}");
    struct Case {
        std::string path;
        int expected;
    };
    // CheckFileExists answers 0 for a file, a directory or a wildcard that matches, and 2
    // otherwise; FileExists answers 1 exactly where CheckFileExists answers 0.
    const Case cases[] = {
        {dir_.File("manifest.json"), 0}, {dir_.path(), 0},
        {dir_.File("mani*.js?n"), 0},    {dir_.File("*.xml"), 2},
        {dir_.File("absent.json"), 2},   {"", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.expected, CheckFileExists(c.path.c_str()));
        EXPECT_EQ(c.expected == 0 ? 1 : 0, FileExists(c.path.c_str()));
    }
    EXPECT_NE(std::string::npos,
              Log().find("[ERROR] CheckFileExists -> Invalid File Handle. 2 \n"));
}

TEST_F(SettingsTest, GetFileSizeByName) {
    WriteFile(dir_.File("f"), "12345");
    uint64_t size = 99;
    // The size is set only on success (1). A missing file answers 0 with size 0, and a directory
    // or null also answers 0.
    EXPECT_EQ(1, GetFileSizeByName(dir_.File("f").c_str(), &size));
    EXPECT_EQ(5u, size);
    EXPECT_EQ(0, GetFileSizeByName(dir_.File("none").c_str(), &size));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(0, GetFileSizeByName(dir_.path().c_str(), &size));
    EXPECT_EQ(0, GetFileSizeByName(nullptr, &size));
}

// The agent log's level comes from FWAgentLogLevel: its low 8 bits, or 2.
TEST(AgentLogLevel, FromTheRegistry) {
    struct Case {
        const char *line;
        unsigned char level;
    };
    // Only the low byte counts, so 0x100 gives 0 and 0x101 gives 1. A missing value or one of any
    // non-DWORD type gives 2.
    const Case cases[] = {
        {"\"FWAgentLogLevel\"=dword:00000004", 4},
        {"\"FWAgentLogLevel\"=dword:00000100", 0},
        {"\"FWAgentLogLevel\"=dword:00000101", 1},
        {"\"Unrelated\"=dword:00000004", 2},
        {"\"FWAgentLogLevel\"=\"a long text value\"", 2},
        {"\"FWAgentLogLevel\"=\"4\"", 2},
        {"\"FWAgentLogLevel\"=hex(2):34,00,00,00", 2},
        {"\"FWAgentLogLevel\"=hex:04,00,00,00", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        TempDir dir;
        UseAgentRegistry(dir, {c.line});
        ASSERT_EQ(0, InitAgentLog("agent.log", dir.path().c_str(), 1));
        EXPECT_EQ(c.level, LogLevel);
        ResetLog();
    }
}

// The agent log is opened after the settings were read, so what the registry
// readers found wrong with the file is written once the log is open.
TEST(AgentLogLevel, SkippedRegistryLinesAreLoggedOnceTheLogIsOpen) {
    TempDir dir;
    std::string registry = UseAgentRegistry(dir, {"\"FWAgentLogLevel\"=dword:00000004", "junk"});
    ResetLog();
    ASSERT_EQ(0, InitAgentLog("agent.log", dir.path().c_str(), 1));
    EXPECT_EQ(4, LogLevel) << "the lines around the bad one are read";
    ResetLog();
    std::string log = ReadFile(dir.File("agent.log"));
    EXPECT_NE(std::string::npos,
              log.find("[ERROR] InitAgentLog : Registry file problem: " + registry + ":5: "))
        << log;
}

}  // namespace
