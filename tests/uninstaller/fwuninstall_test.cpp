// Black-box runs of the built fwuninstall program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.hpp"

// Passed to posix_spawn, so every setenv a test makes (PATH, FWAGENT_REGISTRY_FILE, test values)
// reaches the program.
extern char **environ;

namespace {

using fw::test::ExpandableStringLine;
using fw::test::PathExists;
using fw::test::ProcessIsAlive;
using fw::test::ReadFile;
using fw::test::ReadKeyValues;
using fw::test::TempDir;
using fw::test::UseAgentRegistry;
using fw::test::WaitUntil;
using fw::test::WriteFile;

const std::string kProgram = FW_UNINSTALL_BINARY;
const std::string kProbe = FW_CHILD_PROBE;

struct Outcome {
    // Stays -1 because Finish sets it only for a normal exit.
    int exitCode = -1;  // -1: ended by a signal
    std::string output;
};

// Each test gets two fresh directories: agent_ is the install directory the registry names, where
// the program's log lands under logs/, and work_ holds manifests, the captured standard output and
// the marker file.
class FwUninstallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A plain string value ending in '/', so the log is expected at
        // agent_/logs/zpaApplicationsUninstall.log.
        UseAgentRegistry(agent_, {"\"FWAgentInstallDir\"=\"" + agent_.path() + "/\""});
    }

    // Starts the program with its standard output going to a file of the test.
    pid_t Start(const std::vector<std::string> &arguments, const std::string &argv0 = kProgram) {
        // The pointers borrow from argv0 and arguments, which outlive the spawn; argv0 only
        // becomes argv[0], while kProgram stays the executable, which lets the usage test see an
        // invoked name differing from the file.
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(argv0.c_str()));
        for (const std::string &a : arguments) {
            argv.push_back(const_cast<char *>(a.c_str()));
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Truncated on each start, so one run's output never mixes with an earlier one; standard
        // input and error are inherited from the test.
        posix_spawn_file_actions_addopen(&actions, 1, work_.File("stdout").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // As an agent starts it, whatever the test runner ignores (a shell
        // ignores SIGINT for its background jobs).
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        // Resets SIGINT and SIGTERM to their default action in the program, whatever the test
        // process ignores.
        posix_spawnattr_setsigdefault(&attributes, &stopSignals);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        pid_t pid = 0;
        EXPECT_EQ(0,
                  posix_spawn(&pid, kProgram.c_str(), &actions, &attributes, argv.data(), environ));
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    Outcome Finish(int status) {
        Outcome outcome;
        // A run ended by a signal keeps exitCode at -1.
        if (WIFEXITED(status)) {
            outcome.exitCode = WEXITSTATUS(status);
        }
        outcome.output = ReadFile(work_.File("stdout"));
        return outcome;
    }

    Outcome Run(const std::vector<std::string> &arguments, const std::string &argv0 = kProgram) {
        pid_t pid = Start(arguments, argv0);
        int status = 0;
        // Waits with no time limit; tests that may hang poll with WNOHANG instead.
        waitpid(pid, &status, 0);
        return Finish(status);
    }

    // Writes a manifest and runs the program on it.
    Outcome RunManifest(const std::string &json) {
        std::string path = work_.File("uninstall.json");
        WriteFile(path, json);
        return Run({path});
    }

    std::string Log() { return ReadFile(agent_.File("logs/zpaApplicationsUninstall.log")); }
    bool Logged(const std::string &text) { return Log().find(text) != std::string::npos; }

    // A command that appends its words to the marker file.
    std::string Append(const std::string &words) {
        // The words are not quoted, so the program splits them; child_probe append joins its
        // arguments with single spaces and adds a line end, so Append("a b") leaves "a b\n".
        return kProbe + " append " + work_.File("marker") + " " + words;
    }
    std::string Marker() { return ReadFile(work_.File("marker")); }

    TempDir agent_;
    TempDir work_;
};

TEST_F(FwUninstallTest, WithoutArgumentPrintsUsageAndExits87) {
    Outcome outcome = Run({}, "fwuninstall-as-invoked");
    EXPECT_EQ(87, outcome.exitCode);
    // The usage line names argv[0] as invoked, not the executable's path.
    EXPECT_EQ("Format: fwuninstall-as-invoked <uninstall.json>\n", outcome.output);
}

TEST_F(FwUninstallTest, MissingManifestExits2) {
    std::string missing = work_.File("absent.json");
    Outcome outcome = Run({missing});
    EXPECT_EQ(2, outcome.exitCode);
    EXPECT_EQ("", outcome.output);
    EXPECT_TRUE(Logged("[ERROR] CheckFileExists -> Invalid File Handle. 2 \n"));
    EXPECT_TRUE(Logged("[ERROR] " + missing + " file not found\n"));
    // The absent close record shows the run ends before the log is closed.
    EXPECT_FALSE(Logged("Log close time"));
}

TEST_F(FwUninstallTest, DirectoryPathRunsNothing) {
    // A directory as manifest exits 0 and logs no application header.
    EXPECT_EQ(0, Run({work_.path()}).exitCode);
    EXPECT_FALSE(Logged("##########"));
}

// A wildcard may match other files, but the manifest is opened by its literal
// name: a pattern that names no file is a missing manifest.
TEST_F(FwUninstallTest, WildcardPathsAreTakenLiterally) {
    // Run, this manifest would leave "x" in the marker file.
    std::string json = "{\"Uninstall\":[{\"Uninstall Key\":[\"" + Append("x") + "\"]}]}";
    WriteFile(work_.File("real.json"), json);
    for (const std::string &pattern : {work_.File("re*.json"), work_.File("rea?.json")}) {
        SCOPED_TRACE(pattern);
        Outcome outcome = Run({pattern});
        EXPECT_EQ(2, outcome.exitCode);
        EXPECT_TRUE(Logged("[ERROR] " + pattern + " file not found\n"));
    }
    // Neither pattern ran a command.
    EXPECT_FALSE(PathExists(work_.File("marker")));

    WriteFile(work_.File("odd*name.json"), json);
    EXPECT_EQ(0, Run({work_.File("odd*name.json")}).exitCode);
    EXPECT_EQ("x\n", Marker()) << "a file whose name holds the wildcard is found";
}

// The manifest holds a // comment and an unknown key "Other", so both must be accepted and
// ignored.
TEST_F(FwUninstallTest, CommandsRunInDocumentOrder) {
    Outcome outcome = RunManifest(R"({
        // two entries, two commands each
        "Other": "ignored",
        "Uninstall": [
          { "ProductName": "First", "Uninstall Key": [")" +
                                  Append("a1") + R"(", ")" + Append("a2") + R"("] },
          { "ProductName": "Second", "Uninstall Key": [")" +
                                  Append("b1") + R"(", ")" + Append("b2") + R"("] }
        ]})");
    EXPECT_EQ(0, outcome.exitCode);
    EXPECT_EQ("a1\na2\nb1\nb2\n", Marker());
    EXPECT_TRUE(Logged("[INFO] ########## Executing application: First ##########\n"));
    EXPECT_TRUE(Logged("[INFO] ########## Executing application: Second ##########\n"));
    EXPECT_TRUE(Logged("Log close time: "));
}

// A missing ProductName logs an empty name, a number or boolean is logged as its JSON text, and a
// missing or null "Uninstall Key" runs nothing.
TEST_F(FwUninstallTest, EntriesWithoutCommandsOrNames) {
    RunManifest(R"({"Uninstall": [
        { "ProductName": "Nothing To Run" },
        { "Uninstall Key": [")" +
                Append("unnamed") + R"("] },
        { "ProductName": 42, "Uninstall Key": null },
        { "ProductName": true }
      ]})");
    EXPECT_TRUE(Logged("[INFO] ########## Executing application: Nothing To Run ##########\n"));
    EXPECT_TRUE(Logged("[INFO] ########## Executing application:  ##########\n"));
    EXPECT_TRUE(Logged("[INFO] ########## Executing application: 42 ##########\n"));
    EXPECT_TRUE(Logged("[INFO] ########## Executing application: true ##########\n"));
    EXPECT_EQ("unnamed\n", Marker());
}

TEST_F(FwUninstallTest, MalformedManifestsEndInOrder) {
    struct Case {
        const char *name;
        std::string json;
        const char *error;  // the ERROR record expected, or "" for none
        const char *ran;    // what the marker file must hold afterwards
    };
    // Every case exits 0; the truncated one still runs its complete first entry and records no
    // error.
    const Case cases[] = {
        {"empty", "", "", ""},
        {"whitespace", " \n\t ", "", ""},
        {"comment only", "// nothing here\n/* at all */", "", ""},
        {"truncated",
         R"({"Uninstall": [ {"Uninstall Key": [")" + Append("kept") +
             R"("]}, {"ProductName": "Cut sh)",
         "", "kept\n"},
        {"top level array", R"([{"Uninstall": []}])", "The manifest is an array, not an object",
         ""},
        {"top level string", R"("text")", "The manifest is a string, not an object", ""},
        {"Uninstall object", R"({"Uninstall": {"a": 1}})",
         "\"Uninstall\" is an object, not an array", ""},
        {"Uninstall number", R"({"Uninstall": 3})", "\"Uninstall\" is an integer, not an array",
         ""},
        {"entry not object",
         R"({"Uninstall": ["text", {"Uninstall Key": [")" + Append("after") + R"("]}]})",
         "Entry 0 of \"Uninstall\" is a string, not an object; it is skipped", "after\n"},
        {"name an array",
         R"({"Uninstall": [{"ProductName": ["x"], "Uninstall Key": [")" + Append("named") +
             R"("]}]})",
         "The ProductName of entry 0 is an array, not a text", "named\n"},
        {"key an object", R"({"Uninstall": [{"Uninstall Key": {"a": "b"}}]})",
         "The \"Uninstall Key\" of entry 0 is an object, not an array of commands", ""},
        {"key a string", R"({"Uninstall": [{"Uninstall Key": "one command"}]})",
         "The \"Uninstall Key\" of entry 0 is a string, not an array of commands", ""},
        {"command an object",
         R"({"Uninstall": [{"Uninstall Key": [{"x": 1}, ")" + Append("next") + R"("]}]})",
         "Command 0 of entry 0 is an object, not a text; it is skipped", "next\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without log or marker, so the records and marker text checked belong to
        // this case alone.
        unlink(agent_.File("logs/zpaApplicationsUninstall.log").c_str());
        unlink(work_.File("marker").c_str());
        Outcome outcome = RunManifest(c.json);
        EXPECT_EQ(0, outcome.exitCode) << "a crash or an abnormal end";
        EXPECT_EQ(c.ran, Marker());
        // An empty error means no ERROR record of any kind may appear.
        if (*c.error != '\0') {
            EXPECT_TRUE(Logged(std::string("[ERROR] main : ") + c.error)) << Log();
        } else {
            EXPECT_FALSE(Logged("[ERROR]")) << Log();
        }
    }
}

// true, false, numbers and null are no command lines, even where a program of
// that name could be found: programs named so stand ready here, and none runs.
TEST_F(FwUninstallTest, CommandsThatAreNoTextAreSkipped) {
    // Each script appends its own name to the marker, so a literal run as a command would show up
    // there.
    for (const char *name : {"true", "false", "1", "2.5", "null"}) {
        std::string script = work_.File(name);
        WriteFile(script,
                  "#!/bin/sh\necho " + std::string(name) + " >> " + work_.File("marker") + "\n");
        chmod(script.c_str(), 0755);
    }
    // Prepended so the scripts are found first for the spawned program.
    setenv("PATH", (work_.path() + ":" + getenv("PATH")).c_str(), 1);
    RunManifest(R"({"Uninstall": [{"Uninstall Key": [true, false, 1, 2.5, null, ")" +
                Append("text") + R"("]}]})");
    EXPECT_EQ("text\n", Marker());
    for (const char *record :
         {"Command 0 of entry 0 is a boolean", "Command 1 of entry 0 is a boolean",
          "Command 2 of entry 0 is an integer", "Command 3 of entry 0 is a number",
          "Command 4 of entry 0 is null"}) {
        EXPECT_TRUE(Logged(std::string("[ERROR] main : ") + record + ", not a text; it is skipped"))
            << record;
    }
}

// A command line cannot hold a NUL character: cut there, the program would run
// without the rest of its arguments.
TEST_F(FwUninstallTest, CommandsHoldingANulCharacterAreRefused) {
    RunManifest(R"({"Uninstall": [{"Uninstall Key": [")" + Append("cut\\u0000 /uninstall-all") +
                R"(", ")" + Append("next") + R"("]}]})");
    EXPECT_EQ("next\n", Marker());
    EXPECT_TRUE(Logged("[ERROR] main : Command 0 of entry 0 holds a NUL character; it is not run"));
}

TEST_F(FwUninstallTest, EnvironmentReferencesAreExpandedWhenDefined) {
    setenv("FW_UNINSTALL_TEST_VALUE", "expanded-value", 1);
    unsetenv("FW_UNINSTALL_TEST_UNDEFINED");
    RunManifest(R"({"Uninstall": [{"Uninstall Key": [")" +
                Append("%FW_UNINSTALL_TEST_VALUE% %FW_UNINSTALL_TEST_UNDEFINED%") + R"("]}]})");
    // A defined %NAME% is replaced by its value; an undefined one stays as written.
    EXPECT_EQ("expanded-value %FW_UNINSTALL_TEST_UNDEFINED%\n", Marker());
}

// A 300-character command runs whole; the 40000-character one is refused, and the command after it
// still runs.
TEST_F(FwUninstallTest, LongCommandsRunWholeAndOverlongOnesAreRefused) {
    std::string long300(300, 'L');
    std::string tooLong(40000, 'T');
    RunManifest(R"({"Uninstall": [{"Uninstall Key": [")" + Append(long300) + R"(", ")" +
                Append(tooLong) + R"(", ")" + Append("after") + R"("]}]})");
    EXPECT_EQ(long300 + "\nafter\n", Marker());
    EXPECT_TRUE(Logged("[ERROR] main : Command 1 of entry 0 expands to"));
}

TEST_F(FwUninstallTest, OutcomesOfEachCommandAreLogged) {
    RunManifest(R"({"Uninstall": [{"ProductName": "P", "Uninstall Key": [
        ")" + kProbe +
                R"( exit 5", "missing-uninstaller /S", ")" + kProbe + R"( exit 0"]}]})");
    // The probe's exit code 5 is logged with its message text, the missing program as a failed
    // start with code 2, and exit 0 as success.
    EXPECT_TRUE(Logged("[ERROR] Error Code : 5 , Error Message : Access is denied. \n"));
    EXPECT_TRUE(Logged("[INFO] execute : Failed to Create the Process for the application \n"));
    EXPECT_TRUE(
        Logged("[ERROR] Error Code : 2 , Error Message : The system cannot find the file "
               "specified. \n"));
    EXPECT_TRUE(Logged("[INFO] Message : The operation completed successfully. \n"));
}

// Real exports store the directory as an expandable string: the log goes to
// the directory it names once expanded.
TEST_F(FwUninstallTest, TheLogGoesWhereAnExpandableInstallDirectoryPoints) {
    setenv("FW_UNINSTALL_TEST_AGENT", agent_.path().c_str(), 1);
    // The value is hex(2)-encoded "%FW_UNINSTALL_TEST_AGENT%/", which the program must expand to
    // agent_'s path.
    UseAgentRegistry(agent_,
                     {ExpandableStringLine("FWAgentInstallDir", "%FW_UNINSTALL_TEST_AGENT%/")});
    RunManifest(R"({"Uninstall": [{"ProductName": "Expanded"}]})");
    EXPECT_TRUE(Logged("[INFO] ########## Executing application: Expanded ##########\n"));
}

TEST_F(FwUninstallTest, RunsWithoutALogWhenTheRegistryHasNoInstallDirectory) {
    // The key exists but has no FWAgentInstallDir: commands still run, and no logs directory is
    // created anywhere under agent_.
    UseAgentRegistry(agent_, {});
    Outcome outcome =
        RunManifest(R"({"Uninstall": [{"Uninstall Key": [")" + Append("ran") + R"("]}]})");
    EXPECT_EQ(0, outcome.exitCode);
    EXPECT_EQ("ran\n", Marker());
    EXPECT_FALSE(PathExists(agent_.File("logs")));
}

// Stopped by SIGTERM or SIGINT, the program first ends the running command with
// everything in its process group (which the signal does not reach), says so
// in the log, and ends by the same signal; the next command never starts.
TEST_F(FwUninstallTest, AStopSignalEndsTheRunningCommandFirst) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        std::string pids = work_.File("pids");
        // Cleared each round, so the wait below sees only this round's pids.
        unlink(pids.c_str());
        WriteFile(work_.File("uninstall.json"), R"({"Uninstall": [{"Uninstall Key": [")" + kProbe +
                                                    " family " + pids + R"(", ")" + Append("next") +
                                                    R"("]}]})");
        pid_t pid = Start({work_.File("uninstall.json")});
        std::map<std::string, std::string> family;
        // The probe writes a child= and a grandchild= line; two keys mean both processes have
        // started.
        ASSERT_TRUE(WaitUntil([&] {
            family = ReadKeyValues(pids);
            return family.size() == 2;
        }));
        int child = std::stoi(family["child"]);
        int grandchild = std::stoi(family["grandchild"]);
        // The signal reaches the program alone, so ending child and grandchild is left to the
        // program.
        kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_TRUE(
            WaitUntil([&] { return !ProcessIsAlive(child) && !ProcessIsAlive(grandchild); }));
        // A negative pid targets child's whole process group; this clean-up runs even when the
        // checks above failed.
        kill(-child, SIGKILL);  // nothing is left behind, whatever the outcome
        std::string signalText = std::to_string(signal);
        // The record names child's pid as the process group, so the command must have been started
        // as its own group's leader.
        EXPECT_TRUE(Logged("[ERROR] execute : Ended the process group " + std::to_string(child) +
                           " of the running command " + kProbe + " family " + pids + " on signal " +
                           signalText + " \n"))
            << Log();
        EXPECT_TRUE(Logged("[ERROR] main : Stopped by signal " + signalText + "; the run ends \n"));
        // No marker file means the second command never started.
        EXPECT_FALSE(PathExists(work_.File("marker")));
    }
}

// The kill that ends the running command at a stop cannot be ignored.
TEST_F(FwUninstallTest, AStopSignalEndsEvenACommandThatIgnoresIt) {
    // The probe ignores SIGTERM, SIGINT and SIGHUP, so only a signal it cannot ignore can end it.
    std::string file = work_.File("stubborn");
    WriteFile(work_.File("uninstall.json"),
              R"({"Uninstall": [{"Uninstall Key": [")" + kProbe + " stubborn " + file + R"("]}]})");
    pid_t pid = Start({work_.File("uninstall.json")});
    std::map<std::string, std::string> values;
    ASSERT_TRUE(WaitUntil([&] {
        values = ReadKeyValues(file);
        return values.count("pid") == 1;
    }));
    int child = std::stoi(values["pid"]);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_TRUE(WaitUntil([&] { return !ProcessIsAlive(child); }));
    // Clean-up whatever the outcome; the kill fails harmlessly once the process is gone.
    kill(child, SIGKILL);  // nothing is left behind, whatever the outcome
}

// Nothing reads a FIFO in place of the log or of a backup: writing records
// into it, or copying it at a rotation, would wait for ever. The run goes on.
TEST_F(FwUninstallTest, AFifoInPlaceOfTheLogDoesNotHangTheRun) {
    struct Case {
        const char *fifo;
        bool liveLogFull;  // so the rotation at start-up copies the backups
    };
    const Case cases[] = {
        {"zpaApplicationsUninstall.log", false},
        {"zpaApplicationsUninstall1.log", true},
    };
    // More records than a pipe holds.
    std::string json = R"({"Uninstall": [)";
    // 300 names of 500 characters each make 150000 bytes of header text alone.
    for (int i = 0; i < 300; ++i) {
        json += R"({"ProductName": ")" + std::string(500, 'P') + R"("},)";
    }
    json += R"({"Uninstall Key": [")" + Append("ran") + R"("]}]})";
    WriteFile(work_.File("uninstall.json"), json);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fifo);
        // A fresh install directory per case, with the registry repointed, so one case's FIFO or
        // full log never reaches the next.
        TempDir agent;
        UseAgentRegistry(agent, {"\"FWAgentInstallDir\"=\"" + agent.path() + "/\""});
        ASSERT_EQ(0, mkdir(agent.File("logs").c_str(), 0755));
        ASSERT_EQ(0, mkfifo(agent.File(std::string("logs/") + c.fifo).c_str(), 0644));
        if (c.liveLogFull) {
            WriteFile(agent.File("logs/zpaApplicationsUninstall.log"), std::string(2000000, 'x'));
        }
        unlink(work_.File("marker").c_str());
        pid_t pid = Start({work_.File("uninstall.json")});
        int status = 0;
        // Polls for up to 60 seconds; a hung run is killed and reaped so that the failure is
        // reported and the next case still runs.
        bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60000);
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the run hung";
            continue;
        }
        // Finish also reads the captured standard output; only the exit code is checked.
        EXPECT_EQ(0, Finish(status).exitCode);
        EXPECT_EQ("ran\n", Marker());
    }
}

}  // namespace
