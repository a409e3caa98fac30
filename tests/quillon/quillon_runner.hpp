// quillon_runner.hpp - runs the built quillon program as a child process.
#ifndef FW_TESTS_QUILLON_QUILLON_RUNNER_HPP
#define FW_TESTS_QUILLON_QUILLON_RUNNER_HPP

#include <string>
#include <vector>

namespace fw::test {

struct QuillonOutcome {
    int status = -1;  // the exit status; -1 when a signal ended it
    std::string out;
    std::string err;
};

// Runs quillon with arguments in workingDirectory (empty: the test's own),
// standard output and error each into a file of their own. In a sanitized
// build the child leaves the driver manager's cached allocations unreported,
// as the test programs do.
QuillonOutcome RunQuillon(const std::vector<std::string> &arguments,
                          const std::string &workingDirectory = "");

// The same with standard error on a terminal (a pseudo-terminal whose
// output becomes err).
QuillonOutcome RunQuillonOnTerminal(const std::vector<std::string> &arguments);

// The statements quillon schema printed, each ended by ";" and an empty
// line; a failure when anything follows the last.
std::vector<std::string> SchemaStatements(const std::string &output);

// The output of a run, for failure messages.
std::string Describe(const QuillonOutcome &outcome);

}  // namespace fw::test

#endif
