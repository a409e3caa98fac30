// command_line.hpp - quillon's commands, their arguments and their help.
#ifndef FW_QUILLON_COMMAND_LINE_HPP
#define FW_QUILLON_COMMAND_LINE_HPP

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace fw::quillon {

// Exit statuses of every command.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // the command ran and something is wrong
inline constexpr int kExitUsage = 2;    // the command line itself is wrong

// Where a command writes: its results on out, errors and progress on err.
struct Console {
    FILE *out;
    FILE *err;
    bool errIsTerminal;  // progress lines only then

    // "quillon: <message>" on err.
    void Error(const std::string &message) const;
};

// The arguments of one command: positionals in order, options by their long
// name ("--format") with their values.
struct Invocation {
    std::vector<std::string> positionals;
    std::map<std::string, std::string> options;

    const std::string *Option(const std::string &name) const;
};

// Runs quillon with its command line; the exit status.
int RunQuillon(int argc, char **argv, const Console &console);

}  // namespace fw::quillon

#endif
