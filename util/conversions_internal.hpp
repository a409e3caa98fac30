// conversions_internal.hpp - what the conversion sources share; not part of
// the public API.
#ifndef FW_UTIL_CONVERSIONS_INTERNAL_HPP
#define FW_UTIL_CONVERSIONS_INTERNAL_HPP

#include <cstddef>
#include <cstdlib>

#include "agent/log.h"

namespace fw::util {

// Where the conversions get their memory: malloc, or in tests an allocator
// that fails on demand.
inline void *(*g_conversionAllocator)(size_t) = malloc;

// An allocation that reports a failure the way every conversion reports it.
inline void *AllocateBuffer(size_t size) {
    void *buffer = g_conversionAllocator(size);
    if (buffer == nullptr) {
        LogError("Unable to allocate buffer !!! \n");
    }
    return buffer;
}

template <class T>
T *AllocateArray(size_t count) {
    return static_cast<T *>(AllocateBuffer(count * sizeof(T)));
}

// True (after an ERROR record naming the call) when a required argument is
// absent.
inline bool Absent(const char *operation, const void *argument, const char *name) {
    if (argument != nullptr) {
        return false;
    }
    LogError("%s : %s is NULL\n", operation, name);
    return true;
}

}  // namespace fw::util

#endif
