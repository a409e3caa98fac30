#include "uninstaller/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "agent/log.h"
#include "agent/logger.h"
#include "platform/c_boundary.hpp"
#include "platform/win32_codes.h"
#include "uninstaller/process_runner.h"

namespace {

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

// Takes the stop signals for the whole process. Ending the command cannot
// wait for the main thread, which is waiting for that very command.
void TakeStopSignals(sigset_t set) {
    for (;;) {
        int signalNumber = 0;
        if (sigwait(&set, &signalNumber) == 0) {
            StopRunningCommand(signalNumber);
        }
    }
}

}  // namespace

int HandleStopSignals(void) {
    sigset_t set = StopSignals();
    int error = pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (error != 0) {
        return PlatformErrnoToWin32(error);
    }
    // A thread that cannot be had leaves the signals their default action.
    int code = fw::Guarded(static_cast<int>(FW_ERROR_NOT_ENOUGH_MEMORY), [&] {
        std::thread(TakeStopSignals, set).detach();
        return 0;
    });
    if (code != 0) {
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
    return code;
}

void EndRunIfStopped(void) {
    int signalNumber = ExecuteStopSignal();
    if (signalNumber <= 0) {
        return;
    }
    LogError("main : Stopped by signal %d; the run ends \n", signalNumber);
    DeInitLogger();
    // Ends the process as the signal would have without the handling.
    signal(signalNumber, SIG_DFL);
    sigset_t set = StopSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signalNumber);
    _exit(128 + signalNumber);  // not reached: the default action ends the process
}
