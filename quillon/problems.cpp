/*
 * Collects problems, each a place and a message, and turns the data layer's log messages into
 * problems of one file. AddLogged first tries SplitLine for a line number after one of two leads.
 * If that fails, it strips a "<path> : " prefix, and otherwise it keeps the whole message under
 * the path. Print writes the problems in the order they were added.
 */
#include "quillon/problems.hpp"

#include <cctype>
#include <string_view>

#include "quillon/data_directory.hpp"

namespace fw::quillon {

namespace {

// The line number at the start of text, its end in *end; 0 when there is none.
int LeadingNumber(std::string_view text, size_t &end) {
    int number = 0;
    end = 0;
    // Digits stop being taken once the number reaches 1000000000, so the int cannot overflow.
    while (end < text.size() && isdigit(static_cast<unsigned char>(text[end])) &&
           number < 1000000000) {
        number = number * 10 + (text[end] - '0');
        ++end;
    }
    return end > 0 ? number : 0;
}

std::string_view WithoutSeparator(std::string_view rest) {
    while (!rest.empty() && (rest.front() == ':' || rest.front() == ' ')) {
        rest.remove_prefix(1);
    }
    return rest;
}

// Finds the line a message names: "<fileName> line <n>..." (the
// configuration readers) or "<path>:<n>: ..." (the XML reader).
bool SplitLine(std::string_view message, std::string_view fileName, std::string_view path,
               int &line, std::string_view &rest) {
    const std::string leads[] = {std::string(fileName) + " line ", std::string(path) + ":"};
    for (std::string_view lead : leads) {
        if (message.substr(0, lead.size()) != lead) {
            continue;
        }
        size_t end = 0;
        line = LeadingNumber(message.substr(lead.size()), end);
        if (line > 0) {
            rest = WithoutSeparator(message.substr(lead.size() + end));
            return true;
        }
    }
    return false;
}

}  // namespace

void Problems::Add(std::string where, std::string what) {
    list_.push_back(Problem{std::move(where), std::move(what)});
}

void Problems::AddLogged(const std::vector<std::string> &messages, const std::string &fileName,
                         const std::string &path) {
    for (const std::string &message : messages) {
        int line = 0;
        std::string_view rest;
        // The first path.size()+3 characters are compared with path + " : ". A message shorter
        // than that just yields a shorter view that cannot match.
        std::string_view ownPath = std::string_view(message).substr(0, path.size() + 3);
        if (SplitLine(message, fileName, path, line, rest)) {
            Add(Where(path, line), std::string(rest));
        } else if (ownPath == path + " : ") {
            Add(path, message.substr(ownPath.size()));
        } else {
            Add(path, message);
        }
    }
}

void Problems::Print(FILE *out, const char *prefix) const {
    for (const Problem &problem : list_) {
        fprintf(out, "%s%s: %s\n", prefix, problem.where.c_str(), problem.what.c_str());
    }
}

}  // namespace fw::quillon
