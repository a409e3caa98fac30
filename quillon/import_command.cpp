// quillon import: the rows of an XML table-data file into the databases.
#include "quillon/commands.hpp"

namespace fw::quillon {

int RunImport(const Invocation &, const Console &console) {
    console.Error("import is not available yet");
    return kExitFailure;
}

}  // namespace fw::quillon
