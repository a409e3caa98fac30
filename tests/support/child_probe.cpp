// child_probe: a child process for the process-runner tests. It reports what
// it inherited, appends to files, exits with a given code, or starts a
// grandchild and waits forever.
//
//   child_probe report FILE            pid, process group, open descriptors,
//                                      where the standard streams lead, cwd
//   child_probe args FILE ARG...       each argument on a line
//   child_probe append FILE TEXT...    appends the texts and a line end
//   child_probe exit CODE              exits with CODE
//   child_probe family FILE            writes its pid and a grandchild's pid,
//                                      then both sleep until killed
//   child_probe later FILE MS          writes its pid, sleeps MS, appends "done"
//   child_probe stubborn FILE          ignores SIGTERM, SIGINT and SIGHUP,
//                                      writes its pid, sleeps until killed
//   child_probe escape FILE            starts a grandchild that leaves the
//                                      process group (setsid); both write
//                                      their pids and sleep until killed
//   child_probe flood FILE             writes to its standard output without
//                                      end; appends "flowing" to FILE once
//                                      64 MiB went out
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string LinkTarget(const char *path) {
    char buffer[4096];
    ssize_t n = readlink(path, buffer, sizeof buffer - 1);
    return n < 0 ? "?" : std::string(buffer, static_cast<size_t>(n));
}

int Report(const char *file) {
    // Which descriptors were inherited: list them before opening anything.
    std::string fds;
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr) {
        return 3;
    }
    int own = dirfd(dir);
    while (struct dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.' || atoi(entry->d_name) == own) {
            continue;
        }
        fds += fds.empty() ? "" : ",";
        fds += entry->d_name;
    }
    closedir(dir);
    FILE *out = fopen(file, "w");
    if (out == nullptr) {
        return 4;
    }
    char cwd[4096];
    fprintf(out, "pid=%d\npgid=%d\nfds=%s\nstdin=%s\nstdout=%s\nstderr=%s\ncwd=%s\n", getpid(),
            getpgrp(), fds.c_str(), LinkTarget("/proc/self/fd/0").c_str(),
            LinkTarget("/proc/self/fd/1").c_str(), LinkTarget("/proc/self/fd/2").c_str(),
            getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?");
    fclose(out);
    return 0;
}

int Append(const char *file, int count, char **texts, const char *separator) {
    FILE *out = fopen(file, "a");
    if (out == nullptr) {
        return 4;
    }
    for (int i = 0; i < count; ++i) {
        fprintf(out, "%s%s", i > 0 ? separator : "", texts[i]);
    }
    fputs("\n", out);
    fclose(out);
    return 0;
}

void WritePid(const char *file, const char *name) {
    FILE *out = fopen(file, "a");
    if (out != nullptr) {
        fprintf(out, "%s=%d\n", name, getpid());
        fclose(out);
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        return 64;
    }
    std::string mode = argv[1];
    if (mode == "report") {
        return Report(argv[2]);
    }
    if (mode == "args") {
        return Append(argv[2], argc - 3, argv + 3, "\n");
    }
    if (mode == "append") {
        return Append(argv[2], argc - 3, argv + 3, " ");
    }
    if (mode == "exit") {
        return atoi(argv[2]);
    }
    if (mode == "family") {
        if (fork() == 0) {
            WritePid(argv[2], "grandchild");
        } else {
            WritePid(argv[2], "child");
        }
        for (;;) {
            pause();
        }
    }
    if (mode == "stubborn") {
        signal(SIGTERM, SIG_IGN);
        signal(SIGINT, SIG_IGN);
        signal(SIGHUP, SIG_IGN);
        WritePid(argv[2], "pid");
        for (;;) {
            pause();
        }
    }
    if (mode == "escape") {
        if (fork() == 0) {
            setsid();
            WritePid(argv[2], "escaped");
        } else {
            WritePid(argv[2], "child");
        }
        for (;;) {
            pause();
        }
    }
    if (mode == "flood") {
        WritePid(argv[2], "pid");
        static char chunk[65536];
        memset(chunk, 'y', sizeof chunk);
        for (size_t sent = 0;;) {
            ssize_t n = write(1, chunk, sizeof chunk);
            if (n > 0 && sent < (size_t{64} << 20) &&
                (sent += static_cast<size_t>(n)) >= (size_t{64} << 20)) {
                char flowing[] = "flowing";
                char *texts[] = {flowing};
                Append(argv[2], 1, texts, "");
            }
        }
    }
    if (mode == "later" && argc >= 4) {
        WritePid(argv[2], "pid");
        usleep(static_cast<useconds_t>(atoi(argv[3])) * 1000);
        char done[] = "done";
        char *texts[] = {done};
        return Append(argv[2], 1, texts, "");
    }
    return 64;
}
