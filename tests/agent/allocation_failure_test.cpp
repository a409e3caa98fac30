// The agent runtime's calls when memory runs out: each runs with its 1st,
// 2nd, 3rd ... allocation failing (tests/support/failing_allocator.hpp)
// until it runs through. Every run must give the call's failure result or
// its whole result, leave what it was given usable, and leak nothing
// (LeakSanitizer, at the test's exit).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "agent/address_lock.h"
#include "agent/error_messages.h"
#include "agent/log.h"
#include "agent/log_rotation.h"
#include "agent/logger.h"
#include "agent/paths.h"
#include "agent/settings.h"
#include "platform/registry.h"
#include "tests/support/failing_allocator.hpp"
#include "tests/support/test_support.hpp"

namespace {

using fw::test::AllocationSweep;
using fw::test::PathExists;
using fw::test::ReadFile;
using fw::test::ReportFailurePoints;
using fw::test::ResetLog;
using fw::test::SweepAllocationFailures;
using fw::test::TempDir;
using fw::test::UseAgentRegistry;
using fw::test::WriteFile;

// TearDown resets the log after each test, so a log one test opened does not carry into the next.
// dir_ is each test's own temporary directory.
class AgentAllocationTest : public testing::Test {
  protected:
    void TearDown() override { ResetLog(); }
    TempDir dir_;
};

// The calls that hand back a new text: none, or the whole text.
TEST_F(AgentAllocationTest, TextsAreWholeOrAbsent) {
    // name labels the trace and the report. An empty expected skips the comparison. call returns a
    // malloc'd text, or null on failure, which the test frees.
    struct Case {
        const char *name;
        std::string expected;
        std::function<char *()> call;
    };
    // A zero-terminated wide string. WideToUtf8 should turn its last unit, 0x00e9, into the two
    // bytes \xc3\xa9 of the expected text.
    const uint16_t wide[] = {'l', 'o', 'g', 0x00e9, 0};
    const Case cases[] = {
        {"GetErrorMessage", "Access is denied.", [] { return GetErrorMessage(5); }},
        {"GetAgentErrorMessage", "Unknown Error. Code : 424242",
         [] { return GetAgentErrorMessage(424242); }},
        {"MakeRotatedLogName", "/logs\\agent3.log",
         [] { return MakeRotatedLogName("/logs", "agent.log", 3); }},
        {"TrimTrailingSlashes", "/a/b", [] { return TrimTrailingSlashes("/a/b//"); }},
        {"GetParentPath", "/a", [] { return GetParentPath("/a/b"); }},
        {"WideToUtf8", "log\xc3\xa9",
         [&] {
             char *out = nullptr;
             // WideToUtf8 hands its text back through out. When its result is not positive, any
             // out is freed and null returned, so this case fits the same text-or-null shape as
             // the others.
             return WideToUtf8(wide, &out) > 0 ? out : (free(out), nullptr);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string whole;
        {
            // A run with no failure injected gives the whole text that every swept run must match.
            char *text = c.call();
            ASSERT_NE(nullptr, text);
            whole = text;
            free(text);
        }
        if (!c.expected.empty()) {
            EXPECT_EQ(c.expected, whole);
        }
        // text is shared by the lambdas below. The call stores its result there, the check
        // compares it on success, and the last entry frees it and clears it before the next run.
        char *text = nullptr;
        ReportFailurePoints(c.name, SweepAllocationFailures({
                                        nullptr,
                                        [&] { return (text = c.call()) != nullptr; },
                                        [&](bool succeeded, bool) {
                                            if (succeeded) {
                                                // A run that succeeds despite the failed allocations
                                                // must give exactly the text of the unfailed run.
                                                EXPECT_EQ(whole, text);
                                            }
                                        },
                                        [&] {
                                            free(text);
                                            text = nullptr;
                                        },
                                    }));
    }
}

TEST_F(AgentAllocationTest, LogErrorMessageReportsOrFailsCleanly) {
    // Opens a log so that LogErrorMessage has somewhere to write during the sweep.
    std::string log = fw::test::OpenTestLog(dir_, 4);
    ReportFailurePoints("LogErrorMessage", SweepAllocationFailures({
                                               nullptr,
                                               [] { return LogErrorMessage(5) == 0; },
                                               nullptr,
                                               nullptr,
                                           }));
    // After every failing run, the log must still accept a record.
    LogError("still writing\n");
    EXPECT_NE(std::string::npos, ReadFile(log).find("still writing"));
}

// An address lock needs a node: without one the caller waits and tries
// again, and the list stays whole.
TEST_F(AgentAllocationTest, LockObjectTakesTheLockOrNot) {
    // Nodes of released locks are reused: hold enough addresses that a
    // fresh node is needed.
    static int addresses[64];
    // The addresses are static so their addresses stay valid in the lambdas. Each lock must be
    // taken, returning 1.
    for (int &address : addresses) {
        ASSERT_EQ(1, LockObject(&address));
    }
    static int fresh;
    ReportFailurePoints("LockObject", SweepAllocationFailures({
                                          nullptr,
                                          [] { return LockObject(&fresh) == 1; },
                                          [](bool succeeded, bool) {
                                              // Every run must end with the lock taken, since it
                                              // waits rather than fails. It is released at once so
                                              // the next run can take it again.
                                              EXPECT_TRUE(succeeded) << "a lock waits for memory";
                                              EXPECT_EQ(4, UnlockObject(&fresh));
                                          },
                                          nullptr,
                                      }));
    // The held locks, and then a new lock on fresh, must still work after the sweep, which shows
    // the lock list stayed whole.
    for (int &address : addresses) {
        EXPECT_EQ(4, UnlockObject(&address));
    }
    EXPECT_EQ(1, LockObject(&fresh));
    EXPECT_EQ(4, UnlockObject(&fresh));
}

TEST_F(AgentAllocationTest, TheLogOpensWholeOrGives13) {
    std::string path = dir_.File("agent.log");
    ReportFailurePoints("InitAgentLog",
                        SweepAllocationFailures({
                            nullptr,
                            [&] { return InitAgentLog("agent.log", dir_.path().c_str(), 1) == 0; },
                            [&](bool succeeded, bool) {
                                if (succeeded) {
                                    // A log that opened must take a record into agent.log in the
                                    // test directory.
                                    LogError("opened\n");
                                    EXPECT_NE(std::string::npos, ReadFile(path).find("opened"));
                                }
                            },
                            [] { ResetLog(); },
                        }));
}

TEST_F(AgentAllocationTest, RegistryReadsGiveTheTextOrACode) {
    // Gives the fake registry the install-directory value that GetAgentInstallDir reads back.
    UseAgentRegistry(dir_, {"\"FWAgentInstallDir\"=\"/opt/fwagent/\""});
    char *out = nullptr;
    ReportFailurePoints("GetAgentInstallDir", SweepAllocationFailures({
                                                  nullptr,
                                                  [&] { return GetAgentInstallDir(&out) == 0; },
                                                  [&](bool succeeded, bool) {
                                                      if (succeeded) {
                                                          EXPECT_STREQ("/opt/fwagent/", out);
                                                      }
                                                  },
                                                  [&] {
                                                      // Freed and cleared after each run, so a failed run
                                                      // neither compares nor frees the previous run's
                                                      // text.
                                                      free(out);
                                                      out = nullptr;
                                                  },
                                              }));
}

TEST_F(AgentAllocationTest, DirectoryTreesAreMadeOrReported) {
    // Three levels deep, so several missing parents must be made in one call.
    std::string tree = dir_.File("a/b/c");
    ReportFailurePoints("MakeDirectoryTree",
                        SweepAllocationFailures({
                            nullptr,
                            [&] { return MakeDirectoryTree(tree.c_str()) == 0; },
                            [&](bool succeeded, bool) {
                                if (succeeded) {
                                    EXPECT_TRUE(PathExists(tree));
                                }
                            },
                            [&] { std::system(("rm -rf " + dir_.File("a")).c_str()); },
                        }));
}

// A rotation that cannot allocate stops before it moves anything: every
// record stays in one of the files.
TEST_F(AgentAllocationTest, ARotationKeepsEveryRecord) {
    std::string agentDir = dir_.path() + "\\";
    // Joins the four files' contents, each followed by "|". For example, after a full shift with
    // agent.log empty and agent1 to agent3 holding live, one and two, it gives "|live|one|two|".
    auto allRecords = [&] {
        std::string all;
        for (const char *name : {"agent.log", "agent1.log", "agent2.log", "agent3.log"}) {
            all += ReadFile(dir_.File(name)) + "|";
        }
        return all;
    };
    ReportFailurePoints(
        "RotateSpecificLogs",
        SweepAllocationFailures({
            [&] {
                // Each run starts from the same three files, with agent3.log removed, so every run
                // rotates the same set.
                WriteFile(dir_.File("agent.log"), "live");
                WriteFile(dir_.File("agent1.log"), "one");
                WriteFile(dir_.File("agent2.log"), "two");
                unlink(dir_.File("agent3.log").c_str());
            },
            [&] { return RotateSpecificLogs(agentDir.c_str(), "agent.log", 5, 0, 1) == 0; },
            [&](bool succeeded, bool) {
                std::string all = allRecords();
                // Whether the run failed or not, each of the three records must still be in one of
                // the files.
                for (const char *record : {"live", "one", "two"}) {
                    EXPECT_NE(std::string::npos, all.find(record)) << all;
                }
                // Only a run that succeeded and emptied the live file is held to the full shift
                // into agent1 to agent3.
                if (succeeded && ReadFile(dir_.File("agent.log")).empty()) {
                    EXPECT_EQ("|live|one|two|", all);
                }
            },
            nullptr,
        }));
}

TEST_F(AgentAllocationTest, TheLoggerStartsOrGives13) {
    // Points the install directory at the test directory, so the logger writes under its
    // logs/agent.log.
    UseAgentRegistry(dir_, {"\"FWAgentInstallDir\"=\"" + dir_.path() + "/\""});
    ReportFailurePoints(
        "InitLogger", SweepAllocationFailures({
                          nullptr,
                          [] { return InitLogger("agent.log") == 0; },
                          [&](bool succeeded, bool) {
                              // A logger that started must write its records into logs/agent.log
                              // under the test directory.
                              if (succeeded) {
                                  LogError("started\n");
                                  EXPECT_NE(std::string::npos,
                                            ReadFile(dir_.File("logs/agent.log")).find("started"));
                              }
                          },
                          [] { DeInitLogger(); },
                      }));
}

}  // namespace
