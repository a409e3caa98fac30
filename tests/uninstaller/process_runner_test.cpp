/*
 * Exercises execute, which runs a command line as a child process, optionally in a given working
 * directory and with a limit in minutes, and reports a numeric result, an allocated remark text
 * and log records. Every test goes through the ExecuteTest fixture. SetUp opens a level 3 log in a
 * temporary directory, and Execute frees the previous remark and passes a writable copy of the
 * command. TearDown frees the last remark, resets the log and restores the two globals a test may
 * change. Tests drive the helper kProbe, whose first argument picks its behavior and which writes
 * pids or state to a file the test then reads.
 */
#include "uninstaller/process_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <string>

#include "agent/error_messages.h"
#include "agent/log.h"
#include "tests/support/test_support.hpp"

namespace {

using fw::test::OpenTestLog;
using fw::test::PathExists;
using fw::test::ProcessIsAlive;
using fw::test::ProcessIsGone;
using fw::test::ReadFile;
using fw::test::ReadKeyValues;
using fw::test::ResetLog;
using fw::test::TempDir;
using fw::test::WaitUntil;

// Path of the helper program, fixed at build time through FW_CHILD_PROBE; each command below is it
// followed by a mode word such as exit, family, stubborn, flood, escape, later or report.
const std::string kProbe = FW_CHILD_PROBE;

class ExecuteTest : public ::testing::Test {
  protected:
    // At level 3 the DEBUG records that execute writes on entry and exit reach the file, as the
    // first test checks.
    void SetUp() override { log_ = OpenTestLog(logDir_, 3); }
    // Putting the shutdown flag and the 60000 ms minute back keeps a test that lowered them from
    // affecting the next one.
    void TearDown() override {
        free(remarks_);
        ResetLog();
        gv_shutdownInProgress = 0;
        gv_executeMinuteMs = 60000;
    }
    // The default limit of 30 minutes is only reached in tests that shrink gv_executeMinuteMs; the
    // command is copied because execute takes a non-const char pointer.
    int Execute(const std::string &command, int minutes = 30, const char *directory = nullptr) {
        // The previous remark is freed first, so remarks_ only ever holds the latest one.
        free(remarks_);
        remarks_ = nullptr;
        std::string writable = command;
        return execute(directory, writable.data(), &remarks_, minutes, 0);
    }
    std::string Log() { return ReadFile(log_); }
    bool Logged(const std::string &text) { return Log().find(text) != std::string::npos; }

    TempDir logDir_;
    TempDir dir_;
    std::string log_;
    char *remarks_ = nullptr;
};

// An exit status comes back as the result, and its remark is the system message for that number,
// logged as INFO for 0 and as ERROR with the code for 5, together with the full command line.
TEST_F(ExecuteTest, ExitCodesBecomeResultRemarkAndRecords) {
    EXPECT_EQ(0, Execute(kProbe + " exit 0"));
    EXPECT_STREQ("The operation completed successfully.", remarks_);
    EXPECT_TRUE(Logged("[INFO] Message : The operation completed successfully. \n"));
    EXPECT_TRUE(Logged("[INFO] execute : Exit code for the application : 0 \n"));

    EXPECT_EQ(5, Execute(kProbe + " exit 5"));
    EXPECT_STREQ("Access is denied.", remarks_);
    EXPECT_TRUE(Logged("[ERROR] Error Code : 5 , Error Message : Access is denied. \n"));
    EXPECT_TRUE(
        Logged("[INFO] execute : Remarks from the CreateProcess is Access is denied. for "
               "the executable " +
               kProbe + " exit 5 \n"));
    EXPECT_TRUE(Logged("[DEBUG] @@@@@@@@ Inside execute Method @@@@@@@@ \n"));
    EXPECT_TRUE(Logged("[DEBUG] @@@@@@@@ End Of execute Method @@@@@@@@ \n"));

    // Installers report "reboot required" as 3010; children here cannot exit
    // with it, so the remark is checked through the lookup itself.
    char *text = GetErrorMessage(3010);
    EXPECT_STREQ(
        "The requested operation is successful. Changes will not be effective until the system "
        "is rebooted.",
        text);
    free(text);
}

TEST_F(ExecuteTest, AMissingProgramGivesTheSystemCode) {
    // A program that cannot be started gives 2 and the not-found remark.
    EXPECT_EQ(2, Execute("no-such-uninstaller /quiet"));
    EXPECT_STREQ("The system cannot find the file specified.", remarks_);
    EXPECT_TRUE(Logged("[INFO] execute : Failed to Create the Process for the application \n"));
}

TEST_F(ExecuteTest, TheLimitKillsTheWholeGroup) {
    // With a 200 ms minute and a one-minute limit, execute gives up after about 200 ms and returns
    // 258 with the timed-out remark.
    gv_executeMinuteMs = 200;
    std::string pids = dir_.File("pids");
    EXPECT_EQ(258, Execute(kProbe + " family " + pids, 1));
    EXPECT_STREQ("The wait operation timed out.", remarks_);
    EXPECT_TRUE(Logged("execute : Terminating the Process for application " + kProbe + " family " +
                       pids + " as time is exceeded 1 Minutes \n"));
    EXPECT_TRUE(Logged("[INFO] execute : The process has been successfully terminated ..! \n"));
    auto family = ReadKeyValues(pids);
    // The probe records exactly two pids; the child must be reaped and the grandchild must have
    // stopped, showing that the kill reached the whole group.
    ASSERT_EQ(2u, family.size());
    int child = std::stoi(family["child"]);
    int grandchild = std::stoi(family["grandchild"]);
    EXPECT_TRUE(WaitUntil([&] { return ProcessIsGone(child); })) << "child not reaped";
    EXPECT_TRUE(WaitUntil([&] { return !ProcessIsAlive(grandchild); })) << "helper left running";
}

// A child that ignores the stop signals, or that writes without end, is
// ended at the limit all the same: the kill cannot be ignored, and its
// output goes nowhere that could fill up or hold it.
TEST_F(ExecuteTest, ChildrenThatIgnoreSignalsOrFloodTheirOutputEndAtTheLimit) {
    // Each mode writes its pid to a file named after the mode and runs into the same 300 ms
    // minute.
    gv_executeMinuteMs = 300;
    for (const char *mode : {"stubborn", "flood"}) {
        SCOPED_TRACE(mode);
        std::string file = dir_.File(mode);
        std::string command = kProbe + " " + mode + " " + file;
        EXPECT_EQ(258, Execute(command, 1));
        EXPECT_TRUE(Logged("[INFO] execute : The process has been successfully terminated ..! \n"));
        int pid = std::stoi(ReadKeyValues(file)["pid"]);
        EXPECT_TRUE(WaitUntil([&] { return ProcessIsGone(pid); })) << "left running or unreaped";
    }
    // A flood file without the word flowing is reported as its output having been held up.
    EXPECT_NE(std::string::npos, ReadFile(dir_.File("flood")).find("flowing"))
        << "the flood's output was held up";
}

// A grandchild that leaves the command's process group (setsid) is out of
// the kill's reach: the command ends at the limit, and the grandchild keeps
// running, as a program started to outlive its installer would.
TEST_F(ExecuteTest, AGrandchildThatLeavesTheProcessGroupOutlivesTheLimit) {
    gv_executeMinuteMs = 200;
    std::string pids = dir_.File("pids");
    EXPECT_EQ(258, Execute(kProbe + " escape " + pids, 1));
    std::map<std::string, std::string> family;
    // The pids file is polled until both entries are present, since execute may return before they
    // are written.
    ASSERT_TRUE(WaitUntil([&] {
        family = ReadKeyValues(pids);
        return family.size() == 2;
    }));
    int child = std::stoi(family["child"]);
    int escaped = std::stoi(family["escaped"]);
    EXPECT_TRUE(WaitUntil([&] { return ProcessIsGone(child); }));
    EXPECT_TRUE(ProcessIsAlive(escaped));
    // The escaped process is out of reach of execute, so the test ends it itself.
    kill(escaped, SIGKILL);
}

TEST_F(ExecuteTest, LimitZeroReturnsAtOnceAndTheChildIsStillReaped) {
    std::string file = dir_.File("later");
    // With a limit of 0, execute returns 0 and the success remark while the child has not yet
    // written done.
    EXPECT_EQ(0, Execute(kProbe + " later " + file + " 300", 0));
    EXPECT_STREQ("The operation completed successfully.", remarks_);
    EXPECT_EQ(std::string::npos, ReadFile(file).find("done")) << "execute waited for the child";
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(file).find("done") != std::string::npos; }));
    int pid = std::stoi(ReadKeyValues(file)["pid"]);
    // The child must disappear completely once it finishes; a zombie would mean nothing reaped it.
    EXPECT_TRUE(WaitUntil([&] { return ProcessIsGone(pid); })) << "left as a zombie";
}

TEST_F(ExecuteTest, ShutdownInProgressStartsNothing) {
    // With the shutdown flag set, execute returns 1237 with the retry remark and never starts the
    // command, so no report file and no CreateProcess remark appear.
    gv_shutdownInProgress = 1;
    std::string file = dir_.File("report");
    EXPECT_EQ(1237, Execute(kProbe + " report " + file));
    EXPECT_STREQ("Machine is shutdown. Installation will retried in the next reboot", remarks_);
    EXPECT_FALSE(PathExists(file));
    EXPECT_TRUE(
        Logged("[ERROR] execute : Shutdown is in Progress. So returning without executing "
               "the process " +
               kProbe + " report " + file + " .\n"));
    EXPECT_FALSE(Logged("Remarks from the CreateProcess"));
}

TEST_F(ExecuteTest, WorkingDirectoryIsEnteredAndLeft) {
    char before[4096];
    ASSERT_NE(nullptr, getcwd(before, sizeof before));
    // The probe writes its cwd into report.txt relative to where it runs, so the file in dir_
    // holding that path shows where the child ran.
    EXPECT_EQ(0, Execute(kProbe + " report report.txt", 30, dir_.path().c_str()));
    EXPECT_EQ(dir_.path(), ReadKeyValues(dir_.File("report.txt"))["cwd"]);
    char after[4096];
    ASSERT_NE(nullptr, getcwd(after, sizeof after));
    EXPECT_STREQ(before, after);
    EXPECT_TRUE(Logged("[INFO] execute : Set Working Directory : " + dir_.path() + " \n"));

    // A relative working directory is entered once, not twice.
    ASSERT_EQ(0, chdir(dir_.path().c_str()));
    ASSERT_EQ(0, mkdir("sub", 0755));
    EXPECT_EQ(0, Execute(kProbe + " report report.txt", 30, "sub"));
    EXPECT_TRUE(PathExists(dir_.File("sub/report.txt")));
    // Returning to the saved directory keeps later tests from running inside the temporary one.
    ASSERT_EQ(0, chdir(before));
}

TEST_F(ExecuteTest, AMissingWorkingDirectoryLeavesTheCurrentOne) {
    char before[4096];
    ASSERT_NE(nullptr, getcwd(before, sizeof before));
    // A working directory that cannot be entered gives 2 and the not-found remark even though the
    // command exists, and the current directory stays unchanged.
    EXPECT_EQ(2, Execute(kProbe + " exit 0", 30, "/no/such/directory"));
    EXPECT_STREQ("The system cannot find the file specified.", remarks_);
    EXPECT_TRUE(
        Logged("[ERROR] execute : Failed to set the WorkingDirectory /no/such/directory \n "));
    char after[4096];
    ASSERT_NE(nullptr, getcwd(after, sizeof after));
    EXPECT_STREQ(before, after);
}

}  // namespace
