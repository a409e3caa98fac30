/*
 * Reads the agent's settings from the registry through the platform layer and answers simple file
 * questions for the logger and rotation. ReadRegSZ and ReadDwordRegistryData open the key, log any
 * problems the platform recorded about its registry file, check the value's type and read it. A
 * value of the wrong type is reported with the not-found code 2, so callers fall back to their
 * defaults. GetAgentInstallDir and GetEventEnabled apply these to fixed values, and the file
 * helpers wrap the platform's find and size calls.
 */
#include "agent/settings.h"

#include <cstdlib>
#include <cstring>

#include "agent/log.h"
#include "platform/files.h"
#include "platform/process.h"

char *gv_agentInstallDir = nullptr;
int gv_eventEnabled = 1;

void LogRegistryProblems(const char *reader) {
    // One record per problem, so each names its own file and line.
    const char *problem = PlatformRegLastProblem();
    // Each line ending in '\n' becomes one ERROR record and a last line without one is logged too:
    // "a\nb" gives two records, an empty text none.
    while (*problem != '\0') {
        const char *end = strchr(problem, '\n');
        int length =
            end != nullptr ? static_cast<int>(end - problem) : static_cast<int>(strlen(problem));
        LogError("%s : Registry file problem: %.*s \n", reader, length, problem);
        problem += length + (end != nullptr ? 1 : 0);
    }
}

namespace {

// A setting stored with another type than its reader's is not guessed at
// (the text "2" is no level 50): it is logged and counts as missing, so the
// caller's default applies.
int RefuseType(const char *reader, const char *valueName, uint32_t type, const char *wanted) {
    LogError("%s: The value %s is of registry type %u, not %s; it is treated as absent \n", reader,
             valueName != nullptr ? valueName : "", type, wanted);
    // 2 is also the code for a missing value, so callers treat a mistyped value like an absent
    // one.
    return 2;
}

// Replaces the text in *out by its %NAME% expansion.
int ExpandInPlace(char **out) {
    char *expanded = PlatformExpandEnvironment(*out);
    if (expanded == nullptr) {
        // On failure *out keeps the unexpanded text, still the caller's to free, and 8 is
        // returned.
        return 8;
    }
    free(*out);
    *out = expanded;
    return 0;
}

}  // namespace

int ReadRegSZ(PlatformHKey root, const char *subKey, const char *valueName, char **out) {
    if (out == nullptr) {
        return 87;
    }
    *out = nullptr;
    PlatformHKey key = nullptr;
    int code = PlatformRegOpenKey(root, subKey, &key);
    if (code != 0) {
        LogError("ReadRegSZ: Error while opening registry key %s ,and the error is  %d \n", subKey,
                 code);
    }
    // Problems the open recorded are logged whether or not it succeeded.
    LogRegistryProblems("ReadRegSZ");
    if (code != 0) {
        return code;
    }
    uint32_t type = 0;
    uint32_t size = 0;
    // The first query passes no buffer and learns only the type and byte size.
    code = PlatformRegQueryValue(key, valueName, &type, nullptr, &size);
    if (code == 0 && type != FW_REG_SZ && type != FW_REG_EXPAND_SZ) {
        code = RefuseType("ReadRegSZ", valueName, type, "a text");
    }
    if (code != 0) {
        PlatformRegCloseKey(key);
        return code;
    }
    // Room for a terminator that the stored data may lack.
    char *buffer = static_cast<char *>(calloc(static_cast<size_t>(size) + 5, 1));
    if (buffer == nullptr) {
        PlatformRegCloseKey(key);
        return 8;
    }
    *out = buffer;
    code = PlatformRegQueryValue(key, valueName, nullptr, buffer, &size);
    if (code != 0) {
        LogError("ReadRegSZ: Error while reading DWORD value! %d \n", code);
    } else if (type == FW_REG_EXPAND_SZ) {
        code = ExpandInPlace(out);
    }
    PlatformRegCloseKey(key);
    return code;
}

namespace {

// Queries a DWORD value into *out, with the reader's records for a missing,
// mistyped or unreadable value.
int QueryDword(PlatformHKey key, const char *valueName, uint32_t *out) {
    uint32_t type = 0;
    uint32_t size = 0;
    int code = PlatformRegQueryValue(key, valueName, &type, nullptr, &size);
    if (code == 0) {
        if (type != FW_REG_DWORD) {
            return RefuseType("ReadDwordRegistryData", valueName, type, "a DWORD");
        }
        uint32_t value = 0;
        // size is reset to 4 so the read takes exactly one DWORD whatever the first query
        // reported.
        size = sizeof value;
        code = PlatformRegQueryValue(key, valueName, nullptr, &value, &size);
        if (code == 0) {
            *out = value;
            return 0;
        }
    }
    // A missing value is only a debug record; *out is written only on success, so the caller's
    // preset default survives.
    if (code == 2) {
        LogDebug("ReadDwordRegistryData:  value  %s Not found: %d \n", valueName, 2);
    } else {
        LogError("ReadDwordRegistryData: Error while reading DWORD value of %s : %d \n", valueName,
                 code);
    }
    return code;
}

}  // namespace

int ReadDwordRegistryData(PlatformHKey root, const char *subKey, const char *valueName,
                          uint32_t *out) {
    if (out == nullptr) {
        return 87;
    }
    PlatformHKey key = nullptr;
    int code = PlatformRegOpenKey(root, subKey, &key);
    // A missing key is treated like a missing value: a debug record and code 2.
    if (code == 2) {
        LogDebug("ReadDwordRegistryData:  value  %s Not found: %d \n", valueName, 2);
    } else if (code != 0) {
        LogError(
            "ReadDwordRegistryData: Error while opening registry key %s,and the errorcode is : %d "
            "\n",
            subKey, code);
    }
    LogRegistryProblems("ReadDwordRegistryData");
    if (code != 0) {
        return code;
    }
    code = QueryDword(key, valueName, out);
    PlatformRegCloseKey(key);
    return code;
}

int GetAgentInstallDir(char **out) {
    return ReadRegSZ(FW_HKEY_LOCAL_MACHINE, FW_AGENT_REGISTRY_KEY, FW_AGENT_INSTALL_DIR_VALUE, out);
}

int GetEventEnabled(int *flag) {
    uint32_t value = 0;
    if (ReadDwordRegistryData(FW_HKEY_LOCAL_MACHINE, FW_AGENT_REGISTRY_KEY, FW_EVENT_ENABLED_VALUE,
                              &value) == 0) {
        *flag = static_cast<int>(value);
    } else {
        *flag = 1;
    }
    return 0;
}

int CheckFileExists(const char *path) {
    LogDebug("@@@@@@@@ Inside CheckFileExists Method @@@@@@@@ \n");
    LogDebug("FileName to search -> %s \n", path != nullptr ? path : "");
    PlatformFind *search = nullptr;
    PlatformFindEntry entry;
    // The path may hold wildcards, and any match counts as existing.
    int code = PlatformFindFirst(path, &search, &entry);
    if (code != 0) {
        LogError("CheckFileExists -> Invalid File Handle. %d \n", code);
        LogDebug("@@@@@@@@ End Of CheckFileExists Method @@@@@@@@ \n");
        return 2;
    }
    PlatformFindClose(search);
    LogDebug("@@@@@@@@ End Of CheckFileExists Method @@@@@@@@ \n");
    return 0;
}

int FileExists(const char *path) {
    // Turns the 0 or 2 code into 1 for found and 0 otherwise.
    return CheckFileExists(path) == 0 ? 1 : 0;
}

int GetFileSizeByName(const char *path, uint64_t *size) {
    if (size == nullptr) {
        return 0;
    }
    *size = 0;
    if (path == nullptr) {
        return 0;
    }
    // *size is zeroed first, so a failed or null-path call reports size 0; 1 means success, the
    // reverse of the platform's 0.
    return PlatformFileSize(path, 0, size) == 0 ? 1 : 0;
}
