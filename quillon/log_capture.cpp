#include "quillon/log_capture.hpp"

#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "agent/log.h"

namespace fw::quillon {

namespace {

constexpr unsigned char kErrorLevel = 2;
constexpr std::string_view kErrorTag = "[ERROR] ";

// Reads the characters of set from text[at] on; returns how many.
size_t Span(std::string_view text, size_t &at, std::string_view set) {
    size_t start = at;
    while (at < text.size() && set.find(text[at]) != std::string_view::npos) {
        ++at;
    }
    return at - start;
}

bool Expect(std::string_view text, size_t &at, std::string_view literal) {
    if (text.compare(at, literal.size(), literal) != 0) {
        return false;
    }
    at += literal.size();
    return true;
}

// Where the header of a record ("[ <stamp> ] [ <thread> ] [TAG] ") that
// starts at text[at] ends, or npos when no header starts there. Records
// carry no line end of their own, so one may start in the middle of a line.
size_t HeaderEnd(std::string_view text, size_t at) {
    bool header = Expect(text, at, "[ ") && Span(text, at, "0123456789-") > 0 &&
                  Expect(text, at, " ") && Span(text, at, "0123456789:") > 0 &&
                  Expect(text, at, " ] [ ") && Span(text, at, "-0123456789") > 0 &&
                  Expect(text, at, " ] [") && Span(text, at, "ABCDEFGHIJKLMNOPQRSTUVWXYZ") > 0 &&
                  Expect(text, at, "] ");
    return header ? at : std::string_view::npos;
}

std::string Tidy(std::string_view message) {
    std::string text;
    for (char c : message) {
        text += c == '\n' || c == '\r' ? ' ' : c;
    }
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    text.erase(0, first);
    text.erase(text.find_last_not_of(" \t") + 1);
    return text;
}

}  // namespace

LogCapture::~LogCapture() {
    if (readDescriptor_ >= 0) {
        close(readDescriptor_);
    }
}

bool LogCapture::Install() {
    if (gv_logFilePtr != nullptr) {
        return false;
    }
    FILE *stream = tmpfile();
    if (stream == nullptr) {
        return false;
    }
    // The defaults first: only without a stream do they make the lock that
    // every record is written under.
    readDescriptor_ = dup(fileno(stream));
    if (readDescriptor_ < 0 || InitLogDefaults() != 1 || SetLogFilePtr(stream) != 1) {
        fclose(stream);
        return false;
    }
    SetLogLevel(kErrorLevel);
    return true;
}

std::vector<std::string> LogCapture::TakeErrors() {
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t got = pread(readDescriptor_, buffer, sizeof buffer, readOffset_);
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
        readOffset_ += got;
    }
    std::vector<std::string> errors;
    std::string_view view = text;
    size_t start = std::string_view::npos;
    size_t bodyStart = 0;
    auto finish = [&](size_t end) {
        if (start != std::string_view::npos &&
            view.substr(start, bodyStart - start).find(kErrorTag) != std::string_view::npos) {
            std::string message = Tidy(view.substr(bodyStart, end - bodyStart));
            if (!message.empty()) {
                errors.push_back(std::move(message));
            }
        }
    };
    for (size_t at = view.find("[ "); at != std::string_view::npos; at = view.find("[ ", at + 1)) {
        size_t end = HeaderEnd(view, at);
        if (end != std::string_view::npos) {
            finish(at);
            start = at;
            bodyStart = end;
        }
    }
    finish(view.size());
    return errors;
}

std::string JoinMessages(const std::vector<std::string> &messages) {
    std::string joined;
    for (const std::string &message : messages) {
        joined += (joined.empty() ? "" : "; ") + message;
    }
    return joined;
}

}  // namespace fw::quillon
