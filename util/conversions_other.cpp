// The directory test and the key mask.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>

#include "agent/log.h"
#include "platform/paths.h"
#include "util/conversions.h"
#include "util/conversions_internal.hpp"

using fw::util::Absent;

// Returns 1 only when stat succeeds on the platform form of path and reports a directory. An
// absent path, a failed conversion, a missing entry or any other file type all give 0.
int IsDirectory(const char *path) {
    LogTrace("\n\t@@@@@ Inside IsDirectory() @@@@@ \n");
    if (Absent("IsDirectory", path, "path")) {
        return 0;
    }
    char *native = PlatformNativePath(path);
    if (native == nullptr) {
        LogError("Unable to allocate buffer !!! \n");
        return 0;
    }
    struct stat status;
    bool directory = stat(native, &status) == 0 && S_ISDIR(status.st_mode);
    free(native);
    return directory ? 1 : 0;
}

// XORs every byte with a one-byte mask derived from key, so a second call with the same key
// restores the bytes. Returns length, or -1. Example: key 300 gives 309 % 255 = 54, and key 5
// gives 14.
int EncryptDecryptKey(unsigned char *bytes, int length, int key) {
    LogTrace("\t\t@@@@@ Inside EncryptDecryptKey() @@@@@\n");
    if (length < 0) {
        LogError("EncryptDecryptKey : the length %d is negative\n", length);
        return -1;
    }
    if (length > 0 && Absent("EncryptDecryptKey", bytes, "bytes")) {
        return -1;
    }
    // key + 9 is taken modulo 2^32 outside the middle range, where signed
    // arithmetic would overflow; its low 8 bits are the same mask.
    uint32_t shifted = static_cast<uint32_t>(key) + 9u;
    unsigned char mask = key >= 247 && key <= 2147483638 ? static_cast<unsigned char>(shifted % 255)
                                                         : static_cast<unsigned char>(shifted);
    for (int i = 0; i < length; ++i) {
        bytes[i] ^= mask;
    }
    return length;
}
