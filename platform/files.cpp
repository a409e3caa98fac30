#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/internal.hpp"
#include "platform/win32_codes.h"

struct PlatformFind {
    DIR *dir = nullptr;  // NULL for a search that named one entry literally
    std::string pattern;
};

namespace {

int LastCode() {
    return PlatformErrnoToWin32(errno);
}

using fw::platform::NativePath;
using fw::platform::ReturnWin32;

bool HasWildcards(const std::string &s) {
    return s.find_first_of("*?") != std::string::npos;
}

// Matches name against a find-first-file pattern. Backtracking over '*' is
// linear in practice for the short names and patterns used here.
bool Matches(const char *pattern, const char *name) {
    const char *starP = nullptr;
    const char *starN = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            starP = pattern++;
            starN = name;
        } else if (*pattern == '?' || *pattern == *name) {
            ++pattern;
            ++name;
        } else if (starP != nullptr) {
            pattern = starP + 1;
            name = ++starN;
        } else {
            return false;
        }
    }
    // What is left of the pattern may match the empty rest: stars, and a
    // final ".*" (so "*.*" matches every name, dotted or not).
    while (*pattern == '*' || (pattern[0] == '.' && pattern[1] == '*' && pattern[2] == '\0')) {
        pattern += (*pattern == '*') ? 1 : 2;
    }
    return *pattern == '\0';
}

void FillEntry(PlatformFindEntry *entry, const char *name, bool isDirectory) {
    snprintf(entry->name, sizeof entry->name, "%s", name);
    entry->isDirectory = isDirectory ? 1 : 0;
}

int NextMatch(PlatformFind *search, PlatformFindEntry *entry) {
    for (;;) {
        errno = 0;
        struct dirent *d = readdir(search->dir);
        if (d == nullptr) {
            return errno != 0 ? LastCode() : FW_ERROR_NO_MORE_FILES;
        }
        if (Matches(search->pattern.c_str(), d->d_name)) {
            FillEntry(entry, d->d_name, d->d_type == DT_DIR);
            return 0;
        }
    }
}

}  // namespace

int PlatformFindFirst(const char *pattern, PlatformFind **search, PlatformFindEntry *entry) {
    return ReturnWin32([&]() -> int {
        if (search == nullptr || entry == nullptr) {
            return FW_ERROR_INVALID_PARAMETER;
        }
        *search = nullptr;
        if (pattern == nullptr || *pattern == '\0') {
            return FW_ERROR_FILE_NOT_FOUND;
        }
        std::string native = NativePath(pattern);
        size_t slash = native.rfind('/');
        std::string dir = slash == std::string::npos ? "." : native.substr(0, slash + 1);
        std::string last = slash == std::string::npos ? native : native.substr(slash + 1);
        if (last.empty()) {
            return FW_ERROR_FILE_NOT_FOUND;  // "dir/" names no entry, as on Windows
        }
        auto *handle = new (std::nothrow) PlatformFind;
        if (handle == nullptr) {
            return FW_ERROR_NOT_ENOUGH_MEMORY;
        }
        if (!HasWildcards(last)) {
            struct stat st;
            if (stat(native.c_str(), &st) != 0) {
                int code = errno == ENOENT && access(dir.c_str(), F_OK) != 0
                               ? FW_ERROR_PATH_NOT_FOUND
                               : LastCode();
                delete handle;
                return code;
            }
            FillEntry(entry, last.c_str(), S_ISDIR(st.st_mode));
            *search = handle;
            return 0;
        }
        handle->dir = opendir(dir.c_str());
        if (handle->dir == nullptr) {
            int code = errno == ENOENT ? FW_ERROR_PATH_NOT_FOUND : LastCode();
            delete handle;
            return code;
        }
        handle->pattern = last;
        int code = NextMatch(handle, entry);
        if (code != 0) {
            PlatformFindClose(handle);
            return code == FW_ERROR_NO_MORE_FILES ? FW_ERROR_FILE_NOT_FOUND : code;
        }
        *search = handle;
        return 0;
    });
}

int PlatformFindNext(PlatformFind *search, PlatformFindEntry *entry) {
    if (search == nullptr || entry == nullptr) {
        return FW_ERROR_INVALID_HANDLE;
    }
    if (search->dir == nullptr) {
        return FW_ERROR_NO_MORE_FILES;
    }
    return NextMatch(search, entry);
}

void PlatformFindClose(PlatformFind *search) {
    if (search == nullptr) {
        return;
    }
    if (search->dir != nullptr) {
        closedir(search->dir);
    }
    delete search;
}

int PlatformFileSize(const char *path, int allowDirectory, uint64_t *size) {
    return ReturnWin32([&]() -> int {
        if (size != nullptr) {
            *size = 0;
        }
        if (path == nullptr || size == nullptr) {
            return FW_ERROR_INVALID_PARAMETER;
        }
        struct stat st;
        if (stat(NativePath(path).c_str(), &st) != 0) {
            return LastCode();
        }
        if (S_ISDIR(st.st_mode)) {
            return allowDirectory ? 0 : FW_ERROR_ACCESS_DENIED;
        }
        *size = static_cast<uint64_t>(st.st_size);
        return 0;
    });
}

namespace {

int CopyContents(int in, int out) {
    char buf[65536];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n == 0) {
            return 0;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return LastCode();
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return LastCode();
            }
            done += w;
        }
    }
}

// 0 for a regular file (which ignores O_NONBLOCK); 5 for a directory, as
// the system answers, and 50 for anything else.
int RegularFileCheck(int fd, struct stat &st) {
    if (fstat(fd, &st) != 0) {
        return LastCode();
    }
    if (S_ISDIR(st.st_mode)) {
        return FW_ERROR_ACCESS_DENIED;
    }
    return S_ISREG(st.st_mode) ? 0 : FW_ERROR_NOT_SUPPORTED;
}

}  // namespace

namespace {

// Where a copy to dst really goes: dst itself, or the file a symbolic link
// there names. 0, or the code why it cannot be a destination: an existing
// entry must be a regular file.
int CopyDestination(const std::string &dst, std::string &target) {
    target = dst;
    struct stat st;
    if (lstat(dst.c_str(), &st) != 0) {
        return errno == ENOENT ? 0 : LastCode();
    }
    if (S_ISLNK(st.st_mode)) {
        char *resolved = realpath(dst.c_str(), nullptr);
        if (resolved == nullptr) {
            return LastCode();
        }
        target = resolved;
        free(resolved);
        if (stat(target.c_str(), &st) != 0) {
            return LastCode();
        }
    }
    if (S_ISDIR(st.st_mode)) {
        return FW_ERROR_ACCESS_DENIED;
    }
    return S_ISREG(st.st_mode) ? 0 : FW_ERROR_NOT_SUPPORTED;
}

// Copies in into a new hidden file beside target and renames it over
// target once complete.
int CopyBeside(int in, mode_t mode, const std::string &target) {
    size_t slash = target.rfind('/');
    std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // Hidden, so that a search for the backups' names never counts it.
    std::string temporary = directory + "." + base + ".XXXXXX";
    int out = mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0) {
        return LastCode();
    }
    int code = fchmod(out, mode & 0777) == 0 ? CopyContents(in, out) : LastCode();
    if (close(out) != 0 && code == 0) {
        code = LastCode();
    }
    if (code == 0 && rename(temporary.c_str(), target.c_str()) != 0) {
        code = LastCode();
    }
    if (code != 0) {
        unlink(temporary.c_str());
    }
    return code;
}

}  // namespace

// The copy is written beside the destination and renamed over it when
// complete: a copy that fails part-way (a full disk) leaves the destination
// as it was, so that a rotation never destroys a backup it could not
// replace.
int PlatformCopyFile(const char *from, const char *to) {
    return ReturnWin32([&]() -> int {
        if (from == nullptr || to == nullptr) {
            return FW_ERROR_INVALID_PARAMETER;
        }
        std::string src = NativePath(from);
        std::string target;
        // Only regular files are copied, at either end: a FIFO that nobody
        // writes or reads would hold the copy (and the rotation) for ever.
        // Opening without blocking lets the check come first.
        int in = open(src.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (in < 0) {
            return LastCode();
        }
        struct stat st;
        int code = RegularFileCheck(in, st);
        if (code == 0) {
            code = CopyDestination(NativePath(to), target);
        }
        if (code == 0) {
            code = CopyBeside(in, st.st_mode, target);
        }
        close(in);
        return code;
    });
}

int PlatformDeleteFile(const char *path) {
    return ReturnWin32([&]() -> int {
        if (path == nullptr) {
            return FW_ERROR_INVALID_PARAMETER;
        }
        std::string native = NativePath(path);
        struct stat st;
        if (lstat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            return FW_ERROR_ACCESS_DENIED;
        }
        return unlink(native.c_str()) == 0 ? 0 : LastCode();
    });
}

int PlatformTruncateFile(const char *path) {
    return ReturnWin32([&]() -> int {
        if (path == nullptr) {
            return FW_ERROR_INVALID_PARAMETER;
        }
        int fd = open(NativePath(path).c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
        if (fd < 0) {
            return LastCode();
        }
        close(fd);
        return 0;
    });
}

int PlatformProbeFile(const char *path) {
    return ReturnWin32([&]() -> int {
        if (path == nullptr) {
            return FW_ERROR_INVALID_PARAMETER;
        }
        int fd = open(NativePath(path).c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            return LastCode();
        }
        close(fd);
        return 0;
    });
}
