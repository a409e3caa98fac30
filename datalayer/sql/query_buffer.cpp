/*
 * Keeps a zero-terminated heap text that SQL is appended to piece by piece. InitQueryBuffer
 * allocates capacity + 1 zeroed bytes. The append calls copy bytes at used and write a new
 * terminator after them. When an append would pass capacity, a private helper reallocates by whole
 * growth steps. The record passed to each call holds all the state: used, capacity, step and the
 * text.
 */
#include "datalayer/sql/query_buffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "agent/log.h"

namespace {

// Grows the buffer by whole steps until needed characters fit.
int Grow(QueryBuffer *buffer, int64_t needed) {
    // The step is checked only here, so a buffer made with step 0 works until its first growth.
    if (buffer->step < 1) {
        // No number of steps would ever make room.
        LogError("Query buffer cannot grow by a step of %d\n", buffer->step);
        return 0;
    }
    int64_t missing = needed - buffer->capacity;
    // Rounds up to whole steps: capacity 10000, step 1000 and needed 10300 give missing 300, steps
    // (300 + 999) / 1000 = 1, and new capacity 11000.
    int64_t steps = (missing + buffer->step - 1) / buffer->step;
    int64_t capacity = buffer->capacity + steps * buffer->step;
    // Past the int32 range the capacity is clamped to INT32_MAX - 1, as long as the text itself
    // still fits.
    if (capacity >= INT32_MAX) {
        if (needed >= INT32_MAX) {
            LogError("Query text of %lld characters is too long\n", static_cast<long long>(needed));
            return 0;
        }
        capacity = INT32_MAX - 1;
    }
    // realloc leaves the old block in place when it fails, so the buffer is unchanged when 99 is
    // returned.
    auto *text = static_cast<char *>(realloc(buffer->text, static_cast<size_t>(capacity) + 1));
    if (text == nullptr) {
        return QUERY_BUFFER_NO_MEMORY;
    }
    buffer->text = text;
    buffer->capacity = static_cast<int32_t>(capacity);
    return 1;
}

}  // namespace

int InitQueryBuffer(QueryBuffer *buffer, int32_t capacity, int32_t step) {
    if (buffer == nullptr || capacity < 0) {
        LogError("Invalid query buffer arguments\n");
        return 0;
    }
    // Zeroed memory makes the new text an empty string; capacity 0 still gets one byte for the
    // terminator.
    auto *text = static_cast<char *>(calloc(static_cast<size_t>(capacity) + 1, 1));
    if (text == nullptr) {
        return QUERY_BUFFER_NO_MEMORY;
    }
    buffer->used = 0;
    buffer->text = text;
    buffer->capacity = capacity;
    buffer->step = step;
    return 1;
}

int InitLargeQueryBuffer(QueryBuffer *buffer) {
    return InitQueryBuffer(buffer, 10000, 1000);
}

int AppendBytesToQueryBuffer(QueryBuffer *buffer, const char *text, int32_t length) {
    if (buffer == nullptr || buffer->text == nullptr || text == nullptr || length < 0) {
        LogError("Invalid query buffer arguments\n");
        return 0;
    }
    // Computed in 64 bits so that used + length cannot wrap before the capacity check.
    int64_t needed = static_cast<int64_t>(buffer->used) + length;
    if (needed > buffer->capacity) {
        int grown = Grow(buffer, needed);
        if (grown != 1) {
            return grown;
        }
    }
    memcpy(buffer->text + buffer->used, text, static_cast<size_t>(length));
    buffer->used += length;
    // used is at most capacity here, so the terminator lands inside the capacity + 1 allocated
    // bytes.
    buffer->text[buffer->used] = '\0';
    return 1;
}

int AppendToQueryBuffer(QueryBuffer *buffer, const char *text) {
    if (text == nullptr) {
        LogError("Invalid query buffer arguments\n");
        return 0;
    }
    size_t length = strlen(text);
    if (length >= INT32_MAX) {
        LogError("Query text of %zu characters is too long\n", length);
        return 0;
    }
    return AppendBytesToQueryBuffer(buffer, text, static_cast<int32_t>(length));
}

void FreeQueryBuffer(QueryBuffer *buffer) {
    if (buffer == nullptr) {
        return;
    }
    free(buffer->text);
    // With text NULL, a later append is refused rather than writing to freed memory; step is kept.
    buffer->text = nullptr;
    buffer->used = 0;
    buffer->capacity = 0;
}
