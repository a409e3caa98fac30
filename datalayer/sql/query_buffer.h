/*
 * query_buffer.h - the growable text buffer SQL statements are assembled in.
 *
 * Conventions
 * - A QueryBuffer is a value record the caller keeps (usually on the stack).
 *   Its text is heap memory from malloc, always zero-terminated; when the
 *   caller is done it either frees text with free() (FreeQueryBuffer) or
 *   takes it over as the finished statement.
 * - Results: 1 on success, 99 (QUERY_BUFFER_NO_MEMORY) when memory runs out
 *   (the buffer is then unchanged), 0 for a refused argument, after an ERROR
 *   record: a NULL buffer or text, a negative capacity, a growth step below 1
 *   when the buffer has to grow, or a text that would take the buffer past
 *   2^31 - 1 characters.
 * - No call locks: a buffer is used by one thread at a time.
 */
#ifndef FW_DATALAYER_SQL_QUERY_BUFFER_H
#define FW_DATALAYER_SQL_QUERY_BUFFER_H

#include <stdint.h>

#include "platform/c_api.h"

FW_BEGIN_DECLS

#define QUERY_BUFFER_NO_MEMORY 99

typedef struct QueryBuffer {
    int32_t used;     /* characters in use */
    char *text;       /* capacity + 1 characters from malloc, zero-terminated */
    int32_t capacity; /* characters that fit without the terminator */
    int32_t step;     /* growth step */
} QueryBuffer;

/* An empty buffer with room for capacity characters that grows by step. */
FW_API int InitQueryBuffer(QueryBuffer *buffer, int32_t capacity, int32_t step);

/* InitQueryBuffer with capacity 10000 and step 1000. */
FW_API int InitLargeQueryBuffer(QueryBuffer *buffer);

/* Appends text. When it does not fit, the capacity grows by the smallest
 * whole number of steps that makes it fit, in one allocation. */
FW_API int AppendToQueryBuffer(QueryBuffer *buffer, const char *text);

/* Appends the first length bytes of text (which holds no zero byte among
 * them), as AppendToQueryBuffer does. */
FW_API int AppendBytesToQueryBuffer(QueryBuffer *buffer, const char *text, int32_t length);

/* Frees the text and empties the record. Nothing for NULL. */
FW_API void FreeQueryBuffer(QueryBuffer *buffer);

FW_END_DECLS

#endif /* FW_DATALAYER_SQL_QUERY_BUFFER_H */
