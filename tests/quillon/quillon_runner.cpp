/*
 * Runs the built quillon binary as a child process with posix_spawn and gathers its exit status,
 * standard output and standard error into a QuillonOutcome. RunQuillon and RunQuillonOnTerminal
 * both go through Run. Run captures stdout in a temporary file. It captures stderr either in a
 * second file or, in the terminal case, by reading the master side of a pseudo-terminal until the
 * child's side is closed. The child's environment is this process's, with LSAN_OPTIONS replaced so
 * that it points at a suppressions file written once per process. SchemaStatements and Describe
 * work on the captured text.
 */
#include "tests/quillon/quillon_runner.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "tests/support/test_support.hpp"

extern char **environ;
// Defined by the ODBC leak suppressions every suite that reaches a driver links.
extern "C" const char *__lsan_default_suppressions();

namespace fw::test {

namespace {

// A file of the suppressions this process runs with, for the child.
const std::string &SuppressionsFile() {
    // Both statics live for the whole process: the file is written on the first call only, and
    // every later child reuses the same path.
    static TempDir dir;
    static const std::string path = [] {
        std::string file = dir.File("lsan.supp");
        WriteFile(file, __lsan_default_suppressions());
        return file;
    }();
    return path;
}

QuillonOutcome Run(const std::vector<std::string> &arguments, const std::string &workingDirectory,
                   bool errOnTerminal) {
    TempDir capture;
    std::vector<std::string> words = {FW_QUILLON_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words) {
        // The pointers stay valid because words is not resized after this loop; posix_spawn needs
        // non-const char pointers.
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    std::vector<std::string> variables;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        // Any LSAN_OPTIONS of the parent is dropped (13 is the length of "LSAN_OPTIONS="), so the
        // child sees only the one set below.
        if (strncmp(*entry, "LSAN_OPTIONS=", 13) != 0) {
            variables.emplace_back(*entry);
        }
    }
    variables.push_back("LSAN_OPTIONS=suppressions=" + SuppressionsFile() +
                        ":print_suppressions=0");
    std::vector<char *> envp;
    for (std::string &variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin is /dev/null, so a read by the child gets end-of-file at once instead of waiting for
    // input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, capture.File("out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int terminal = -1;
    int terminalSide = -1;
    if (errOnTerminal) {
        EXPECT_EQ(0, openpty(&terminal, &terminalSide, nullptr, nullptr, nullptr));
        // Close-on-exec keeps both ends out of the child except for the dup2 copy on descriptor 2,
        // because a duplicated descriptor does not carry the flag.
        fcntl(terminal, F_SETFD, FD_CLOEXEC);
        fcntl(terminalSide, F_SETFD, FD_CLOEXEC);
        posix_spawn_file_actions_adddup2(&actions, terminalSide, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, capture.File("err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (!workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    }
    QuillonOutcome outcome;
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(0, spawned) << strerror(spawned);
    // The parent closes its copy of the child's side; otherwise the read below would never see
    // that side closed and would block after the child exits.
    if (terminalSide >= 0) {
        close(terminalSide);
    }
    if (spawned != 0) {
        if (terminal >= 0) {
            close(terminal);
        }
        return outcome;
    }
    if (terminal >= 0) {
        // Read as it comes, so that the child never waits for a full
        // terminal; the read fails once the child's side is closed.
        char buffer[4096];
        for (ssize_t got;
             (got = read(terminal, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR);) {
            if (got > 0) {
                outcome.err.append(buffer, static_cast<size_t>(got));
            }
        }
        close(terminal);
    }
    int status = 0;
    // waitpid is retried whenever a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The status is -1 when a signal ended the child.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The file is read only after the child has exited, so it is complete.
    outcome.out = ReadFile(capture.File("out"));
    if (!errOnTerminal) {
        outcome.err = ReadFile(capture.File("err"));
    }
    return outcome;
}

}  // namespace

QuillonOutcome RunQuillon(const std::vector<std::string> &arguments,
                          const std::string &workingDirectory) {
    return Run(arguments, workingDirectory, false);
}

QuillonOutcome RunQuillonOnTerminal(const std::vector<std::string> &arguments) {
    return Run(arguments, "", true);
}

std::vector<std::string> SchemaStatements(const std::string &output) {
    std::vector<std::string> statements;
    size_t start = 0;
    // e.g. "A;\n\nB;\n\n" gives A and B, with start ending at 10, the size of the output; empty
    // output gives no statements and passes the check below.
    for (size_t end; (end = output.find(";\n\n", start)) != std::string::npos; start = end + 3) {
        statements.push_back(output.substr(start, end - start));
    }
    EXPECT_EQ(output.size(), start) << "text after the last statement: " << output.substr(start);
    return statements;
}

std::string Describe(const QuillonOutcome &outcome) {
    return "status " + std::to_string(outcome.status) + "\n--- standard output:\n" + outcome.out +
           "--- standard error:\n" + outcome.err;
}

}  // namespace fw::test
