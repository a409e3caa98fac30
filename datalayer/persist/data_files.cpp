/*
 * Finds and reads the listing files of the data directory. OpenAtEitherPlace tries the
 * working-directory path first and falls back to OpenAtRoot, recording in *place where it looked
 * last, so that PathAt can build the paths of the files a listing names at that same place. The
 * three readers each take a ConfigFile line by line until ReadLine fails, keep file order, and
 * leave the file at its end.
 */
#include "datalayer/persist/data_files.hpp"

#include <cstdint>
#include <cstring>

#include "agent/log.h"

namespace fw::persist {

namespace {

// Backslash separators, relative to the working directory; OpenAtEitherPlace and PathAt both put
// it before the name.
const char kWorkingDirectoryData[] = "..\\data\\";

// Empty when GetQuillonRoot gives NULL; OpenAtRoot then returns a file that is not open, and
// PathAt returns the empty path.
std::string RootPath(const char *name) {
    const char *root = GetQuillonRoot();
    return root != nullptr ? std::string(root) + "/data/" + name : std::string();
}

// The line without the blanks at its start.
std::string_view WithoutLeadingBlanks(std::string_view line) {
    size_t start = line.find_first_not_of(" \t");
    return start == std::string_view::npos ? std::string_view() : line.substr(start);
}

}  // namespace

// *place ends as kRoot whenever the first path fails, even when the root file does not open
// either.
fw::db::ConfigFile OpenAtEitherPlace(const char *name, DataPlace *place) {
    *place = DataPlace::kWorkingDirectory;
    std::string first = std::string(kWorkingDirectoryData) + name;
    fw::db::ConfigFile file = fw::db::OpenConfigFile(first.c_str());
    if (file.IsOpen()) {
        return file;
    }
    *place = DataPlace::kRoot;
    return OpenAtRoot(name);
}

fw::db::ConfigFile OpenAtRoot(const char *name) {
    std::string path = RootPath(name);
    if (path.empty()) {
        return fw::db::ConfigFile();
    }
    LogDebug("Opening %s\n", path.c_str());
    return fw::db::OpenConfigFile(path.c_str());
}

std::string PathAt(DataPlace place, const std::string &word) {
    if (place == DataPlace::kWorkingDirectory) {
        return kWorkingDirectoryData + word;
    }
    return RootPath(word.c_str());
}

std::vector<LoadEntry> ReadLoadEntries(fw::db::ConfigFile &file) {
    std::vector<LoadEntry> entries;
    std::string line;
    while (file.ReadLine(line)) {
        std::string_view text = WithoutLeadingBlanks(line);
        if (text.empty()) {
            continue;
        }
        // With no blank, blank is npos and substr takes the whole line as the table. For "ORDERS
        // select * from ORDERS", blank is 6, so the statement becomes " select * from ORDERS" with
        // one leading blank kept.
        size_t blank = text.find_first_of(" \t");
        LoadEntry entry{std::string(text.substr(0, blank)), std::string()};
        if (blank != std::string_view::npos) {
            std::string_view rest = text.substr(blank + 1);
            // Only these two spellings count: with "Select", the rest of the line is dropped and
            // the table loads all its rows.
            if (rest.find("select") != std::string_view::npos ||
                rest.find("SELECT") != std::string_view::npos) {
                entry.statement = std::string(rest);
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<std::string> ReadFirstWords(fw::db::ConfigFile &file) {
    std::vector<std::string> words;
    std::string line;
    while (file.ReadLine(line)) {
        std::vector<std::string_view> first = fw::db::SplitWords(line, 1);
        if (!first.empty()) {
            words.emplace_back(first[0]);
        }
    }
    return words;
}

std::vector<std::string> ReadAllWords(fw::db::ConfigFile &file) {
    std::vector<std::string> words;
    std::string line;
    while (file.ReadLine(line)) {
        for (std::string_view word : fw::db::SplitWords(line, SIZE_MAX)) {
            words.emplace_back(word);
        }
    }
    return words;
}

}  // namespace fw::persist
