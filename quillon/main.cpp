// quillon: the data layer's command for administrators (see
// command_line.cpp for its commands).
#include <unistd.h>

#include <cstdio>

#include "quillon/command_line.hpp"

int main(int argc, char **argv) {
    fw::quillon::Console console{stdout, stderr, isatty(STDERR_FILENO) == 1};
    int status = fw::quillon::RunQuillon(argc, argv, console);
    if (fflush(stdout) != 0 || ferror(stdout) != 0) {
        // Output that did not reach its reader (a full disk) is a failure.
        fprintf(stderr, "quillon: cannot write the output\n");
        return fw::quillon::kExitFailure;
    }
    return status;
}
