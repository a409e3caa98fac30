/*
 * Searches, counts, cuts and splits NUL-terminated strings around a pattern, and tests a
 * comma-separated list for a piece. Counting, locating and splitting share one left-to-right scan
 * that reports each completed match through a callback, which can stop the scan. The cutting
 * functions and SplitString return malloc'd copies, and a split array is released with
 * FreeStringArray.
 */
#include "util/string_scan.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "agent/log.h"
#include "platform/c_boundary.hpp"

namespace {

// Runs the pattern scan over text and calls found(start) for each occurrence
// in order; found returns false to stop the scan. After a completion the byte
// that follows is examined afresh, so a stopped scan and a resumed one on the
// rest of the text find the same occurrences.
template <class Found>
void ScanPattern(const char *text, const char *pattern, Found found) {
    size_t patternLength = strlen(pattern);
    if (patternLength == 0) {
        return;
    }
    size_t matched = 0;
    size_t i = 0;
    // matched counts the pattern bytes matched so far. A completed match is reported when the
    // following byte is reached, or after the loop at the terminator, and counting then restarts
    // from zero, so reported occurrences never overlap. Example: text "a,b" with "," completes at
    // i 1 and is reported at i 2 with start 1.
    for (; text[i] != '\0'; ++i) {
        if (matched == patternLength) {
            if (!found(i - patternLength)) {
                return;
            }
            matched = 0;
        }
        matched = text[i] == pattern[matched] ? matched + 1 : 0;
    }
    if (matched == patternLength) {
        found(i - patternLength);
    }
}

char *CopyRange(const char *from, size_t length) {
    char *copy = static_cast<char *>(malloc(length + 1));
    if (copy != nullptr) {
        memcpy(copy, from, length);
        copy[length] = '\0';
    }
    return copy;
}

}  // namespace

char *SubString(const char *text, const char *pattern) {
    LogTrace("\n\t@@@@@ Inside SubString() @@@@@ \n");
    if (text == nullptr || pattern == nullptr) {
        return nullptr;
    }
    // Returns a pointer into text itself, not a copy.
    return const_cast<char *>(strstr(text, pattern));
}

int FindSubString(const char *text, const char *pattern) {
    LogTrace("\n\t@@@@@ Inside FindSubString() @@@@@ \n");
    return SubString(text, pattern) != nullptr;
}

int GetIndex(const char *bytes, int count, int value) {
    LogTrace("\n\t@@@@@ Inside GetIndex() @@@@@ \n");
    if (bytes == nullptr || count < 1) {
        return -1;
    }
    // memchr compares value converted to unsigned char, so only its low byte matters.
    const void *at = memchr(bytes, value, static_cast<size_t>(count));
    return at == nullptr ? -1 : static_cast<int>(static_cast<const char *>(at) - bytes);
}

int CountOccurrences(const char *text, const char *pattern) {
    if (text == nullptr || pattern == nullptr) {
        return -1;
    }
    int count = 0;
    ScanPattern(text, pattern, [&count](size_t) {
        ++count;
        return true;
    });
    return count;
}

int GetSubStringIndex(const char *text, const char *pattern) {
    if (text == nullptr || pattern == nullptr) {
        return -1;
    }
    size_t index = 0;
    // The callback stops the scan at the first occurrence and keeps its start.
    ScanPattern(text, pattern, [&index](size_t start) {
        index = start;
        return false;
    });
    return static_cast<int>(index);
}

char *GetTextBefore(const char *text, const char *pattern) {
    if (text == nullptr || pattern == nullptr) {
        return nullptr;
    }
    return CopyRange(text, static_cast<size_t>(GetSubStringIndex(text, pattern)));
}

char *GetTextAfter(const char *text, const char *pattern) {
    if (text == nullptr || pattern == nullptr) {
        return nullptr;
    }
    size_t length = strlen(text);
    // Example: "key=val" with "=" gives index 3 and from 4, so "val" is copied; the clamp keeps
    // from within text.
    size_t from = static_cast<size_t>(GetSubStringIndex(text, pattern)) + strlen(pattern);
    if (from > length) {
        from = length;
    }
    return CopyRange(text + from, length - from);
}

char **SplitString(const char *text, const char *separator) {
    if (text == nullptr) {
        return nullptr;
    }
    // One scan finds every cut; each part is then copied once (cutting the
    // rest again and again would copy the tail once per separator).
    std::vector<size_t> starts;
    bool scanned = fw::Guarded(false, [&] {
        if (separator != nullptr) {
            ScanPattern(text, separator, [&starts](size_t start) {
                starts.push_back(start);
                return true;
            });
        }
        return true;
    });
    if (!scanned) {
        return nullptr;
    }
    // Example: "a,b" with "," gives starts {1} and two parts; calloc reserves one more slot, left
    // NULL, to end the array.
    size_t parts = starts.size() + 1;
    auto **array = static_cast<char **>(calloc(parts + 1, sizeof(char *)));
    if (array == nullptr) {
        return nullptr;
    }
    if (starts.empty()) {
        // Without a cut (no separator or no occurrence), the only entry is text itself, not a
        // copy.
        array[0] = const_cast<char *>(text);
        return array;
    }
    size_t separatorLength = strlen(separator);
    size_t from = 0;
    for (size_t k = 0; k < parts; ++k) {
        size_t to = k < starts.size() ? starts[k] : strlen(text);
        array[k] = CopyRange(text + from, to - from);
        if (array[k] == nullptr) {
            // Frees the k parts copied so far and the array.
            FreeStringArray(array, static_cast<int>(k));
            return nullptr;
        }
        from = to + separatorLength;
    }
    return array;
}

int IsStringMatched(const char *bytes, int length, const char *candidate, int candidateLength) {
    LogTrace("\n\t@@@@@ Inside IsStringMatched() @@@@@ \n");
    if (bytes == nullptr || length < 0 || candidateLength < 0 ||
        (candidate == nullptr && candidateLength > 0)) {
        return 0;
    }
    // The pieces are compared where they stand; nothing is copied.
    int pieceStart = 0;
    // i equal to length acts as a closing comma, so the last piece is tested too. Example: "ab,cd"
    // with "cd" matches the piece from 3 to 5; an empty candidate matches an empty piece, as in
    // "a,,b".
    for (int i = 0; i <= length; ++i) {
        if (i < length && bytes[i] != ',') {
            continue;
        }
        if (i - pieceStart == candidateLength &&
            (candidateLength == 0 ||
             memcmp(bytes + pieceStart, candidate, static_cast<size_t>(candidateLength)) == 0)) {
            return 1;
        }
        pieceStart = i + 1;
    }
    return 0;
}

void FreeStringArray(char **array, int count) {
    LogTrace("\n\t@@@@@ Inside FreeStringArray() @@@@@ \n");
    if (array == nullptr) {
        return;
    }
    int16_t entries = static_cast<int16_t>(count);
    // Frees the first count entries, then the array itself.
    for (int16_t i = 0; i < entries; ++i) {
        free(array[i]);
    }
    free(array);
}
