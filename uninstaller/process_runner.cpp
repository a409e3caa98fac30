/*
 * Runs one command line as a child process and lets a stop handled on another thread end it.
 * execute may enter a working directory first, then starts the child through StartTracked.
 * StartTracked records the child's pid and command text under g_running's mutex. execute then
 * waits up to timeoutMinutes in AwaitChild, forgets the child, closes it and restores the
 * directory. StopRunningCommand sets a lasting stop signal and ends the recorded child's process
 * group under the same mutex, so a command is either started before the stop and ended by it, or
 * refused afterwards. ExecuteStopSignal lets callers' loops see the stop.
 */
#include "uninstaller/process_runner.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "agent/error_messages.h"
#include "agent/log.h"
#include "platform/process.h"
#include "platform/thread_annotations.hpp"
#include "platform/win32_codes.h"

// Checked first in execute: when non-zero, no directory is entered and no child is started.
volatile int gv_shutdownInProgress = 0;
// Milliseconds counted per minute of timeout; 30 minutes at the default gives 1800000 ms.
unsigned int gv_executeMinuteMs = 60000;

namespace {

// Buffer size for the saved directory, in chars; a longer current directory is returned as an
// error instead of being saved.
constexpr uint32_t kDirectoryBufferSize = 4096;

// The command execute is waiting for, so that a stop handled on another
// thread can end it; the command text is the caller's, valid while execute
// runs. Starting a command and stopping the run exclude each other, so no
// command starts after a stop.
struct RunningCommand {
    fw::Mutex mutex;
    // Zero means no child is tracked.
    int pid FW_GUARDED_BY(mutex) = 0;
    const char *commandLine FW_GUARDED_BY(mutex) = nullptr;
    // Zero until the first stop and never cleared afterwards, so every later StartTracked refuses.
    int stopSignal FW_GUARDED_BY(mutex) = 0;
};

RunningCommand g_running;

// Starts the command and makes it the running one; 1237 once the run is
// being stopped.
int StartTracked(const char *commandLine, PlatformProcess **child) {
    // Holding the lock across creation means a concurrent stop either finds this pid or set
    // stopSignal before the check above.
    fw::MutexLock lock(g_running.mutex);
    if (g_running.stopSignal != 0) {
        return FW_ERROR_RETRY;
    }
    int pid = 0;
    int result = PlatformCreateProcess(commandLine, nullptr, child, &pid);
    if (result == 0) {
        g_running.pid = pid;
        // Only a successful start is recorded; on failure pid stays 0, so a stop finds nothing to
        // end.
        g_running.commandLine = commandLine;
    }
    return result;
}

void ForgetRunning() {
    // Run when execute is done with the child, so a later stop finds no running command.
    fw::MutexLock lock(g_running.mutex);
    g_running.pid = 0;
    g_running.commandLine = nullptr;
}

// The current directory, saved so it can be restored after the command.
struct SavedDirectory {
    // Non-null only once EnterWorkingDirectory has run; execute restores the directory only then.
    char *path = nullptr;
    ~SavedDirectory() { free(path); }
};

// Enters workingDirectory after saving the current one. Returns 0, or the
// result execute must return (its remark already stored).
int EnterWorkingDirectory(const char *workingDirectory, const char *commandLine,
                          SavedDirectory &saved, char **remarks) {
    // calloc zero-fills, so the buffer is terminated before anything is written to it.
    saved.path = static_cast<char *>(calloc(kDirectoryBufferSize, 1));
    uint32_t length = 0;
    int code = saved.path == nullptr
                   ? FW_ERROR_NOT_ENOUGH_MEMORY
                   : PlatformGetCurrentDirectory(saved.path, kDirectoryBufferSize, &length);
    // A reported length of 0 counts as failure even when the code is 0.
    if (code != 0 || length == 0) {
        LogError("execute: Failed to get the CurrentWorkingDirectory \n");
        LogErrorCode(code);
        *remarks = GetErrorMessage(code);
        return code;
    }
    // Per the log text, a length above the buffer means the directory did not fit, and that length
    // itself becomes the result; for example, 5000 for a 5000-char path.
    if (length > kDirectoryBufferSize) {
        LogError(
            "execute : CurrentWorkingDirectory Buffer overflow. Need to allocate the length for %d "
            "chars \n",
            static_cast<int>(length));
        *remarks = GetErrorMessage(static_cast<int>(length));
        return static_cast<int>(length);
    }
    LogInfo("execute : Current Working Directory : %s \n", saved.path);
    LogInfo("execute : Executing Application Source : %s \n", commandLine);
    LogInfo("execute : Set Working Directory : %s \n", workingDirectory);
    // Entered before the child is created, so the child inherits it.
    code = PlatformSetCurrentDirectory(workingDirectory);
    if (code != 0) {
        LogError("execute : Failed to set the WorkingDirectory %s \n ", workingDirectory);
        LogErrorCode(code);
        *remarks = GetErrorMessage(code);
        return code;
    }
    return 0;
}

// Waits for a started child and returns the result; the remark is stored
// except when the wait itself fails.
int AwaitChild(PlatformProcess *child, const char *commandLine, int timeoutMinutes,
               char **remarks) {
    // The 64-bit product cannot overflow and is clamped to UINT32_MAX; 30 × 60000 = 1800000 fits,
    // while very large minute counts wait only the clamped maximum.
    uint64_t limitMs = static_cast<uint64_t>(timeoutMinutes) * gv_executeMinuteMs;
    int error = 0;
    int outcome = PlatformWaitProcess(
        child, limitMs > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(limitMs), &error);
    // A failed wait returns 0 without storing a remark.
    if (outcome == FW_WAIT_FAILED) {
        LogError("execute : WaitForSingleObject Failed with error code %d \n", error);
        return 0;
    }
    if (outcome == FW_WAIT_TIMEOUT_RESULT) {
        LogInfo(
            "execute : Terminating the Process for application %s as time is exceeded %d Minutes "
            "\n",
            commandLine, timeoutMinutes);
        *remarks = GetErrorMessage(FW_WAIT_TIMEOUT);
        // The child is terminated, and FW_WAIT_TIMEOUT is returned whatever termination reports.
        int code = PlatformTerminateProcess(child);
        if (code == 0) {
            LogInfo("execute : The process has been successfully terminated ..! \n");
        } else {
            LogError("execute : The process termination is failed with error code : %d \n", code);
        }
        return FW_WAIT_TIMEOUT;
    }
    int exitCode = 0;
    int code = PlatformGetExitCode(child, &exitCode);
    if (code != 0) {
        LogInfo(
            "execute : Unable to find the exit code for the application and the error code is : "
            "%d \n",
            code);
        *remarks = GetErrorMessage(code);
        return code;
    }
    *remarks = GetErrorMessage(exitCode);
    LogInfo("execute : Exit code for the application : %d \n", exitCode);
    return exitCode;
}

}  // namespace

int execute(const char *workingDirectory, char *commandLine, char **remarks, int timeoutMinutes,
            int showWindow) {
    (void)showWindow;  // no console and no windows for children here
    LogDebug("@@@@@@@@ Inside execute Method @@@@@@@@ \n");
    // A null command line is handled as empty text, both for logging and for the start.
    const char *command = commandLine != nullptr ? commandLine : "";
    if (gv_shutdownInProgress) {
        LogError(
            "execute : Shutdown is in Progress. So returning without executing the process %s .\n",
            command);
        *remarks = strdup("Machine is shutdown. Installation will retried in the next reboot");
        return FW_ERROR_RETRY;
    }
    // The destructor frees the saved path on every return below.
    SavedDirectory saved;
    if (workingDirectory != nullptr) {
        int refused = EnterWorkingDirectory(workingDirectory, command, saved, remarks);
        if (refused != 0) {
            return refused;
        }
    }
    // The child inherits the directory just entered; naming it again would
    // resolve a relative working directory twice.
    PlatformProcess *child = nullptr;
    int result = StartTracked(command, &child);
    if (result != 0) {
        LogInfo("execute : Failed to Create the Process for the application \n");
        *remarks = GetErrorMessage(result);
    } else {
        LogInfo("execute : Process successfully created for application %s \n", command);
        // A timeout of 0 means no wait: the child is left running, the result stays 0, and
        // ForgetRunning below stops tracking it, so a stop cannot end it.
        if (timeoutMinutes == 0) {
            *remarks = GetErrorMessage(0);
        } else {
            result = AwaitChild(child, command, timeoutMinutes, remarks);
        }
        ForgetRunning();
    }
    PlatformCloseProcess(child);
    // Restored only after the child has finished or been left running; the result of the change is
    // not checked.
    if (saved.path != nullptr) {
        PlatformSetCurrentDirectory(saved.path);
    }
    LogInfo("execute : Remarks from the CreateProcess is %s for the executable %s \n",
            *remarks != nullptr ? *remarks : "", command);
    LogDebug("@@@@@@@@ End Of execute Method @@@@@@@@ \n");
    return result;
}

// Returns the pid whose group it tried to end, or 0 when no command was running.
int StopRunningCommand(int signalNumber) {
    fw::MutexLock lock(g_running.mutex);
    if (g_running.stopSignal == 0) {
        // A signal number of 0 is stored as -1 so the stop still reads as non-zero; only the first
        // stop's signal is kept.
        g_running.stopSignal = signalNumber != 0 ? signalNumber : -1;
    }
    if (g_running.pid == 0) {
        return 0;
    }
    // Still under the lock, so execute cannot start or forget a child while the group is being
    // ended.
    int code = PlatformTerminateProcessGroup(g_running.pid);
    if (code == 0) {
        LogError("execute : Ended the process group %d of the running command %s on signal %d \n",
                 g_running.pid, g_running.commandLine, signalNumber);
    } else {
        LogError(
            "execute : Could not end the process group %d of the running command %s on signal %d, "
            "error code %d \n",
            g_running.pid, g_running.commandLine, signalNumber, code);
    }
    return g_running.pid;
}

// Non-zero once any stop was requested; the manifest loops test it before each entry and each
// command.
int ExecuteStopSignal(void) {
    fw::MutexLock lock(g_running.mutex);
    return g_running.stopSignal;
}
