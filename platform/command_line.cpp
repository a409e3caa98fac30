// Splitting a Windows command line into arguments.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/c_boundary.hpp"
#include "platform/process.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The program name: up to the closing quote when it starts with one (no
// escapes there), else up to the first blank.
size_t ReadProgram(const char *text, std::string &out) {
    // An opening quote runs to the closing one, or to the end of the line when unclosed;
    // backslashes stay literal. For "C:\a b" x this yields C:\a b and returns 8, the index just
    // past the closing quote.
    size_t i = 0;
    if (text[0] == '"') {
        for (i = 1; text[i] != '\0' && text[i] != '"'; ++i) {
            out += text[i];
        }
        return text[i] == '"' ? i + 1 : i;
    }
    for (; text[i] != '\0' && !IsBlank(text[i]); ++i) {
        out += text[i];
    }
    return i;
}

// One argument after the program; returns the index after it.
size_t ReadArgument(const char *text, size_t i, std::string &out) {
    bool quoted = false;
    // While quoted, blanks join the argument. Quotes only toggle the state and are dropped, so a"b
    // c" gives ab c.
    while (text[i] != '\0' && (quoted || !IsBlank(text[i]))) {
        if (text[i] == '\\') {
            size_t run = 0;
            while (text[i] == '\\') {
                ++run;
                ++i;
            }
            // A run of backslashes before a quote halves. For an even run the quote still toggles;
            // for an odd run it becomes literal. So three backslashes and a quote give one
            // backslash and a quote. Backslashes not before a quote stay as written.
            if (text[i] == '"') {
                out.append(run / 2, '\\');
                if (run % 2 == 1) {
                    out += '"';
                    ++i;
                }
            } else {
                out.append(run, '\\');
            }
            continue;
        }
        if (text[i] == '"') {
            if (quoted && text[i + 1] == '"') {
                out += '"';  // "" inside quotes is one literal quote
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        out += text[i++];
    }
    return i;
}

// The first token is the program name, read by the simpler quote rule; every later token goes
// through ReadArgument. An empty or all-blank line yields no entries at all.
std::vector<std::string> Split(const char *text) {
    std::vector<std::string> arguments;
    size_t i = 0;
    while (IsBlank(text[i])) {
        ++i;
    }
    if (text[i] == '\0') {
        return arguments;
    }
    std::string program;
    // ReadProgram gets a pointer already offset to the token and returns a length relative to it,
    // hence the +=; ReadArgument instead takes and returns absolute indexes.
    i += ReadProgram(text + i, program);
    arguments.push_back(program);
    for (;;) {
        while (IsBlank(text[i])) {
            ++i;
        }
        if (text[i] == '\0') {
            return arguments;
        }
        std::string argument;
        i = ReadArgument(text, i, argument);
        arguments.push_back(argument);
    }
}

}  // namespace

char **PlatformSplitCommandLine(const char *commandLine, int *count) {
    // The count is zeroed first, so every failure path leaves 0.
    if (count != nullptr) {
        *count = 0;
    }
    if (commandLine == nullptr) {
        return nullptr;
    }
    // An exception from the string work, such as std::bad_alloc, comes back as nullptr.
    return fw::Guarded<char **>(nullptr, [&]() -> char ** {
        std::vector<std::string> parts = Split(commandLine);
        // The extra zeroed slot terminates the array for PlatformFreeArguments. On a failed
        // strdup, the unfilled slots are still null, so freeing the partial array stops at the
        // failed one.
        auto **arguments = static_cast<char **>(calloc(parts.size() + 1, sizeof(char *)));
        if (arguments == nullptr) {
            return nullptr;
        }
        for (size_t i = 0; i < parts.size(); ++i) {
            arguments[i] = strdup(parts[i].c_str());
            if (arguments[i] == nullptr) {
                PlatformFreeArguments(arguments);
                return nullptr;
            }
        }
        if (count != nullptr) {
            *count = static_cast<int>(parts.size());
        }
        return arguments;
    });
}

void PlatformFreeArguments(char **arguments) {
    if (arguments == nullptr) {
        return;
    }
    for (char **p = arguments; *p != nullptr; ++p) {
        free(*p);
    }
    free(arguments);
}
