/*
 * Tests the platform file layer: a wildcard directory search, file size, copy, delete, truncate
 * and probe, and path conversion, each call returning 0 on success or a numeric code. Every test
 * works in a fresh TempDir. FindAll runs a search from its first to its last entry and sorts the
 * names, so cases compare whole results whatever the directory order. The copy tests check that a
 * failed or refused copy leaves no partial file and leaves a destination that is not a regular
 * file as it was.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "tests/support/test_support.hpp"

namespace {

using fw::test::PathExists;
using fw::test::ReadFile;
using fw::test::TempDir;
using fw::test::WriteFile;

// When the first call fails, its code goes to firstCode if given and an empty list returns with no
// handle to close. Otherwise entries are gathered until PlatformFindNext stops returning 0, the
// stop code must be 18, and the handle is closed.
std::vector<std::string> FindAll(const std::string &pattern, int *firstCode = nullptr) {
    std::vector<std::string> names;
    PlatformFind *search = nullptr;
    PlatformFindEntry entry;
    int code = PlatformFindFirst(pattern.c_str(), &search, &entry);
    if (firstCode != nullptr) {
        *firstCode = code;
    }
    if (code != 0) {
        return names;
    }
    do {
        names.push_back(entry.name);
    } while ((code = PlatformFindNext(search, &entry)) == 0);
    EXPECT_EQ(18, code) << "a search ends with no-more-files";
    PlatformFindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PlatformFind, MatchesWildcardsAsFindFirstFileDoes) {
    TempDir dir;
    for (const char *name : {"app.log", "app1.log", "app2.log", "app", "apple.txt", "x.log"}) {
        WriteFile(dir.File(name), "");
    }
    mkdir(dir.File("appdir").c_str(), 0755);
    using Names = std::vector<std::string>;
    struct Case {
        const char *pattern;
        Names expected;
    };
    // "app*.*" matches "app" and "appdir", which have no dot, and "*.*" also lists "." and "..",
    // so ".*" at the end of a pattern does not require a dot.
    const Case cases[] = {
        {"app*.*", {"app", "app.log", "app1.log", "app2.log", "appdir", "apple.txt"}},
        {"app?.log", {"app1.log", "app2.log"}},
        {"*.log", {"app.log", "app1.log", "app2.log", "x.log"}},
        {"app.log", {"app.log"}},
        {"appdir", {"appdir"}},
        {"a*e*", {"apple.txt"}},
        {"*.*",
         {".", "..", "app", "app.log", "app1.log", "app2.log", "appdir", "apple.txt", "x.log"}},
        {"nothing*", {}},
        {"missing.log", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(c.expected, FindAll(dir.File(c.pattern)));
        // Backslash separators name the same entries.
        std::string windows = dir.path() + "\\" + c.pattern;
        EXPECT_EQ(c.expected, FindAll(windows));
    }
}

TEST(PlatformFind, FailuresGiveWin32Codes) {
    TempDir dir;
    int code = 0;
    // No match in an existing directory gives 2; a missing directory in the path gives 3 with or
    // without wildcards; an empty pattern or one ending in a separator gives 2.
    FindAll(dir.File("none*"), &code);
    EXPECT_EQ(2, code);
    FindAll(dir.File("absent/none*"), &code);
    EXPECT_EQ(3, code);
    FindAll(dir.File("absent/file"), &code);
    EXPECT_EQ(3, code);
    FindAll("", &code);
    EXPECT_EQ(2, code);
    FindAll(dir.path() + "/", &code);
    EXPECT_EQ(2, code) << "a trailing separator names no entry";
}

TEST(PlatformFiles, SizeCopyDeleteAndTruncate) {
    TempDir dir;
    std::string a = dir.File("a.log");
    std::string b = dir.File("b.log");
    WriteFile(a, "hello world");
    uint64_t size = 99;
    // "hello world" is 11 bytes. A directory gives 5 when the second argument is 0, and succeeds
    // with size 0 when it is 1. A missing path with 1 still gives 2.
    EXPECT_EQ(0, PlatformFileSize(a.c_str(), 0, &size));
    EXPECT_EQ(11u, size);
    EXPECT_EQ(5, PlatformFileSize(dir.path().c_str(), 0, &size));
    EXPECT_EQ(0, PlatformFileSize(dir.path().c_str(), 1, &size));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(2, PlatformFileSize(dir.File("none").c_str(), 1, &size));

    WriteFile(b, "an older and longer backup");
    EXPECT_EQ(0, PlatformCopyFile(a.c_str(), b.c_str()));
    EXPECT_EQ("hello world", ReadFile(b)) << "the copy replaces the destination";
    EXPECT_EQ(2, PlatformCopyFile(dir.File("none").c_str(), b.c_str()));

    EXPECT_EQ(0, PlatformDeleteFile(b.c_str()));
    EXPECT_FALSE(PathExists(b));
    EXPECT_EQ(2, PlatformDeleteFile(b.c_str()));
    // Deleting a directory is refused with 5, the code PlatformFileSize gave it above.
    EXPECT_EQ(5, PlatformDeleteFile(dir.path().c_str()));

    EXPECT_EQ(2, PlatformTruncateFile(b.c_str()));
    EXPECT_FALSE(PathExists(b)) << "truncation never creates a file";
    EXPECT_EQ(0, PlatformProbeFile(a.c_str()));
    EXPECT_EQ(2, PlatformProbeFile(b.c_str()));
}

TEST(PlatformFiles, AFailedCopyLeavesNoPartialDestination) {
    TempDir dir;
    std::string a = dir.File("a.log");
    WriteFile(a, std::string(100000, 'x'));
    // A file size limit fails the writes part-way, as a full disk does.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limit = saved;
    // 50000 is half of the 100000-byte source, so each copy fails midway and both are expected to
    // give 223.
    limit.rlim_cur = 50000;
    setrlimit(RLIMIT_FSIZE, &limit);
    WriteFile(dir.File("c.log"), "an older backup");
    int code = PlatformCopyFile(a.c_str(), dir.File("b.log").c_str());
    int overCode = PlatformCopyFile(a.c_str(), dir.File("c.log").c_str());
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(223, code);
    EXPECT_FALSE(PathExists(dir.File("b.log")));
    // A destination that was there stays as it was.
    EXPECT_EQ(223, overCode);
    EXPECT_EQ("an older backup", ReadFile(dir.File("c.log")));
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(std::set<std::string>({"a.log", "c.log"}), names) << "no partial copy is left";
}

// Only regular files are copied. A FIFO nobody writes or reads would hold the
// copy for ever, and a device or directory must never be overwritten or
// removed by the clean-up of a failed copy.
TEST(PlatformFiles, CopiesOnlyRegularFiles) {
    TempDir dir;
    std::string file = dir.File("file.log");
    WriteFile(file, "record\n");
    std::string fifo = dir.File("fifo.log");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    mkdir(dir.File("d").c_str(), 0755);
    struct Case {
        std::string from;
        std::string to;
        int code;  // -1: any failure
    };
    // Copying from a FIFO, /dev/zero or a directory is refused with 50, 50 and 5, and so is
    // copying onto /dev/full. Copying onto the FIFO or the directory only has to fail.
    const Case cases[] = {
        {fifo, dir.File("copy.log"), 50}, {file, fifo, -1},
        {"/dev/zero", dir.File("z"), 50}, {file, "/dev/full", 50},
        {dir.File("d"), file, 5},         {file, dir.File("d"), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to);
        int code = PlatformCopyFile(c.from.c_str(), c.to.c_str());
        if (c.code < 0) {
            EXPECT_NE(0, code);
        } else {
            EXPECT_EQ(c.code, code);
        }
    }
    // Afterwards each special destination keeps its kind and the source keeps its text, so no
    // clean-up removed or replaced them.
    struct stat st;
    EXPECT_TRUE(stat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    EXPECT_TRUE(stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode));
    EXPECT_TRUE(stat(dir.File("d").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    EXPECT_FALSE(PathExists(dir.File("copy.log")));
    EXPECT_EQ("record\n", ReadFile(file));
}

TEST(PlatformFiles, TruncationKeepsAnAppendingWriterValid) {
    TempDir dir;
    std::string path = dir.File("live.log");
    // Append mode is what this relies on: every write goes to the current end of file, which the
    // truncation moved to zero.
    FILE *writer = fopen(path.c_str(), "a+");
    ASSERT_NE(nullptr, writer);
    fputs("first record\n", writer);
    fflush(writer);
    ASSERT_EQ(0, PlatformTruncateFile(path.c_str()));
    fputs("second\n", writer);
    fflush(writer);
    fclose(writer);
    EXPECT_EQ("second\n", ReadFile(path)) << "the next write lands at the start";
}

TEST(PlatformPaths, BackslashesBecomeSlashes) {
    // Each backslash becomes one slash, so the doubled one gives "//". The result is heap memory
    // the caller frees, and a null path gives null.
    char *native = PlatformNativePath("C:\\agent\\logs\\\\x.log");
    EXPECT_STREQ("C:/agent/logs//x.log", native);
    free(native);
    EXPECT_EQ(nullptr, PlatformNativePath(nullptr));
}

}  // namespace
