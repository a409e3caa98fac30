#include "tests/support/failing_allocator.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// The real allocators: the sanitizer's when one is linked (its interceptors
// are what the program would have called), else the C library's.
extern "C" {
void *__interceptor_malloc(size_t) __attribute__((weak));
void *__interceptor_calloc(size_t, size_t) __attribute__((weak));
void *__interceptor_realloc(void *, size_t) __attribute__((weak));
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
// The program's own code, as the linker lays it out.
extern char __executable_start[];
extern char etext[];
}

// malloc and its kin run before the sanitizer has set itself up (the
// loader allocates while it starts it): they must not be instrumented, and
// call nothing that is.
#define FW_UNINSTRUMENTED __attribute__((no_sanitize("address", "undefined")))

namespace {

FW_UNINSTRUMENTED void *RealMalloc(size_t size) {
    return __interceptor_malloc != nullptr ? __interceptor_malloc(size) : __libc_malloc(size);
}

FW_UNINSTRUMENTED void *RealCalloc(size_t count, size_t size) {
    return __interceptor_calloc != nullptr ? __interceptor_calloc(count, size)
                                           : __libc_calloc(count, size);
}

FW_UNINSTRUMENTED void *RealRealloc(void *memory, size_t size) {
    return __interceptor_realloc != nullptr ? __interceptor_realloc(memory, size)
                                            : __libc_realloc(memory, size);
}

// FailingNew: every thread, from the allowed-th operator new on.
std::atomic<bool> g_armed{false};
std::atomic<long> g_allowed{0};
std::atomic<long> g_failures{0};

// FailingAllocation: the arming thread only, one allocation. The plain flag
// is read first: the thread's own variables are not to be touched by
// allocations made before the program has started.
bool g_sweepActive = false;

FW_UNINSTRUMENTED bool SweepActive() {
    return __atomic_load_n(&g_sweepActive, __ATOMIC_RELAXED);
}
thread_local bool t_sweeping = false;
thread_local long t_failAt = 0;
thread_local long t_seen = 0;
thread_local bool t_failed = false;

FW_UNINSTRUMENTED bool FromOwnCode(const void *caller) {
    const char *at = static_cast<const char *>(caller);
    return at >= __executable_start && at < etext;
}

// Whether this allocation is the one to fail.
FW_UNINSTRUMENTED bool SweepFails() {
    if (!SweepActive() || !t_sweeping || t_failed) {
        return false;
    }
    if (++t_seen == t_failAt) {
        t_failed = true;
        return true;
    }
    return false;
}

FW_UNINSTRUMENTED bool MallocFails(const void *caller) {
    if (SweepActive() && FromOwnCode(caller) && SweepFails()) {
        errno = ENOMEM;
        return true;
    }
    return false;
}

void *Allocate(std::size_t size) noexcept {
    if (g_armed.load() && g_allowed.fetch_sub(1) <= 0) {
        g_failures.fetch_add(1);
        return nullptr;
    }
    if (SweepFails()) {
        return nullptr;
    }
    return RealMalloc(size == 0 ? 1 : size);
}

void *AllocateOrThrow(std::size_t size) {
    void *memory = Allocate(size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

}  // namespace

extern "C" {

FW_UNINSTRUMENTED void *malloc(size_t size) noexcept {
    return MallocFails(__builtin_return_address(0)) ? nullptr : RealMalloc(size);
}

FW_UNINSTRUMENTED void *calloc(size_t count, size_t size) noexcept {
    return MallocFails(__builtin_return_address(0)) ? nullptr : RealCalloc(count, size);
}

FW_UNINSTRUMENTED void *realloc(void *memory, size_t size) noexcept {
    return MallocFails(__builtin_return_address(0)) ? nullptr : RealRealloc(memory, size);
}

FW_UNINSTRUMENTED char *strdup(const char *text) noexcept {
    if (MallocFails(__builtin_return_address(0))) {
        return nullptr;
    }
    size_t length = strlen(text);
    auto *copy = static_cast<char *>(RealMalloc(length + 1));
    if (copy != nullptr) {
        memcpy(copy, text, length + 1);
    }
    return copy;
}

FW_UNINSTRUMENTED char *strndup(const char *text, size_t most) noexcept {
    if (MallocFails(__builtin_return_address(0))) {
        return nullptr;
    }
    size_t length = strnlen(text, most);
    auto *copy = static_cast<char *>(RealMalloc(length + 1));
    if (copy != nullptr) {
        memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

FW_UNINSTRUMENTED int vasprintf(char **out, const char *format, va_list arguments) noexcept {
    if (MallocFails(__builtin_return_address(0))) {
        return -1;
    }
    va_list measuring;
    va_copy(measuring, arguments);
    int length = vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length < 0) {
        return -1;
    }
    auto *text = static_cast<char *>(RealMalloc(static_cast<size_t>(length) + 1));
    if (text == nullptr) {
        return -1;
    }
    vsnprintf(text, static_cast<size_t>(length) + 1, format, arguments);
    *out = text;
    return length;
}

FW_UNINSTRUMENTED int asprintf(char **out, const char *format, ...) noexcept {
    if (MallocFails(__builtin_return_address(0))) {
        return -1;
    }
    va_list arguments;
    va_start(arguments, format);
    // Counted once: the allocation is this call's.
    bool sweeping = t_sweeping;
    t_sweeping = false;
    int length = vasprintf(out, format, arguments);
    t_sweeping = sweeping;
    va_end(arguments);
    return length;
}

}  // extern "C"

namespace fw::test {

FailingNew::FailingNew(long allowed) {
    g_failures = 0;
    g_allowed = allowed;
    g_armed = true;
}

FailingNew::~FailingNew() {
    g_armed = false;
}

long FailingNew::Failures() const {
    return g_failures.load();
}

FailingAllocation::FailingAllocation(long failAt) {
    t_failAt = failAt;
    t_seen = 0;
    t_failed = false;
    t_sweeping = true;
    __atomic_store_n(&g_sweepActive, true, __ATOMIC_RELAXED);
}

FailingAllocation::~FailingAllocation() {
    t_sweeping = false;
    __atomic_store_n(&g_sweepActive, false, __ATOMIC_RELAXED);
}

bool FailingAllocation::Failed() const {
    return t_failed;
}

long SweepAllocationFailures(const AllocationSweep &sweep) {
    // Far more than any operation here makes: a run that never ends its
    // sweep is a fault of its own.
    constexpr long kMostFailurePoints = 200000;
    for (long failAt = 1; failAt <= kMostFailurePoints; ++failAt) {
        if (sweep.setUp) {
            sweep.setUp();
        }
        bool succeeded = false;
        bool injected = false;
        {
            FailingAllocation failing(failAt);
            succeeded = sweep.operation();
            injected = failing.Failed();
        }
        {
            SCOPED_TRACE("allocation " + std::to_string(failAt) + " failing");
            if (sweep.check) {
                sweep.check(succeeded, injected);
            }
        }
        if (sweep.tearDown) {
            sweep.tearDown();
        }
        if (!injected) {
            EXPECT_TRUE(succeeded) << "the run without a failing allocation failed";
            return failAt - 1;
        }
        if (testing::Test::HasFatalFailure()) {
            return failAt;
        }
    }
    ADD_FAILURE() << "the operation still allocates after " << kMostFailurePoints << " runs";
    return kMostFailurePoints;
}

}  // namespace fw::test

// Every replaceable form the project's code uses, so that what one form
// allocates another never frees.
void *operator new(std::size_t size) {
    return AllocateOrThrow(size);
}
void *operator new[](std::size_t size) {
    return AllocateOrThrow(size);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    return Allocate(size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    return Allocate(size);
}
void operator delete(void *memory) noexcept {
    std::free(memory);
}
void operator delete[](void *memory) noexcept {
    std::free(memory);
}
void operator delete(void *memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void *memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void *memory, const std::nothrow_t &) noexcept {
    std::free(memory);
}
void operator delete[](void *memory, const std::nothrow_t &) noexcept {
    std::free(memory);
}
