// quillon select: the rows of a table that a criteria selects.
#include "quillon/commands.hpp"
#include "quillon/output_format.hpp"

namespace fw::quillon {

int RunSelect(const Invocation &invocation, const Console &console) {
    const std::string *format = invocation.Option("--format");
    if (format != nullptr && !ParseOutputFormat(*format).has_value()) {
        fprintf(console.err, "quillon select: unknown format \"%s\": table, csv or json\n",
                format->c_str());
        return kExitUsage;
    }
    console.Error("select is not available yet");
    return kExitFailure;
}

}  // namespace fw::quillon
