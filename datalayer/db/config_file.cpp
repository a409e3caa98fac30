#include "datalayer/db/config_file.hpp"

#include <stdio.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "agent/log.h"
#include "platform/paths.h"

namespace fw::db {

ConfigFile::~ConfigFile() {
    if (stream_ != nullptr) {
        fclose(stream_);
    }
}

bool ConfigFile::ReadLine(std::string &line) {
    line.clear();
    if (stream_ == nullptr) {
        return false;
    }
    // getline counts what it read, so a NUL byte stays inside its line
    // instead of hiding the line end after it.
    char *buffer = nullptr;
    size_t capacity = 0;
    ssize_t length = getline(&buffer, &capacity, stream_);
    // Freed also when the copy below runs out of memory.
    std::unique_ptr<char, decltype(&free)> owned(buffer, &free);
    if (length < 0) {
        return false;
    }
    line.assign(buffer, static_cast<size_t>(length));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    return true;
}

bool HoldsNul(std::string_view line) {
    return line.find('\0') != std::string_view::npos;
}

namespace {

FILE *OpenNative(const char *path) {
    char *native = PlatformNativePath(path);
    if (native == nullptr) {
        // Only memory can fail here, and a file that could not be looked
        // for must not pass for a missing one: callers take that as "none".
        throw std::bad_alloc();
    }
    FILE *stream = fopen(native, "r");
    free(native);
    return stream;
}

}  // namespace

ConfigFile OpenConfigFile(const char *path) {
    return ConfigFile(path != nullptr ? OpenNative(path) : nullptr);
}

ConfigFile OpenDataFile(const char *path, const char *fileName) {
    if (path != nullptr) {
        if (FILE *stream = OpenNative(path)) {
            return ConfigFile(stream);
        }
    }
    // Without a root there is no second place to look.
    const char *root = GetQuillonRoot();
    if (root == nullptr) {
        return ConfigFile();
    }
    std::string fallback = std::string(root) + "/data/" + fileName;
    LogDebug("Opening %s\n", fallback.c_str());
    return ConfigFile(OpenNative(fallback.c_str()));
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::vector<std::string_view> SplitWords(std::string_view line, size_t maxWords,
                                         std::string_view *rest) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (words.size() < maxWords) {
        while (i < line.size() && IsBlank(line[i])) {
            ++i;
        }
        if (i == line.size()) {
            break;
        }
        size_t start = i;
        while (i < line.size() && !IsBlank(line[i])) {
            ++i;
        }
        words.push_back(line.substr(start, i - start));
    }
    if (rest != nullptr) {
        *rest = line.substr(i);
    }
    return words;
}

}  // namespace fw::db
