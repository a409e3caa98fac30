/*
 * Tests the agent's log rotation: the size check against the limit, the shifting of numbered
 * backups, the backup-name builder, the rotation modes, the failure paths that must keep every
 * file, a concurrent stress run and a full-disk run inside a private tmpfs. RotationTest gives
 * each test a temporary directory for the rotated logs and a second one for a report log, which
 * receives the rotation's own records. Results are checked by reading the live file, the backups
 * and that report log. Because the log writer's state is global, every test resets it at the end.
 */
#include "agent/log_rotation.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/log.h"
#include "agent/logger.h"
#include "tests/support/test_support.hpp"

namespace {

using fw::test::PathExists;
using fw::test::ReadFile;
using fw::test::ResetLog;
using fw::test::SplitLines;
using fw::test::TempDir;
using fw::test::UseAgentRegistry;
using fw::test::WriteFile;

// Fixture holding the rotated files' directory and a separate directory for the report log, so
// report files never count among the rotated names.
class RotationTest : public ::testing::Test {
  protected:
    // The log stream is global; without this reset, a report log opened by one test would still
    // take the records of the next.
    void TearDown() override { ResetLog(); }

    // The directory as the agent passes it: with a trailing backslash.
    std::string AgentDir() const { return dir_.path() + "\\"; }
    // The path a test reads backup n from, e.g. Backup("zpa", 3) is zpa3.log in the test
    // directory.
    std::string Backup(const std::string &base, int n) const {
        return dir_.File(base + std::to_string(n) + ".log");
    }
    // Defaults to a count of 5, a limit of 2000000 bytes and mode 1; the tests below rotate a
    // 4-byte file in mode 1, so this mode does not wait for the limit.
    int Rotate(const char *name, int maxFileCount = 5, int mode = 1) {
        return RotateSpecificLogs(AgentDir().c_str(), name, maxFileCount, 2000000, mode);
    }
    // Opens a second log (in its own directory) that the rotations report to.
    std::string OpenReportLog() { return fw::test::OpenTestLog(reportDir_, 4); }

    TempDir dir_;
    TempDir reportDir_;
};

TEST_F(RotationTest, SizeLimitIsInclusive) {
    // Each pair is a file size and the expected answer: reaching exactly 2000000 counts as
    // reached, one byte less does not.
    const std::pair<size_t, int> cases[] = {{0, 0}, {1999999, 0}, {2000000, 1}, {2000001, 1}};
    std::string live = dir_.File("zpa.log");
    // Every case rewrites the live file, so a rotated case leaves backup 1 with the whole old
    // content and an emptied live file, while an unrotated one leaves the file alone.
    for (const auto &[size, expected] : cases) {
        SCOPED_TRACE(size);
        WriteFile(live, std::string(size, 'x'));
        EXPECT_EQ(expected, CheckLogSizeReached(live.c_str(), 2000000));
        EXPECT_EQ(0, RotateLoggerForEverRunningProcess(dir_.path().c_str(), "zpa.log", 5, 2000000));
        EXPECT_EQ(expected == 1, PathExists(Backup("zpa", 1)));
        if (expected == 1) {
            EXPECT_EQ(size, ReadFile(Backup("zpa", 1)).size());
            EXPECT_EQ("", ReadFile(live));
        } else {
            EXPECT_EQ(size, ReadFile(live).size());
        }
    }
}

TEST_F(RotationTest, MissingLiveFileCountsAsEmpty) {
    std::string report = OpenReportLog();
    // A missing file answers 0 (not reached); the report log gets a size-0 record and an ERROR
    // record for the failed handle.
    EXPECT_EQ(0, CheckLogSizeReached(dir_.File("none.log").c_str(), 2000000));
    std::string log = ReadFile(report);
    EXPECT_NE(std::string::npos, log.find("CheckLogSizeReached : The log file size of " +
                                          dir_.File("none.log") + " is given by 0 \n"));
    EXPECT_NE(std::string::npos,
              log.find("[ERROR] CheckLogSizeReached : Unable to get the file handle \n"));
}

// Four backups plus the live file fill a count of 5. After one rotation each backup moves up by
// one and backup 4 is dropped rather than becoming backup 5.
TEST_F(RotationTest, BackupsShiftUpAndNeverExceedTheCount) {
    WriteFile(dir_.File("zpa.log"), "live");
    for (int n = 1; n <= 4; ++n) {
        WriteFile(Backup("zpa", n), "backup" + std::to_string(n));
    }
    EXPECT_EQ(0, Rotate("zpa.log"));
    EXPECT_EQ("", ReadFile(dir_.File("zpa.log")));
    EXPECT_EQ("live", ReadFile(Backup("zpa", 1)));
    EXPECT_EQ("backup1", ReadFile(Backup("zpa", 2)));
    EXPECT_EQ("backup2", ReadFile(Backup("zpa", 3)));
    EXPECT_EQ("backup3", ReadFile(Backup("zpa", 4)));
    EXPECT_FALSE(PathExists(Backup("zpa", 5)));

    // Seven more rounds: the count of names with the base stays 5 (live plus four backups). After
    // round 6, backups 1 to 4 hold rounds 6, 5, 4 and 3.
    for (int round = 0; round < 7; ++round) {
        WriteFile(dir_.File("zpa.log"), "round" + std::to_string(round));
        Rotate("zpa.log");
        EXPECT_FALSE(PathExists(Backup("zpa", 5)));
        EXPECT_EQ(5, FindNoOfRepeatedFileNames(AgentDir().c_str(), "zpa"));
    }
    EXPECT_EQ("round6", ReadFile(Backup("zpa", 1)));
    EXPECT_EQ("round3", ReadFile(Backup("zpa", 4)));
}

// The writer keeps its stream open across the rotation; its next record must start at offset 0 of
// the emptied file, so the live file begins with the "[ " record prefix.
TEST_F(RotationTest, TheWritersNextRecordLandsAtTheStartOfTheEmptiedFile) {
    InitLogDefaults();
    SetLogParams("agent.log", dir_.path().c_str(), 2);
    ASSERT_EQ(1, OpenLogAppend());
    LogInfo("before rotation\n");
    ASSERT_EQ(0, Rotate("agent.log"));
    LogError("after rotation\n");
    std::string live = ReadFile(dir_.File("agent.log"));
    EXPECT_EQ(0u, live.find("[ ")) << live;
    EXPECT_EQ(std::string::npos, live.find("before rotation"));
    EXPECT_NE(std::string::npos, live.find("[ERROR] after rotation\n"));
    std::string backup = ReadFile(Backup("agent", 1));
    EXPECT_EQ(0u, backup.find("Log open time: "));
    EXPECT_NE(std::string::npos, backup.find("[INFO] before rotation\n"));
}

TEST_F(RotationTest, AFailedCopyKeepsTheLiveFile) {
    WriteFile(dir_.File("zpa.log"), "precious records");
    // A directory at backup 1's path makes the copy fail; the rotation still returns 0 but must
    // leave the live content in place.
    ASSERT_EQ(0, mkdir(Backup("zpa", 1).c_str(), 0755));  // backup 1 cannot be written
    std::string report = OpenReportLog();
    EXPECT_EQ(0, Rotate("zpa.log"));
    EXPECT_EQ("precious records", ReadFile(dir_.File("zpa.log")));
    EXPECT_NE(std::string::npos, ReadFile(report).find("the live file is kept as it is"));
}

TEST_F(RotationTest, ABackupThatCannotMoveIsNeitherOverwrittenNorLost) {
    WriteFile(dir_.File("zpa.log"), "live records");
    WriteFile(Backup("zpa", 1), "older records");
    // A directory at backup 2's path blocks the move of backup 1; the rotation stops there, so
    // backup 1 is not overwritten and the live file is not emptied.
    ASSERT_EQ(0, mkdir(Backup("zpa", 2).c_str(), 0755));  // backup 1 cannot move there
    std::string report = OpenReportLog();
    EXPECT_EQ(0, Rotate("zpa.log"));
    EXPECT_EQ("older records", ReadFile(Backup("zpa", 1)));
    EXPECT_EQ("live records", ReadFile(dir_.File("zpa.log")));
    EXPECT_NE(std::string::npos,
              ReadFile(report).find("[ERROR] RotateSpecificLogs : " + AgentDir() +
                                    "\\zpa1.log could not be moved; the rotation of zpa.log "
                                    "stops and keeps its files as they are\n"));
}

// With no ".log" in the name, the base is empty, so the backup name is just the number and the
// count matches every directory entry.
TEST_F(RotationTest, ANameWithoutDotLogHasTheEmptyBase) {
    WriteFile(dir_.File("agent.txt"), "live");
    WriteFile(dir_.File("other"), "");
    // ".", "..", agent.txt and other: the empty base matches every entry.
    EXPECT_EQ(4, FindNoOfRepeatedFileNames(AgentDir().c_str(), ""));
    char *name = MakeRotatedLogName(AgentDir().c_str(), "agent.txt", 1);
    EXPECT_EQ(AgentDir() + "\\1.log", name);
    free(name);
    // Count 4 with nothing at 1..3: the shifts fail and are logged, the live
    // file still reaches backup 1.
    EXPECT_EQ(0, Rotate("agent.txt"));
    EXPECT_EQ("live", ReadFile(dir_.File("1.log")));
    EXPECT_EQ("", ReadFile(dir_.File("agent.txt")));
}

// zpa.old shares the base "zpa", so the count is 2. The rotation then tries to move an absent
// zpa1.log to zpa2.log, logs that failed copy, and still moves the live file to backup 1. The
// stray file is left as it is.
TEST_F(RotationTest, StrayFilesRaiseTheCountAndFailedCopiesAreLogged) {
    WriteFile(dir_.File("zpa.log"), "live");
    WriteFile(dir_.File("zpa.old"), "stray");
    EXPECT_EQ(2, FindNoOfRepeatedFileNames(AgentDir().c_str(), "zpa"));
    std::string report = OpenReportLog();
    EXPECT_EQ(0, Rotate("zpa.log"));
    EXPECT_EQ("live", ReadFile(Backup("zpa", 1)));
    EXPECT_EQ("stray", ReadFile(dir_.File("zpa.old")));
    EXPECT_NE(std::string::npos, ReadFile(report).find("CopyFile failed to move from " +
                                                       AgentDir() + "\\zpa1.log to  " + AgentDir() +
                                                       "\\zpa2.log and the error code is 2 \n"));
}

// Mode 0 takes a semicolon-separated list and rotates only files over the limit, deleting the live
// file instead of emptying it. A missing name is logged with code 2, and a file under the limit
// gets a size record.
TEST_F(RotationTest, ModeZeroRotatesLargerFilesAndDeletesTheLiveFile) {
    WriteFile(dir_.File("small.log"), std::string(10, 's'));
    WriteFile(dir_.File("big.log"), std::string(2000001, 'b'));
    std::string report = OpenReportLog();
    EXPECT_EQ(0,
              RotateSpecificLogs(AgentDir().c_str(), "small.log;big.log;gone.log", 5, 2000000, 0));
    EXPECT_TRUE(PathExists(dir_.File("small.log")));
    EXPECT_FALSE(PathExists(dir_.File("small1.log")));
    EXPECT_FALSE(PathExists(dir_.File("big.log")));
    EXPECT_EQ(2000001u, ReadFile(dir_.File("big1.log")).size());
    std::string log = ReadFile(report);
    EXPECT_NE(std::string::npos,
              log.find("[ERROR] RotateSpecificLogs : hFile is NULL or not AVAILABLE "
                       "(Errorcode : 2) for the file name " +
                       AgentDir() + "\\gone.log . \n"));
    EXPECT_NE(std::string::npos,
              log.find("Sucessfully got the " + AgentDir() + "\\small.log File size = 10 \n"));
    // Other modes never rotate.
    EXPECT_EQ(0, RotateSpecificLogs(AgentDir().c_str(), "small.log", 5, 0, 7));
    EXPECT_FALSE(PathExists(dir_.File("small1.log")));
}

// A directory that cannot be searched counts -1.
TEST_F(RotationTest, SearchFailureCountsMinusOne) {
    EXPECT_EQ(-1, FindNoOfRepeatedFileNames(dir_.File("absent\\").c_str(), "zpa"));
    // Without a directory the installation directory is read; without a
    // registry that read's code is the result.
    setenv("FWAGENT_REGISTRY_FILE", dir_.File("absent.reg").c_str(), 1);
    // The registry file is absent, so the read of the installation directory fails, and its code 2
    // is what the rotation returns.
    EXPECT_EQ(2, RotateSpecificLogs(nullptr, "x.log", 5, 0, 1));
}

// The expected name is the directory, a backslash, the name up to its first ".log", the number and
// ".log". For example "a.log.log" gives a1.log, "x.logger" gives x0.log and "noext" gives 2.log. A
// directory that already ends in a backslash gets a second one.
TEST(RotatedLogName, IsDirectoryBackslashBaseNumberDotLog) {
    struct Case {
        const char *directory;
        const char *name;
        int n;
        const char *expected;
    };
    const Case cases[] = {
        {"C:\\agent\\logs\\", "zpaApplicationsUninstall.log", 3,
         "C:\\agent\\logs\\\\zpaApplicationsUninstall3.log"},
        {"/d", "a.log.log", 1, "/d\\a1.log"},
        {"/d", "noext", 2, "/d\\2.log"},
        {"/d", "x.logger", 0, "/d\\x0.log"},
    };
    for (const Case &c : cases) {
        char *name = MakeRotatedLogName(c.directory, c.name, c.n);
        EXPECT_STREQ(c.expected, name);
        free(name);
    }
}

// Two threads log as fast as they can while rotations run back to back; every
// record must end up whole in exactly one of the files.
TEST(RotationStress, NoRecordIsLostOrTorn) {
    TempDir dir;
    UseAgentRegistry(dir, {});
    LoggerConfig config = {};
    std::string name = "stress.log";
    config.fileName = name.data();
    config.logDirectory = const_cast<char *>(dir.path().c_str());
    // The count is large enough that no backup is dropped, so every record written must still be
    // found in some file.
    config.maxFileCount = 200;  // high enough that no backup is dropped
    config.maxFileSize = 40000;
    config.timerPeriodMs = 2;  // rotations back to back
    config.openMode = 1;
    // The timer drives the rotations every 2 ms while the writers run.
    config.useTimer = 1;
    ASSERT_EQ(0, StartLogger(&config));

    // The writers go on until the rotations have made several backups, so
    // the test does not depend on how fast this machine is.
    constexpr int kThreads = 2;
    constexpr int kBackupsWanted = 6;
    std::atomic<bool> stop{false};
    std::vector<int> written(kThreads, 0);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t, &stop, &written] {
            int i = 0;
            // Each writer stops on the flag or after 2000000 records, and keeps its count so the
            // reader knows how many records must exist.
            for (; !stop && i < 2000000; ++i) {
                LogError("stress W%d N%d %s END\n", t, i, "padding-padding-padding-padding");
            }
            written[t] = i;
        });
    }
    std::string lastBackup = dir.File("stress" + std::to_string(kBackupsWanted) + ".log");
    // Waits up to 60 seconds, in 5 ms steps, for backup 6 to appear.
    for (int waited = 0; waited < 60000 && !PathExists(lastBackup); waited += 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    for (std::thread &w : writers) {
        w.join();
    }
    // The logger is shut down before the files are read, so nothing is still being written or
    // rotated.
    DeInitLogger();

    // Matches one whole record: the stamp, the thread id, the level, the writer and its index, the
    // padding and END.
    std::regex whole(
        R"(\[ \d+-\d\d-\d\d \d\d:\d\d:\d\d:\d{3} \] \[ \d+ \] \[ERROR\] stress W(\d) N(\d+) padding-padding-padding-padding END)");
    std::map<std::pair<int, int>, int> seen;
    int files = 0;
    // Index 0 is the live file; 1 and up are the backups. Absent numbers are skipped.
    for (int n = 0; n < config.maxFileCount; ++n) {
        std::string path =
            n == 0 ? dir.File(name) : dir.File("stress" + std::to_string(n) + ".log");
        if (!PathExists(path)) {
            continue;
        }
        ++files;
        std::string content = ReadFile(path);
        // A file that does not end in a newline was cut inside a record by a rotation.
        EXPECT_TRUE(content.empty() || content.back() == '\n') << path << " ends inside a record";
        for (const std::string &line : SplitLines(content)) {
            if (line.find("stress W") == std::string::npos) {
                continue;
            }
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, whole))
                << "torn record in " << path << ": " << line;
            seen[{std::stoi(m[1]), std::stoi(m[2])}]++;
        }
    }
    EXPECT_GT(files, kBackupsWanted) << "the test must see several rotations";
    // As many distinct (writer, index) pairs as records written means none was lost; the loop
    // below shows none appears twice across files.
    EXPECT_EQ(static_cast<size_t>(written[0] + written[1]), seen.size()) << "records were lost";
    for (const auto &[record, count] : seen) {
        ASSERT_EQ(1, count) << "record W" << record.first << " N" << record.second;
    }
}

// Runs scenario in a child process that has a file system of `bytes` of
// its own (tmpfs) mounted at directory, in a mount namespace of its own (and
// a user namespace when the test is not root, so that it may mount).
// Returns what the scenario reported; empty when all went as it expected.
std::string OnSmallFileSystem(const std::string &directory, size_t bytes,
                              const std::function<std::string()> &scenario) {
    // The pipe carries the child's report string to the parent, since the child's memory and
    // mounts are its own.
    int report[2];
    if (pipe(report) != 0) {
        return "no pipe";
    }
    pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        std::string result;
        uid_t uid = getuid();
        gid_t gid = getgid();
        // A plain mount namespace needs privilege. Without it, a user namespace is made as well,
        // and the caller's uid and gid are mapped to root in it so the mount is allowed. setgroups
        // must be denied before gid_map can be written.
        if (unshare(CLONE_NEWNS) != 0) {
            std::ostringstream maps;
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
                result = std::string("cannot make a mount namespace: ") + strerror(errno);
            } else {
                WriteFile("/proc/self/setgroups", "deny");
                WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
                WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
            }
        }
        std::string options = "size=" + std::to_string(bytes);
        // Making / recursively private first keeps the tmpfs mount from propagating back to the
        // parent's namespace.
        if (result.empty() &&
            (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             mount("tmpfs", directory.c_str(), "tmpfs", 0, options.c_str()) != 0)) {
            result = std::string("cannot mount a small file system: ") + strerror(errno);
        }
        if (result.empty()) {
            result = scenario();
        }
        ssize_t written = write(report[1], result.data(), result.size());
        // _exit leaves the forked child without running the test framework's exit handlers; the
        // exit code is 1 when the report could not be written whole.
        _exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
    }
    close(report[1]);
    std::string result;
    char buffer[4096];
    ssize_t n = 0;
    // Reads until end of file, which comes when the child has exited and so closed the write end.
    while ((n = read(report[0], buffer, sizeof buffer)) > 0) {
        result.append(buffer, static_cast<size_t>(n));
    }
    close(report[0]);
    int status = 0;
    // A failed fork, a failed wait or a non-zero or abnormal exit is added to the report, so the
    // caller sees a failure even when the scenario text is empty.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        result += " (the child process failed)";
    }
    return result;
}

// Fills the file system of directory to the last byte.
void FillUp(const std::string &path) {
    // Writes whole 4096-byte chunks until one fails, then single bytes, so the space left after
    // the last full chunk is used too.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::string chunk(4096, 'f');
    while (write(fd, chunk.data(), chunk.size()) > 0) {
    }
    while (write(fd, chunk.data(), 1) > 0) {
    }
    close(fd);
}

// A full disk while the agent log rotates: the backups that cannot be
// moved and the live file stay as they are (no record is lost), nothing
// half-written is left behind, and once there is room again the next
// rotation and the log go on.
TEST(RotationOnAFullDisk, KeepsEveryRecordAndGoesOnOnceThereIsRoom) {
    TempDir dir;
    // A 256 KiB tmpfs is mounted over the test directory inside the child, so filling it touches
    // nothing outside.
    std::string failures = OnSmallFileSystem(dir.path(), 256 * 1024, [&]() -> std::string {
        std::ostringstream problems;
        auto expect = [&](bool ok, const std::string &what) {
            if (!ok) {
                problems << what << "; ";
            }
        };
        auto file = [&](const std::string &name) { return ReadFile(dir.File(name)); };
        // Two existing backups, which the rotation must not change or lose while the disk is full.
        WriteFile(dir.File("agent1.log"), std::string(20000, '1'));
        WriteFile(dir.File("agent2.log"), std::string(20000, '2'));
        InitLogDefaults();
        SetLogParams("agent.log", dir.path().c_str(), 2);
        if (OpenLogAppend() != 1) {
            return "cannot open the log";
        }
        for (int i = 0; i < 300; ++i) {
            LogError("record %04d written before the disk filled up\n", i);
        }
        // A snapshot of the live file before the disk fills; later checks compare its prefix.
        const std::string live = file("agent.log");
        FillUp(dir.File("filler"));

        std::string agentDir = dir.path() + "\\";
        // Limit 0 in mode 1 forces a rotation onto the full disk: it must report 0 and leave the
        // live file, both backups, no backup 3 and no temporary copy.
        expect(RotateSpecificLogs(agentDir.c_str(), "agent.log", 5, 0, 1) == 0,
               "the rotation reports failure");
        expect(file("agent.log").compare(0, live.size(), live) == 0, "live records were lost");
        expect(file("agent1.log") == std::string(20000, '1'), "backup 1 changed");
        expect(file("agent2.log") == std::string(20000, '2'), "backup 2 changed");
        expect(!PathExists(dir.File("agent3.log")), "a partial backup 3 is left");
        // Three names with the base: the live file and the two backups.
        expect(FindNoOfRepeatedFileNames(agentDir.c_str(), "agent") == 3, "stray files are left");
        // -1 means no entry starting with ".agent" was found.
        expect(FindNoOfRepeatedFileNames(agentDir.c_str(), ".agent") == -1,
               "temporary copies are left");

        // Removing the filler makes room. The second rotation must then move the live file,
        // including the record written after the room came back, to backup 1 and shift both
        // backups up.
        unlink(dir.File("filler").c_str());
        LogError("written once there was room again\n");
        expect(RotateSpecificLogs(agentDir.c_str(), "agent.log", 5, 0, 1) == 0,
               "the second rotation reports failure");
        expect(file("agent1.log").compare(0, live.size(), live) == 0,
               "the live records did not reach backup 1");
        expect(file("agent1.log").find("written once there was room again") != std::string::npos,
               "the log did not go on");
        expect(file("agent2.log") == std::string(20000, '1'), "backup 1 did not move to 2");
        expect(file("agent3.log") == std::string(20000, '2'), "backup 2 did not move to 3");
        // After that rotation the writer's stream must still write into the emptied live file.
        LogError("after the rotation\n");
        expect(file("agent.log").find("after the rotation") != std::string::npos,
               "the emptied live file takes no records");
        CloseLog();
        return problems.str();
    });
    EXPECT_EQ("", failures);
}

}  // namespace
