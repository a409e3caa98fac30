/*
 * Builds the paths of a data directory's files and reads those files by line and by word, keeping
 * line numbers so that each problem can be placed.
 */
#include "quillon/data_directory.hpp"

#include <sys/stat.h>

#include <cctype>
#include <fstream>

namespace fw::quillon {

DataDirectory::DataDirectory(std::string path) : path_(std::move(path)) {
    // Trailing slashes are dropped so that "data/" and "x" give "data/x"; a lone "/" is kept.
    while (path_.size() > 1 && path_.back() == '/') {
        path_.pop_back();
    }
}

std::string DataDirectory::File(std::string_view name) const {
    return path_ + "/" + std::string(name);
}

bool DataDirectory::HasFile(std::string_view name) const {
    struct stat status;
    return stat(File(name).c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::vector<TextLine> ReadTextLines(const std::string &path) {
    std::vector<TextLine> lines;
    std::ifstream in(path, std::ios::binary);
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        // Reading in binary keeps the "\r" of CRLF lines, so it is taken off here.
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        lines.push_back(TextLine{number, text});
    }
    return lines;
}

std::vector<std::string_view> SplitBlanks(std::string_view line) {
    std::vector<std::string_view> words;
    size_t at = 0;
    for (;;) {
        // Only blanks and tabs separate words, and a run of them gives no empty word.
        at = line.find_first_not_of(" \t", at);
        if (at == std::string_view::npos) {
            return words;
        }
        size_t end = line.find_first_of(" \t", at);
        words.push_back(line.substr(at, end == std::string_view::npos ? end : end - at));
        if (end == std::string_view::npos) {
            return words;
        }
        at = end;
    }
}

std::vector<ListedWord> ReadListedWords(const std::string &path) {
    std::vector<ListedWord> words;
    for (const TextLine &line : ReadTextLines(path)) {
        std::string word;
        // The appended space ends the line's last word; any isspace character separates words.
        for (char c : line.text + ' ') {
            if (isspace(static_cast<unsigned char>(c))) {
                if (!word.empty()) {
                    words.push_back(ListedWord{line.number, word});
                }
                word.clear();
            } else {
                word += c;
            }
        }
    }
    return words;
}

std::string Where(const std::string &path, int line) {
    return line > 0 ? path + ":" + std::to_string(line) : path;
}

}  // namespace fw::quillon
