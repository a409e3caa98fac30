/*
 * Helpers that the suites combine: a TempDir gives each test a fresh directory whose paths File()
 * builds, ReadFile and WriteFile move whole files, and UseAgentRegistry writes a registry file
 * there and exports its path through FWAGENT_REGISTRY_FILE for the programs under test. ResetLog
 * and OpenTestLog return the agent log writer to its start and reopen it inside such a directory.
 * The /proc helpers and WaitUntil let a test poll until processes have ended.
 */
#include "tests/support/test_support.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "agent/log.h"

namespace fw::test {

// mkdtemp rewrites the trailing XXXXXX in place, so the pattern is copied into a writable
// NUL-terminated buffer; a TMPDIR that is set but empty counts as unset.
TempDir::TempDir() {
    const char *base = getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/fwtest.XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // A failure only marks the test failed: the object is still built, and path_ then names no
    // directory made here.
    if (mkdtemp(buffer.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
    }
    path_ = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when the directory is already
    // gone or cannot be removed.
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(const std::string &name) const {
    return path_ + "/" + name;
}

// A file that cannot be opened yields an empty string rather than an error, which is how tests see
// an absent marker or log as "".
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool PathExists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// getline drops each line end, so "a\nb\n" gives two lines with no empty third, while "a\n\nb"
// keeps the empty middle line.
std::vector<std::string> SplitLines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The file is always registry.reg in dir and setenv overwrites, so a second call replaces the
// registry the next program run reads.
std::string UseAgentRegistry(const TempDir &dir, const std::vector<std::string> &valueLines) {
    std::string content =
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Northvale\\Fleetwarden\\FWAgent]\n";
    for (const std::string &line : valueLines) {
        content += line + "\n";
    }
    std::string path = dir.File("registry.reg");
    WriteFile(path, content);
    setenv("FWAGENT_REGISTRY_FILE", path.c_str(), 1);
    return path;
}

// For example, name "D" and text "a/" give "D"=hex(2):61,00,2f,00,00,00; each byte gets a zero
// high byte, which is right only for ASCII.
std::string ExpandableStringLine(const std::string &name, const std::string &text) {
    std::string line = "\"" + name + "\"=hex(2):";
    char byte[8];
    for (char c : text) {
        snprintf(byte, sizeof byte, "%02x,00,", static_cast<unsigned char>(c));
        line += byte;
    }
    return line + "00,00";
}

void ResetLog() {
    CloseLog();
    FreeLogParams();
    SetLogLevel(0);
}

std::string OpenTestLog(const TempDir &dir, unsigned char level) {
    ResetLog();
    InitLogDefaults();
    SetLogParams("test.log", dir.path().c_str(), level);
    EXPECT_EQ(1, OpenLogAppend());
    return dir.File("test.log");
}

// The state letter follows the last ')', since the command name in parentheses may itself hold ')'
// or spaces; a missing entry reads as "" and counts as not alive.
bool ProcessIsAlive(int pid) {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
           stat[close + 2] != 'X';
}

// A zombie keeps its /proc entry, so this turns true only once the process has been reaped.
bool ProcessIsGone(int pid) {
    return !PathExists("/proc/" + std::to_string(pid));
}

// Only the sleeps are counted, so the real wait can exceed timeoutMs; done() is asked once more
// after the last sleep.
bool WaitUntil(const std::function<bool()> &done, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (done()) {
            return true;
        }
        usleep(10000);
    }
    return done();
}

std::map<std::string, std::string> ReadKeyValues(const std::string &path) {
    std::map<std::string, std::string> values;
    for (const std::string &line : SplitLines(ReadFile(path))) {
        // Splits at the first '=', so "a=b=c" maps a to "b=c"; lines without '=' are skipped and a
        // repeated key keeps its last value.
        size_t equals = line.find('=');
        if (equals != std::string::npos) {
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return values;
}

}  // namespace fw::test
