/*
 * Starts child processes from a Windows-style command line with posix_spawn and tracks each one
 * through a heap PlatformProcess holding its pid and whether it has been reaped. Creation splits
 * the line, resolves the program the way Windows would, then spawns it; waiting, reading the exit
 * code and closing all reap through RecordStatus, so a child's status is collected once and kept.
 * Closing a handle whose child still runs hands the pid to a detached reaper thread. Every failure
 * is reported as a Win32 code mapped from errno. The current directory can also be read and set.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/c_boundary.hpp"
#include "platform/internal.hpp"
#include "platform/win32_codes.h"

// Passed to posix_spawn so the child gets the parent's environment variables.
extern char **environ;

struct PlatformProcess {
    pid_t pid = -1;
    // Once set, no further waitpid or kill targets pid, because after reaping the id may belong to
    // another process; exitCode means something only from then on.
    bool reaped = false;
    int exitCode = 0;
};

namespace {

// Reported by PlatformGetExitCode while the child has not ended.
constexpr int kStillActive = 259;

int CodeOf(int errnoValue) {
    return PlatformErrnoToWin32(errnoValue);
}

// A missing path or one that is not a regular file (a directory, say) just fails. A regular file
// without execute permission also fails, but its errno is kept in firstError if none is kept yet,
// so that a search finding no program reports that denial rather than "not found".
bool IsExecutableFile(const std::string &path, int &firstError) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    if (access(path.c_str(), X_OK) == 0) {
        return true;
    }
    if (firstError == 0) {
        firstError = errno;
    }
    return false;
}

// The program's path as Windows would find it: a name with a separator is a
// path (relative to the directory the child starts in); a bare name is looked
// for there first and then along PATH.
int ResolveProgram(const std::string &program, const char *workingDirectory, std::string &path) {
    std::string base =
        workingDirectory != nullptr ? fw::platform::NativePath(workingDirectory) : ".";
    std::string native = fw::platform::NativePath(program.c_str());
    int firstError = 0;
    // A program containing a separator is a path and is tried once, with no PATH search.
    if (native.find('/') != std::string::npos) {
        // An absolute path is used as is; a relative one is joined to the working directory when
        // one is given, else it is left relative to the current one. Example: "bin\tool" with
        // workingDirectory "work" gives "work/bin/tool".
        path = (native[0] == '/' || workingDirectory == nullptr) ? native : base + "/" + native;
        if (IsExecutableFile(path, firstError)) {
            return 0;
        }
        return firstError != 0 ? CodeOf(firstError) : FW_ERROR_FILE_NOT_FOUND;
    }
    // A bare name is tried first in the working directory, or in "." when none is given.
    path = base + "/" + native;
    if (IsExecutableFile(path, firstError)) {
        return 0;
    }
    const char *searchPath = getenv("PATH");
    std::string entries = searchPath != nullptr ? searchPath : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // The loop runs up to and including size, so an empty PATH, a trailing ':' or an empty entry
    // between two colons each give an empty directory, which is searched as ".". Example: PATH
    // "a::b" and "make" tries "a/make", "./make", "b/make".
    while (start <= entries.size()) {
        size_t end = entries.find(':', start);
        if (end == std::string::npos) {
            end = entries.size();
        }
        std::string directory = entries.substr(start, end - start);
        path = (directory.empty() ? "." : directory) + "/" + native;
        if (IsExecutableFile(path, firstError)) {
            return 0;
        }
        start = end + 1;
    }
    return firstError != 0 ? CodeOf(firstError) : FW_ERROR_FILE_NOT_FOUND;
}

int Spawn(const std::string &path, char **arguments, const char *workingDirectory, pid_t &pid) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // No console: the three standard streams read and write nothing.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Handles are not inherited: nothing of the parent's beyond the streams.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::string directory;
    if (workingDirectory != nullptr) {
        directory = fw::platform::NativePath(workingDirectory);
        // The child changes to this directory before it runs the program.
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    }
    // Its own process group, so terminating it ends its helpers too; default
    // signal handling whatever the parent ignores or blocks.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Group 0 with POSIX_SPAWN_SETPGROUP makes the child's group id equal its pid, which is what
    // kill(-pid) in PlatformTerminateProcess and PlatformCreateProcess relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // A working directory that cannot be entered also makes posix_spawn fail with ENOENT, like a
    // missing program; if the directory does not exist, that is reported as the directory error
    // instead.
    if (error == ENOENT && workingDirectory != nullptr && access(directory.c_str(), F_OK) != 0) {
        return FW_ERROR_DIRECTORY;
    }
    return error == 0 ? 0 : CodeOf(error);
}

// A normal exit keeps the status byte; a death by signal gives 128 plus the signal number, so
// SIGKILL (9) gives 137.
void RecordStatus(PlatformProcess *process, int status) {
    process->reaped = true;
    if (WIFEXITED(status)) {
        process->exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        process->exitCode = 128 + WTERMSIG(status);
    }
}

// Reaps the child if it has ended; true when it has.
bool TryReap(PlatformProcess *process) {
    int status = 0;
    pid_t r;
    do {
        // WNOHANG makes waitpid return 0 while the child still runs; that, and any failure other
        // than EINTR, yields false.
        r = waitpid(process->pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == process->pid) {
        RecordStatus(process, status);
        return true;
    }
    return false;
}

// Blocks until the child ends. WaitWithPidfd calls it only once the pidfd has shown the end, so it
// returns at once there.
int WaitReaping(PlatformProcess *process) {
    int status = 0;
    pid_t r;
    do {
        r = waitpid(process->pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r != process->pid) {
        return CodeOf(errno);
    }
    RecordStatus(process, status);
    return 0;
}

// Waits through a pidfd, which becomes readable when the child ends.
int WaitWithPidfd(PlatformProcess *process, uint32_t timeoutMs, int pidfd, int &error) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once; the remaining time is worked out again on every pass, so a poll
    // interrupted by a signal and retried does not stretch the total wait.
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // A deadline already passed gives a zero poll timeout, a plain check; so does a timeoutMs
        // of 0.
        int wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        struct pollfd entry = {pidfd, POLLIN, 0};
        int ready = poll(&entry, 1, wait);
        if (ready > 0) {
            error = WaitReaping(process);
            return error == 0 ? FW_WAIT_OBJECT_0 : FW_WAIT_FAILED;
        }
        if (ready == 0) {
            return FW_WAIT_TIMEOUT_RESULT;
        }
        if (errno != EINTR) {
            error = CodeOf(errno);
            return FW_WAIT_FAILED;
        }
    }
}

// Kernels without pidfds: look every few milliseconds.
int WaitByPolling(PlatformProcess *process, uint32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Timing is only as fine as the 5 ms sleep; a timeout of 0 still checks the child once.
    while (!TryReap(process)) {
        if (Clock::now() >= deadline) {
            return FW_WAIT_TIMEOUT_RESULT;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return FW_WAIT_OBJECT_0;
}

void ReapInBackground(pid_t pid) {
    // Without a thread to spare the child stays a zombie until this process
    // ends, which is the most that can be done without one.
    fw::GuardedVoid([pid] {
        std::thread([pid] {
            int status;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    });
}

}  // namespace

// The body runs behind ReturnWin32, so running out of memory anywhere inside becomes
// FW_ERROR_NOT_ENOUGH_MEMORY instead of an exception crossing the C boundary.
int PlatformCreateProcess(const char *commandLine, const char *workingDirectory,
                          PlatformProcess **process, int *pid) {
    return fw::platform::ReturnWin32([&]() -> int {
        if (process == nullptr || commandLine == nullptr) {
            return FW_ERROR_INVALID_PARAMETER;
        }
        *process = nullptr;
        int count = 0;
        char **arguments = PlatformSplitCommandLine(commandLine, &count);
        if (arguments == nullptr) {
            return FW_ERROR_NOT_ENOUGH_MEMORY;
        }
        std::string path;
        // An empty command line, or one whose first argument is "", fails with "file not found"
        // without searching.
        int code = count == 0 || arguments[0][0] == '\0'
                       ? FW_ERROR_FILE_NOT_FOUND
                       : ResolveProgram(arguments[0], workingDirectory, path);
        pid_t child = -1;
        if (code == 0) {
            code = Spawn(path, arguments, workingDirectory, child);
        }
        // Freed on every path once spawning is over; arguments are not needed after posix_spawn
        // returns.
        PlatformFreeArguments(arguments);
        if (code != 0) {
            return code;
        }
        // The child is already running here; with no handle nobody could wait for it, so its group
        // is killed and reaped in the background.
        auto *handle = new (std::nothrow) PlatformProcess;
        if (handle == nullptr) {
            kill(-child, SIGKILL);
            ReapInBackground(child);
            return FW_ERROR_NOT_ENOUGH_MEMORY;
        }
        handle->pid = child;
        *process = handle;
        if (pid != nullptr) {
            *pid = child;
        }
        return 0;
    });
}

int PlatformWaitProcess(PlatformProcess *process, uint32_t timeoutMs, int *error) {
    int ignored = 0;
    // code aliases *error, or a local when the caller passed none, so the code below can write it
    // unconditionally.
    int &code = error != nullptr ? *error : ignored;
    code = 0;
    if (process == nullptr) {
        code = FW_ERROR_INVALID_HANDLE;
        return FW_WAIT_FAILED;
    }
    // A child already reaped returns at once, without touching a pid that may since have been
    // reused.
    if (process->reaped) {
        return FW_WAIT_OBJECT_0;
    }
    // A fresh pidfd is opened for each wait and closed afterwards. If it cannot be opened, the
    // wait falls back to polling with waitpid.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, process->pid, 0));
    if (pidfd < 0) {
        return WaitByPolling(process, timeoutMs);
    }
    int result = WaitWithPidfd(process, timeoutMs, pidfd, code);
    close(pidfd);
    return result;
}

// Never blocks: one non-blocking reap, then 259 if the child still runs; the return is 0 in both
// cases.
int PlatformGetExitCode(PlatformProcess *process, int *exitCode) {
    if (process == nullptr || exitCode == nullptr) {
        return FW_ERROR_INVALID_HANDLE;
    }
    if (!process->reaped) {
        TryReap(process);
    }
    *exitCode = process->reaped ? process->exitCode : kStillActive;
    return 0;
}

int PlatformTerminateProcess(PlatformProcess *process) {
    if (process == nullptr) {
        return FW_ERROR_INVALID_HANDLE;
    }
    if (process->reaped) {
        return FW_ERROR_ACCESS_DENIED;  // as the system answers for an ended process
    }
    // The whole group is tried first; only when that fails is the child alone signalled. Nothing
    // is reaped here, so reaped stays false until a wait or PlatformCloseProcess collects the
    // child.
    if (kill(-process->pid, SIGKILL) != 0 && kill(process->pid, SIGKILL) != 0) {
        return CodeOf(errno);
    }
    return 0;
}

// Takes a plain pid, not a handle, so a thread other than the handle's owner can call it.
int PlatformTerminateProcessGroup(int pid) {
    if (pid <= 1) {
        // kill(0) would signal the caller's own group and kill(-1) every process it may signal.
        return FW_ERROR_INVALID_PARAMETER;  // never every process, nor init's group
    }
    return kill(-pid, SIGKILL) == 0 ? 0 : CodeOf(errno);
}

void PlatformCloseProcess(PlatformProcess *process) {
    if (process == nullptr) {
        return;
    }
    // One non-blocking reap is tried first; only a child that is still running goes to the
    // background reaper.
    if (!process->reaped && !TryReap(process)) {
        ReapInBackground(process->pid);
    }
    delete process;
}

int PlatformGetCurrentDirectory(char *buffer, uint32_t size, uint32_t *length) {
    if (length == nullptr) {
        return FW_ERROR_INVALID_PARAMETER;
    }
    *length = 0;
    // With a null buffer and size 0, getcwd allocates a string of the exact length, which is freed
    // below.
    char *current = getcwd(nullptr, 0);
    if (current == nullptr) {
        return CodeOf(errno);
    }
    size_t needed = strlen(current) + 1;
    // Example: with the current directory "/home", needed is 6. A size of 6 copies it and sets
    // *length to 5; a size of 5 copies nothing and sets *length to 6.
    if (buffer == nullptr || needed > size) {
        *length = static_cast<uint32_t>(needed);
    } else {
        memcpy(buffer, current, needed);
        *length = static_cast<uint32_t>(needed - 1);
    }
    free(current);
    return 0;
}

int PlatformSetCurrentDirectory(const char *path) {
    if (path == nullptr) {
        return FW_ERROR_INVALID_PARAMETER;
    }
    return fw::platform::ReturnWin32([&]() -> int {
        // NativePath turns every '\' into '/'. The temporary string lives until the end of the
        // full expression, so chdir reads valid text.
        return chdir(fw::platform::NativePath(path).c_str()) == 0 ? 0 : CodeOf(errno);
    });
}
