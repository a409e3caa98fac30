// commands.hpp - the commands of quillon. Each takes its checked arguments
// and returns the exit status (command_line.hpp).
#ifndef FW_QUILLON_COMMANDS_HPP
#define FW_QUILLON_COMMANDS_HPP

#include "quillon/command_line.hpp"

namespace fw::quillon {

int RunCheck(const Invocation &invocation, const Console &console);
int RunSchema(const Invocation &invocation, const Console &console);
int RunSelect(const Invocation &invocation, const Console &console);
int RunImport(const Invocation &invocation, const Console &console);

}  // namespace fw::quillon

#endif
