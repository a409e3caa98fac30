#include "datalayer/db/odbc_dsn.h"

#include <fcntl.h>
#include <odbcinst.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/db/config_file.hpp"
#include "datalayer/db/odbc_ini_text.hpp"

namespace {

constexpr size_t kWordsPerLine = 6;

bool Given(const char *value) {
    return value != nullptr && strcasecmp(value, "NULL") != 0;
}

constexpr size_t kAttributes = 6;

// Whether every text reaches odbc.ini whole; logs the first that would not.
// The name is not logged when it is the culprit, nor is any value.
bool Writable(const char *name, const char *const keys[], const char *const values[],
              const char *driver) {
    if (!fw::db::IniKeepsSectionName(name)) {
        LogError(
            "CreateDSN : A data source name holding a bracket, a line end or a blank at either "
            "end cannot be written to odbc.ini; the data source is not created\n");
        return false;
    }
    const char *refused = nullptr;
    for (size_t i = 1; i < kAttributes && refused == nullptr; ++i) {
        if (Given(values[i]) && !fw::db::IniKeepsValue(values[i])) {
            refused = keys[i];
        }
    }
    if (refused == nullptr && !fw::db::IniKeepsValue(driver)) {
        refused = "driver name";
    }
    if (refused != nullptr) {
        LogError(
            "CreateDSN : The %s of data source %s holds a line end or a blank at either end, which "
            "odbc.ini cannot keep; the data source is not created\n",
            refused, name);
        return false;
    }
    return true;
}

// The installer's own rule for the file that holds a user's data sources
// (the file ODBCINI names, else .odbc.ini in the account's home directory).
// It is declared by unixODBC for its tools only, but exported, and it is the
// one way to name the file the installer is about to write.
extern "C" BOOL _odbcinst_UserINI(char *pszFileName, BOOL bVerify);

// A password goes only into an odbc.ini that its owner alone can read: a
// file the installer would create is made first, with that mode. A file that
// exists keeps the mode its owner gave it.
bool PrepareUserIni() {
    char path[FILENAME_MAX + 64] = {};
    if (!_odbcinst_UserINI(path, 0) || path[0] == '\0') {
        LogError(
            "CreateDSN : Cannot tell which odbc.ini to write; the data source is not "
            "created\n");
        return false;
    }
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        close(fd);
        return true;
    }
    if (errno == EEXIST) {
        return true;
    }
    LogError(
        "CreateDSN : Cannot create %s readable by its owner only: %s; the data source is "
        "not created\n",
        path, strerror(errno));
    return false;
}

void LogInstallerError() {
    DWORD code = 0;
    char message[SQL_MAX_MESSAGE_LENGTH] = {};
    WORD length = 0;
    if (SQLInstallerError(1, &code, message, sizeof message, &length) == SQL_SUCCESS) {
        LogError("ODBC installer error %lu: %s\n", static_cast<unsigned long>(code), message);
    }
}

// One line of the file: six words, then the driver name.
void CreateFromLine(const std::string &line, int lineNumber) {
    if (fw::db::HoldsNul(line)) {
        LogError("Data source file line %d holds a NUL byte; it is skipped\n", lineNumber);
        return;
    }
    std::string_view rest;
    std::vector<std::string_view> words = fw::db::SplitWords(line, kWordsPerLine, &rest);
    if (words.empty() || words[0][0] == '#') {
        return;
    }
    while (!rest.empty() && fw::db::IsBlank(rest.front())) {
        rest.remove_prefix(1);
    }
    while (!rest.empty() && fw::db::IsBlank(rest.back())) {
        rest.remove_suffix(1);
    }
    if (words.size() < kWordsPerLine || rest.empty()) {
        LogError("Data source file line %d has %d of the 7 fields; it is skipped\n", lineNumber,
                 static_cast<int>(words.size() + (rest.empty() ? 0 : 1)));
        return;
    }
    std::string w[kWordsPerLine];
    for (size_t i = 0; i < kWordsPerLine; ++i) {
        w[i] = std::string(words[i]);
    }
    std::string driver(rest);
    if (!CreateDSN(w[0].c_str(), w[1].c_str(), w[2].c_str(), w[3].c_str(), w[4].c_str(),
                   w[5].c_str(), driver.c_str())) {
        LogError("Creating DSN %s Failed\n", w[0].c_str());
    }
}

}  // namespace

int CreateDSNsFromFile(const char *path) {
    return fw::Guarded(0, fw::kLogFailure, [&]() -> int {
        LogTrace("@@@ Inside CreateDSNsFromFile @@@\n");
        fw::db::ConfigFile file = fw::db::OpenConfigFile(path);
        if (!file.IsOpen()) {
            LogError("Error opening File %s \n", path != nullptr ? path : "(null)");
            return 0;
        }
        std::string line;
        for (int lineNumber = 1; file.ReadLine(line); ++lineNumber) {
            CreateFromLine(line, lineNumber);
        }
        return 1;
    });
}

int CreateDSN(const char *name, const char *description, const char *server, const char *user,
              const char *password, const char *database, const char *driver) {
    return fw::Guarded(0, fw::kLogFailure, [&]() -> int {
        LogTrace("@@@ Inside CreateDSN @@@\n");
        if (driver == nullptr || name == nullptr) {
            LogError("DriverName or DSN name is NULL \n");
            return 0;
        }
        const char *keys[] = {"DSN", "DESCRIPTION", "SERVER", "UID", "PWD", "DATABASE"};
        const char *values[] = {name, description, server, user, password, database};
        if (!Writable(name, keys, values, driver)) {
            return 0;
        }
        if (Given(password) && !PrepareUserIni()) {
            return 0;
        }
        // The installer takes "key=value" pairs each ended by a zero byte, the
        // list by a second one, so nothing inside a value can end it.
        std::string attributes;
        for (size_t i = 0; i < kAttributes; ++i) {
            if (Given(values[i])) {
                attributes += keys[i];
                attributes += '=';
                attributes += values[i];
                attributes += '\0';
            }
        }
        attributes += '\0';
        BOOL added = SQLConfigDataSource(nullptr, ODBC_ADD_DSN, driver, attributes.c_str());
        // The attributes held the password.
        std::fill(attributes.begin(), attributes.end(), '\0');
        if (!added) {
            LogError("SQLConfigDataSource returned FALSE \n");
            LogInstallerError();
            return 0;
        }
        return 1;
    });
}
