// fwuninstall: runs the uninstall commands of every application listed in an
// uninstall manifest. Exit codes: 87 without an argument, 2 when the manifest
// does not exist, 0 otherwise.
#include <cstdio>

#include "agent/logger.h"
#include "uninstaller/manifest_driver.h"
#include "uninstaller/stop_signals.h"

int main(int argc, char **argv) {
    // First, so that every thread started later leaves the stop signals to
    // the one thread that takes them.
    HandleStopSignals();
    // Without the agent's installation directory the run goes on unlogged.
    InitLogger("zpaApplicationsUninstall.log");
    if (argc < 2) {
        printf("Format: %s <uninstall.json>\n", argv[0]);
        return 87;
    }
    int exitCode = RunUninstallManifest(argv[1]);
    EndRunIfStopped();
    if (exitCode != 0) {
        return exitCode;
    }
    DeInitLogger();
    return 0;
}
